/*
 * Turns setting names and text values into ServerConfig's fields, refusing unknown names,
 * malformed listen addresses and thread counts out of range. load passes each key of the file's
 * group through set, the way command-line options go, so both share names and checks. A later set
 * overwrites a single-valued field but adds to libraries, so folders from the file and the command
 * line are all kept. listenAddress parses listen anew at each call and serves both set and check.
 */
#include "ServerConfig.h"

#include <glib.h>

#include <memory>

std::string ServerConfig::defaultDatabase() {
  return std::string(g_get_user_data_dir()) + "/leafwright-server/leafwright-server.sqlite";
}

bool ServerConfig::set(const std::string& name, const std::string& value, std::string* why) {
  auto fail = [&](const std::string& reason) {
    if (why) *why = reason;
    return false;
  };
  if (name == "listen") {
    listen = value;
  } else if (name == "library") {
    // "/a; /b;" gives "/a" and "/b": g_strstrip trims inside the array's own strings, which
    // g_strfreev still frees, and the empty last piece is dropped.
    gchar** folders = g_strsplit(value.c_str(), ";", -1);
    for (gchar** folder = folders; *folder; ++folder) {
      std::string trimmed = g_strstrip(*folder);
      if (!trimmed.empty()) libraries.push_back(trimmed);
    }
    g_strfreev(folders);
  } else if (name == "database") {
    database = value;
  } else if (name == "tls-certificate") {
    tlsCertificate = value;
  } else if (name == "tls-key") {
    tlsKey = value;
  } else if (name == "public-url") {
    publicUrl = value;
    while (!publicUrl.empty() && publicUrl.back() == '/') publicUrl.pop_back();
  } else if (name == "threads") {
    guint64 number = 0;
    if (!g_ascii_string_to_unsigned(value.c_str(), 10, 0, 256, &number, nullptr))
      return fail("threads: not a number from 0 to 256: " + value);
    threads = static_cast<int>(number);
  } else {
    return fail("unknown setting: " + name);
  }
  // listenAddress reads the field, so the check comes after the assignment; a refused value stays
  // in listen.
  if (name == "listen" && !listenAddress()) return fail("listen: not HOST:PORT: " + value);
  return true;
}

bool ServerConfig::load(const std::string& file, std::string* why) {
  std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> keys(g_key_file_new(), g_key_file_free);
  GError* error = nullptr;
  if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_NONE, &error)) {
    if (why) *why = file + ": " + error->message;
    g_error_free(error);
    return false;
  }
  gsize count = 0;
  // Without a [server] group names is null, the loop is skipped and the load succeeds.
  gchar** names = g_key_file_get_keys(keys.get(), "server", &count, nullptr);
  bool ok = true;
  // Stops at the first bad key; the keys before it stay applied.
  for (gsize i = 0; ok && names && i < count; ++i) {
    gchar* value = g_key_file_get_string(keys.get(), "server", names[i], nullptr);
    std::string reason;
    ok = set(names[i], value ? value : "", &reason);
    if (!ok && why) *why = file + ": " + reason;
    g_free(value);
  }
  g_strfreev(names);
  return ok;
}

std::optional<std::pair<std::string, int>> ServerConfig::listenAddress() const {
  // The last colon splits, so "[::]:8080" gives "[::]" and 8080, and the brackets then come off.
  size_t colon = listen.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  std::string host = listen.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  guint64 port = 0;
  if (!g_ascii_string_to_unsigned(listen.c_str() + colon + 1, 10, 0, 65535, &port, nullptr)) return std::nullopt;
  // Numeric addresses only: "localhost:8080" is refused here.
  if (!g_hostname_is_ip_address(host.c_str())) return std::nullopt;
  return std::make_pair(host, static_cast<int>(port));
}

bool ServerConfig::check(std::string* why) const {
  if (tlsCertificate.empty() != tlsKey.empty()) {
    if (why) *why = "tls-certificate and tls-key go together";
    return false;
  }
  if (!listenAddress()) {
    if (why) *why = "listen: not HOST:PORT: " + listen;
    return false;
  }
  return true;
}
