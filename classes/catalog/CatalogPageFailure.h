// Why a catalog page cannot be listed, in the words the catalog browser's failure row and
// `leafwright-tool feed` use, and the bound on what one page may cost.
//
// A page is refused whole, never shown cut: an answer other than 200, a body beyond
// kMaxPageBytes (announced or sent chunked), a page that is no catalog at all and a page of
// more than ParseOperation::kMaxEntries entries each give one of these texts.
#pragma once

#include "catalog/ParseOperationDelegate.h"
#include "platform/HttpConnection.h"

#include <cstdint>
#include <optional>
#include <string>

class CatalogPageFailure {
 public:
  // 16 MiB: the largest real catalog pages seen are a few MB; beyond this a page would cost
  // hundreds of MB as entries and rows.
  static constexpr uint64_t kMaxPageBytes = 16u * 1024 * 1024;

  // "The catalog answered 404 Not Found" (the status alone when the server sent no reason).
  static std::string forStatus(int statusCode, const std::string& statusText);
  // The text for a failed request that the page's row shows (a body beyond the bound); none
  // for the others, which the connection-error alert reports.
  static std::optional<std::string> forConnectionError(const HttpError& error);
  // The text for a page that is no catalog or holds too many entries; none for a feed that is
  // not well-formed, which the parse-error sheet reports.
  static std::optional<std::string> forParseError(const ParseError& error);
};
