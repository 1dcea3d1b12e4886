/*
 * Exercises a scriptable catalog server over real HTTP connections and checks what comes back. A
 * request goes out through fetch or get, which spin the main loop until the connection ends, and
 * catalog bodies then pass through ParseOperation into a Collect, from which itemAt and infoOf
 * take typed records. The sync tests bypass the feed parser and compare JSON rows in the answer
 * and in the server's store. Servers are built inside the tests, so pages, logins and rows set in
 * one test do not reach another.
 */
#include "TestCatalogServer.h"

#include "TestSupport.h"
#include "catalog/ClientIdentity.h"
#include "catalog/ParseOperation.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

namespace {

// The status stays 0 when the connection ends without a response, so a failed request cannot pass
// for any HTTP status.
struct Fetched {
  int status = 0;
  HttpHeaders headers;
  std::string body;
};

// One request on the main loop, the way the catalog browser sends it.
Fetched fetch(const HttpRequest& request) {
  struct Delegate : HttpConnectionDelegate {
    Fetched result;
    bool ended = false;
    void didReceiveResponse(HttpConnection&, const HttpResponse& response) override {
      result.status = response.statusCode;
      result.headers = response.headers;
    }
    // Data may arrive in several pieces. Appending by length also keeps the zero bytes of a PNG
    // body.
    void didReceiveData(HttpConnection&, const char* data, size_t length) override { result.body.append(data, length); }
    // A failure ends the wait as well. Without this a refused connection would hold the loop until
    // spinMainLoopUntil gives up.
    void didFailWithError(HttpConnection&, const HttpError&) override { ended = true; }
    void connectionDidFinishLoading(HttpConnection&) override { ended = true; }
  } delegate;
  // Declared after the delegate and so destroyed before it, which keeps the delegate pointer valid
  // for the connection's whole life.
  HttpConnection connection(request, &delegate);
  // EXPECT, because the ASSERT macros return without a value and cannot be used in a function that
  // returns one.
  EXPECT_TRUE(spinMainLoopUntil([&] { return delegate.ended; }));
  return delegate.result;
}

Fetched get(const std::string& url) {
  HttpRequest request;
  request.url = url;
  // These headers are what separates get from a plain fetch: they let the request through when the
  // server refuses clients without an identity.
  request.headers = ClientIdentity::getIdentityHeaders();
  return fetch(request);
}

struct Collect : ParseOperationDelegate {
  CatalogRecordList list;
  bool error = false;
  void didFinishParsing(CatalogRecordList records) override { list = std::move(records); }
  void parseErrorOccurred(const ParseError&) override { error = true; }
};

std::shared_ptr<Collect> parsed(const std::string& bytes) {
  auto collect = std::make_shared<Collect>();
  // main() is called directly and the callers read the result as soon as this returns, so the
  // delegate has to be called before main() ends.
  ParseOperation(bytes, collect).main();
  return collect;
}

// Throws if the index is past the end or the record is not an item. The reference points into the
// page, which must outlive it.
const CatalogItem& itemAt(const Collect& page, size_t index) {
  return *std::get<std::shared_ptr<CatalogItem>>(page.list.at(index));
}
// The info record is looked for at the end of the list, so the list must hold at least one record.
const CatalogInfo& infoOf(const Collect& page) { return *std::get<std::shared_ptr<CatalogInfo>>(page.list.back()); }

TEST(TestCatalogServerTest, HomePageHasLevelsBooksAWebPageAndItsLinks) {
  TestCatalogServer server;
  Fetched home = get(server.url("/catalog/root.xml"));
  ASSERT_EQ(home.status, 200);
  auto page = parsed(home.body);
  ASSERT_FALSE(page->error);
  // Six records are five places for entries, 0 to 4, and the info record at index 5.
  ASSERT_EQ(page->list.size(), 6u);
  EXPECT_EQ(itemAt(*page, 0).itemType, CatalogItem::kCatalog);
  EXPECT_EQ(itemAt(*page, 1).itemUrl, server.url("/catalog/empty.xml"));
  const CatalogItem& book = itemAt(*page, 2);
  EXPECT_EQ(book.itemType, CatalogItem::kBook);
  EXPECT_EQ(book.author, "Lewis Carroll");
  EXPECT_EQ(book.bookUrl, server.bookUrl("alice1"));
  EXPECT_EQ(book.thumbUrl, server.url("/thumbs/alice1.png"));
  EXPECT_EQ(book.coverUrl, server.url("/thumbs/alice1-cover.png"));
  EXPECT_EQ(itemAt(*page, 4).itemType, CatalogItem::kWebPage);
  EXPECT_EQ(infoOf(*page).nextPageUrl, server.url("/catalog/page2.xml"));
  // The search placeholder has to come through parsing literally, braces included, to be filled in
  // later.
  EXPECT_EQ(infoOf(*page).searchUrl, server.url("/catalog/search.xml?q={searchTerms}"));

  for (const char* path : {"/catalog/page2.xml", "/catalog/fiction.xml", "/catalog/empty.xml", "/catalog/search.xml"}) {
    Fetched level = get(server.url(path));
    EXPECT_EQ(level.status, 200) << path;
    auto levelPage = parsed(level.body);
    EXPECT_FALSE(levelPage->error) << path;
    EXPECT_EQ(infoOf(*levelPage).baseUrl, server.baseUrl()) << path;
  }
  // A level without entries still yields its info record, hence one and not zero.
  EXPECT_EQ(parsed(get(server.url("/catalog/empty.xml")).body)->list.size(), 1u);
}

TEST(TestCatalogServerTest, ThumbnailsArePngImages) {
  TestCatalogServer server;
  Fetched thumb = get(server.url("/thumbs/anything.png"));
  ASSERT_EQ(thumb.status, 200);
  EXPECT_EQ(findHttpHeader(thumb.headers, "Content-Type"), "image/png");
  // The stream borrows the bytes, as the null destroy function shows, so thumb must stay alive
  // until the stream is released.
  GInputStream* stream = g_memory_input_stream_new_from_data(thumb.body.data(), thumb.body.size(), nullptr);
  GdkPixbuf* image = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(image), 20);
  g_object_unref(image);
  g_object_unref(stream);
}

TEST(TestCatalogServerTest, PagesAndBooksCanBeReplacedOrAdded) {
  TestCatalogServer server;
  server.setPage("/catalog/root.xml", "<feed/>");
  // An error status with a body is still a finished response, so it arrives as status 500 and not
  // as a connection failure.
  server.setPage("/broken.xml", "oops", "text/plain", 500);
  EXPECT_EQ(get(server.url("/catalog/root.xml")).body, "<feed/>");
  EXPECT_EQ(get(server.url("/broken.xml")).status, 500);
  EXPECT_EQ(get(server.bookUrl("unknown")).status, 404);
  // With false the answer leaves out Content-Length, so the client must take the whole body
  // without knowing its size beforehand.
  server.addBook("b9", "EPUB BYTES", false);
  Fetched book = get(server.bookUrl("b9"));
  EXPECT_EQ(book.body, "EPUB BYTES");
  EXPECT_EQ(findHttpHeader(book.headers, "Content-Length"), std::nullopt);
}

TEST(TestCatalogServerTest, LoginAnswersCarryOnlyTheHeadersAsked) {
  TestCatalogServer server;
  // The three empty optionals are the title, reason and type, and an absent one must give no
  // header at all, not an empty one.
  server.requireAuth({"/books/", "ann", "pw", std::nullopt, std::nullopt, std::nullopt});
  server.requireAuth({"/catalog/", "ann", "pw", "T", "R", "2"});
  // Book x was not added, yet 401 is expected where an unknown book otherwise gives 404: the login
  // check comes before the lookup.
  Fetched bare = get(server.bookUrl("x"));
  EXPECT_EQ(bare.status, 401);
  EXPECT_EQ(findHttpHeader(bare.headers, "Quoril-Authentication-Title"), std::nullopt);
  EXPECT_EQ(findHttpHeader(bare.headers, "Quoril-Authentication-Type"), std::nullopt);
  Fetched shaped = get(server.url("/catalog/root.xml"));
  EXPECT_EQ(findHttpHeader(shaped.headers, "Quoril-Authentication-Title"), "T");
  EXPECT_EQ(findHttpHeader(shaped.headers, "Quoril-Authentication-Reason"), "R");
  EXPECT_EQ(findHttpHeader(shaped.headers, "Quoril-Authentication-Type"), "2");
  server.clearAuth();
  EXPECT_EQ(get(server.url("/catalog/root.xml")).status, 200);
}

TEST(TestCatalogServerTest, RequestsWithoutIdentityCanBeRefused) {
  TestCatalogServer server;
  server.setRejectBadIdentity(true);
  HttpRequest anonymous;
  anonymous.url = server.url("/catalog/root.xml");
  // Calling fetch directly sends no identity headers; the same page through get succeeds on the
  // next line.
  EXPECT_EQ(fetch(anonymous).status, 403);
  EXPECT_EQ(get(server.url("/catalog/root.xml")).status, 200);
  server.clearRequests();
  EXPECT_TRUE(server.requests().empty());
}

// Numbers travel as strings in these rows. The status is "0" here, and tests that need a deletion
// overwrite it.
nlohmann::json row(const std::string& bookId, int type, int addTime, int updateTime, const std::string& note) {
  return {{"bookmarktype", std::to_string(type)}, {"bookid", bookId},     {"chapterindex", "1"},
          {"chapterpageindex", "2"},              {"totalpercent", "0.250000"}, {"chapterpercent", "0.500000"},
          {"chaptertitle", "One"},                {"bookmarktext", "text"}, {"notetext", note},
          {"addtime", std::to_string(addTime)},   {"status", "0"},          {"updatetime", std::to_string(updateTime)}};
}

TEST(TestCatalogServerTest, SyncStoresRowsAndAnswersWithThoseOfTheRequestedBooks) {
  TestCatalogServer server;
  server.setSyncRows(nlohmann::json::array({row("b1", 2, 100, 500, "server note"), row("b2", 1, 100, 100, "")}));
  // Keyed by book, then by a row number. The note for b1 matches the stored one in book, type and
  // add time but is older, 400 against 500, so the server's stays. The empty object for b3 asks
  // for that book without posting anything.
  nlohmann::json body = {{"b1", {{"1", row("b1", 2, 100, 400, "older local note")}, {"2", row("b1", 0, 5, 600, "")}}},
                         {"b3", nlohmann::json::object()}};
  HttpRequest request;
  request.url = server.url("/api/sync_reading_info.php");
  request.method = "POST";
  request.body = body.dump();
  request.headers = ClientIdentity::getIdentityHeaders();
  request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  Fetched answer = fetch(request);
  ASSERT_EQ(answer.status, 200);
  nlohmann::json rows = nlohmann::json::parse(answer.body);
  ASSERT_TRUE(rows.is_object());
  ASSERT_EQ(rows.size(), 2u);  // b1's note and reading position; b2 was not asked for
  bool sawServerNote = false;
  for (const auto& [key, value] : rows.items()) {
    EXPECT_EQ(value["bookid"], "b1");
    // Finds the note by its type, since the test does not rely on the order or keys of the answer.
    if (value["bookmarktype"] == "2") sawServerNote = value["notetext"] == "server note";
  }
  EXPECT_TRUE(sawServerNote);
  // The stored note and the b2 row remain and the posted reading position is added: 2 + 1 = 3.
  EXPECT_EQ(server.syncRows().size(), 3u);

  request.body = "not json";
  EXPECT_EQ(fetch(request).status, 400);
}

// Which of a stored row and a posted row of the same identity the store keeps: the later
// update, and at the same update time a deletion over a row that is not one.
TEST(TestCatalogServerTest, SyncKeepsTheLaterRowAndADeletionOnATie) {
  struct Case {
    int storedUpdate, storedStatus, postedUpdate, postedStatus;
    bool postedWins;
  };
  // Equal times with equal status go to the posted row, as in 500/0 against 500/0. With 500/1
  // against 500/0 the stored deletion stays, and in the last case it also wins by being later.
  const Case cases[] = {
      {500, 0, 400, 0, false}, {400, 0, 500, 0, true}, {500, 0, 500, 0, true},
      {500, 1, 500, 0, false}, {500, 0, 500, 1, true}, {500, 1, 400, 0, false},
  };
  for (const Case& c : cases) {
    TestCatalogServer server;
    nlohmann::json stored = row("b1", 1, 100, c.storedUpdate, "stored");
    stored["status"] = std::to_string(c.storedStatus);
    server.setSyncRows(nlohmann::json::array({stored}));
    nlohmann::json posted = row("b1", 1, 100, c.postedUpdate, "posted");
    posted["status"] = std::to_string(c.postedStatus);
    HttpRequest request;
    request.url = server.url("/api/sync_reading_info.php");
    request.method = "POST";
    request.body = nlohmann::json{{"b1", {{"1", posted}}}}.dump();
    // Sent without identity headers, which the server accepts unless told to reject such requests.
    Fetched answer = fetch(request);
    ASSERT_EQ(answer.status, 200);
    nlohmann::json rows = nlohmann::json::parse(answer.body);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.begin().value()["bookmarktext"], "text");
    EXPECT_EQ(rows.begin().value()["notetext"], c.postedWins ? "posted" : "stored")
        << c.storedUpdate << "/" << c.storedStatus << " against " << c.postedUpdate << "/" << c.postedStatus;
    // Whichever row wins, it replaces the other in place; two rows here would mean the identities
    // were not matched.
    ASSERT_EQ(server.syncRows().size(), 1u);
  }
}

}  // namespace
