#include "catalog/FeedParseOperation.h"

#include "catalog/CatalogAcquisition.h"
#include "catalog/Opds2ParseOperation.h"
#include "catalog/OpdsParseOperation.h"
#include "catalog/ParseOperation.h"

#include <glib.h>

#include <cstring>

namespace {

// The first occurrence of needle in bytes that opens an attribute value (after a quote).
bool hasAttributeValueStarting(const std::string& bytes, const char* needle) {
  const size_t length = strlen(needle);
  for (size_t at = bytes.find(needle); at != std::string::npos; at = bytes.find(needle, at + length))
    if (at > 0 && (bytes[at - 1] == '"' || bytes[at - 1] == '\'')) return true;
  return false;
}

bool hasOpdsProfile(const std::string& bytes) {
  // "profile=opds-catalog" with any case and spacing is rare; the usual spelling decides.
  return bytes.find("profile=opds-catalog") != std::string::npos ||
         bytes.find("profile=\"opds-catalog\"") != std::string::npos;
}

}  // namespace

// Runs the parse of the page's kind inline, passing its reports on while this operation is
// not cancelled (the inner operation's own flag is never set).
struct FeedParseOperation::Relay : ParseOperationDelegate {
  FeedParseOperation* owner = nullptr;
  void didFinishParsing(CatalogRecordList list) override {
    if (owner->isCancelled()) return;
    if (auto receiver = owner->delegate.lock()) receiver->didFinishParsing(std::move(list));
  }
  void parseErrorOccurred(const ParseError& error) override {
    if (auto receiver = owner->delegate.lock()) receiver->parseErrorOccurred(error);
  }
};

FeedParseOperation::FeedParseOperation(std::optional<std::string> dataToParse, std::string documentUrl,
                                       std::weak_ptr<ParseOperationDelegate> delegate, std::string contentType)
    : dataToParse(std::move(dataToParse)),
      documentUrl(std::move(documentUrl)),
      delegate(std::move(delegate)),
      contentType(std::move(contentType)) {}

CatalogInfo::FeedKind FeedParseOperation::recognise(const std::string& bytes, const std::string& contentType) {
  const std::string media = CatalogAcquisition::mediaTypeOf(contentType);
  if (media == "application/opds+json") return CatalogInfo::FeedKind::Opds2;
  size_t first = bytes.find_first_not_of(" \t\r\n");
  // A byte order mark may stand before the JSON.
  if (first != std::string::npos && bytes.compare(first, 3, "\xEF\xBB\xBF") == 0)
    first = bytes.find_first_not_of(" \t\r\n", first + 3);
  if (first != std::string::npos && bytes[first] == '{') return CatalogInfo::FeedKind::Opds2;
  if (hasAttributeValueStarting(bytes, "http://opds-spec.org/") || hasOpdsProfile(bytes) ||
      bytes.find("xml:base=") != std::string::npos)
    return CatalogInfo::FeedKind::Opds1;
  return CatalogInfo::FeedKind::Dialect;
}

void FeedParseOperation::main() {
  auto relay = std::make_shared<Relay>();
  relay->owner = this;
  const CatalogInfo::FeedKind kind =
      dataToParse ? recognise(*dataToParse, contentType) : CatalogInfo::FeedKind::Dialect;
  switch (kind) {
    case CatalogInfo::FeedKind::Dialect: ParseOperation(std::move(dataToParse), relay).main(); break;
    case CatalogInfo::FeedKind::Opds1: OpdsParseOperation(std::move(dataToParse), documentUrl, relay).main(); break;
    case CatalogInfo::FeedKind::Opds2: Opds2ParseOperation(std::move(dataToParse), documentUrl, relay).main(); break;
  }
}
