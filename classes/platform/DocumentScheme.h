// DocumentScheme: the addresses through which a document view (WebViewHost::Content::
// Document) reads the files it may show: "leafwright-book://<host>/<path>", where the host
// names what a view serves (hostFor) and the path is relative to the folder served under
// it. The page never sees where the folder lies.
//
// An address names a file only when its path, decoded, stays inside the folder: no "." or
// ".." segment, no encoded slash, backslash or NUL, and, with every symbolic link resolved,
// a regular file below the folder. Pure functions over values and the file system.
#pragma once

#include <optional>
#include <string>

class DocumentScheme {
 public:
  static constexpr const char* kScheme = "leafwright-book";

  // A host for any name (a book id may hold any text): "b" and the name's bytes in hex.
  static std::string hostFor(const std::string& name);
  // The address of relativePath (segments joined by "/", each escaped) under host.
  static std::string url(const std::string& host, const std::string& relativePath);
  // The decoded path of url relative to its folder, segments joined by "/", when url is of
  // this scheme and host (letter case aside) and its path is admissible; a query or a
  // fragment is ignored. nullopt otherwise.
  static std::optional<std::string> relativePath(const std::string& url, const std::string& host);
  // The real path of the file url names under folder (see above); nullopt when it names
  // none, lies outside, or folder is empty or missing.
  static std::optional<std::string> fileFor(const std::string& url, const std::string& host, const std::string& folder);
  // The file's path relative to folder, for url: nullopt when file is not below folder.
  static std::optional<std::string> relativeTo(const std::string& folder, const std::string& file);
};
