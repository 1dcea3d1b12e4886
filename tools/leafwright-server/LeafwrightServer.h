// leafwright-server's HTTP side: the catalog pages of its library folders (the dialect the
// application reads and OPDS 1.2, FolderCatalog) and the reading-info exchange at
// ".../api/sync_reading_info.php", every request behind an HTTP Basic login (Accounts). It
// serves over TLS itself when given a certificate and key. Requests are answered on a pool
// of worker threads (a login's first check and an exchange take long); the HTTP server
// itself runs on the thread that calls listen() and run().
#pragma once

#include "Accounts.h"
#include "FolderCatalog.h"
#include "ServerConfig.h"
#include "ServerStore.h"

#include <libsoup/soup.h>

#include <memory>
#include <string>

class LeafwrightServer {
 public:
  LeafwrightServer(ServerConfig config, ServerStore& store, std::vector<FolderBook> books);
  ~LeafwrightServer();
  LeafwrightServer(const LeafwrightServer&) = delete;
  LeafwrightServer& operator=(const LeafwrightServer&) = delete;

  // Binds the address of the settings; false, with why, when it cannot (TLS files that do not
  // load, an address in use).
  bool listen(std::string* why);
  // "http(s)://HOST:PORT" as bound, or the settings' public URL.
  const std::string& base() const { return base_; }
  // Serves until SIGINT or SIGTERM.
  void run();

  // The largest request body taken (a library's whole reading info, with room to spare).
  static constexpr goffset kMaxBodyBytes = 256 * 1024 * 1024;

 private:
  struct Job;
  static void handleRequest(SoupServer*, SoupServerMessage*, const char*, GHashTable*, gpointer);
  static void refuseLargeBody(SoupServer*, SoupServerMessage*, const char*, GHashTable*, gpointer);
  static void work(gpointer job, gpointer server);
  CatalogAnswer answer(Job& job);

  ServerConfig config_;
  ServerStore& store_;
  Accounts accounts_;
  std::unique_ptr<FolderCatalog> catalog_;
  std::vector<FolderBook> books_;
  SoupServer* server_ = nullptr;
  GThreadPool* workers_ = nullptr;
  GMainContext* context_ = nullptr;
  std::string base_;
};
