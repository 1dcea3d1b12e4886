// One way a catalog offers a book: an acquisition link of a standard catalog entry, with the
// formats an indirect acquisition passes through. The href is resolved; the other texts are
// as the catalog wrote them. What a caller may do with it (download it, send the user to
// the desktop's browser, or only name it) is answered here so that the detail page, the
// entry's download URL and the tool agree.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CatalogAcquisition {
  enum class Kind { Generic, OpenAccess, Borrow, Buy, Sample, Subscribe };

  Kind kind = Kind::Generic;
  std::string rel;
  std::string href;
  std::optional<std::string> type;
  std::optional<std::string> title;
  // The indirect acquisition chain, outermost first: what the href gives when it is not the
  // book itself (a loan document, a DRM licence) down to the book's format.
  std::vector<std::string> indirectTypes;

  // The kind a rel names; none for a rel that is no acquisition.
  static std::optional<Kind> kindOfRel(const std::string& rel);
  // A media type without its parameters, lower case and trimmed.
  static std::string mediaTypeOf(const std::string& type);
  // mediaTypeOf(type) == media (media in lower case), without building the text.
  static bool isMediaType(const std::string& type, const char* media);
  // The format the reader ends up with: the innermost indirect type, else the link's type.
  std::string finalMediaType() const;
  // An EPUB file that a plain GET of href answers with: no payment, loan or licence between.
  bool isDirectEpub() const;
  // Bought, borrowed or subscribed: a page of the catalog's site, opened in the browser.
  bool opensInBrowser() const;
  // What the detail page calls it: its title, else its kind and format ("Sample, EPUB").
  std::string label() const;
  // The download the entry's button offers: an open-access EPUB before a generic one;
  // null when there is neither (a sample is never taken for the book).
  static const CatalogAcquisition* preferredDownload(const std::vector<CatalogAcquisition>& acquisitions);
};
