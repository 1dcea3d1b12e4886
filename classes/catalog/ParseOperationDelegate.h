// The receiver of a ParseOperation's results. Both operations are called on the worker
// thread that runs the parse, never on the main thread: an implementation hands the work to
// the main thread itself (runOnMainThread) and must not touch a screen here.
#pragma once

#include "catalog/CatalogInfo.h"
#include "catalog/CatalogItem.h"

#include <memory>
#include <string>
#include <variant>
#include <vector>

// One element of a parse result: an entry, or the page record that always comes last.
using CatalogRecord = std::variant<std::shared_ptr<CatalogItem>, std::shared_ptr<CatalogInfo>>;
using CatalogRecordList = std::vector<CatalogRecord>;

// Why a page did not parse: the XML parser's own description of a fatal error (libxml2's
// code, place and message), and what kind of failure that makes.
struct ParseError {
  enum class Kind {
    Malformed,       // a feed that breaks off or is not well-formed
    NotACatalog,     // no XML at all before the first error (HTML, JSON, plain text, nothing), or an HTML page
    TooManyEntries,  // more entries than a page may hold; none of them is delivered
  };
  Kind kind = Kind::Malformed;
  int code = 0;
  int line = 0;
  int column = 0;
  std::string message;
};

class ParseOperationDelegate {
 public:
  virtual ~ParseOperationDelegate() = default;
  // Once per run that was not cancelled: the entries in document order, then the page
  // record. The list and its records belong to the receiver from now on.
  virtual void didFinishParsing(CatalogRecordList list) = 0;
  // At most once per run, as soon as the page turns out not to be well-formed; a partial
  // list follows through didFinishParsing unless the run was cancelled.
  virtual void parseErrorOccurred(const ParseError& error) = 0;
};
