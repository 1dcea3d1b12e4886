// One catalog feed entry. Records are shared (std::shared_ptr) between the catalog browser,
// the detail page, the downloader and the message center; only the downloader writes the
// download members. The members are plain: whoever reads them on another thread than the
// writer's orders the access (the downloader's reports reach the main thread first).
#pragma once

#include "catalog/CatalogAcquisition.h"
#include "catalog/CatalogLink.h"
#include "platform/Pixbuf.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CatalogThumbSize {
  float width = 0;
  float height = 0;
};

struct CatalogItem {
  // Entry kinds.
  static constexpr int32_t kCatalog = 0;
  static constexpr int32_t kBook = 1;
  static constexpr int32_t kWebPage = 2;
  // A standard catalog's entry with no link to follow, or the heading of a group of
  // entries: selecting it opens nothing.
  static constexpr int32_t kInert = 3;

  int32_t itemType = kCatalog;
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> content;
  Pixbuf thumbImage;
  std::optional<std::string> thumbUrl;
  std::optional<std::string> bookUrl;  // the text after its first "id=" is the book id
  std::optional<std::string> coverUrl;
  std::optional<std::string> itemUrl;  // dialect: base followed by href, not resolved; else resolved
  float downloadProgress = 0;          // 0 to 1
  int32_t totalSize = 0;               // -1 when the server announces no length
  int32_t downloadedSize = 0;
  std::optional<std::string> downloadProgressStr;
  std::vector<CatalogLink> otherLinks;  // in document order
  CatalogThumbSize thumbSize;
  // Standard catalogs only (empty for the dialect): every acquisition link in document
  // order (bookUrl is the preferred EPUB of them), and the summary as plain text for the
  // list's row while content holds the page's as sanitized HTML. A page whose text is that
  // same plain text has no content: the detail page shows summaryText, escaped.
  std::vector<CatalogAcquisition> acquisitions;
  std::optional<std::string> summaryText;
  // True for the heading of a group of entries (a section of the list).
  bool isGroupHeading = false;
  // The login key of the catalog the entry was listed in (CatalogInfo::catalogKey).
  std::string catalogKey;
};
