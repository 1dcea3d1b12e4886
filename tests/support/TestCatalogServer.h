// A catalog server for tests: a libsoup SoupServer on 127.0.0.1 (random port) that runs on
// its own thread inside the test process, so it answers whatever loop the test serves or
// blocks on. It speaks the catalog dialect the reader expects: feed pages whose "self" link
// is the server's address, thumbnails, book files, HTTP authentication with the custom
// login headers, the identity check, and the reading-info synchronisation endpoint.
//
// Built-in pages (all under baseUrl()):
//   /catalog/root.xml     home: two levels, two books, a web page, "next" and "search"
//   /catalog/page2.xml    the "next" page of the home page (one more book)
//   /catalog/fiction.xml  a level with one book; /catalog/empty.xml a level without entries
//   /catalog/search.xml   search results (the template is /catalog/search.xml?q={searchTerms})
//   /thumbs/<name>.png    a small generated PNG for any name
//   /books/get.php?id=ID  the bytes given to addBook (404 for an unknown id), ranges as set
//   /pages/about.html     a plain web page
//   /api/sync_reading_info.php   merges the posted rows into the user's store and answers
//                                with the stored rows of the books posted
// Every method may be called from any thread.
#pragma once

#include "platform/HttpConnection.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TestCatalogServer {
 public:
  TestCatalogServer();
  ~TestCatalogServer();
  TestCatalogServer(const TestCatalogServer&) = delete;
  TestCatalogServer& operator=(const TestCatalogServer&) = delete;

  // "http://127.0.0.1:PORT", without a trailing slash (the "self" href of every page).
  std::string baseUrl() const;
  std::string url(const std::string& pathAndQuery) const;

  // Serves body at path (the query is ignored), replacing a built-in page or answer of that
  // path (the synchronisation endpoint too).
  void setPage(const std::string& path, const std::string& body, const std::string& contentType = "application/atom+xml",
               int status = 200);
  // Serves a body at path that never ends: head, then repeated sent chunk by chunk (chunked
  // encoding) until the client goes away.
  void setEndlessPage(const std::string& path, const std::string& head, const std::string& repeated,
                      const std::string& contentType = "application/atom+xml");
  // Answers requests for path (the query is ignored) with a redirect to location.
  void setRedirect(const std::string& path, const std::string& location, int status = 302);
  // A book file at /books/get.php?id=ID; without announceLength it is sent chunked.
  void addBook(const std::string& id, const std::string& bytes, bool announceLength = true);
  std::string bookUrl(const std::string& id) const;
  // How a Range request for a book file (sent with its length) is answered: with the range
  // asked for (206, the default), with the whole file (200, as a server that ignores Range),
  // or with a range other than asked for (206 with the whole file, "bytes 0-…").
  enum class RangeAnswer { Honoured, Ignored, Elsewhere };
  void setBookRangeAnswer(RangeAnswer answer);
  // The entity tag a book file is sent with; a Range request whose If-Range names another
  // is answered with the whole file.
  static std::string bookETag(const std::string& bytes);

  // Requests whose path starts with pathPrefix need credentials user:password (HTTP Basic,
  // or Digest with qop "auth" and MD5); other requests answer 401 with the given custom
  // headers (each left out when absent) and, when document is given, that body as an
  // "Authentication for OPDS" document ("application/opds-authentication+json").
  struct AuthRule {
    std::string pathPrefix;
    std::string user;
    std::string password;
    std::optional<std::string> title;   // "Quoril-Authentication-Title", sent as UTF-8 bytes
    std::optional<std::string> reason;  // "Quoril-Authentication-Reason"
    std::optional<std::string> type;    // "Quoril-Authentication-Type"
    bool digest = false;
    std::optional<std::string> document;
  };
  void requireAuth(const AuthRule& rule);
  void clearAuth();

  // With this on, a request without valid identity headers is answered 403.
  void setRejectBadIdentity(bool reject);

  struct Request {
    std::string method;
    std::string path;
    std::string query;
    HttpHeaders headers;
    std::string body;
    bool identityValid = false;  // User-Agent form and client token, Reader-Accept-Language
    bool authorized = false;     // carried the credentials an auth rule asked for
  };
  std::vector<Request> requests() const;
  void clearRequests();

  // The identity check the server applies: a User-Agent of eight "/" fields, the fifth
  // "guid", the seventh empty, the eighth the client token of a second within the last two
  // minutes before receivedAt; and a non-empty "Reader-Accept-Language".
  static bool isValidIdentity(const HttpHeaders& headers, int64_t receivedAt);

  // The synchronisation store (SyncStore: one SQLite file per library user), by default in a
  // temporary folder removed with the server.
  void setSyncFolder(const std::string& folder);
  std::string syncFolder() const;
  // The stored rows of user (empty: the anonymous store), as an array.
  nlohmann::json syncRows(const std::string& user = "") const;
  // Replaces user's stored rows.
  void setSyncRows(const nlohmann::json& rows, const std::string& user = "");

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
