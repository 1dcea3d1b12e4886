// leafwright-tool's feed command: a catalog page, from a file or the server, parsed and
// listed without a display.
#include "Commands.h"

#include "catalog/CatalogLogin.h"
#include "catalog/CatalogPageFailure.h"
#include "catalog/ClientIdentity.h"
#include "catalog/ParseOperation.h"
#include "platform/HttpConnection.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <mutex>

namespace {

nlohmann::json itemJson(const CatalogItem& item) {
  nlohmann::json links = nlohmann::json::array();
  for (const CatalogLink& link : item.otherLinks)
    links.push_back({{"linkType", jsonOrNull(link.linkType)},
                     {"linkRel", jsonOrNull(link.linkRel)},
                     {"LinkHref", jsonOrNull(link.LinkHref)},
                     {"LinkTitle", jsonOrNull(link.LinkTitle)}});
  return {{"itemType", item.itemType},    {"title", jsonOrNull(item.title)},       {"author", jsonOrNull(item.author)},
          {"content", jsonOrNull(item.content)}, {"thumbUrl", jsonOrNull(item.thumbUrl)}, {"bookUrl", jsonOrNull(item.bookUrl)},
          {"coverUrl", jsonOrNull(item.coverUrl)}, {"itemUrl", jsonOrNull(item.itemUrl)}, {"otherLinks", links}};
}

// Receives the parse on the queue's worker; main() waits for the queue before reading.
struct FeedResult : ParseOperationDelegate {
  std::mutex mutex;
  CatalogRecordList list;
  std::optional<std::string> parseError;
  std::optional<std::string> refusal;  // a page that is no catalog or too long
  void didFinishParsing(CatalogRecordList records) override {
    std::lock_guard<std::mutex> lock(mutex);
    list = std::move(records);
  }
  void parseErrorOccurred(const ParseError& error) override {
    std::lock_guard<std::mutex> lock(mutex);
    parseError = "line " + std::to_string(error.line) + ": " + error.message;
    refusal = CatalogPageFailure::forParseError(error);
  }
};

// A catalog page fetched the way the catalog browser fetches it: identity headers, stored
// credentials for the catalog server's first challenge, the same bound on the body; any
// status but 200 ends the fetch as a failure.
struct FeedFetch : HttpConnectionDelegate {
  std::unique_ptr<HttpConnection> connection;
  std::optional<std::string> body;
  std::optional<std::string> failure;

  void didReceiveResponse(HttpConnection&, const HttpResponse& response) override {
    if (response.statusCode == 200) {
      body = std::string();
      return;
    }
    failure = CatalogPageFailure::forStatus(response.statusCode, response.statusText);
    connection.reset();
  }
  void didReceiveData(HttpConnection&, const char* data, size_t length) override {
    if (body) body->append(data, length);
  }
  void didFailWithError(HttpConnection&, const HttpError& error) override {
    failure = CatalogPageFailure::forConnectionError(error).value_or(error.description + " (" +
                                                                      std::to_string(error.code) + ")");
    connection.reset();
  }
  void connectionDidFinishLoading(HttpConnection&) override { connection.reset(); }
  std::optional<HttpCredential> didReceiveAuthenticationChallenge(HttpConnection& current,
                                                                  const HttpAuthenticationChallenge& challenge) override {
    if (auto credential = CatalogLogin::credentialForChallenge(challenge, current.request().url)) return credential;
    CatalogLogin::LoginViewContent login = CatalogLogin::getLoginViewContent(challenge.failureResponse.headers);
    failure = "the server asks for a login" + (login.title.empty() ? std::string() : ": " + login.title) +
              (login.message.empty() ? std::string() : " (" + login.message + ")");
    connection.reset();
    return std::nullopt;
  }
};

bool isUrl(const std::string& text) { return text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0; }

}  // namespace

int runFeed(const Args& args) {
  std::optional<ParsedArgs> parsed = parseArgs("feed", args, {.switches = {"--json"}, .minWords = 1, .maxWords = 1});
  if (!parsed) return 2;
  const std::string& source = parsed->words[0];
  std::optional<std::string> bytes;
  if (isUrl(source)) {
    ConnectionLoop loop;
    FeedFetch fetch;
    HttpRequest request;
    request.url = source;
    request.headers = ClientIdentity::getIdentityHeaders();
    request.maxBodyBytes = CatalogPageFailure::kMaxPageBytes;
    fetch.connection = std::make_unique<HttpConnection>(request, &fetch);
    loop.runUntil([&] { return fetch.connection == nullptr; });
    if (fetch.failure) {
      fprintf(stderr, "leafwright-tool: cannot load %s: %s\n", source.c_str(), fetch.failure->c_str());
      return 1;
    }
    bytes = std::move(fetch.body);
  } else {
    gchar* contents = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(source.c_str(), &contents, &length, &error)) {
      fprintf(stderr, "leafwright-tool: cannot read %s: %s\n", source.c_str(), error->message);
      g_error_free(error);
      return 1;
    }
    bytes = std::string(contents, length);
    g_free(contents);
  }

  auto result = std::make_shared<FeedResult>();
  {
    OperationQueue queue;
    queue.addOperation(std::make_shared<ParseOperation>(std::move(bytes), result));
    queue.waitUntilAllOperationsAreFinished();
  }

  nlohmann::json entries = nlohmann::json::array();
  nlohmann::json info = nullptr;
  for (const CatalogRecord& record : result->list) {
    if (auto item = std::get_if<std::shared_ptr<CatalogItem>>(&record)) entries.push_back(itemJson(**item));
    if (auto page = std::get_if<std::shared_ptr<CatalogInfo>>(&record))
      info = {{"baseUrl", jsonOrNull((*page)->baseUrl)},
              {"searchUrl", jsonOrNull((*page)->searchUrl)},
              {"nextPageUrl", jsonOrNull((*page)->nextPageUrl)}};
  }
  if (parsed->has("--json")) {
    nlohmann::json output = {{"entries", entries}, {"catalogInfo", info}, {"parseError", jsonOrNull(result->parseError)}};
    printf("%s\n", output.dump(2).c_str());
  } else {
    static const char* const kKinds[] = {"catalog", "book", "web page"};
    for (const nlohmann::json& entry : entries) {
      int kind = entry["itemType"].get<int>();
      printf("[%s] %s", kind >= 0 && kind <= 2 ? kKinds[kind] : "?",
             entry["title"].is_null() ? "(untitled)" : entry["title"].get<std::string>().c_str());
      if (!entry["author"].is_null()) printf(" / %s", entry["author"].get<std::string>().c_str());
      printf("\n");
      for (const char* field : {"itemUrl", "bookUrl", "thumbUrl", "coverUrl"})
        if (!entry[field].is_null()) printf("  %s: %s\n", field, entry[field].get<std::string>().c_str());
    }
    if (info.is_object())
      for (const char* field : {"baseUrl", "searchUrl", "nextPageUrl"})
        if (!info[field].is_null()) printf("%s: %s\n", field, info[field].get<std::string>().c_str());
  }
  if (result->refusal) {
    fprintf(stderr, "leafwright-tool: %s: %s (%s)\n", source.c_str(), result->refusal->c_str(),
            result->parseError->c_str());
    return 1;
  }
  if (result->parseError) {
    fprintf(stderr, "leafwright-tool: the page is not well-formed: %s\n", result->parseError->c_str());
    return 1;
  }
  return 0;
}
