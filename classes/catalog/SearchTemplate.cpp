/*
 * Expands a URL template in one left-to-right scan. The terms are encoded once, the text between
 * brace expressions is copied unchanged, and each expression becomes either a list of query pairs
 * or a single value. No state is kept between calls.
 */
#include "catalog/SearchTemplate.h"

#include <glib.h>

#include <vector>

namespace {

// The value of one named parameter; absent (nullptr) when there is nothing to give.
const char* valueFor(const std::string& name, bool optional, const std::string& encodedTerms) {
  std::string local = name.substr(name.find(':') == std::string::npos ? 0 : name.find(':') + 1);
  if (local == "searchTerms" || local == "query" || local == "q") return encodedTerms.c_str();
  // The order of the tests matters: search terms also fill an optional parameter, while the
  // defaults below go only to required ones.
  if (optional) return nullptr;
  if (local == "startPage" || local == "startIndex") return "1";
  if (local == "count") return "20";
  if (local == "language") return "*";
  if (local == "inputEncoding" || local == "outputEncoding") return "UTF-8";
  return nullptr;
}

std::vector<std::string> split(const std::string& names) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The bound lets start equal the size, so a trailing comma gives one last empty part, dropped
  // like other empty names.
  while (start <= names.size()) {
    size_t comma = names.find(',', start);
    std::string part = names.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // RFC 6570 modifiers (":3", "*") do not change what a search sends.
    part = part.substr(0, part.find_first_of(":*"));
    if (!part.empty()) parts.push_back(part);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

std::string expand(const std::string& expression, const std::string& encodedTerms) {
  if (expression.empty()) return std::string();
  const char op = expression[0];
  if (op == '?' || op == '&') {
    // Form-style query: "name=value" pairs for the names that have a value.
    std::string result;
    for (const std::string& name : split(expression.substr(1))) {
      const char* value = valueFor(name, true, encodedTerms);
      if (!value) continue;
      // Only the first pair carries the operator: "?query,title" with the terms "cats" gives
      // "?query=cats", since title has no value.
      result += (result.empty() ? std::string(1, op) : std::string("&")) + name + "=" + value;
    }
    return result;
  }
  bool optional = expression.back() == '?';
  std::string name = optional ? expression.substr(0, expression.size() - 1) : expression;
  if (op == '+' || op == '#') name.erase(0, 1);
  const char* value = valueFor(name, optional, encodedTerms);
  return value ? value : "";
}

}  // namespace

std::string SearchTemplate::percentEncoded(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  // Goes byte by byte, so a UTF-8 "é" (C3 A9) becomes "%C3%A9". The unsigned type keeps the shift
  // below from giving a negative index.
  for (unsigned char c : text) {
    if (g_ascii_isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return encoded;
}

std::string SearchTemplate::fill(const std::string& templ, const std::string& terms) {
  // Terms made only of blanks count as empty too.
  if (templ.empty() || terms.find_first_not_of(" \t\r\n") == std::string::npos) return std::string();
  const std::string encodedTerms = percentEncoded(terms);
  std::string result;
  for (size_t i = 0; i < templ.size();) {
    size_t open = templ.find('{', i);
    size_t close = open == std::string::npos ? std::string::npos : templ.find('}', open);
    // An opening brace that is never closed is literal text: the rest is copied as it stands.
    if (close == std::string::npos) {
      result += templ.substr(i);
      break;
    }
    result += templ.substr(i, open - i) + expand(templ.substr(open + 1, close - open - 1), encodedTerms);
    i = close + 1;
  }
  return result;
}
