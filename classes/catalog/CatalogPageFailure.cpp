/*
 * Turns a refused catalog page into a translated sentence by putting the status or the exceeded
 * limit into a Lang text. An empty optional leaves the failure to the caller's other reporting.
 */
#include "catalog/CatalogPageFailure.h"

#include "catalog/ParseOperation.h"
#include "platform/Lang.h"

namespace {

std::string filled(const std::string& key, const std::string& value) {
  std::string text = Lang::get(key);
  // Only the first "%@" is replaced; a text without one comes back unchanged.
  size_t at = text.find("%@");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

}  // namespace

std::string CatalogPageFailure::forStatus(int statusCode, const std::string& statusText) {
  std::string status = std::to_string(statusCode);
  if (!statusText.empty()) status += " " + statusText;
  return filled("CatalogAnsweredStatus", status);
}

std::optional<std::string> CatalogPageFailure::forConnectionError(const HttpError& error) {
  if (error.code != HttpError::kDataLengthExceedsMaximum) return std::nullopt;
  // Whole-number division: 16777216 / 1048576 gives "16 MB"; a bound between whole units would be
  // rounded down.
  return filled("CatalogPageTooLarge", std::to_string(kMaxPageBytes / (1024 * 1024)) + " MB");
}

std::optional<std::string> CatalogPageFailure::forParseError(const ParseError& error) {
  switch (error.kind) {
    case ParseError::Kind::NotACatalog: return Lang::get("NotACatalogPage");
    case ParseError::Kind::TooManyEntries:
      return filled("CatalogPageTooManyEntries", std::to_string(ParseOperation::kMaxEntries));
    case ParseError::Kind::Malformed: break;
  }
  return std::nullopt;
}
