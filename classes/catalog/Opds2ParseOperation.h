// Turns one page of an OPDS 2.0 catalog (JSON, "application/opds+json") into the catalog
// records the other parses give, as an Operation: navigation links become catalog levels,
// publications books (title, authors, description as sanitized HTML, images, acquisition
// links with their indirect chains), each group a heading entry (a level when the group
// has a link of its own) followed by its navigation and publications, facets the page's
// facets, and the page's "next" and "search" links (templated ones kept as templates).
// Every href is resolved against documentUrl.
//
// A body that is no JSON, or no object, is reported as a parse error (NotACatalog before
// anything was read, as with an error page); at most ParseOperation::kMaxEntries entries.
// The delegate is held weakly; cancelling only suppresses the result list.
#pragma once

#include "catalog/CatalogUrlResolver.h"
#include "catalog/ParseOperationDelegate.h"
#include "platform/OperationQueue.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>

class Opds2ParseOperation : public Operation {
 public:
  Opds2ParseOperation(std::optional<std::string> dataToParse, std::string documentUrl,
                      std::weak_ptr<ParseOperationDelegate> delegate);
  void main() override;

 private:
  void readPage(const nlohmann::json& page);
  void readNavigation(const nlohmann::json& links);
  void readPublications(const nlohmann::json& publications);
  void readPublication(const nlohmann::json& publication);
  bool add(std::shared_ptr<CatalogItem> entry);

  std::weak_ptr<ParseOperationDelegate> delegate;
  std::optional<std::string> dataToParse;
  CatalogUrlResolver resolver_;
  CatalogRecordList workingArray;
  std::shared_ptr<CatalogInfo> catalogInfo;
  size_t entryCount = 0;
  bool tooMany_ = false;
};
