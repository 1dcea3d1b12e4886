/*
 * Runs an HTTP server whose loop thread receives and sends, while a thread pool works out the
 * answers. handleRequest() copies a request into a Job, pauses the message and queues the job;
 * work() calls answer(), then passes the job back through the main context, where the reply is
 * filled in, the message resumed and the job deleted. listen() must succeed before run(), as it
 * sets up the context, the catalog and the pool. Teardown has its own order: workers, pending
 * replies, then the server.
 */
#include "LeafwrightServer.h"

#include <glib-unix.h>

#include <map>

namespace {

// Kept after it fires: run() removes both signal sources itself.
gboolean quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

CatalogAnswer reply(int status, const std::string& type, const std::string& body) {
  CatalogAnswer answer;
  answer.status = status;
  answer.type = type;
  answer.body = body;
  return answer;
}

}  // namespace

// A request taken off the HTTP thread: what the answer needs, copied, and the paused message.
struct LeafwrightServer::Job {
  // The job holds its own reference, dropped after the reply, so the message stays valid while a
  // worker is busy.
  SoupServerMessage* message = nullptr;
  std::string method;
  std::string path;
  std::map<std::string, std::string> query;
  std::string authorization;
  std::string body;
  CatalogAnswer answer;
  bool unauthorized = false;
};

LeafwrightServer::LeafwrightServer(ServerConfig config, ServerStore& store, std::vector<FolderBook> books)
    : config_(std::move(config)), store_(store), accounts_(store), books_(std::move(books)) {}

LeafwrightServer::~LeafwrightServer() {
  // Every job's reply is handed to the HTTP thread's context: the workers finish first.
  if (workers_) g_thread_pool_free(workers_, FALSE, TRUE);
  // Runs the replies still waiting in the context, as run() no longer does; each one frees its job
  // and message reference. After a failed listen() context_ is null and there is nothing to run.
  while (context_ && g_main_context_iteration(context_, FALSE)) {
  }
  if (server_) {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  if (context_) g_main_context_unref(context_);
}

bool LeafwrightServer::listen(std::string* why) {
  auto fail = [&](const std::string& reason) {
    if (why) *why = reason;
    return false;
  };
  if (!config_.check(why)) return false;
  GTlsCertificate* certificate = nullptr;
  if (!config_.tlsCertificate.empty()) {
    GError* error = nullptr;
    certificate = g_tls_certificate_new_from_files(config_.tlsCertificate.c_str(), config_.tlsKey.c_str(), &error);
    if (!certificate) {
      std::string reason = "the TLS certificate or key cannot be loaded: " + std::string(error->message);
      g_error_free(error);
      return fail(reason);
    }
  }
  const bool tls = certificate != nullptr;
  server_ = tls ? soup_server_new("tls-certificate", certificate, nullptr) : soup_server_new(nullptr, nullptr);
  if (certificate) g_object_unref(certificate);
  // An early handler runs once the headers are in and before the body is read, so a body declared
  // too large is refused without being collected in memory.
  soup_server_add_early_handler(server_, nullptr, refuseLargeBody, this, nullptr);
  soup_server_add_handler(server_, nullptr, handleRequest, this, nullptr);

  // The address is dereferenced without a test, so this has to come after check().
  auto [host, port] = *config_.listenAddress();
  GInetAddress* address = g_inet_address_new_from_string(host.c_str());
  GSocketAddress* socketAddress = g_inet_socket_address_new(address, static_cast<guint16>(port));
  GError* error = nullptr;
  GSocket* socket = g_socket_new(g_inet_address_get_family(address), G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
  g_object_unref(address);
  // Many clients connect at once (a household's devices after a network change, the load
  // test): the default backlog of 10 would reset the connections beyond it.
  if (socket) g_socket_set_listen_backlog(socket, 512);
  bool listening = socket && g_socket_bind(socket, socketAddress, TRUE, &error) && g_socket_listen(socket, &error) &&
                   soup_server_listen_socket(server_, socket,
                                             tls ? SOUP_SERVER_LISTEN_HTTPS
                                                         : static_cast<SoupServerListenOptions>(0),
                                             &error);
  g_object_unref(socketAddress);
  if (socket) g_object_unref(socket);
  if (!listening) {
    std::string reason = "cannot listen on " + config_.listen + ": " + (error ? error->message : "no socket");
    if (error) g_error_free(error);
    return fail(reason);
  }
  // The port is read back from the server, because with port 0 the system picks one and the links
  // need the real number.
  GSList* uris = soup_server_get_uris(server_);
  int bound = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : port;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  base_ = !config_.publicUrl.empty() ? config_.publicUrl
                                     : std::string(tls ? "https://" : "http://") + shownHost + ":" +
                                           std::to_string(bound);
  // Made only now, since the self links need the bound address. The books are moved out, so only
  // one listen() can fill the catalog.
  catalog_ = std::make_unique<FolderCatalog>(std::move(books_), base_);

  context_ = g_main_context_ref_thread_default();
  // A setting of 0 or less means one worker per processor.
  int threads = config_.threads > 0 ? config_.threads : static_cast<int>(g_get_num_processors());
  workers_ = g_thread_pool_new(work, this, threads, FALSE, nullptr);
  return true;
}

void LeafwrightServer::run() {
  // The loop must run context_, the one work() sends replies to, or paused messages would never
  // resume.
  GMainLoop* loop = g_main_loop_new(context_, FALSE);
  guint interrupt = g_unix_signal_add(SIGINT, quit, loop);
  guint terminate = g_unix_signal_add(SIGTERM, quit, loop);
  g_main_loop_run(loop);
  g_source_remove(interrupt);
  g_source_remove(terminate);
  g_main_loop_unref(loop);
}

void LeafwrightServer::refuseLargeBody(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer) {
  // With a status set here libsoup does not go on to handleRequest(). A declared length of exactly
  // 268435456 bytes still passes; one byte more gets 413.
  goffset length = soup_message_headers_get_content_length(soup_server_message_get_request_headers(message));
  if (length > kMaxBodyBytes) {
    reply(413, "text/plain", "the request is too large").respond(message);
  }
}

void LeafwrightServer::handleRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query,
                                     gpointer data) {
  auto* server = static_cast<LeafwrightServer*>(data);
  auto* job = new Job;
  // The path, query and headers belong to libsoup and are not kept for the worker, so the job
  // takes copies.
  job->message = SOUP_SERVER_MESSAGE(g_object_ref(message));
  job->method = soup_server_message_get_method(message);
  job->path = path ? path : "/";
  if (query) {
    GHashTableIter iter;
    gpointer key, value;
    g_hash_table_iter_init(&iter, query);
    while (g_hash_table_iter_next(&iter, &key, &value))
      job->query[static_cast<const char*>(key)] = value ? static_cast<const char*>(value) : "";
  }
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
  const char* authorization = soup_message_headers_get_one(headers, "Authorization");
  job->authorization = authorization ? authorization : "";
  GBytes* bytes = soup_message_body_flatten(soup_server_message_get_request_body(message));
  gsize size = 0;
  const char* body = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  job->body.assign(body ? body : "", size);
  g_bytes_unref(bytes);
  // Pausing comes before the push: a fast worker could otherwise resume the message before it was
  // paused.
  soup_server_message_pause(message);
  g_thread_pool_push(server->workers_, job, nullptr);
}

void LeafwrightServer::work(gpointer data, gpointer serverData) {
  auto* job = static_cast<Job*>(data);
  auto* server = static_cast<LeafwrightServer*>(serverData);
  job->answer = server->answer(*job);
  // While run() iterates the context, this queues the reply on the loop's thread. The worker must
  // not touch the job afterwards, as the callback deletes it.
  g_main_context_invoke(
      server->context_,
      [](gpointer data) -> gboolean {
        auto* job = static_cast<Job*>(data);
        job->answer.respond(job->message);
        if (job->unauthorized)
          soup_message_headers_replace(soup_server_message_get_response_headers(job->message), "WWW-Authenticate",
                                       "Basic realm=\"Leafwright\", charset=\"UTF-8\"");
        soup_server_message_unpause(job->message);
        g_object_unref(job->message);
        delete job;
        return G_SOURCE_REMOVE;
      },
      job);
}

// Runs on several workers at once, so it changes only its own job and leaves locking to Accounts
// and the store. The login comes first: without one, even an unknown path gets 401.
CatalogAnswer LeafwrightServer::answer(Job& job) {
  std::optional<std::string> user = accounts_.userOf(job.authorization);
  if (!user) {
    job.unauthorized = true;
    return reply(401, "text/plain", "a login is needed");
  }
  // Matching the end allows a prefix: /x/api/sync_reading_info.php is taken too.
  if (job.path.ends_with("/api/sync_reading_info.php")) {
    if (job.method != "POST") return reply(405, "text/plain", "POST a reading-info request");
    std::optional<SyncRequest> request = SyncRequest::parse(job.body);
    if (!request) return reply(400, "text/plain", "not a reading-info request");
    std::optional<std::string> rows = store_.exchange(*user, *request);
    if (!rows) return reply(500, "text/plain", "the reading info could not be stored");
    return reply(200, "application/json", *rows);
  }
  if (job.method != "GET" && job.method != "HEAD") return reply(405, "text/plain", "not a catalog request");
  return catalog_->answer(job.path, [&](const char* name) {
    auto found = job.query.find(name);
    return found == job.query.end() ? std::string() : found->second;
  });
}
