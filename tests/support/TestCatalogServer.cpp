/*
 * Runs a libsoup catalog server on its own thread and lets tests script it from theirs. The
 * constructor starts the thread and waits until it listens and the built-in pages are in place;
 * after that each request goes through Impl::serve, which records it, applies the identity and
 * login checks, and then looks for a page, the sync service, a thumbnail or a book. Setters and
 * readers on the test side share the scripted state with serve under one mutex, so a change
 * applies to the next request that takes the lock. The destructor stops the loop, joins the thread
 * and only then removes the temporary sync folder.
 */
#include "TestCatalogServer.h"

#include "SyncStore.h"
#include "TestSupport.h"
#include "catalog/ClientIdentity.h"

#include <libsoup/soup.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace {

// setPage and setRedirect fill this by position, so the order of the fields matters to them.
struct Page {
  std::string body;
  std::string contentType;
  int status = 200;
  std::string location;  // a redirect's target
  std::optional<std::string> repeated;  // sent again and again after body, for ever
};

struct Book {
  std::string bytes;
  // When false, the book goes out in chunks without a Content-Length, so the client cannot know
  // its size beforehand.
  bool announceLength = true;
};

// Drawn once; the same picture answers for all ids, thumbnails and covers alike.
std::string thumbnailPng() {
  static const std::string png = pngBytes(20, 30, 0x3366aaff);
  return png;
}

const char kFeedStart[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n";

// The links are relative to the server's root. For the id moby4 they are /thumbs/moby4.png,
// /thumbs/moby4-cover.png and /books/get.php?id=moby4; the pictures are there for any id, the book
// only after addBook with the same one. The texts are inserted as they are and must already be
// valid XML.
std::string bookEntry(const std::string& title, const std::string& author, const std::string& id,
                      const std::string& content) {
  return "  <entry>\n    <title>" + title + "</title>\n    <author><name>" + author +
         "</name></author>\n    <content type=\"text\">" + content +
         "</content>\n"
         "    <link rel=\"x-stanza-cover-image-thumbnail\" type=\"image/png\" href=\"/thumbs/" + id +
         ".png\"/>\n"
         "    <link rel=\"x-stanza-cover-image\" type=\"image/png\" href=\"/thumbs/" + id +
         "-cover.png\"/>\n"
         "    <link type=\"application/epub+zip\" href=\"/books/get.php?id=" + id + "\"/>\n  </entry>\n";
}

// The link's type, Atom instead of EPUB, sets a row that opens another feed apart from a book's
// row.
std::string levelEntry(const std::string& title, const std::string& path, const std::string& content) {
  return "  <entry>\n    <title>" + title + "</title>\n    <content>" + content +
         "</content>\n    <link type=\"application/atom+xml\" href=\"" + path + "\"/>\n  </entry>\n";
}

// headerLinks and entries are inserted as finished XML and may be empty; base is used for the self
// link alone.
std::string feedPage(const std::string& base, const std::string& title, const std::string& headerLinks,
                     const std::string& entries) {
  return std::string(kFeedStart) + "  <title>" + title + "</title>\n  <link rel=\"self\" type=\"application/atom+xml\" href=\"" +
         base + "\"/>\n" + headerLinks + entries + "</feed>\n";
}

// The root page leads to the others: a next link to page 2, rows for a filled and an empty shelf,
// a search template and a row that opens an HTML page. Tests may replace any of these through
// setPage with the same path.
std::map<std::string, Page> builtInPages(const std::string& base) {
  const std::string atom = "application/atom+xml";
  std::map<std::string, Page> pages;
  pages["/catalog/root.xml"] = {
      feedPage(base, "Leafwright Test Catalog",
               "  <link rel=\"search\" type=\"application/opensearchdescription+xml\" "
               "href=\"/catalog/search.xml?q={searchTerms}\"/>\n"
               "  <link rel=\"next\" type=\"application/atom+xml\" href=\"/catalog/page2.xml\"/>\n",
               levelEntry("Fiction", "/catalog/fiction.xml", "Novels and stories") +
                   levelEntry("Empty shelf", "/catalog/empty.xml", "Nothing here yet") +
                   bookEntry("Alice's Adventures in Wonderland", "Lewis Carroll", "alice1",
                             "A girl falls down a rabbit hole.") +
                   bookEntry("\xE4\xB8\x89\xE5\x9B\xBD\xE6\xBC\x94\xE4\xB9\x89", "\xE7\xBD\x97\xE8\xB4\xAF\xE4\xB8\xAD",
                             "sanguo2", "Romance of the Three Kingdoms") +
                   "  <entry>\n    <title>About this catalog</title>\n    <author><name>Leafwright</name></author>\n"
                   "    <link type=\"text/html\" href=\"/pages/about.html\"/>\n  </entry>\n"),
      atom};
  pages["/catalog/page2.xml"] = {
      feedPage(base, "Leafwright Test Catalog, page 2", "",
               bookEntry("Pride and Prejudice", "Jane Austen", "pride3", "Five sisters and a ball.")),
      atom};
  pages["/catalog/fiction.xml"] = {
      feedPage(base, "Fiction", "", bookEntry("Moby Dick", "Herman Melville", "moby4", "A whale of a tale.")), atom};
  pages["/catalog/empty.xml"] = {feedPage(base, "Empty shelf", "", ""), atom};
  // Stored without a query, since serve matches the path alone: every search, whatever its q,
  // finds this one book.
  pages["/catalog/search.xml"] = {
      feedPage(base, "Search results", "", bookEntry("Moby Dick", "Herman Melville", "moby4", "Found by search.")),
      atom};
  pages["/pages/about.html"] = {"<html><body><h1>About</h1><p>The Leafwright test catalog.</p></body></html>",
                                "text/html"};
  return pages;
}

// Keeps empty parts, which isValidIdentity relies on: "a//b" gives "a", "" and "b", and an empty
// text gives one empty part. For the last part next is npos, and substr cuts the oversized length
// at the end of the text.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t next = text.find(separator, start);
    parts.push_back(text.substr(start, next - start));
    if (next == std::string::npos) return parts;
    start = next + 1;
  }
}

}  // namespace

// The mutex guards the scripted state from pages down to ownsSyncFolder. context, loop and port
// are set by the server thread before ready becomes true and do not change after that, so they are
// read without it.
struct TestCatalogServer::Impl {
  mutable std::mutex mutex;
  std::condition_variable started;
  std::thread thread;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  int port = 0;
  bool ready = false;

  std::map<std::string, Page> pages;
  std::map<std::string, Book> books;
  RangeAnswer rangeAnswer = RangeAnswer::Honoured;
  // In the order they were added; where several prefixes fit a path, the last one counts.
  std::vector<AuthRule> authRules;
  bool rejectBadIdentity = false;
  std::vector<Request> requests;
  std::unique_ptr<SyncStore> syncStore;
  // True only while the store uses the temporary folder made by the constructor; a folder given by
  // a test is never deleted.
  bool ownsSyncFolder = false;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

  void run() {
    context = g_main_context_new();
    // Must come before the server is created and listens, because libsoup attaches its sources to
    // the thread's default context. With a context of its own, the server answers even while the
    // test's main loop is not running.
    g_main_context_push_thread_default(context);
    loop = g_main_loop_new(context, FALSE);
    SoupServer* server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server, nullptr, &Impl::handle, this, nullptr);
    GError* error = nullptr;
    // Port 0 lets the system choose a free one, so several servers can run side by side; the
    // chosen number is read back from the server's URI below.
    if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      // The run goes on with port 0 and still sets ready, as the constructor would otherwise wait
      // for ever.
      g_printerr("test catalog server cannot listen: %s\n", error->message);
      g_error_free(error);
    } else {
      GSList* uris = soup_server_get_uris(server);
      if (uris) port = g_uri_get_port(static_cast<GUri*>(uris->data));
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    {
      // The pages contain the base URL, so they can be built only now that the port is known.
      // Setting ready under the lock keeps the constructor from missing it between its check and
      // its wait.
      std::lock_guard<std::mutex> lock(mutex);
      pages = builtInPages(base());
      ready = true;
    }
    started.notify_all();
    g_main_loop_run(loop);
    // Reached after the destructor's quit; the server is taken down on the thread that ran it,
    // before its context goes.
    soup_server_disconnect(server);
    g_object_unref(server);
    g_main_loop_unref(loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  // Sends a complete answer in one of two ways: as one body whose length libsoup announces, or in
  // chunks with no total.
  static void respond(SoupServerMessage* message, int status, const std::string& contentType, const std::string& body,
                      bool announceLength = true) {
    soup_server_message_set_status(message, status, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    if (!contentType.empty()) soup_message_headers_replace(headers, "Content-Type", contentType.c_str());
    SoupMessageBody* responseBody = soup_server_message_get_response_body(message);
    if (announceLength) {
      soup_message_body_append(responseBody, SOUP_MEMORY_COPY, body.data(), body.size());
      return;
    }
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    const size_t piece = 16 * 1024;
    // A body of 40000 bytes goes out as 16384, 16384 and 7232; an empty one adds no piece.
    for (size_t offset = 0; offset < body.size(); offset += piece)
      soup_message_body_append(responseBody, SOUP_MEMORY_COPY, body.data() + offset, std::min(piece, body.size() - offset));
    // Marks the end of the chunks; without it the client would keep waiting for more.
    soup_message_body_complete(responseBody);
  }

  // Keeps a chunked answer going by adding a new chunk each time one has been written. The body is
  // never completed, so the answer lasts until the connection ends. The status is 200 whatever the
  // page says.
  static void respondEndlessly(SoupServerMessage* message, const Page& page) {
    soup_server_message_set_status(message, 200, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_replace(headers, "Content-Type", page.contentType.c_str());
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    SoupMessageBody* body = soup_server_message_get_response_body(message);
    // Written chunks are not kept: the body would grow in the server as it does in the client.
    soup_message_body_set_accumulate(body, FALSE);
    soup_message_body_append(body, SOUP_MEMORY_COPY, page.body.data(), page.body.size());
    // A copy of its own, because the stream outlives serve's lock and a test may replace the page
    // meanwhile.
    auto* repeated = new std::string(*page.repeated);
    // The plus turns the lambda into a plain function pointer, which G_CALLBACK can cast.
    auto more = +[](SoupServerMessage* message, gpointer data) {
      const auto* chunk = static_cast<const std::string*>(data);
      soup_message_body_append(soup_server_message_get_response_body(message), SOUP_MEMORY_COPY, chunk->data(),
                               chunk->size());
    };
    // The signal connection owns the copy and deletes it when the handler goes away with the
    // message.
    g_signal_connect_data(message, "wrote-chunk", G_CALLBACK(more), repeated,
                          [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); },
                          static_cast<GConnectFlags>(0));
  }

  static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    static_cast<Impl*>(data)->serve(message, path ? path : "/");
  }

  // Answers one request on the server's thread. The order decides: identity comes before login,
  // and scripted pages come before the fixed routes, so setPage on /books/get.php would hide the
  // books.
  void serve(SoupServerMessage* message, const std::string& path) {
    Request request;
    request.method = soup_server_message_get_method(message);
    request.path = path;
    if (GUri* uri = soup_server_message_get_uri(message)) request.query = g_uri_get_query(uri) ? g_uri_get_query(uri) : "";
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(message));
    const char* name;
    const char* value;
    while (soup_message_headers_iter_next(&iter, &name, &value)) request.headers.emplace_back(name, value);
    GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(message));
    gsize size = 0;
    const char* bytes = static_cast<const char*>(g_bytes_get_data(body, &size));
    // An empty body may give a null pointer, which assign must not receive.
    request.body.assign(bytes ? bytes : "", size);
    g_bytes_unref(body);
    // The clock counts microseconds, while the identity check works in whole seconds.
    request.identityValid = isValidIdentity(request.headers, g_get_real_time() / G_USEC_PER_SEC);

    // Held until the answer is built, so a setter called meanwhile waits and the pages and books
    // used below cannot change. The answers copy their bytes, so nothing points into the maps
    // afterwards.
    std::lock_guard<std::mutex> lock(mutex);
    const AuthRule* rule = nullptr;
    // No break, so the last matching rule wins: with rules for /catalog and then /catalog/fiction,
    // /catalog/fiction.xml takes the second and /catalog/root.xml the first. An empty prefix fits
    // every path.
    for (const AuthRule& candidate : authRules)
      if (path.rfind(candidate.pathPrefix, 0) == 0) rule = &candidate;
    if (rule) request.authorized = carriesCredentials(request.method, request.headers, *rule);
    // Recorded before any refusal, so tests also see requests that get 403 or 401, with both
    // verdicts filled in.
    requests.push_back(request);

    if (rejectBadIdentity && !request.identityValid) return respond(message, 403, "text/plain", "identity refused");
    if (rule && !request.authorized) {
      SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
      // The joined strings are temporaries that live until the call returns; libsoup keeps its own
      // copy.
      soup_message_headers_replace(headers, "WWW-Authenticate",
                                   rule->digest ? ("Digest realm=\"" + std::string(kRealm) + "\", nonce=\"" + kNonce +
                                                   "\", qop=\"auth\", algorithm=MD5").c_str()
                                                : ("Basic realm=\"" + std::string(kRealm) + "\"").c_str());
      if (rule->title) soup_message_headers_replace(headers, "Quoril-Authentication-Title", rule->title->c_str());
      if (rule->reason) soup_message_headers_replace(headers, "Quoril-Authentication-Reason", rule->reason->c_str());
      if (rule->type) soup_message_headers_replace(headers, "Quoril-Authentication-Type", rule->type->c_str());
      // With a document the refusal carries the rule's own login description, otherwise a plain
      // HTML page; the challenge header is sent in both cases.
      if (rule->document) return respond(message, 401, "application/opds-authentication+json", *rule->document);
      return respond(message, 401, "text/html", "<html><body>Login required</body></html>");
    }

    auto page = pages.find(path);
    // Must precede the ordinary page case, which would send only the head and finish.
    if (page != pages.end() && page->second.repeated) return respondEndlessly(message, page->second);
    if (page != pages.end()) {
      if (!page->second.location.empty())
        soup_message_headers_replace(soup_server_message_get_response_headers(message), "Location",
                                     page->second.location.c_str());
      return respond(message, page->second.status, page->second.contentType, page->second.body);
    }
    // The credentials choose whose rows are exchanged; a request without them is looked up with an
    // empty header. A body that the store turns down gets 400.
    if (path == "/api/sync_reading_info.php") {
      std::string user = SyncStore::userOfAuthorization(findHttpHeader(request.headers, "Authorization").value_or(""));
      std::optional<std::string> answer = syncStore->exchange(request.body, user);
      if (!answer) return respond(message, 400, "text/plain", "bad request");
      return respond(message, 200, "application/json", *answer);
    }
    // The prefix has 8 characters and the ending 4, so more than 12 means that there is a name
    // between them: /thumbs/.png has exactly 12 and ends as 404.
    if (path.rfind("/thumbs/", 0) == 0 && path.size() > 12 && path.compare(path.size() - 4, 4, ".png") == 0)
      return respond(message, 200, "image/png", thumbnailPng());
    if (path == "/books/get.php") {
      // Everything after "id=" is the id, so "id=moby4&x=1" looks for "moby4&x=1" and finds
      // nothing. A query that starts otherwise gives an empty id.
      std::string id = request.query.rfind("id=", 0) == 0 ? request.query.substr(3) : std::string();
      auto book = books.find(id);
      if (book == books.end()) return respond(message, 404, "text/plain", "no such book");
      SoupMessageHeaders* requestHeaders = soup_server_message_get_request_headers(message);
      const std::string tag = bookETag(book->second.bytes);
      // Set before the range cases, so the whole book and a partial answer both carry the tag that
      // a client can send back in If-Range.
      soup_message_headers_replace(soup_server_message_get_response_headers(message), "ETag", tag.c_str());
      // A range of another version of the book is no part of this one: the whole book instead.
      if (const char* ifRange = soup_message_headers_get_one(requestHeaders, "If-Range"); ifRange && tag != ifRange)
        soup_message_headers_remove(requestHeaders, "Range");
      // Answers a range with a part that starts at 0 whatever was asked: for a book of 1000 bytes
      // the header says "bytes 0-999/1000". It comes after the If-Range check, which may have
      // dropped the Range.
      if (rangeAnswer == RangeAnswer::Elsewhere && soup_message_headers_get_one(requestHeaders, "Range")) {
        const std::string& bytes = book->second.bytes;
        soup_message_headers_replace(soup_server_message_get_response_headers(message), "Content-Range",
                                     ("bytes 0-" + std::to_string(bytes.size() - 1) + "/" +
                                      std::to_string(bytes.size())).c_str());
        return respond(message, 206, "application/epub+zip", bytes);
      }
      // The server answers a Range request of a whole body by itself unless it no longer sees one.
      if (rangeAnswer == RangeAnswer::Ignored) soup_message_headers_remove(requestHeaders, "Range");
      return respond(message, 200, "application/epub+zip", book->second.bytes, book->second.announceLength);
    }
    respond(message, 404, "text/plain", "not found");
  }

  // The challenge sends these two and carriesCredentials compares against them, so both sides must
  // use the same constants. The nonce stays the same for all requests.
  static constexpr char kRealm[] = "Leafwright test catalog";
  static constexpr char kNonce[] = "5f1e0c8d2a9b4c7e";

  // Gives lower-case hexadecimal digits, the form in which Digest responses are compared.
  static std::string md5(const std::string& text) {
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_MD5, text.c_str(), static_cast<gssize>(text.size()));
    std::string hex = digest;
    g_free(digest);
    return hex;
  }

  // The parameters of a Digest Authorization header, quoted or not.
  static std::map<std::string, std::string> digestParameters(const std::string& header) {
    std::map<std::string, std::string> parameters;
    // Starts behind the scheme word; a header without a space gives no parameters. From
    // username="a", nc=00000001 the loop takes a up to the closing quote, skips the comma and the
    // space, then takes 00000001 up to the end.
    size_t at = header.find(' ');
    while (at != std::string::npos && at < header.size()) {
      while (at < header.size() && (header[at] == ' ' || header[at] == ',')) ++at;
      size_t equals = header.find('=', at);
      if (equals == std::string::npos) break;
      std::string name = header.substr(at, equals - at);
      std::string value;
      at = equals + 1;
      if (at < header.size() && header[at] == '"') {
        // Reading up to the quote keeps commas inside a quoted value, such as one in a uri.
        size_t end = header.find('"', at + 1);
        value = header.substr(at + 1, end - at - 1);
        // A missing closing quote takes the rest as the value and ends the loop.
        at = end == std::string::npos ? end : end + 1;
      } else {
        size_t end = header.find(',', at);
        value = header.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end;
      }
      parameters[name] = value;
    }
    return parameters;
  }

  // Checks the header against the one scheme that the rule asks for: a Basic header does not
  // satisfy a Digest rule, nor the reverse.
  static bool carriesCredentials(const std::string& method, const HttpHeaders& headers, const AuthRule& rule) {
    std::optional<std::string> authorization = findHttpHeader(headers, "Authorization");
    if (rule.digest) {
      if (!authorization || authorization->rfind("Digest ", 0) != 0) return false;
      // Not const, because operator[] adds an empty value for a missing parameter; the comparison
      // then fails instead of the lookup.
      std::map<std::string, std::string> p = digestParameters(*authorization);
      if (p["username"] != rule.user || p["realm"] != kRealm || p["nonce"] != kNonce || p["qop"] != "auth")
        return false;
      // The server knows the password, so it works out the expected response from the same parts
      // as the client and compares the two. The count and the client's nonce are taken from the
      // header as sent.
      std::string ha1 = md5(rule.user + ":" + kRealm + ":" + rule.password);
      std::string ha2 = md5(method + ":" + p["uri"]);
      return p["response"] == md5(ha1 + ":" + kNonce + ":" + p["nc"] + ":" + p["cnonce"] + ":auth:" + ha2);
    }
    if (!authorization || authorization->rfind("Basic ", 0) != 0) return false;
    gsize length = 0;
    // Skips the 6 characters of "Basic ". The decoded bytes are taken with their length, as they
    // are not a C string.
    guchar* decoded = g_base64_decode(authorization->c_str() + 6, &length);
    std::string pair(reinterpret_cast<char*>(decoded), length);
    g_free(decoded);
    // Compared as one pair, so a colon in the password needs no special care.
    return pair == rule.user + ":" + rule.password;
  }
};

TestCatalogServer::TestCatalogServer() : impl_(std::make_unique<Impl>()) {
  gchar* folder = g_dir_make_tmp("leafwright-sync-XXXXXX", nullptr);
  // The store must exist before the thread starts, since serve uses it. If no temporary folder
  // could be made, the shared one is used and not marked as owned, so it is not deleted later.
  impl_->syncStore = std::make_unique<SyncStore>(folder ? folder : g_get_tmp_dir());
  impl_->ownsSyncFolder = folder != nullptr;
  g_free(folder);
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
  std::unique_lock<std::mutex> lock(impl_->mutex);
  // The condition also covers a thread that was ready before the wait began. From here on
  // baseUrl() has its final port.
  impl_->started.wait(lock, [this] { return impl_->ready; });
  // Ours as well as the thread's: the quit below must reach a live context even when the
  // thread has already ended (a suite once hung there, in the context's lock, with no server
  // thread left).
  g_main_context_ref(impl_->context);
}

TestCatalogServer::~TestCatalogServer() {
  // Queued on the context so that it runs inside the loop on the server's thread. A quit called
  // directly could come before g_main_loop_run has begun and be lost, leaving the join waiting.
  g_main_context_invoke(
      impl_->context,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      impl_->loop);
  // After this no request can reach the store, so its folder can be removed without the lock.
  impl_->thread.join();
  // Gives back the reference that the constructor took.
  g_main_context_unref(impl_->context);
  if (impl_->ownsSyncFolder) {
    std::error_code ignored;
    std::filesystem::remove_all(impl_->syncStore->folder(), ignored);
  }
}

std::string TestCatalogServer::baseUrl() const { return impl_->base(); }

// Needs no lock, because the port is fixed before the constructor returns. pathAndQuery must start
// with a slash.
std::string TestCatalogServer::url(const std::string& pathAndQuery) const { return impl_->base() + pathAndQuery; }

// Replaces whatever the path held, including a built-in page, a redirect or an endless page. The
// path is matched exactly, unescaped and without a query.
void TestCatalogServer::setPage(const std::string& path, const std::string& body, const std::string& contentType,
                                int status) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->pages[path] = {body, contentType, status};
}

void TestCatalogServer::setEndlessPage(const std::string& path, const std::string& head, const std::string& repeated,
                                       const std::string& contentType) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Page page{head, contentType, 200};
  page.repeated = repeated;
  impl_->pages[path] = page;
}

// The target is sent as given, and the body is empty. It may be another path of this server or a
// full URL.
void TestCatalogServer::setRedirect(const std::string& path, const std::string& location, int status) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->pages[path] = {std::string(), "text/plain", status, location};
}

// A second call with the same id replaces the book, and with other bytes its tag changes too.
void TestCatalogServer::addBook(const std::string& id, const std::string& bytes, bool announceLength) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->books[id] = {bytes, announceLength};
}

// Derived from the bytes alone, so a resumed download of a replaced book no longer matches and
// gets the whole new one. The quotes belong to the tag. A 64-bit hash needs at most 16 digits, 2
// quotes and the ending zero, 19 of the 32 bytes. The standard promises equal hashes only within
// one run, so a tag should not be stored in a fixture.
std::string TestCatalogServer::bookETag(const std::string& bytes) {
  char tag[32];
  snprintf(tag, sizeof tag, "\"%zx\"", std::hash<std::string>()(bytes));
  return tag;
}

void TestCatalogServer::setBookRangeAnswer(RangeAnswer answer) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->rangeAnswer = answer;
}

std::string TestCatalogServer::bookUrl(const std::string& id) const { return url("/books/get.php?id=" + id); }

// Adds to the earlier rules instead of replacing them; for paths that both cover, the newer rule
// counts.
void TestCatalogServer::requireAuth(const AuthRule& rule) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->authRules.push_back(rule);
}

void TestCatalogServer::clearAuth() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->authRules.clear();
}

void TestCatalogServer::setRejectBadIdentity(bool reject) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->rejectBadIdentity = reject;
}

// Returns a copy, so a test can go through it while the server records more.
std::vector<TestCatalogServer::Request> TestCatalogServer::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests;
}

void TestCatalogServer::clearRequests() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->requests.clear();
}

// Accepts a User-Agent of eight parts divided by slashes, such as a/b/c/d/guid/g//T where T is the
// token of 32 characters, together with a non-empty language header. The empty seventh part comes
// from the double slash.
bool TestCatalogServer::isValidIdentity(const HttpHeaders& headers, int64_t receivedAt) {
  std::optional<std::string> language = findHttpHeader(headers, "Reader-Accept-Language");
  std::optional<std::string> userAgent = findHttpHeader(headers, "User-Agent");
  if (!language || language->empty() || !userAgent) return false;
  std::vector<std::string> fields = split(*userAgent, '/');
  if (fields.size() != 8 || fields[4] != "guid" || !fields[6].empty() || fields[7].size() != 32) return false;
  // The token depends on the second it was made in, which the request does not tell, so 120
  // seconds are tried backwards: for receivedAt 1000, those from 1000 down to 881. A token made
  // for a later second is refused.
  for (int64_t second = receivedAt; second > receivedAt - 120; --second)
    if (ClientIdentity::getClientToken(second) == fields[7]) return true;
  return false;
}

// Deletes the temporary folder with all it holds if the server still owns it, then works on the
// caller's folder, which stays after the server is gone. Rows set earlier are not carried over.
void TestCatalogServer::setSyncFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->ownsSyncFolder) {
    std::error_code ignored;
    std::filesystem::remove_all(impl_->syncStore->folder(), ignored);
  }
  impl_->syncStore = std::make_unique<SyncStore>(folder);
  impl_->ownsSyncFolder = false;
}

std::string TestCatalogServer::syncFolder() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Locked because setSyncFolder may be replacing the store.
  return impl_->syncStore->folder();
}

// Shares the lock with serve, so the rows are read before or after an exchange and not in the
// middle of one.
nlohmann::json TestCatalogServer::syncRows(const std::string& user) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->syncStore->rows(user);
}

void TestCatalogServer::setSyncRows(const nlohmann::json& rows, const std::string& user) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->syncStore->setRows(rows, user);
}
