#include "catalog/CatalogUrlResolver.h"

#include <glib.h>

#include <cstring>
#include <vector>

namespace {

constexpr GUriFlags kFlags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED);

// The href has a scheme of its own and nothing that resolution could change: a "." or ".."
// segment is the only thing RFC 3986 removes from an absolute reference.
bool standsAlone(const std::string& href) {
  if (href.empty() || !g_ascii_isalpha(href[0])) return false;
  size_t i = 1;
  while (i < href.size() && (g_ascii_isalnum(href[i]) || strchr("+-.", href[i]))) ++i;
  if (i >= href.size() || href[i] != ':') return false;
  // A data: URI is a picture, not a path: nothing in it is a segment.
  if (i == 4 && g_ascii_strncasecmp(href.c_str(), "data", 4) == 0) return true;
  return href.find("/.") == std::string::npos;
}

}  // namespace

CatalogUrlResolver::CatalogUrlResolver(const std::string& base) : base_(base) {
  if (!base_.empty()) parsed_ = g_uri_parse(base_.c_str(), kFlags, nullptr);
}

CatalogUrlResolver::~CatalogUrlResolver() {
  if (parsed_) g_uri_unref(parsed_);
}

CatalogUrlResolver::CatalogUrlResolver(const CatalogUrlResolver& other) : base_(other.base_) {
  if (other.parsed_) parsed_ = g_uri_ref(other.parsed_);
}

CatalogUrlResolver& CatalogUrlResolver::operator=(const CatalogUrlResolver& other) {
  if (this == &other) return *this;
  if (parsed_) g_uri_unref(parsed_);
  base_ = other.base_;
  parsed_ = other.parsed_ ? g_uri_ref(other.parsed_) : nullptr;
  return *this;
}

std::string CatalogUrlResolver::resolve(const std::string& href) const {
  std::string trimmed = href;
  // Attribute values often carry the line breaks and indentation of the feed's layout.
  size_t start = trimmed.find_first_not_of(" \t\r\n");
  size_t end = trimmed.find_last_not_of(" \t\r\n");
  trimmed = start == std::string::npos ? std::string() : trimmed.substr(start, end - start + 1);
  if (standsAlone(trimmed)) return trimmed;
  GError* error = nullptr;
  GUri* resolved = parsed_ ? g_uri_parse_relative(parsed_, trimmed.c_str(), kFlags, &error)
                           : g_uri_parse(trimmed.c_str(), kFlags, &error);
  if (!resolved) {
    if (error) g_error_free(error);
    return trimmed;
  }
  char* text = g_uri_to_string(resolved);
  std::string result = text ? text : trimmed;
  g_free(text);
  g_uri_unref(resolved);
  return result;
}

std::string CatalogUrlResolver::resolveTemplate(const std::string& href) const {
  // Each "{...}" stands aside as a token that is a plain path or query character, and comes
  // back after resolution.
  std::vector<std::string> parameters;
  std::string masked;
  for (size_t i = 0; i < href.size();) {
    size_t open = href.find('{', i);
    size_t close = open == std::string::npos ? std::string::npos : href.find('}', open);
    if (close == std::string::npos) {
      masked += href.substr(i);
      break;
    }
    masked += href.substr(i, open - i) + "LWTEMPLATE" + std::to_string(parameters.size()) + "Z";
    parameters.push_back(href.substr(open, close - open + 1));
    i = close + 1;
  }
  std::string result = resolve(masked);
  for (size_t n = parameters.size(); n-- > 0;) {
    const std::string token = "LWTEMPLATE" + std::to_string(n) + "Z";
    size_t at = result.find(token);
    if (at == std::string::npos) return href;
    result.replace(at, token.size(), parameters[n]);
  }
  return result;
}

CatalogUrlResolver CatalogUrlResolver::nested(const std::string& xmlBase) const {
  return CatalogUrlResolver(resolve(xmlBase));
}

std::string CatalogUrlResolver::resolve(const std::string& base, const std::string& href) {
  return CatalogUrlResolver(base).resolve(href);
}
