// Turns the bytes of one catalog feed page into catalog records, as an Operation on an
// OperationQueue. The page is read in one streaming pass (libxml2 SAX, element names as
// written, no namespace processing) and never causes a fetch: no DTD, no external entity.
//
// The delegate is held weakly: a receiver that is gone when the run reports is skipped.
// Cancelling does not shorten the run; it only suppresses the result list.
//
// A page holds at most kMaxEntries entries: one more ends the run with a TooManyEntries error
// and a list without entries, so that a huge page is refused instead of shown cut.
#pragma once

#include "catalog/ParseOperationDelegate.h"
#include "platform/OperationQueue.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class ParseOperation : public Operation {
 public:
  static constexpr size_t kMaxEntries = 10000;

  // dataToParse absent (no body was received) gives a list with only the page record.
  ParseOperation(std::optional<std::string> dataToParse, std::weak_ptr<ParseOperationDelegate> delegate);

  void main() override;

  // Removes "." and ".." segments from a URL and returns its full text; text that does not
  // parse as a URL (spaces, braces, characters outside ASCII, a stray "%") or an empty
  // result comes back unchanged.
  static std::string getLegalUrl(const std::string& text);

 private:
  struct Callbacks;
  friend struct Callbacks;

  void startElement(const char* name, const char** attributes);
  void foundLink(const char** attributes);
  void endElement(const char* name);
  void foundCharacters(const char* characters, int length);
  void reportLastError();
  void report(const ParseError& error);
  std::string joinedWithBase(const char* href) const;

  std::weak_ptr<ParseOperationDelegate> delegate;
  std::optional<std::string> dataToParse;
  CatalogRecordList workingArray;
  std::shared_ptr<CatalogInfo> catalogInfo;
  std::shared_ptr<CatalogItem> workingEntry;
  std::string workingPropertyString;
  const std::vector<std::string> elementsToParse{"title", "content", "name"};
  bool workingHeader = true;
  bool storingCharacterData = false;
  std::optional<std::string> baseUrl;
  void* parserContext = nullptr;  // libxml2 context while the page is parsed
  bool errorReported = false;
  bool rootSeen = false;
  size_t entryCount = 0;
};
