// The parse of one catalog page, whatever its kind: recognises the page and runs the parse
// for it on the same worker, reporting to the delegate as that parse does (entries, then
// the page record whose feedKind says how it was read).
//
// How a page is recognised (recognise):
//   - OPDS 2.0: the response's type is "application/opds+json", or
//     the body's first character that is not white space is "{".
//   - OPDS 1.x: an Atom page that shows an OPDS mark anywhere: an attribute value that
//     starts with "http://opds-spec.org/" (the OPDS namespace, an acquisition, image or
//     facet relation), a type with the "profile=opds-catalog" parameter, or an xml:base.
//   - the catalog server's own dialect: any other page. Its pages carry none of these marks,
//     and they are read exactly as before, by ParseOperation (the "self" link's prefix rule).
// Only OPDS pages are resolved against documentUrl; a dialect page ignores it.
#pragma once

#include "catalog/CatalogInfo.h"
#include "catalog/ParseOperationDelegate.h"
#include "platform/OperationQueue.h"

#include <memory>
#include <optional>
#include <string>

class FeedParseOperation : public Operation {
 public:
  FeedParseOperation(std::optional<std::string> dataToParse, std::string documentUrl,
                     std::weak_ptr<ParseOperationDelegate> delegate, std::string contentType = std::string());
  void main() override;

  static CatalogInfo::FeedKind recognise(const std::string& bytes, const std::string& contentType = std::string());

 private:
  struct Relay;
  std::optional<std::string> dataToParse;
  std::string documentUrl;
  std::weak_ptr<ParseOperationDelegate> delegate;
  std::string contentType;
};
