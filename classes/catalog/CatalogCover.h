// The cover picture of a catalog entry whose catalog has a login for the cover's server:
// the detail page's web view has no login to give, so the picture is fetched as a thumbnail
// is (IconDownloader, with the catalog's login for that server alone) and handed to the page
// as a data: URI. Any other cover the page loads itself, as it always did.
//
// The fetch reports on the main thread, once, unless the CatalogCover is gone by then.
// Main thread only.
#pragma once

#include "catalog/CatalogItem.h"
#include "platform/OperationQueue.h"

#include <functional>
#include <memory>
#include <string>

class CatalogCover {
 public:
  // The entry's catalog has a login for the server of its coverUrl.
  static bool needsLogin(const CatalogItem& item);
  // The PNG bytes as a data: URI; empty for no bytes.
  static std::string dataUri(const std::string& png);

  // Fetches item's cover and calls arrived with its data: URI, or with an empty text when
  // it could not be had.
  CatalogCover(const CatalogItem& item, std::function<void(const std::string& uri)> arrived);
  ~CatalogCover();
  CatalogCover(const CatalogCover&) = delete;
  CatalogCover& operator=(const CatalogCover&) = delete;

 private:
  struct Report;
  std::shared_ptr<Report> report_;
  OperationQueue queue_;
};
