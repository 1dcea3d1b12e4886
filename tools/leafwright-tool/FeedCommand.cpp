// leafwright-tool's feed command: a catalog page, from a file or the server, parsed and
// listed without a display.
#include "Commands.h"

#include "catalog/CatalogLogin.h"
#include "catalog/CatalogPageFailure.h"
#include "catalog/ClientIdentity.h"
#include "catalog/FeedParseOperation.h"
#include "catalog/OpenSearchDescription.h"
#include "platform/HttpConnection.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <mutex>

namespace {

// Keeps the links in their order. Each object carries the same four keys, with an absent value
// written as null, so a reader of the JSON need not test for missing keys. With no links the
// result is [] and not null, because the list starts out as an array.
nlohmann::json linksJson(const std::vector<CatalogLink>& links) {
  nlohmann::json list = nlohmann::json::array();
  for (const CatalogLink& link : links)
    list.push_back({{"linkType", jsonOrNull(link.linkType)},
                    {"linkRel", jsonOrNull(link.linkRel)},
                    {"LinkHref", jsonOrNull(link.LinkHref)},
                    {"LinkTitle", jsonOrNull(link.LinkTitle)}});
  return list;
}

// One entry of the listing, from which runFeed also prints its plain text. With standard false (a
// dialect page, or one without a CatalogInfo) the entry ends after otherLinks; the text output
// tells the two shapes apart by whether the acquisitions key exists.
nlohmann::json itemJson(const CatalogItem& item, bool standard) {
  nlohmann::json entry = {{"itemType", item.itemType},        {"title", jsonOrNull(item.title)},
                          {"author", jsonOrNull(item.author)},    {"content", jsonOrNull(item.content)},
                          {"thumbUrl", jsonOrNull(item.thumbUrl)}, {"bookUrl", jsonOrNull(item.bookUrl)},
                          {"coverUrl", jsonOrNull(item.coverUrl)}, {"itemUrl", jsonOrNull(item.itemUrl)},
                          {"otherLinks", linksJson(item.otherLinks)}};
  if (!standard) return entry;
  nlohmann::json acquisitions = nlohmann::json::array();
  // The text output reads rel, href and format as strings without a null check, so these three
  // must not become null; type and title may.
  for (const CatalogAcquisition& acquisition : item.acquisitions)
    acquisitions.push_back({{"rel", acquisition.rel},
                            {"href", acquisition.href},
                            {"type", jsonOrNull(acquisition.type)},
                            {"title", jsonOrNull(acquisition.title)},
                            {"indirectTypes", acquisition.indirectTypes},
                            {"format", acquisition.finalMediaType()},
                            {"directEpub", acquisition.isDirectEpub()},
                            {"opensInBrowser", acquisition.opensInBrowser()}});
  entry["acquisitions"] = acquisitions;
  entry["summaryText"] = jsonOrNull(item.summaryText);
  entry["isGroupHeading"] = item.isGroupHeading;
  return entry;
}

const char* kindName(CatalogInfo::FeedKind kind) {
  // Has no default case, so that a compiler warning can point out an enumerator added later; the
  // return after the switch answers for a value outside the enumeration.
  switch (kind) {
    case CatalogInfo::FeedKind::Dialect: return "dialect";
    case CatalogInfo::FeedKind::Opds1: return "opds1";
    case CatalogInfo::FeedKind::Opds2: return "opds2";
  }
  return "dialect";
}

// Receives the parse on the queue's worker; main() waits for the queue before reading.
struct FeedResult : ParseOperationDelegate {
  // Guards the three fields below while the callbacks write them. runFeed takes no lock, since it
  // reads them after the queue has finished.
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
  // Doubles as the sign that the fetch is still running: fetch() waits until it is null, so a
  // callback that ends the fetch has to reset it. The reset destroys the object that is making the
  // callback, so it comes last, after the callback's arguments have been read.
  std::unique_ptr<HttpConnection> connection;
  // Absent until a 200 answer arrives, then a string even if no data follows, so an empty page
  // differs from no page.
  std::optional<std::string> body;
  std::optional<std::string> failure;
  std::string documentUrl;  // after redirects
  std::string contentType;

  void didReceiveResponse(HttpConnection&, const HttpResponse& response) override {
    if (response.statusCode == 200) {
      body = std::string();
      documentUrl = response.url;
      contentType = findHttpHeader(response.headers, "Content-Type").value_or("");
      return;
    }
    failure = CatalogPageFailure::forStatus(response.statusCode, response.statusText);
    connection.reset();
  }
  void didReceiveData(HttpConnection&, const char* data, size_t length) override {
    // Data of an answer other than 200 finds no body here and is dropped.
    if (body) body->append(data, length);
  }
  void didFailWithError(HttpConnection&, const HttpError& error) override {
    // The catalog's own wording for the error comes first; where it has none, the connection's
    // description is used with the code in parentheses.
    failure = CatalogPageFailure::forConnectionError(error).value_or(error.description + " (" +
                                                                      std::to_string(error.code) + ")");
    connection.reset();
  }
  void connectionDidFinishLoading(HttpConnection&) override { connection.reset(); }
  std::optional<HttpCredential> didReceiveAuthenticationChallenge(HttpConnection& current,
                                                                  const HttpAuthenticationChallenge& challenge) override {
    // A stored credential lets the connection go on. Without one the challenge ends the fetch, and
    // the server's login text goes into the failure: title "City Library" and message "Card
    // number" give "the server asks for a login: City Library (Card number)". An empty part is
    // left out together with its punctuation.
    if (auto credential = CatalogLogin::credentialForChallenge(challenge, current.request().url)) return credential;
    CatalogLogin::LoginViewContent login = CatalogLogin::getLoginViewContent(challenge.failureResponse.headers);
    failure = "the server asks for a login" + (login.title.empty() ? std::string() : ": " + login.title) +
              (login.message.empty() ? std::string() : " (" + login.message + ")");
    connection.reset();
    return std::nullopt;
  }
};

// Tests the beginning of the text, and with case: an argument with its scheme in capitals, or with
// file:, is taken by runFeed as a file name.
bool isUrl(const std::string& text) { return text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0; }

// One page fetched as the catalog browser fetches it, on a loop of this thread's own.
FeedFetch fetch(const std::string& url) {
  // Stands before the connection is made and until it is gone, as the wait below ends when the
  // connection has been reset.
  ConnectionLoop loop;
  FeedFetch fetch;
  HttpRequest request;
  request.url = url;
  request.headers = ClientIdentity::getIdentityHeaders();
  request.maxBodyBytes = CatalogPageFailure::kMaxPageBytes;
  // The connection is given the address of the local fetch as its delegate. By the return it has
  // been destroyed, so handing the struct to the caller leaves no pointer to the old place.
  fetch.connection = std::make_unique<HttpConnection>(request, &fetch);
  loop.runUntil([&] { return fetch.connection == nullptr; });
  return fetch;
}

}  // namespace

// Gets the bytes, parses them on a queue, builds JSON values and prints those or a plain listing
// made from them. Returns 2 for a wrong command line, 1 when the page cannot be loaded or parsed,
// and 0 otherwise. The listing is printed before a parse error is reported, so records that did
// arrive are still shown.
int runFeed(const Args& args) {
  std::optional<ParsedArgs> parsed = parseArgs("feed", args, {.switches = {"--json"}, .minWords = 1, .maxWords = 1});
  if (!parsed) return 2;
  const std::string& source = parsed->words[0];
  std::optional<std::string> bytes;
  std::string documentUrl;
  std::string contentType;
  if (isUrl(source)) {
    FeedFetch page = fetch(source);
    if (page.failure) {
      fprintf(stderr, "leafwright-tool: cannot load %s: %s\n", source.c_str(), page.failure->c_str());
      return 1;
    }
    bytes = std::move(page.body);
    documentUrl = page.documentUrl;
    contentType = page.contentType;
  } else {
    gchar* contents = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(source.c_str(), &contents, &length, &error)) {
      fprintf(stderr, "leafwright-tool: cannot read %s: %s\n", source.c_str(), error->message);
      g_error_free(error);
      return 1;
    }
    // Built with the length, so that a zero byte in the file does not cut the text short.
    bytes = std::string(contents, length);
    g_free(contents);
    // A file's relative links are resolved as the file's neighbours.
    gchar* absolute = g_canonicalize_filename(source.c_str(), nullptr);
    gchar* uri = g_filename_to_uri(absolute, nullptr, nullptr);
    documentUrl = uri ? uri : "";
    g_free(uri);
    g_free(absolute);
  }

  auto result = std::make_shared<FeedResult>();
  {
    OperationQueue queue;
    // bytes is given away, but documentUrl is not moved, because the output below still needs it.
    // For a file, contentType is empty here.
    queue.addOperation(std::make_shared<FeedParseOperation>(std::move(bytes), documentUrl, result, contentType));
    queue.waitUntilAllOperationsAreFinished();
  }

  nlohmann::json entries = nlohmann::json::array();
  nlohmann::json info = nullptr;
  std::shared_ptr<CatalogInfo> page;
  // The CatalogInfo is looked for as the last record; back() on an empty list is undefined, hence
  // the check.
  if (!result->list.empty())
    if (auto last = std::get_if<std::shared_ptr<CatalogInfo>>(&result->list.back())) page = *last;
  const bool standard = page && page->feedKind != CatalogInfo::FeedKind::Dialect;
  for (const CatalogRecord& record : result->list)
    if (auto item = std::get_if<std::shared_ptr<CatalogItem>>(&record)) entries.push_back(itemJson(**item, standard));
  if (page) {
    info = {{"baseUrl", jsonOrNull(page->baseUrl)},
            {"searchUrl", jsonOrNull(page->searchUrl)},
            {"nextPageUrl", jsonOrNull(page->nextPageUrl)}};
    if (standard) {
      info["feedKind"] = kindName(page->feedKind);
      info["feedTitle"] = jsonOrNull(page->feedTitle);
      info["documentUrl"] = documentUrl;
      info["openSearchUrl"] = jsonOrNull(page->openSearchUrl);
      // The template the search button fills: the page's own, else its description's.
      std::optional<std::string> searchTemplate = page->searchUrl;
      // May cost a second request, made when the page has no template of its own and names a
      // description at an http or https address. If that fetch brings no body, searchTemplate is
      // written as null and the exit status is not affected.
      if (!searchTemplate && page->openSearchUrl && isUrl(*page->openSearchUrl)) {
        FeedFetch description = fetch(*page->openSearchUrl);
        if (description.body)
          searchTemplate = OpenSearchDescription::templateFrom(*description.body, description.documentUrl);
      }
      info["searchTemplate"] = jsonOrNull(searchTemplate);
      nlohmann::json facets = nlohmann::json::array();
      for (const CatalogFacet& facet : page->facets)
        facets.push_back({{"group", facet.group}, {"title", facet.title}, {"href", facet.href},
                          {"active", facet.active}, {"count", facet.count}});
      info["facets"] = facets;
      info["pageLinks"] = linksJson(page->pageLinks);
    }
  }
  if (parsed->has("--json")) {
    nlohmann::json output = {{"entries", entries}, {"catalogInfo", info}, {"parseError", jsonOrNull(result->parseError)}};
    printf("%s\n", output.dump(2).c_str());
  } else {
    static const char* const kKinds[] = {"catalog", "book", "web page", "inert"};
    // Reads the JSON values built above, so both forms of output show the same data.
    // get<std::string>() throws on null, hence the checks on the optional fields.
    for (const nlohmann::json& entry : entries) {
      int kind = entry["itemType"].get<int>();
      // itemType indexes kKinds, so 1 prints [book]; a value outside 0 to 3 prints [?] instead of
      // reading past the array.
      printf("[%s] %s", kind >= 0 && kind <= 3 ? kKinds[kind] : "?",
             entry["title"].is_null() ? "(untitled)" : entry["title"].get<std::string>().c_str());
      if (!entry["author"].is_null()) printf(" / %s", entry["author"].get<std::string>().c_str());
      printf("\n");
      for (const char* field : {"itemUrl", "bookUrl", "thumbUrl", "coverUrl"})
        if (!entry[field].is_null()) printf("  %s: %s\n", field, entry[field].get<std::string>().c_str());
      if (entry.contains("acquisitions"))
        for (const nlohmann::json& acquisition : entry["acquisitions"])
          printf("  %s [%s]: %s\n", acquisition["rel"].get<std::string>().c_str(),
                 acquisition["format"].get<std::string>().c_str(), acquisition["href"].get<std::string>().c_str());
    }
    // info is null for a page without a CatalogInfo, and some keys exist for standard feeds only.
    // contains() is asked first because operator[] would insert a null for a missing key into this
    // non-const object.
    if (info.is_object())
      for (const char* field : {"baseUrl", "searchUrl", "nextPageUrl", "openSearchUrl", "searchTemplate"})
        if (info.contains(field) && !info[field].is_null())
          printf("%s: %s\n", field, info[field].get<std::string>().c_str());
    if (info.is_object() && info.contains("facets"))
      for (const nlohmann::json& facet : info["facets"])
        printf("facet %s / %s%s: %s\n", facet["group"].get<std::string>().c_str(), facet["title"].get<std::string>().c_str(),
               facet["active"].get<bool>() ? " (active)" : "", facet["href"].get<std::string>().c_str());
  }
  // Tested before parseError, which is set in this case too: the refusal is the message, with the
  // parse error after it in parentheses.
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
