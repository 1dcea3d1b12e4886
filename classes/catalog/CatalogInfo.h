// The record of one catalog page as a whole. The parser fills baseUrl, searchUrl and
// nextPageUrl (and, for a standard catalog, the fields below them); the catalog browser
// fills catalogTitle and currentUrl when it opens a level.
#pragma once

#include "catalog/CatalogFacet.h"
#include "catalog/CatalogLink.h"

#include <optional>
#include <string>
#include <vector>

struct CatalogInfo {
  std::optional<std::string> catalogTitle;
  std::optional<std::string> baseUrl;  // href of the page's "self" link, as written
  std::optional<std::string> currentUrl;
  std::optional<std::string> searchUrl;  // may hold the "{searchTerms}" placeholder
  std::optional<std::string> nextPageUrl;

  // How the page was read: the catalog server's own dialect, an OPDS 1.x Atom feed or an
  // OPDS 2.0 JSON feed.
  enum class FeedKind { Dialect, Opds1, Opds2 };
  FeedKind feedKind = FeedKind::Dialect;
  // The page's own title, as the feed gives it.
  std::optional<std::string> feedTitle;
  // An OpenSearch description to fetch for the search template when the page names no
  // template itself (resolved).
  std::optional<std::string> openSearchUrl;
  std::vector<CatalogFacet> facets;
  // The page's links (self, start, up, next, search, ...), resolved, in document order.
  std::vector<CatalogLink> pageLinks;
  // The catalog of the list the level belongs to: its login key (CatalogLogin), empty for
  // the configured server. Deeper levels, searches and entries take it over.
  std::string catalogKey;
};
