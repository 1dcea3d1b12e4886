#include "catalog/CatalogUrlResolver.h"

#include <glib.h>

#include <algorithm>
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
  if (base_.empty()) return;
  parsed_ = g_uri_parse(base_.c_str(), kFlags, nullptr);
  if (!parsed_ || !g_uri_get_host(parsed_) || g_uri_get_userinfo(parsed_) || g_uri_get_fragment(parsed_)) return;
  const std::string path = g_uri_get_path(parsed_);
  if (path.empty() || path[0] != '/' || path.find("/.") != std::string::npos) return;
  // The origin as the base writes it: everything before its path.
  const size_t authority = base_.find("//");
  const size_t pathStart = authority == std::string::npos ? std::string::npos : base_.find('/', authority + 2);
  if (pathStart == std::string::npos || base_.compare(pathStart, path.size(), path) != 0) return;
  origin_ = base_.substr(0, pathStart);
  folder_ = origin_ + path.substr(0, path.rfind('/') + 1);
  withoutQuery_ = origin_ + path;
}

CatalogUrlResolver::~CatalogUrlResolver() {
  if (parsed_) g_uri_unref(parsed_);
}

CatalogUrlResolver::CatalogUrlResolver(const CatalogUrlResolver& other)
    : base_(other.base_), origin_(other.origin_), folder_(other.folder_), withoutQuery_(other.withoutQuery_) {
  if (other.parsed_) parsed_ = g_uri_ref(other.parsed_);
}

CatalogUrlResolver& CatalogUrlResolver::operator=(const CatalogUrlResolver& other) {
  if (this == &other) return *this;
  if (parsed_) g_uri_unref(parsed_);
  base_ = other.base_;
  parsed_ = other.parsed_ ? g_uri_ref(other.parsed_) : nullptr;
  origin_ = other.origin_;
  folder_ = other.folder_;
  withoutQuery_ = other.withoutQuery_;
  return *this;
}

std::optional<std::string> CatalogUrlResolver::joined(const std::string& href) const {
  if (origin_.empty() || href.empty()) return std::nullopt;
  // Only characters a URL holds as they are: GUri decides about anything else, and about
  // escapes, which it normalises ("%7E" is "~").
  static const struct Plain {
    bool table[256] = {};
    Plain() {
      for (int c = '!'; c < 0x7f; ++c) table[c] = !strchr("%\\{}\"<>", c);
    }
  } plain;
  for (unsigned char c : href)
    if (!plain.table[c]) return std::nullopt;
  size_t pathEnd = href.find_first_of("?#");
  if (pathEnd == std::string::npos) pathEnd = href.size();
  if (href[0] == '?') return withoutQuery_ + href;
  if (href[0] == '#') return std::nullopt;
  if (href[0] == '/' && href.size() > 1 && href[1] == '/') return std::nullopt;
  // A colon before the first "/", "?" or "#" makes a scheme (or an error): not relative.
  const size_t colon = href.find(':');
  if (colon != std::string::npos && colon < std::min(pathEnd, href.find('/'))) return std::nullopt;
  // The merged path (section 5.2.3), then its "." and ".." segments removed.
  const bool dots = href[0] == '.' || href.find("/.") < pathEnd;
  const std::string& prefix = href[0] == '/' ? origin_ : folder_;
  if (!dots) {
    std::string result;
    result.reserve(prefix.size() + href.size());
    result.append(prefix).append(href);
    return result;
  }
  if (href[0] == '/') return origin_ + removeDotSegments(href.substr(0, pathEnd)) + href.substr(pathEnd);
  return origin_ + removeDotSegments(folder_.substr(origin_.size()) + href.substr(0, pathEnd)) + href.substr(pathEnd);
}

std::string CatalogUrlResolver::resolve(const std::string& href) const {
  // Attribute values often carry the line breaks and indentation of the feed's layout.
  const bool padded = !href.empty() && (g_ascii_isspace(href.front()) || g_ascii_isspace(href.back()));
  if (!padded) {
    if (standsAlone(href)) return href;
    if (std::optional<std::string> fast = joined(href)) return *fast;
  }
  size_t start = href.find_first_not_of(" \t\r\n");
  size_t end = href.find_last_not_of(" \t\r\n");
  const std::string trimmed = start == std::string::npos ? std::string() : href.substr(start, end - start + 1);
  if (standsAlone(trimmed)) return trimmed;
  if (std::optional<std::string> fast = joined(trimmed)) return *fast;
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

// Section 5.2.4, step by step as the RFC writes it.
std::string CatalogUrlResolver::removeDotSegments(std::string input) {
  std::string output;
  while (!input.empty()) {
    if (input.rfind("../", 0) == 0) {
      input.erase(0, 3);
    } else if (input.rfind("./", 0) == 0) {
      input.erase(0, 2);
    } else if (input.rfind("/./", 0) == 0) {
      input.erase(0, 2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.rfind("/../", 0) == 0 || input == "/..") {
      input = input.size() == 3 ? "/" : input.substr(3);
      size_t cut = output.rfind('/');
      output.erase(cut == std::string::npos ? 0 : cut);
    } else if (input == "." || input == "..") {
      input.clear();
    } else {
      size_t next = input.find('/', input[0] == '/' ? 1 : 0);
      output += input.substr(0, next);
      input.erase(0, next == std::string::npos ? input.size() : next);
    }
  }
  return output;
}

CatalogUrlResolver CatalogUrlResolver::nested(const std::string& xmlBase) const {
  return CatalogUrlResolver(resolve(xmlBase));
}

std::string CatalogUrlResolver::resolve(const std::string& base, const std::string& href) {
  return CatalogUrlResolver(base).resolve(href);
}
