#include "EpubFixture.h"
#include "TestCatalogServer.h"
#include "TestSupport.h"
#include "platform/PasswordStore.h"
#include "prefs/AppSettings.h"
#include "storage/MiscUtils.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>

namespace {

// The last argument turns exceptions off: text that isn't JSON gives a discarded value, for which
// is_object() is false, so a test can fail with the tool's output as its message.
nlohmann::json jsonOf(const ToolResult& result) { return nlohmann::json::parse(result.out, nullptr, false); }

TEST(CatalogCommandsTest, FeedFileAsJson) {
  TempHome home;
  ToolResult result = runTool({"feed", corpusPath("opds/internetarchive-bookserver/oreilly_A.xml"), "--json"});
  ASSERT_EQ(result.status, 0) << result.err;
  nlohmann::json output = jsonOf(result);
  ASSERT_TRUE(output.is_object()) << result.out;
  EXPECT_TRUE(output["parseError"].is_null());
  ASSERT_GT(output["entries"].size(), 10u);
  // This is a const reference, and operator[] on a const object requires the key to exist. The
  // tool therefore has to write absent values as null and not leave them out.
  const nlohmann::json& first = output["entries"][0];
  EXPECT_EQ(first["itemType"], 1);
  EXPECT_EQ(first["thumbUrl"], "http://covers.oreilly.com/images/9780596102722/icon.gif");
  EXPECT_EQ(first["coverUrl"], "http://covers.oreilly.com/images/9780596102722/cat.gif");
  // The entry has type 1 although there is no book to download: its one other link only leads to a
  // shop.
  EXPECT_TRUE(first["bookUrl"].is_null());
  EXPECT_TRUE(first["content"].is_null());
  ASSERT_EQ(first["otherLinks"].size(), 1u);
  EXPECT_EQ(first["otherLinks"][0]["linkRel"], "buynow");
  EXPECT_EQ(first["otherLinks"][0]["LinkHref"],
            "https://epoch.oreilly.com/shop/cart.orm?prod=9780596102722.EBOOK&p=STANZACAT");
  EXPECT_TRUE(first["otherLinks"][0]["LinkTitle"].is_null());
  // A feed read from a file has no server, hence no base URL; the test below gets one for a feed
  // read by URL.
  EXPECT_TRUE(output["catalogInfo"]["baseUrl"].is_null());
}

TEST(CatalogCommandsTest, FeedUrlCarriesTheIdentityHeaders) {
  TempHome home;
  TestCatalogServer server;
  // With this set, the server turns away requests whose identity headers are wrong, so the command
  // can succeed only if it sends proper ones.
  server.setRejectBadIdentity(true);
  ToolResult result = runTool({"feed", server.url("/catalog/root.xml"), "--json"});
  ASSERT_EQ(result.status, 0) << result.err;
  nlohmann::json output = jsonOf(result);
  ASSERT_EQ(output["entries"].size(), 5u) << result.out;
  EXPECT_EQ(output["entries"][0]["itemType"], 0);
  // An entry of type 0 leads to a further feed by its itemUrl, while the type 1 entry below
  // carries a bookUrl to download.
  EXPECT_EQ(output["entries"][0]["itemUrl"], server.url("/catalog/fiction.xml"));
  EXPECT_EQ(output["entries"][2]["itemType"], 1);
  EXPECT_EQ(output["entries"][2]["bookUrl"], server.bookUrl("alice1"));
  EXPECT_EQ(output["entries"][3]["title"], "\xE4\xB8\x89\xE5\x9B\xBD\xE6\xBC\x94\xE4\xB9\x89");
  EXPECT_EQ(output["entries"][4]["itemType"], 2);
  EXPECT_EQ(output["catalogInfo"]["baseUrl"], server.baseUrl());
  EXPECT_EQ(output["catalogInfo"]["nextPageUrl"], server.url("/catalog/page2.xml"));
  // The placeholder has to come through unescaped, because the search terms are put in its place
  // later.
  EXPECT_EQ(output["catalogInfo"]["searchUrl"], server.url("/catalog/search.xml?q={searchTerms}"));
  auto requests = server.requests();
  // One request shows that the command loads the feed alone and fetches no covers or further
  // pages. It is asserted because the next line reads the first element.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].identityValid);
}

// A standard catalog's page, as the tool prints it: every link resolved against the URL the
// page came from (after the redirect), with its rel, and the search template of the
// OpenSearch description the page names.
TEST(CatalogCommandsTest, FeedOfAStandardCatalogPrintsItsResolvedLinks) {
  TempHome home;
  TestCatalogServer server;
  const std::string fixtures = "opds/feedbooks-opds-test-catalog/catalog/";
  server.setPage("/fb/catalog/root.xml", readFile(corpusPath(fixtures + "root.xml")));
  server.setPage("/fb/catalog/acquisition/main.xml", readFile(corpusPath(fixtures + "acquisition/main.xml")));
  server.setPage("/fb/catalog/opensearch.xml", readFile(corpusPath(fixtures + "opensearch.xml")),
                 "application/opensearchdescription+xml");
  server.setRedirect("/fb/start", "/fb/catalog/root.xml");
  ToolResult root = runTool({"feed", server.url("/fb/start"), "--json"});
  ASSERT_EQ(root.status, 0) << root.err;
  nlohmann::json output = jsonOf(root);
  EXPECT_EQ(output["catalogInfo"]["feedKind"], "opds1");
  EXPECT_EQ(output["catalogInfo"]["documentUrl"], server.url("/fb/catalog/root.xml"));
  EXPECT_EQ(output["catalogInfo"]["openSearchUrl"], server.url("/fb/catalog/opensearch.xml"));
  EXPECT_EQ(output["catalogInfo"]["searchTemplate"], server.url("/fb/catalog/search/results.xml#{searchTerms}"));
  ASSERT_GE(output["entries"].size(), 2u);
  EXPECT_EQ(output["entries"][0]["itemType"], 0);
  EXPECT_EQ(output["entries"][0]["itemUrl"], server.url("/fb/catalog/acquisition/main.xml"));

  ToolResult books = runTool({"feed", server.url("/fb/catalog/acquisition/main.xml"), "--json"});
  ASSERT_EQ(books.status, 0) << books.err;
  nlohmann::json page = jsonOf(books);
  EXPECT_EQ(page["catalogInfo"]["nextPageUrl"], server.url("/fb/catalog/acquisition/page2.xml"));
  const nlohmann::json& first = page["entries"][0];
  EXPECT_EQ(first["itemType"], 1);
  EXPECT_EQ(first["thumbUrl"], server.url("/fb/catalog/thumbnail.jpg"));
  EXPECT_EQ(first["coverUrl"], server.url("/fb/catalog/larger.jpg"));
  ASSERT_EQ(first["acquisitions"].size(), 1u);
  EXPECT_EQ(first["acquisitions"][0]["rel"], "http://opds-spec.org/acquisition");
  EXPECT_EQ(first["acquisitions"][0]["href"], "http://www.feedbooks.com/book/52.epub");
  EXPECT_EQ(first["acquisitions"][0]["directEpub"], true);
  EXPECT_EQ(first["bookUrl"], "http://www.feedbooks.com/book/52.epub");
}

TEST(CatalogCommandsTest, FeedReportsALoginRequestAndAMissingServer) {
  TempHome home;
  // Declared outside the block so that the address outlives its server. Once the block ends
  // nothing answers there, which makes the second run the offline case.
  std::string url;
  {
    TestCatalogServer server;
    server.requireAuth({"/catalog/", "ann", "pw", "Library login", std::nullopt, std::nullopt});
    ToolResult refused = runTool({"feed", server.url("/catalog/root.xml")});
    EXPECT_EQ(refused.status, 1);
    // The title that the server sends with its challenge has to reach the user in the error text.
    EXPECT_NE(refused.err.find("Library login"), std::string::npos) << refused.err;
    url = server.url("/catalog/root.xml");
  }
  ToolResult offline = runTool({"feed", url});
  EXPECT_EQ(offline.status, 1);
  EXPECT_NE(offline.err.find("cannot load"), std::string::npos) << offline.err;
}

// Pages that are not a catalog to list: each exits 1 saying why, never 0 with nothing listed.
TEST(CatalogCommandsTest, FeedOfAnErrorStatusOrARefusedPageExitsOne) {
  TempHome home;
  TestCatalogServer server;
  server.setPage("/catalog/broken.xml", "<feed/>", "application/atom+xml", 500);
  server.setPage("/catalog/html.xml", "<!DOCTYPE html><html><body><p>Hello</body></html>", "text/html");
  server.setPage("/catalog/huge.xml", std::string(17u * 1024 * 1024, ' '));
  server.setEndlessPage("/catalog/endless.xml", "<feed>", std::string(64 * 1024, ' '));
  std::string many;
  for (int i = 0; i <= 10000; ++i) many += "<entry><title>e</title></entry>";
  server.setPage("/catalog/many.xml", "<feed>" + many + "</feed>");
  struct Case {
    std::string path;
    std::string says;
  } cases[] = {
      {"/catalog/nothing.xml", "The catalog answered 404 Not Found"},
      {"/catalog/broken.xml", "The catalog answered 500 Internal Server Error"},
      {"/catalog/html.xml", "This is not a catalog page"},
      {"/catalog/huge.xml", "This catalog page is larger than 16 MB"},
      {"/catalog/endless.xml", "This catalog page is larger than 16 MB"},
      {"/catalog/many.xml", "This catalog page has more than 10000 entries"},
  };
  for (const Case& c : cases) {
    ToolResult result = runTool({"feed", server.url(c.path)});
    EXPECT_EQ(result.status, 1) << c.path;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << c.path << ": " << result.err;
    EXPECT_EQ(result.out.find("[book]"), std::string::npos) << c.path;
  }
}

TEST(CatalogCommandsTest, MalformedFeedPrintsTheEntriesAndTheError) {
  TempHome home;
  std::string path = home.path() + "/broken.xml";
  // The second title is never closed, so parsing breaks off at that entry's end tag. The first
  // entry is complete by then and is kept, which leaves one.
  ASSERT_TRUE(writeFile(path, "<feed><entry><title>One</title></entry><entry><title>Two</entry></feed>"));
  ToolResult result = runTool({"feed", path, "--json"});
  // The failure shows in the exit status, yet the JSON is still printed, with both the entries
  // read so far and the error.
  EXPECT_EQ(result.status, 1);
  nlohmann::json output = jsonOf(result);
  ASSERT_TRUE(output.is_object()) << result.out;
  EXPECT_TRUE(output["parseError"].is_string());
  EXPECT_EQ(output["entries"].size(), 1u);
  EXPECT_EQ(runTool({"feed", home.path() + "/missing.xml"}).status, 1);
}

TEST(CatalogCommandsTest, BadArgumentsShowTheUsage) {
  // Covers missing and surplus arguments, unknown options, an option given to a command that
  // doesn't take it, a port above the maximum of 65535 and a port option without its value.
  const std::vector<std::vector<std::string>> cases = {
      {"feed"}, {"feed", "a.xml", "b.xml"}, {"feed", "a.xml", "--xml"}, {"user-agent", "extra"}, {"user-agent", "--json"},
      {"download"}, {"download", "a", "b"}, {"serve-catalog"}, {"serve-catalog", "dir", "--port", "70000"},
      {"serve-catalog", "dir", "--port"}};
  expectUsageErrors(cases);
}

// Returns the bytes of a one-chapter EPUB. A cover needs both optional arguments: the image in
// files and a meta element in extraMetadata that names the manifest id "cover-img".
std::string bookBytes(const std::string& title, const std::string& author, const std::string& extraMetadata = "",
                      const ZipEntries& files = {}) {
  EpubFixture book;
  book.metadata = "<dc:title>" + title + "</dc:title><dc:creator>" + author + "</dc:creator>" + extraMetadata;
  book.chapter("c1", "one.xhtml", "<p>Chapter one.</p>");
  for (const auto& file : files) {
    book.files.push_back(file);
    // Cutting 6 characters removes "OEBPS/", so "OEBPS/cover.png" becomes "cover.png". Each file
    // gets the same id and the PNG type, so pass at most one file, a PNG image below OEBPS/.
    book.manifest.push_back({"cover-img", file.first.substr(6), "image/png"});
  }
  return book.bytes();
}

TEST(CatalogCommandsTest, DownloadImportsTheBookAndSaysWhenItCannot) {
  TempHome home;
  TestCatalogServer server;
  server.setRejectBadIdentity(true);
  server.addBook("tool8", bookBytes("Tool Book", "Ann Author"));
  server.addBook("junk9", "this is no zip archive");

  ToolResult done = runTool({"download", server.bookUrl("tool8"), "--json"});
  ASSERT_EQ(done.status, 0) << done.err;
  nlohmann::json output = jsonOf(done);
  EXPECT_EQ(output["bookid"], "tool8");
  EXPECT_EQ(output["title"], "Tool Book");
  ToolResult listed = runTool({"list", "--json"});
  EXPECT_NE(listed.out.find("Tool Book"), std::string::npos) << listed.out;

  // A standard catalog's acquisition URL carries no "id=".
  server.setPage("/files/open.epub", bookBytes("Open Book", "Bea Author"), "application/epub+zip");
  ToolResult open = runTool({"download", server.url("/files/open.epub"), "--json"});
  ASSERT_EQ(open.status, 0) << open.err;
  EXPECT_EQ(jsonOf(open)["bookid"], MiscUtils::getIdFromUrl(server.url("/files/open.epub")));
  EXPECT_EQ(jsonOf(open)["title"], "Open Book");

  struct Failure {
    std::string url;
    std::string message;
  };
  const Failure failures[] = {
      {server.bookUrl("missing"), "answered 404"},
      {server.bookUrl("junk9"), "no EPUB book"},
      // A URL without "id=" names its book by its digest: here the server has none.
      {server.url("/books/get.php"), "answered 404"},
      {server.bookUrl("../outside"), "no usable book id"},
  };
  for (const Failure& failure : failures) {
    ToolResult result = runTool({"download", failure.url});
    EXPECT_EQ(result.status, 1) << failure.url;
    EXPECT_NE(result.err.find(failure.message), std::string::npos) << result.err;
  }
  server.requireAuth({"/books/", "ann", "right", "Members", std::nullopt, std::nullopt});
  ToolResult refused = runTool({"download", server.bookUrl("tool8")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("asks for a login: Members"), std::string::npos) << refused.err;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();

  // The stored login answers the catalog server's challenge, and its password shows nowhere.
  if (!passwordStoreWorks()) GTEST_SKIP() << "no Secret Service";
  server.addBook("club11", bookBytes("Club Book", "Ann Author"));
  AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", server.baseUrl());
  AppSettings::setStringSetting("catalogUsername", "ann");
  ASSERT_TRUE(PasswordStore::setPassword("catalogPassword", "right"));
  ToolResult member = runTool({"download", server.bookUrl("club11")});
  PasswordStore::deletePassword("catalogPassword");
  EXPECT_EQ(member.status, 0) << member.err;
  EXPECT_EQ(member.out, "club11\tClub Book\n");
  EXPECT_EQ(member.err, "");
  EXPECT_TRUE(server.requests().back().authorized);
  EXPECT_EQ(member.out.find("right"), std::string::npos);
}

// The server a person starts on a folder of books, walked as the app walks it.
TEST(CatalogCommandsTest, ServeCatalogServesAFolderOfBooks) {
  TempHome home;
  std::string folder = home.path() + "/shelf";
  std::filesystem::create_directories(folder);
  // The meta element's content has to equal the manifest id that bookBytes gives the image, or the
  // book would have no cover and the thumbnail check below would fail.
  ASSERT_TRUE(writeFile(folder + "/a-covered.epub",
                        bookBytes("Covered Book", "Ann Author", "<meta name=\"cover\" content=\"cover-img\"/>",
                                  {{"OEBPS/cover.png", pngBytes(300, 450, 0x884422ff)}})));
  ASSERT_TRUE(writeFile(folder + "/b-chinese.epub", bookBytes("\xE8\x8D\x89\xE6\x9E\x95 Kusamakura", "Natsume Soseki")));
  // These 23 and the two books above make 25. The first page shows 20 of them plus the "Authors"
  // entry, 21 in all, and the second page the remaining 5.
  for (int i = 0; i < 23; ++i) {
    char name[32];
    snprintf(name, sizeof name, "/c-%02d.epub", i);
    ASSERT_TRUE(writeFile(folder + name, bookBytes("Filler " + std::to_string(i), "Ann Author")));
  }
  // A file that can't be read as a book is left out, and the other books are still served; the
  // counts below don't include it.
  ASSERT_TRUE(writeFile(folder + "/d-broken.epub", "no zip"));

  ChildProcess serverProcess;
  std::string homeUrl = startServeCatalog(serverProcess, folder);
  // rfind with position 0 tests for a prefix: the server must report a loopback address. Without
  // one the runs below would have nothing to ask.
  ASSERT_EQ(homeUrl.rfind("http://127.0.0.1:", 0), 0u) << homeUrl;

  nlohmann::json first = jsonOf(runTool({"feed", homeUrl, "--json"}));
  ASSERT_TRUE(first.is_object());
  const nlohmann::json& entries = first["entries"];
  ASSERT_EQ(entries.size(), 21u);
  EXPECT_EQ(entries[0]["title"], "Authors");
  EXPECT_EQ(entries[0]["itemType"], 0);
  const nlohmann::json& covered = entries[1];
  EXPECT_EQ(covered["itemType"], 1);
  EXPECT_EQ(covered["author"], "Ann Author");
  ASSERT_TRUE(covered["thumbUrl"].is_string());
  ASSERT_EQ(covered["otherLinks"].size(), 1u);
  EXPECT_EQ(covered["otherLinks"][0]["LinkTitle"], "More by Ann Author");
  EXPECT_TRUE(entries[2]["thumbUrl"].is_null());
  ASSERT_TRUE(first["catalogInfo"]["nextPageUrl"].is_string());

  nlohmann::json second = jsonOf(runTool({"feed", first["catalogInfo"]["nextPageUrl"], "--json"}));
  EXPECT_EQ(second["entries"].size(), 5u);
  EXPECT_TRUE(second["catalogInfo"]["nextPageUrl"].is_null());

  std::string search = first["catalogInfo"]["searchUrl"];
  // 13 is the length of "{searchTerms}". The text put in is already percent-encoded UTF-8, the two
  // characters that open the second book's title.
  search.replace(search.find("{searchTerms}"), 13, "%E8%8D%89%E6%9E%95");
  nlohmann::json found = jsonOf(runTool({"feed", search, "--json"}));
  ASSERT_EQ(found["entries"].size(), 1u);
  EXPECT_EQ(found["entries"][0]["author"], "Natsume Soseki");

  nlohmann::json authors = jsonOf(runTool({"feed", entries[0]["itemUrl"], "--json"}));
  // Two authors for 25 books: each author is listed once.
  ASSERT_EQ(authors["entries"].size(), 2u);
  nlohmann::json byAuthor = jsonOf(runTool({"feed", covered["otherLinks"][0]["LinkHref"], "--json"}));
  // The covered book and the 23 fillers share this author. All 24 come in one feed, although the
  // home feed is split after 20 books.
  EXPECT_EQ(byAuthor["entries"].size(), 24u);

  ToolResult downloaded = runTool({"download", covered["bookUrl"], "--json"});
  ASSERT_EQ(downloaded.status, 0) << downloaded.err;
  EXPECT_EQ(jsonOf(downloaded)["title"], "Covered Book");
}

TEST(CatalogCommandsTest, UserAgent) {
  ToolResult result = runTool({"user-agent"});
  ASSERT_EQ(result.status, 0);
  // The fields are separated by slashes and none may be empty, except for the gap before the 32
  // upper-case hexadecimal digits. The expression covers the whole output, so nothing but this one
  // line may be printed.
  static const std::regex kForm("^Leafwright/[^/]+/[^/]+/[^/]+/guid/[^/]+//[0-9A-F]{32}\n$");
  EXPECT_TRUE(std::regex_match(result.out, kForm)) << result.out;
}

}  // namespace
