// leafwright-tool serve-catalog: a catalog server over a folder of EPUB files, speaking the
// feed dialect the catalog browser reads (and OPDS 1.2 under /opds), so that browsing,
// search, paging, thumbnails, the detail page and downloads can be tried on one machine. It
// listens on 127.0.0.1 only and asks no login; FolderCatalog lists its pages.
// Reading info: POST .../api/sync_reading_info.php (under /catalog too, where the catalog
// URL setting points), kept per library user in the sync folder (SyncStore).
#include "Commands.h"

#include "FolderCatalog.h"
#include "SyncStore.h"

#include <glib-unix.h>
#include <libsoup/soup.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

// What the request handler reaches through its data pointer. It lives on the stack of
// runServeCatalog, so the server must be gone before that function returns.
struct ServedCatalog {
  std::unique_ptr<FolderCatalog> catalog;
  std::unique_ptr<SyncStore> syncStore;
};

// Passes the request body and the user derived from the Authorization header to the store. No
// answer from exchange means the body was not accepted and becomes a 400 in plain text; otherwise
// the answer goes back as JSON.
void serveSync(SoupServerMessage* message, SyncStore& store) {
  GBytes* bytes = soup_message_body_flatten(soup_server_message_get_request_body(message));
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // g_bytes_get_data may return null for an empty body, and a std::string must not be built from a
  // null pointer.
  std::string body(data ? data : "", size);
  g_bytes_unref(bytes);
  const char* authorization =
      soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Authorization");
  std::optional<std::string> answer = store.exchange(body, SyncStore::userOfAuthorization(authorization ? authorization : ""));
  CatalogAnswer reply;
  reply.status = answer ? 200 : 400;
  reply.type = answer ? "application/json" : "text/plain";
  reply.body = answer ? *answer : "not a reading-info request";
  reply.respond(message);
}

// Registered without a path, so it receives requests for every path. The sync address is matched
// by its ending, which covers it both at the root and under /catalog, and is tested first so that
// the catalog never sees it.
void handle(SoupServer*, SoupServerMessage* message, const char* pathText, GHashTable* query, gpointer data) {
  ServedCatalog& served = *static_cast<ServedCatalog*>(data);
  const std::string path = pathText ? pathText : "/";
  if (path.ends_with("/api/sync_reading_info.php")) return serveSync(message, *served.syncStore);
  served.catalog
      ->answer(path,
               [&](const char* name) {
                 // query is null when the URL has no query part. A missing parameter and an empty
                 // one both reach the catalog as an empty string.
                 const char* value = query ? static_cast<const char*>(g_hash_table_lookup(query, name)) : nullptr;
                 return std::string(value ? value : "");
               })
      .respond(message);
}

gboolean quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int runServeCatalog(const Args& args) {
  std::optional<ParsedArgs> parsed =
      parseArgs("serve-catalog", args, {.valueFlags = {"--port", "--sync-folder"}, .minWords = 1, .maxWords = 1});
  if (!parsed) return 2;
  // Port 0 is allowed and lets the system pick a free port, which is read back from the server
  // further down.
  std::optional<int32_t> port = parseNumber(parsed->value("--port").value_or("8080"), 0, 65535);
  if (!port) return usageError("serve-catalog");
  const std::string& folder = parsed->words[0];

  std::vector<std::string> failures, skipped;
  std::vector<FolderBook> books = FolderBook::readFolders({folder}, &failures, &skipped);
  // One unreadable path ends the command before any port is opened, whereas the skipped files
  // below are only reported.
  for (const std::string& failure : failures) {
    fprintf(stderr, "leafwright-tool: cannot read %s\n", failure.c_str());
    return 1;
  }
  for (const std::string& path : skipped) fprintf(stderr, "leafwright-tool: %s is no EPUB file, left out\n", path.c_str());

  // Taken now because books is moved into the FolderCatalog before the count is printed.
  size_t count = books.size();
  ServedCatalog served;
  served.syncStore = std::make_unique<SyncStore>(parsed->value("--sync-folder").value_or(folder + "/.leafwright-sync"));
  SoupServer* server = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(server, nullptr, handle, &served, nullptr);
  GError* listenError = nullptr;
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, static_cast<guint16>(*port));
  bool listening = soup_server_listen(server, address, static_cast<SoupServerListenOptions>(0), &listenError);
  g_object_unref(address);
  g_object_unref(loopback);
  if (!listening) {
    fprintf(stderr, "leafwright-tool: cannot listen on port %d: %s\n", *port, listenError->message);
    g_error_free(listenError);
    g_object_unref(server);
    return 1;
  }
  GSList* uris = soup_server_get_uris(server);
  // With --port 0 the real port is known only once the server listens, so it is taken from the
  // server's own URI and not from the option.
  int boundPort = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : *port;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  // The catalog needs the bound port for its base address, so it is created after listening
  // starts. The handler is already registered while served.catalog is still null; this works
  // because requests are dispatched by the main loop, which starts only below.
  served.catalog = std::make_unique<FolderCatalog>(std::move(books), "http://127.0.0.1:" + std::to_string(boundPort));
  const std::string& base = served.catalog->base();
  printf("%s/catalog\n", base.c_str());
  // Output to a pipe is buffered in full, so without the flush a script waiting for the address
  // would get nothing while the server runs. The text for people goes to stderr, leaving only the
  // address on stdout.
  fflush(stdout);
  fprintf(stderr,
          "Serving %zu books from %s. Point Leafwright at it with\n"
          "  leafwright-tool settings set leafwrightCommonBookStoreUrl %s/catalog\n"
          "Reading positions, bookmarks and notes synchronised through it are kept in %s.\n"
          "Ctrl+C stops the server.\n",
          count, folder.c_str(), base.c_str(), served.syncStore->folder().c_str());

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // GLib calls quit from the main loop and not inside the signal handler, so it may end the loop
  // normally and the cleanup below still runs.
  g_unix_signal_add(SIGINT, quit, loop);
  g_unix_signal_add(SIGTERM, quit, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  // Disconnecting and releasing the server comes before served goes out of scope, since the
  // handler holds a bare pointer to it.
  soup_server_disconnect(server);
  g_object_unref(server);
  return 0;
}
