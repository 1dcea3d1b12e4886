// Fills a standard catalog's search template with what the user typed: OpenSearch 1.1
// parameters ("{searchTerms}", "{count?}", "{startPage?}", "{startIndex}", "{language}",
// "{inputEncoding}", prefixed ones such as "{atom:author?}") and the RFC 6570 forms of
// OPDS 2.0 ("{?query,title}", "{&query}", "{query}"). The terms are percent-encoded as
// UTF-8 (everything but the unreserved characters); an optional parameter without a value
// is left empty, a required one gets OpenSearch's default (the first page, "*" language,
// "UTF-8"). The dialect's own templates are filled by the browser as they always were.
#pragma once

#include <string>

class SearchTemplate {
 public:
  // Empty when the template or the terms are empty.
  static std::string fill(const std::string& templ, const std::string& terms);
  static std::string percentEncoded(const std::string& text);
};
