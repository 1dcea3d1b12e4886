// A download that failed, as the message center keeps it until the user retries or removes
// it: the catalog entry (its bookUrl names the download), why it failed and when.
#pragma once

#include "catalog/CatalogItem.h"

#include <cstdint>
#include <memory>
#include <string>

struct DownloadFailure {
  std::shared_ptr<CatalogItem> item;
  std::string reason;
  int32_t time = 0;  // whole seconds since 1970
};
