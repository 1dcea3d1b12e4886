// Turns one page of a standard OPDS 1.x catalog (an Atom feed with the OPDS link relations)
// into the same catalog records the dialect's ParseOperation gives, as an Operation: one
// CatalogItem per entry in document order, then the page's CatalogInfo.
//
// Every href is resolved against documentUrl (the URL the page came from, after redirects)
// or the xml:base in force. An entry with an acquisition link is a book (its bookUrl the
// preferred EPUB, see CatalogAcquisition); else one with a navigation link is a catalog
// level; else one with a web page link is a web page; else it is inert. The page's facets,
// search (a template, or an OpenSearch description to fetch), next page and links go to the
// page record.
//
// Like ParseOperation: one streaming pass (libxml2 SAX2, namespaces processed, nothing
// fetched or expanded), a fatal error reported once and the entries before it delivered,
// at most ParseOperation::kMaxEntries entries, the delegate held weakly, and cancelling only
// suppresses the result list.
#pragma once

#include "catalog/CatalogUrlResolver.h"
#include "catalog/ParseOperationDelegate.h"
#include "catalog/SummarySanitizer.h"
#include "platform/OperationQueue.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class OpdsParseOperation : public Operation {
 public:
  OpdsParseOperation(std::optional<std::string> dataToParse, std::string documentUrl,
                     std::weak_ptr<ParseOperationDelegate> delegate);
  void main() override;

 public:
  struct Attribute {
    std::string localName;
    std::string uri;
    std::string value;
  };
  // An element's attributes: the first count of items, which are kept from element to
  // element so that their texts are reused instead of allocated anew.
  struct Attributes {
    std::vector<Attribute> items;
    size_t count = 0;
    const Attribute* begin() const { return items.data(); }
    const Attribute* end() const { return items.data() + count; }
  };

 private:
  struct Callbacks;
  friend struct Callbacks;
  enum class Element { Other, Feed, Entry, Link, Title, Author, AuthorName, Summary, Content, Indirect, Markup };
  struct Frame {
    Element element = Element::Other;
    bool pushedBase = false;
    std::string name;  // an element of xhtml markup: its local name
  };
  // What an entry's links offer, collected until the entry ends.
  struct EntryLinks {
    std::optional<std::string> navigation;
    int navigationRank = 0;  // lower wins
    std::optional<std::string> webPage;
    std::optional<std::string> thumbnail;
    std::optional<std::string> image;
  };

  void startElement(const std::string& localName, const char* uri, const Attributes& attributes);
  void endElement();
  void characters(const char* text, int length);
  void feedLink(const Attributes& attributes);
  void entryLink(const Attributes& attributes);
  void finishEntry();
  void reportLastError();
  void report(const ParseError& error);
  const CatalogUrlResolver& resolver() const { return resolvers_.back(); }

  std::weak_ptr<ParseOperationDelegate> delegate;
  std::optional<std::string> dataToParse;
  std::string documentUrl;
  CatalogRecordList workingArray;
  std::shared_ptr<CatalogInfo> catalogInfo;
  std::shared_ptr<CatalogItem> workingEntry;
  EntryLinks entryLinks_;
  std::vector<std::string> authors_;
  std::optional<SummarySanitizer> contentMarkup_;
  std::optional<std::string> summaryText_;
  std::optional<std::string> summaryHtml_;
  std::optional<std::string> contentText_;
  std::optional<std::string> contentHtml_;
  std::string contentType_;  // "text", "html" or "xhtml" of the summary or content being read
  std::string text_;
  bool capturing_ = false;
  std::vector<Frame> frames_;
  std::vector<CatalogUrlResolver> resolvers_;
  Attributes attributes_;
  void* parserContext = nullptr;
  bool errorReported = false;
  bool rootSeen = false;
  size_t entryCount = 0;
};
