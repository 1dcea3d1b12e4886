/*
 * Hands small XML pages and stored catalog pages to the parser and checks what its delegate
 * receives: a list with one record per recognised entry plus a page record, and an error, if there
 * is one, ahead of that list. Tests build a page with feed() and run it with parse(), which works
 * on the calling thread and returns the recording delegate. The page's "self" link sets the base
 * that later hrefs are joined to, so the header has to come before the entries. The rest covers
 * size limits, cancelling, delegates that are gone, running on a queue and cleaning up URLs.
 */
#include "catalog/ParseOperation.h"

#include "RecordingParseDelegate.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

namespace {

using RecordingDelegate = RecordingParseDelegate;

// Calls main() directly instead of using a queue, so everything has been delivered by the time it
// returns. The returned delegate outlives the operation. An absent value and an empty string are
// different inputs: the first gives no error, the second does.
std::shared_ptr<RecordingDelegate> parse(const std::optional<std::string>& bytes) {
  auto delegate = std::make_shared<RecordingDelegate>();
  ParseOperation operation(bytes, delegate);
  operation.main();
  return delegate;
}

// Puts the header in front of the entries, because header links count only before the first entry.
// The Atom namespace is the default one, so elements need no prefix.
std::string feed(const std::string& header, const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">" + header + entries +
         "</feed>";
}

const char kSelf[] = "<link rel=\"self\" href=\"http://books.example.org\"/>";

TEST(ParseOperationTest, ResultListEndsWithThePageRecord) {
  auto result = parse(feed(kSelf, "<entry><title>A</title></entry><entry><title>B</title></entry>"));
  // Two entries and the page record.
  ASSERT_EQ(result->list.size(), 3u);
  ASSERT_NE(result->info(), nullptr);
  EXPECT_EQ(result->info()->baseUrl, "http://books.example.org");
  auto items = result->items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->title, "A");
  EXPECT_EQ(items[1]->title, "B");
  EXPECT_TRUE(result->errors.empty());
}

TEST(ParseOperationTest, PageWithoutEntriesGivesOnlyThePageRecord) {
  auto result = parse(feed(kSelf, ""));
  ASSERT_EQ(result->list.size(), 1u);
  EXPECT_NE(result->info(), nullptr);
}

TEST(ParseOperationTest, AbsentBytesGiveOnlyThePageRecordWithoutError) {
  // No bytes at all still produce a list, so the receiver gets its page record and is told of no
  // error.
  auto result = parse(std::nullopt);
  ASSERT_EQ(result->list.size(), 1u);
  EXPECT_NE(result->info(), nullptr);
  EXPECT_TRUE(result->errors.empty());
}

// Entry-level rules, each a small feed and what its single entry must look like.
struct EntryCase {
  // Also becomes the test's name, so it must stay unique after its punctuation and spaces have
  // been replaced by underscores.
  const char* name;
  std::string header;
  std::string entry;
  int itemType;
  // Filled by position in this order. A field left out of a case is an empty optional, and the
  // test then demands that the parser left it unset too.
  std::optional<std::string> title, author, content, itemUrl, bookUrl, thumbUrl, coverUrl;
};

// GoogleTest finds this by its name and argument types and prints the case's name, where it would
// otherwise dump the object's raw bytes.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class EntryRules : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryRules, EntryHasTheDocumentedFields) {
  const EntryCase& c = GetParam();
  auto result = parse(feed(c.header, c.entry));
  auto items = result->items();
  ASSERT_EQ(items.size(), 1u) << c.name;
  const CatalogItem& item = *items[0];
  EXPECT_EQ(item.itemType, c.itemType) << c.name;
  EXPECT_EQ(item.title, c.title) << c.name;
  EXPECT_EQ(item.author, c.author) << c.name;
  EXPECT_EQ(item.content, c.content) << c.name;
  EXPECT_EQ(item.itemUrl, c.itemUrl) << c.name;
  EXPECT_EQ(item.bookUrl, c.bookUrl) << c.name;
  EXPECT_EQ(item.thumbUrl, c.thumbUrl) << c.name;
  EXPECT_EQ(item.coverUrl, c.coverUrl) << c.name;
}

// A book link fills both itemUrl and bookUrl but does not choose the kind of item: on its own it
// leaves itemType at 0.
const std::string kEpubLink = "<link type=\"application/epub+zip\" href=\"/get/book?id=42\"/>";
// The line break, spaces and tab around the name check that it is trimmed to "Ann Author".
const std::string kAuthor = "<author><name>\n  Ann Author \t</name></author>";

// The number after each entry is the expected itemType. It starts at 0 and an author makes it 1;
// after that an HTML link makes it 2 and a catalog link puts it back to 0. Such a link also
// replaces itemUrl, while bookUrl keeps the book link. With a book link, an author and then
// "/page.html", the result is type 2, itemUrl ending in "/page.html" and bookUrl still ending in
// "/get/book?id=42". Dot segments are removed from thumbUrl and coverUrl but kept in itemUrl.
INSTANTIATE_TEST_SUITE_P(
    Feeds, EntryRules,
    ::testing::Values(
        EntryCase{"level joined to a base without trailing slash", kSelf,
                  "<entry><title>Level</title><link type=\"application/atom+xml\" href=\"/levels/1.xml\"/></entry>",
                  0, "Level", {}, {}, "http://books.example.org/levels/1.xml"},
        EntryCase{"book link before the author", kSelf, "<entry><title>Book</title>" + kEpubLink + kAuthor + "</entry>",
                  1, "Book", "Ann Author", {}, "http://books.example.org/get/book?id=42",
                  "http://books.example.org/get/book?id=42"},
        EntryCase{"web page link after the author wins", kSelf,
                  "<entry><title>Page</title>" + kEpubLink + kAuthor +
                      "<link type=\"text/html\" href=\"/page.html\"/></entry>",
                  2, "Page", "Ann Author", {}, "http://books.example.org/page.html",
                  "http://books.example.org/get/book?id=42"},
        EntryCase{"catalog link after the author wins", kSelf,
                  "<entry>" + kAuthor + "<link type=\"application/atom+xml\" href=\"/x.xml\"/></entry>", 0, {},
                  "Ann Author", {}, "http://books.example.org/x.xml"},
        EntryCase{"last name element is the author", kSelf,
                  "<entry><contributor><name>First</name></contributor>" + kAuthor + "</entry>", 1, {}, "Ann Author"},
        EntryCase{"content text trimmed", kSelf, "<entry><content type=\"text\">\n  Plain words.  \n</content></entry>",
                  0, {}, {}, "Plain words."},
        EntryCase{"content inside child markup is not stored", kSelf,
                  "<entry><content type=\"xhtml\"><div>Marked up</div></content><title>T</title></entry>", 0, "T"},
        EntryCase{"entities and character references are text", kSelf,
                  "<entry><title>Tom &amp; Jerry &#x4E2D;</title></entry>", 0, "Tom & Jerry \xE4\xB8\xAD"},
        EntryCase{"entities in attributes are resolved", kSelf,
                  "<entry><link type=\"application/epub+zip\" href=\"/get?a=1&amp;id=7&#38;x\"/></entry>", 0, {}, {},
                  {}, "http://books.example.org/get?a=1&id=7&x", "http://books.example.org/get?a=1&id=7&x"},
        EntryCase{"CDATA is not captured", kSelf, "<entry><title>A<![CDATA[ hidden]]>B</title></entry>", 0, "AB"},
        EntryCase{"second thumbnail link wins, dot segments removed", kSelf,
                  "<entry><link rel=\"x-stanza-cover-image-thumbnail\" href=\"/t/1.png\"/>"
                  "<link rel=\"x-stanza-cover-image-thumbnail\" href=\"/t/./a/../2.png\"/>"
                  "<link rel=\"x-stanza-cover-image\" href=\"/c/1.jpg\"/></entry>",
                  0, {}, {}, {}, {}, {}, "http://books.example.org/t/2.png", "http://books.example.org/c/1.jpg"},
        EntryCase{"item url is joined but not resolved", kSelf,
                  "<entry><link type=\"application/atom+xml\" href=\"/a/../b.xml\"/></entry>", 0, {}, {}, {},
                  "http://books.example.org/a/../b.xml"},
        EntryCase{"link without type sets no kind", kSelf, "<entry>" + kAuthor + "<link href=\"/only\"/></entry>", 1,
                  {}, "Ann Author", {}, "http://books.example.org/only"},
        EntryCase{"type comparison is case-sensitive", kSelf,
                  "<entry>" + kAuthor + "<link type=\"TEXT/HTML\" href=\"/p\"/></entry>", 1, {}, "Ann Author", {},
                  "http://books.example.org/p"},
        EntryCase{"no self link: hrefs stand alone", "",
                  "<entry><link type=\"application/atom+xml\" href=\"http://other.example/x.xml\"/></entry>", 0, {},
                  {}, {}, "http://other.example/x.xml"},
        EntryCase{"self link without href sets no base", "<link rel=\"self\"/>",
                  "<entry><link type=\"application/atom+xml\" href=\"/x.xml\"/></entry>", 0, {}, {}, {}, "/x.xml"},
        EntryCase{"a later self link replaces the base",
                  std::string(kSelf) + "<link rel=\"self\" href=\"http://mirror.example\"/>",
                  "<entry><link type=\"application/atom+xml\" href=\"/x.xml\"/></entry>", 0, {}, {}, {},
                  "http://mirror.example/x.xml"},
        EntryCase{"prefixed entry children are not recognised", kSelf,
                  "<entry><atom:title xmlns:atom=\"http://www.w3.org/2005/Atom\">T</atom:title>"
                  "<atom:link xmlns:atom=\"http://www.w3.org/2005/Atom\" type=\"text/html\" href=\"/p\"/>"
                  "<atom:author xmlns:atom=\"http://www.w3.org/2005/Atom\"><atom:name>N</atom:name></atom:author>"
                  "</entry>",
                  0}),
    [](const ::testing::TestParamInfo<EntryCase>& info) {
      // Test names may hold only letters, digits and underscores, so "content text trimmed"
      // becomes "content_text_trimmed".
      std::string name = info.param.name;
      // The cast matters because isalnum is undefined for negative values, which a plain char can
      // have.
      for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(ParseOperationTest, OtherLinksKeepTheirAttributesInDocumentOrder) {
  auto result = parse(feed(kSelf,
                           "<entry><link rel=\"buynow\" type=\"text/html\" href=\"/buy\" title=\"Buy\"/>"
                           "<link rel=\"related\" href=\"/rel/../more\"/></entry>"));
  auto items = result->items();
  ASSERT_EQ(items.size(), 1u);
  const auto& links = items[0]->otherLinks;
  // Links with these rel values are kept as a list and do not become the item's own address, even
  // when the type is text/html: itemUrl stays unset below.
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].linkRel, "buynow");
  EXPECT_EQ(links[0].linkType, "text/html");
  EXPECT_EQ(links[0].LinkHref, "http://books.example.org/buy");
  EXPECT_EQ(links[0].LinkTitle, "Buy");
  EXPECT_EQ(links[1].linkRel, "related");
  // A missing attribute stays an empty optional and is not turned into an empty string.
  EXPECT_EQ(links[1].linkType, std::nullopt);
  EXPECT_EQ(links[1].LinkHref, "http://books.example.org/more");
  EXPECT_EQ(links[1].LinkTitle, std::nullopt);
  EXPECT_EQ(items[0]->itemUrl, std::nullopt);
}

struct JoinCase {
  std::string base, href, joined;
};

// Hrefs are appended to the "self" base as written, except for the forms that can never be
// meant that way: an href with a scheme, a network-path href and a root-relative href.
TEST(ParseOperationTest, HrefsJoinTheBase) {
  // The base names a file, a port and a path, to show what each form keeps. "/root.xml" keeps
  // scheme, host and port and drops the path. "//cdn.example/x.xml" takes only the scheme.
  // "more.xml" is stuck onto the end, giving "feed.xmlmore.xml". "id=5:x" is appended too, since
  // "=" cannot be part of a scheme. "feeds/" and the mailto base have no host to be root-relative
  // to, so "/x.xml" is simply appended, even where that doubles the slash.
  const std::string base = "http://books.example.org:8080/opds/feed.xml";
  const JoinCase cases[] = {
      {base, "http://other.example/x.xml", "http://other.example/x.xml"},
      {base, "HTTPS://Other.example/x", "HTTPS://Other.example/x"},
      {base, "urn:isbn:9780596102722", "urn:isbn:9780596102722"},
      {base, "//cdn.example/x.xml", "http://cdn.example/x.xml"},
      {base, "/root.xml", "http://books.example.org:8080/root.xml"},
      {"https://books.example.org?catalog=1", "/root.xml", "https://books.example.org/root.xml"},
      {base, "?page=2", base + "?page=2"},
      {base, "more.xml", base + "more.xml"},
      {base, "id=5:x", base + "id=5:x"},
      {"http://books.example.org", "/x.xml", "http://books.example.org/x.xml"},
      {"feeds/", "/x.xml", "feeds//x.xml"},
      {"mailto:shop@example.org", "/x.xml", "mailto:shop@example.org/x.xml"},
  };
  for (const JoinCase& c : cases) {
    auto result = parse(feed("<link rel=\"self\" href=\"" + c.base + "\"/>",
                             "<entry><link type=\"application/epub+zip\" href=\"" + c.href + "\"/></entry>"));
    ASSERT_EQ(result->items().size(), 1u) << c.href;
    // The book link gives both fields: itemUrl is the joined text as it stands, bookUrl is the
    // same text after getLegalUrl().
    EXPECT_EQ(result->items()[0]->itemUrl, c.joined) << c.base << " + " << c.href;
    EXPECT_EQ(result->items()[0]->bookUrl, ParseOperation::getLegalUrl(c.joined)) << c.base << " + " << c.href;
  }
}

TEST(ParseOperationTest, HeaderLinksAreReadOnlyBeforeTheFirstEntry) {
  // The "next" and "search" links after the entry would overwrite the right ones if the header
  // were still being read there.
  auto result = parse(feed(std::string("<title>Feed title</title>") + kSelf +
                               "<link rel=\"search\" href=\"/search?q={searchTerms}\"/>"
                               "<link rel=\"next\" href=\"/page/./2.xml\"/>",
                           "<entry><title>E</title></entry>"
                           "<link rel=\"next\" href=\"/late.xml\"/><link rel=\"search\" href=\"/late\"/>"));
  ASSERT_NE(result->info(), nullptr);
  // The {searchTerms} placeholder must come through unchanged.
  EXPECT_EQ(result->info()->searchUrl, "http://books.example.org/search?q={searchTerms}");
  // Unlike an entry's itemUrl, the next page's address has its dot segments removed:
  // "/page/./2.xml" becomes "/page/2.xml".
  EXPECT_EQ(result->info()->nextPageUrl, "http://books.example.org/page/2.xml");
  // The feed has a title element of its own, which must not end up in an entry.
  for (const auto& item : result->items()) EXPECT_NE(item->title, "Feed title");
}

TEST(ParseOperationTest, OnlyTheRootMayCarryAPrefix) {
  auto result = parse(
      "<atom:feed xmlns:atom=\"http://www.w3.org/2005/Atom\">"
      "<atom:link rel=\"self\" href=\"http://books.example.org\"/>"
      "<entry><title>Plain</title></entry>"
      "<atom:entry><title>Prefixed</title></atom:entry></atom:feed>");
  auto items = result->items();
  // "atom:entry" is passed over without an error, along with the title inside it.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->title, "Plain");
  // A prefixed link is not a "link", so the base stays unset.
  EXPECT_EQ(result->info()->baseUrl, std::nullopt);
  EXPECT_TRUE(result->errors.empty());
}

TEST(ParseOperationTest, FatalErrorComesFirstThenTheEntriesBeforeIt) {
  // feed() has already closed the root element, so the third entry is content after the end of the
  // document, which XML forbids. The two entries before it are complete and are kept.
  auto result = parse(feed(kSelf, "<entry><title>One</title></entry><entry><title>Two</title></entry>") +
                      "<entry><title>Three</title></entry>");
  ASSERT_EQ(result->errors.size(), 1u);
  EXPECT_GT(result->errors[0].code, 0);
  EXPECT_FALSE(result->errors[0].message.empty());
  // The error has to be delivered before the list, so that the receiver knows of it when the
  // entries arrive.
  ASSERT_EQ(result->events, (std::vector<std::string>{"error", "list"}));
  ASSERT_EQ(result->list.size(), 3u);
  EXPECT_EQ(result->items()[1]->title, "Two");
  EXPECT_NE(result->info(), nullptr);
}

TEST(ParseOperationTest, MismatchedTagStopsParsingWithOneError) {
  // The second entry breaks off inside its title and is dropped. Parsing stops there, so the last
  // entry is not read either, and only "One" is left.
  auto result = parse(feed(kSelf, "<entry><title>One</title></entry><entry><title>Two</entry></title><entry/>"));
  EXPECT_EQ(result->errors.size(), 1u);
  EXPECT_EQ(result->items().size(), 1u);
}

TEST(ParseOperationTest, EmptyBodyIsAnError) {
  // An empty string is a page that arrived with nothing in it. It is an error, but the page record
  // is still delivered.
  auto result = parse(std::string());
  EXPECT_EQ(result->errors.size(), 1u);
  EXPECT_EQ(result->list.size(), 1u);
}

TEST(ParseOperationTest, CancelledRunDeliversNoListButStillTheError) {
  auto delegate = std::make_shared<RecordingDelegate>();
  // The unfinished tag after the closed feed makes sure there is an error to report.
  ParseOperation operation(feed(kSelf, "<entry><title>One</title></entry>") + "<broken", delegate);
  // Cancelled before it starts: main() still reports the error but must not call didFinishParsing.
  operation.cancel();
  operation.main();
  EXPECT_EQ(delegate->events, std::vector<std::string>{"error"});
  EXPECT_FALSE(delegate->finished);
}

TEST(ParseOperationTest, ExternalEntitiesAreNeverLoaded) {
  std::string secretPath = std::filesystem::temp_directory_path() / "leafwright-parse-secret.txt";
  // The file has to exist while the page is parsed. If it did not, the missing text would prove
  // nothing.
  ASSERT_TRUE(writeFile(secretPath, "SECRET-CONTENT"));
  auto result = parse("<?xml version=\"1.0\"?><!DOCTYPE feed [<!ENTITY secret SYSTEM \"file://" + secretPath +
                      "\">]><feed><entry><title>x&secret;y</title></entry></feed>");
  std::filesystem::remove(secretPath);
  for (const auto& item : result->items())
    EXPECT_EQ(item->title.value_or("").find("SECRET"), std::string::npos);
  // The loop above passes on an empty list as well, so this confirms that a list was delivered.
  EXPECT_FALSE(result->list.empty());
}

// Pages past libxml2's default 10 MB limits: as many entries as a page may hold, and one text
// node of 11 MB.
TEST(ParseOperationTest, PagesOfAnySizeParse) {
  // Each entry takes a little under 1160 bytes, 1100 of them filler.
  std::string entries;
  for (size_t i = 0; i < ParseOperation::kMaxEntries; ++i)
    entries += "<entry><title>Book " + std::to_string(i) + "</title><content>" + std::string(1100, 'x') + "</content></entry>";
  // Makes sure the page really exceeds the limit. It needs about 10,000 entries, so lowering
  // kMaxEntries below that means lengthening the filler.
  ASSERT_GT(entries.size(), 11u * 1024 * 1024);
  auto many = parse(feed(kSelf, entries));
  // The streamed message is evaluated only when the check fails, so errors[0] is not touched while
  // the list is empty.
  EXPECT_TRUE(many->errors.empty()) << many->errors[0].message;
  EXPECT_EQ(many->items().size(), ParseOperation::kMaxEntries);
  // Titles count from 0, so the last one is kMaxEntries - 1; this shows that the order is kept and
  // the end is not cut off.
  EXPECT_EQ(many->items().back()->title, "Book " + std::to_string(many->items().size() - 1));

  auto longText = parse(feed(kSelf, "<entry><content>" + std::string(11u * 1024 * 1024, 'y') + "</content></entry>"));
  EXPECT_TRUE(longText->errors.empty()) << longText->errors[0].message;
  ASSERT_EQ(longText->items().size(), 1u);
  // The whole text must arrive as one value; a lost piece would show up in the length.
  EXPECT_EQ(longText->items()[0]->content.value_or("").size(), 11u * 1024 * 1024);
}

// One entry more than a page may hold refuses the page: none of its entries is delivered.
TEST(ParseOperationTest, APageOfTooManyEntriesIsRefusedWhole) {
  std::string entries;
  // The "<=" makes kMaxEntries + 1 entries, one too many. The "after" entry then checks that
  // nothing is picked up, and no second error reported, once the page has been refused.
  for (size_t i = 0; i <= ParseOperation::kMaxEntries; ++i) entries += "<entry><title>e</title></entry>";
  auto result = parse(feed(kSelf, entries + "<entry><title>after</title></entry>"));
  ASSERT_EQ(result->errors.size(), 1u);
  EXPECT_EQ(result->errors[0].kind, ParseError::Kind::TooManyEntries);
  EXPECT_TRUE(result->items().empty());
  // The list is still delivered, without items, so a receiver waiting for the end of the parse
  // gets its call.
  ASSERT_EQ(result->events, (std::vector<std::string>{"error", "list"}));
}

// What no catalog page looks like is told apart from a feed that breaks off.
TEST(ParseOperationTest, PagesThatAreNoCatalogSaySo) {
  // The HTML page is also badly formed, its paragraph being left open, yet it must count as no
  // catalog and not as malformed. The XHTML page is well formed, so a check for XML errors alone
  // would let it through. Only the page that begins as a feed and then breaks off is Malformed.
  struct Case {
    const char* name;
    std::string bytes;
    ParseError::Kind kind;
  } cases[] = {
      {"HTML page", "<!DOCTYPE html>\n<html><head><title>Not Found</title></head><body><p>gone</body></html>",
       ParseError::Kind::NotACatalog},
      {"XHTML page", "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><body/></html>",
       ParseError::Kind::NotACatalog},
      {"lower-case doctype", "<!doctype html><html><body>x</body></html>", ParseError::Kind::NotACatalog},
      {"JSON", "{\"error\": \"not found\"}", ParseError::Kind::NotACatalog},
      {"plain text", "Service unavailable", ParseError::Kind::NotACatalog},
      {"empty body", "", ParseError::Kind::NotACatalog},
      {"a feed broken off", feed(kSelf, "<entry><title>One</title></entry>") + "<entry><title>",
       ParseError::Kind::Malformed},
  };
  for (const Case& c : cases) {
    auto result = parse(c.bytes);
    ASSERT_EQ(result->errors.size(), 1u) << c.name;
    EXPECT_EQ(result->errors[0].kind, c.kind) << c.name;
    // Not checked for the broken feed, because entries completed before the break are kept.
    if (c.kind == ParseError::Kind::NotACatalog) EXPECT_TRUE(result->items().empty()) << c.name;
  }
}

TEST(ParseOperationTest, RunsOnAQueueAndReportsOnTheWorkerThread) {
  auto delegate = std::make_shared<RecordingDelegate>();
  OperationQueue queue;
  std::thread::id testThread = std::this_thread::get_id();
  // Notes the thread the list arrives on, then passes the list to the base class, so the usual
  // recording still works.
  struct ThreadCheck : RecordingDelegate {
    std::thread::id reportThread;
    void didFinishParsing(CatalogRecordList list) override {
      reportThread = std::this_thread::get_id();
      RecordingDelegate::didFinishParsing(std::move(list));
    }
  };
  auto checking = std::make_shared<ThreadCheck>();
  queue.addOperation(std::make_shared<ParseOperation>(feed(kSelf, "<entry/>"), checking));
  // reportThread and the list are written on the worker, so they may be read only after this wait.
  queue.waitUntilAllOperationsAreFinished();
  ASSERT_TRUE(checking->finished);
  EXPECT_TRUE(checking->reportThread != testThread);
  // An entry with nothing in it still counts: one item and the page record.
  EXPECT_EQ(checking->list.size(), 2u);
}

TEST(ParseOperationTest, GoneDelegateIsSkipped) {
  auto delegate = std::make_shared<RecordingDelegate>();
  ParseOperation operation(feed(kSelf, "<entry/>"), delegate);
  // Gives up the test's only reference before the run. The test passes if main() simply returns
  // with nobody left to report to.
  delegate.reset();
  operation.main();
  SUCCEED();
}

struct UrlCase {
  std::string in, out;
};

TEST(ParseOperationTest, GetLegalUrl) {
  // Dot segments are resolved in the path only; query and fragment stay as they are. A ".." with
  // nothing left to remove is dropped: "/a/b/../../../c" loses b, then a, and ends as "/c". Text
  // that is not a valid URL comes back unchanged, dot segments included: a space, raw non-ASCII
  // bytes, a bad percent escape, a second "#" or a scheme starting with a digit.
  const UrlCase cases[] = {
      {"http://h.example/a/./b/../c.xml", "http://h.example/a/c.xml"},
      {"http://h.example/a/b/../../../c", "http://h.example/c"},
      {"http://h.example/..", "http://h.example/"},
      {"http://h.example", "http://h.example"},
      {"http://h.example/p?x=../y#frag", "http://h.example/p?x=../y#frag"},
      {"http://h.example/a/%20b/./c", "http://h.example/a/%20b/c"},
      {"/rel/./x/../y", "/rel/y"},
      {"http://h.example/s?q={searchTerms}&p=1/../2", "http://h.example/s?q={searchTerms}&p=1/../2"},
      {"http://h.example/with space/../x", "http://h.example/with space/../x"},
      {"http://h.example/\xE4\xB8\xAD/../x", "http://h.example/\xE4\xB8\xAD/../x"},
      {"http://h.example/bad%zz/../x", "http://h.example/bad%zz/../x"},
      {"http://h.example/a#b#c/../d", "http://h.example/a#b#c/../d"},
      {"1http://h.example/./x", "1http://h.example/./x"},
      {"..", ".."},
      {"", ""},
  };
  for (const UrlCase& c : cases) EXPECT_EQ(ParseOperation::getLegalUrl(c.in), c.out) << c.in;
}

// Counts start tags in the raw text, independently of the parser, to have something to compare it
// with. The character after the name must be white space or ">", so longer names are not counted,
// and neither are "<entry/>" or prefixed entries. A corpus file using those would need a different
// count.
size_t countEntries(const std::string& bytes) {
  static const std::regex kEntry("<entry[\\s>]");
  return std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), kEntry), std::sregex_iterator());
}

TEST(ParseOperationTest, EveryCorpusFeedParses) {
  int files = 0;
  for (const auto& file : std::filesystem::recursive_directory_iterator(corpusPath("opds"))) {
    if (!file.is_regular_file()) continue;
    std::string bytes = readFile(file.path().string());
    auto result = parse(bytes);
    ++files;
    EXPECT_TRUE(result->errors.empty()) << file.path();
    ASSERT_NE(result->info(), nullptr) << file.path();
    // Catches entries that were dropped silently, which an empty error list would not show.
    EXPECT_EQ(result->items().size(), countEntries(bytes)) << file.path();
  }
  // Guards against a corpus folder with too few files, where the loop would pass having checked
  // little or nothing.
  EXPECT_GT(files, 10);
}

TEST(ParseOperationTest, StanzaCatalogGivesCoverLinks) {
  auto result = parse(readFile(corpusPath("opds/internetarchive-bookserver/oreilly_A.xml")));
  auto items = result->items();
  ASSERT_FALSE(items.empty());
  const CatalogItem& first = *items[0];
  EXPECT_EQ(first.title, "A+, Network+, Security+ Exams in a Nutshell");
  EXPECT_EQ(first.author, "Pawan K. Bhardwaj");
  // The kind comes from the author here, as in the small feeds above.
  EXPECT_EQ(first.itemType, CatalogItem::kBook);
  EXPECT_EQ(first.thumbUrl, "http://covers.oreilly.com/images/9780596102722/icon.gif");
  EXPECT_EQ(first.coverUrl, "http://covers.oreilly.com/images/9780596102722/cat.gif");
  EXPECT_EQ(first.content, std::nullopt);
  ASSERT_EQ(first.otherLinks.size(), 1u);
  // The shop link is kept in otherLinks, not as the item's address.
  EXPECT_EQ(first.otherLinks[0].linkRel, "buynow");
  for (const auto& item : items) EXPECT_TRUE(item->thumbUrl.has_value()) << item->title.value_or("");
}

TEST(ParseOperationTest, ArchiveIndexJoinsRelativeLinksToItsBase) {
  auto result = parse(readFile(corpusPath("opds/internetarchive-bookserver/ia_index.xml")));
  auto items = result->items();
  ASSERT_EQ(items.size(), 3u);
  // This base ends in a slash, so a plain "alpha.xml" can be appended to it and gives a proper
  // address.
  EXPECT_EQ(result->info()->baseUrl, "http://bookserver.archive.org/catalog/");
  EXPECT_EQ(items[0]->itemUrl, "http://bookserver.archive.org/catalog/alpha.xml");
  EXPECT_EQ(items[0]->content, "Alphabetical list of all titles.");
  EXPECT_EQ(items[2]->itemUrl, "http://bookserver.archive.org/catalog/new");
  // An absolute href stands alone instead of being appended to the base.
  EXPECT_EQ(result->info()->searchUrl, "http://bookserver.archive.org/catalog/opensearch.xml");
}

}  // namespace
