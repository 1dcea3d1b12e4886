// The record of one catalog page as a whole. The parser fills baseUrl, searchUrl and
// nextPageUrl; the catalog browser fills catalogTitle and currentUrl when it opens a level.
#pragma once

#include <optional>
#include <string>

struct CatalogInfo {
  std::optional<std::string> catalogTitle;
  std::optional<std::string> baseUrl;  // href of the page's "self" link, as written
  std::optional<std::string> currentUrl;
  std::optional<std::string> searchUrl;  // may hold the "{searchTerms}" placeholder
  std::optional<std::string> nextPageUrl;
};
