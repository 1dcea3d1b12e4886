/*
 * Converts between files of a served folder and the addresses a page uses for them. url escapes a
 * path and relativePath takes it apart again, judging each segment after decoding. fileFor adds
 * the checks on disk: it resolves links and then asks relativeTo whether the real file still lies
 * below the real folder.
 */
#include "platform/DocumentScheme.h"

#include <glib.h>

#include <filesystem>
#include <system_error>

namespace {

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && g_ascii_strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

}  // namespace

// Two digits for each byte, so "a/" becomes "b612f". Lower-case hex also survives a change of
// letter case in the host.
std::string DocumentScheme::hostFor(const std::string& name) {
  static const char* const kDigits = "0123456789abcdef";
  std::string host = "b";
  // unsigned char keeps bytes above 127 positive, so the shift stays within the digit table.
  for (unsigned char c : name) {
    host += kDigits[c >> 4];
    host += kDigits[c & 15];
  }
  return host;
}

std::string DocumentScheme::url(const std::string& host, const std::string& relativePath) {
  std::string result = std::string(kScheme) + "://" + host + "/";
  gchar* escaped = g_uri_escape_string(relativePath.c_str(), "/", FALSE);
  result += escaped ? escaped : "";
  g_free(escaped);
  return result;
}

std::optional<std::string> DocumentScheme::relativePath(const std::string& url, const std::string& host) {
  const std::string prefix = std::string(kScheme) + "://" + host + "/";
  if (host.empty() || !startsWithNoCase(url, prefix)) return std::nullopt;
  const std::string rest = url.substr(prefix.size());
  // Cut before decoding, so an escaped "%3F" or "%23" remains part of a file name.
  const std::string path = rest.substr(0, rest.find_first_of("?#"));
  std::string relative;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string segment = path.substr(start, end - start);
    start = end + 1;
    // Empty segments are dropped: "a//b%20c" gives "a/b c".
    if (segment.empty()) continue;
    // NULL for an escaped NUL, slash or backslash: a segment that would split or end there.
    gchar* decoded = g_uri_unescape_string(segment.c_str(), "/\\");
    if (!decoded) return std::nullopt;
    const std::string text = decoded;
    g_free(decoded);
    // Checked on the decoded text, because "%2e%2e" becomes ".." only here.
    if (text == "." || text == ".." || text.find('\\') != std::string::npos) return std::nullopt;
    if (!relative.empty()) relative += '/';
    relative += text;
  }
  if (relative.empty()) return std::nullopt;
  return relative;
}

std::optional<std::string> DocumentScheme::fileFor(const std::string& url, const std::string& host,
                                                   const std::string& folder) {
  const std::optional<std::string> relative = relativePath(url, host);
  if (!relative || folder.empty()) return std::nullopt;
  // The real paths decide: a symbolic link may lead anywhere.
  std::error_code error;
  const std::filesystem::path root = std::filesystem::canonical(folder, error);
  if (error) return std::nullopt;
  // canonical fails for a path that does not exist, so a missing file ends as nullopt below.
  const std::filesystem::path real = std::filesystem::canonical(root / *relative, error);
  if (error || !std::filesystem::is_regular_file(real, error)) return std::nullopt;
  if (!relativeTo(root.string(), real.string())) return std::nullopt;
  return real.string();
}

std::optional<std::string> DocumentScheme::relativeTo(const std::string& folder, const std::string& file) {
  // The closing slash keeps "/books/ab/x" from counting as below "/books/a".
  const std::string root = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  if (root.empty() || file.size() <= root.size() || file.compare(0, root.size(), root) != 0) return std::nullopt;
  return file.substr(root.size());
}
