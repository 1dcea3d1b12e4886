// leafwright-server's settings: an INI file (GLib key file, group [server]) whose keys are the
// long options' names, with the command line's options over it. Keys: listen (HOST:PORT,
// IPv6 in brackets), library (folders, ";"-separated in the file, the option repeatable),
// database (an SQLite file or a postgresql:// URL), tls-certificate and tls-key (PEM files;
// both or neither), public-url (the address clients use, when a reverse proxy stands in
// front), threads (workers for logins and synchronisation; 0: one per core).
#pragma once

#include <optional>
#include <string>
#include <vector>

struct ServerConfig {
  std::string listen = "127.0.0.1:8080";
  std::vector<std::string> libraries;
  std::string database;
  std::string tlsCertificate;
  std::string tlsKey;
  std::string publicUrl;
  int threads = 0;

  // The SQLite file used when no database is given: in the user's data folder.
  static std::string defaultDatabase();
  // Reads file's [server] group over this; false, with why, for a file that cannot be read, an
  // unknown key or a bad value.
  bool load(const std::string& file, std::string* why);
  // Applies one option (name without "--") with its value; false, with why, for a bad one.
  bool set(const std::string& name, const std::string& value, std::string* why);
  // The host and port of listen; nothing when it is malformed.
  std::optional<std::pair<std::string, int>> listenAddress() const;
  // Whether the settings can serve (TLS files paired, an address to listen on).
  bool check(std::string* why) const;
};
