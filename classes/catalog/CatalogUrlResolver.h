// Resolves the hrefs of a standard catalog document against its base (RFC 3986, section 5):
// the URL the document came from after redirects, or an xml:base in force. The base is
// parsed once, so that a page of thousands of links resolves each href alone.
//
// Hrefs are taken as the catalog encoded them (nothing is escaped or unescaped). An href
// that does not parse, or any href against a base that does not, comes back as written.
// Search templates keep their "{...}" parameters: resolveTemplate resolves around them.
#pragma once

#include <memory>
#include <optional>
#include <string>

class CatalogUrlResolver {
 public:
  explicit CatalogUrlResolver(const std::string& base = std::string());
  ~CatalogUrlResolver();
  CatalogUrlResolver(const CatalogUrlResolver& other);
  CatalogUrlResolver& operator=(const CatalogUrlResolver& other);

  const std::string& base() const { return base_; }
  std::string resolve(const std::string& href) const;
  // The same for a template whose "{name}" parameters are no URL characters.
  std::string resolveTemplate(const std::string& href) const;
  // The resolver for an xml:base given inside this one's scope.
  CatalogUrlResolver nested(const std::string& xmlBase) const;

  // RFC 3986's remove_dot_segments (section 5.2.4) over a path.
  static std::string removeDotSegments(std::string path);

  // One-off resolution, for callers with a single href.
  static std::string resolve(const std::string& base, const std::string& href);

 private:
  // The relative forms of a web base, resolved by joining texts (RFC 3986, 5.2.2 and 5.2.3):
  // "/path" to the origin, "name..." and "../name" to the base's folder, "?query" to the base
  // without its query. None for another form ("//host", "#fragment", an unusual character),
  // which GUri resolves.
  std::optional<std::string> joined(const std::string& href) const;

  std::string base_;
  struct _GUri* parsed_ = nullptr;
  // Of a base without "." segments, user information or fragment: "scheme://authority",
  // its folder ("scheme://authority/dir/"), and itself without query. Empty otherwise.
  std::string origin_;
  std::string folder_;
  std::string withoutQuery_;
};
