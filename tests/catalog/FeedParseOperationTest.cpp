// Standard catalogs (OPDS 1.x Atom, OPDS 2.0 JSON) read by FeedParseOperation: how a page is
// recognised, how its hrefs resolve, what its entries become, and the dialect left as it was.
#include "catalog/FeedParseOperation.h"

#include "RecordingParseDelegate.h"
#include "TestSupport.h"
#include "catalog/BookInfoViewController.h"
#include "catalog/CatalogUrlResolver.h"
#include "catalog/OpenSearchDescription.h"
#include "catalog/ParseOperation.h"
#include "catalog/SearchTemplate.h"
#include "catalog/SummarySanitizer.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

using Result = RecordingParseDelegate;

// Runs the operation to its end on the calling thread, so the delegate holds the complete result
// on return. With no content type given, the kind of page is decided from the bytes alone.
std::shared_ptr<Result> parse(const std::string& bytes, const std::string& url = "http://books.example.org/opds/root.xml",
                              const std::string& contentType = "") {
  auto result = std::make_shared<Result>();
  FeedParseOperation(bytes, url, result, contentType).main();
  return result;
}

// Declaring the opds namespace is already enough for a page to count as OPDS 1, so feeds built on
// this root are read as standard ones even if nothing in them uses the prefix.
constexpr char kOpdsRoot[] =
    "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:opds=\"http://opds-spec.org/2010/catalog\" "
    "xmlns:thr=\"http://purl.org/syndication/thread/1.0\">";

// The root can be replaced so that a test can put attributes such as xml:base on the feed element.
std::string opdsFeed(const std::string& body, const std::string& root = kOpdsRoot) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + root + "<title>Feed</title>" + body + "</feed>";
}

std::string entry(const std::string& inner) { return "<entry><title>E</title>" + inner + "</entry>"; }

// Parses a feed with a single entry and returns it. Fatal checks can't be used in a function that
// returns a value, so on failure it hands back an empty item, which the caller can dereference
// without crashing.
std::shared_ptr<CatalogItem> onlyEntry(const std::string& inner, const std::string& url = "http://books.example.org/opds/root.xml") {
  auto result = parse(opdsFeed(entry(inner)), url);
  EXPECT_TRUE(result->errors.empty());
  auto items = result->items();
  EXPECT_EQ(items.size(), 1u);
  return items.empty() ? std::make_shared<CatalogItem>() : items[0];
}

TEST(FeedParseOperationTest, RecognisesTheKindOfAPage) {
  // A mark may be a namespace, a link relation, a profile in a link type or an xml:base, but it
  // has to stand in the markup, not in text. JSON is known by its first character after white
  // space or a byte order mark. In the last row the content type overrules a body that looks like
  // XML.
  const struct {
    const char* bytes;
    const char* contentType;
    CatalogInfo::FeedKind kind;
  } cases[] = {
      // The catalog server's own pages carry no OPDS mark.
      {"<feed xmlns=\"http://www.w3.org/2005/Atom\"><link rel=\"self\" href=\"http://h\"/>"
       "<entry><link type=\"application/atom+xml\" href=\"/a.xml\"/></entry></feed>",
       "application/atom+xml", CatalogInfo::FeedKind::Dialect},
      {"<feed xmlns:opds=\"http://opds-spec.org/2010/catalog\"/>", "", CatalogInfo::FeedKind::Opds1},
      {"<feed><entry><link rel='http://opds-spec.org/acquisition' href='b.epub'/></entry></feed>", "",
       CatalogInfo::FeedKind::Opds1},
      {"<feed><link type=\"application/atom+xml;profile=opds-catalog;kind=navigation\" href=\"x\"/></feed>", "",
       CatalogInfo::FeedKind::Opds1},
      {"<feed xml:base=\"http://h/\"/>", "", CatalogInfo::FeedKind::Opds1},
      // The text "http://opds-spec.org/" inside a summary is no mark.
      {"<feed><entry><content>see http://opds-spec.org/ for more</content></entry></feed>", "",
       CatalogInfo::FeedKind::Dialect},
      {"  \n{\"metadata\":{}}", "", CatalogInfo::FeedKind::Opds2},
      {"\xEF\xBB\xBF{\"metadata\":{}}", "", CatalogInfo::FeedKind::Opds2},
      {"<feed/>", "application/opds+json; charset=utf-8", CatalogInfo::FeedKind::Opds2},
  };
  for (const auto& c : cases) EXPECT_EQ(FeedParseOperation::recognise(c.bytes, c.contentType), c.kind) << c.bytes;
}

TEST(FeedParseOperationTest, DialectPagesGiveWhatParseOperationGives) {
  const std::string page =
      "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><link rel=\"self\" href=\"http://h.example\"/>"
      "<link rel=\"search\" type=\"application/opensearchdescription+xml\" href=\"/s?q={searchTerms}\"/>"
      "<entry><title>Level</title><link type=\"application/atom+xml\" href=\"/level.xml\"/></entry>"
      "<entry><title>Book</title><author><name>A</name></author>"
      "<link type=\"application/epub+zip\" href=\"/get.php?id=7\"/></entry></feed>";
  auto viaFeed = parse(page, "http://elsewhere.example/some/page.xml");
  auto shared = std::make_shared<Result>();
  Result& direct = *shared;
  ParseOperation(page, shared).main();
  // Both sizes are checked fatally because the loop below indexes the two lists.
  ASSERT_EQ(viaFeed->items().size(), 2u);
  ASSERT_EQ(direct.items().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(viaFeed->items()[i]->itemType, direct.items()[i]->itemType);
    EXPECT_EQ(viaFeed->items()[i]->itemUrl, direct.items()[i]->itemUrl);
    EXPECT_EQ(viaFeed->items()[i]->bookUrl, direct.items()[i]->bookUrl);
  }
  EXPECT_EQ(viaFeed->items()[0]->itemUrl, "http://h.example/level.xml");
  EXPECT_EQ(viaFeed->info()->feedKind, CatalogInfo::FeedKind::Dialect);
  // In the dialect the search link is itself the template, even though its type names a
  // description document, so openSearchUrl stays empty.
  EXPECT_EQ(viaFeed->info()->searchUrl, "http://h.example/s?q={searchTerms}");
  EXPECT_FALSE(viaFeed->info()->openSearchUrl);
}

TEST(FeedParseOperationTest, HrefsResolveAgainstTheDocumentAndXmlBase) {
  // The sub-folder and the query are there on purpose: a relative href must drop page.xml?x=1 and
  // keep /opds/sub/, while "?page=2" keeps page.xml and replaces just the query.
  const std::string url = "http://books.example.org/opds/sub/page.xml?x=1";
  const struct {
    const char* feedBase;   // xml:base on the feed, or none
    const char* entryBase;  // xml:base on the entry, or none
    const char* href;
    const char* expected;
  } cases[] = {
      {nullptr, nullptr, "next.xml", "http://books.example.org/opds/sub/next.xml"},
      {nullptr, nullptr, "../up.xml", "http://books.example.org/opds/up.xml"},
      {nullptr, nullptr, "/root.xml", "http://books.example.org/root.xml"},
      {nullptr, nullptr, "?page=2", "http://books.example.org/opds/sub/page.xml?page=2"},
      {nullptr, nullptr, "//cdn.example.net/a.xml", "http://cdn.example.net/a.xml"},
      {nullptr, nullptr, "https://other.example/x/./y/../z.xml", "https://other.example/x/z.xml"},
      {nullptr, nullptr, "  \n spaced.xml \n", "http://books.example.org/opds/sub/spaced.xml"},
      {"http://base.example/cat/", nullptr, "a.xml", "http://base.example/cat/a.xml"},
      {"http://base.example/cat/", "deeper/", "a.xml", "http://base.example/cat/deeper/a.xml"},
      {"/other/", nullptr, "a.xml", "http://books.example.org/other/a.xml"},
  };
  for (const auto& c : cases) {
    std::string root = std::string(kOpdsRoot);
    // Inserts the attribute just before the closing > of the root tag, which is its last
    // character.
    if (c.feedBase) root.insert(root.size() - 1, std::string(" xml:base=\"") + c.feedBase + "\"");
    std::string entryStart = c.entryBase ? std::string("<entry xml:base=\"") + c.entryBase + "\">" : "<entry>";
    auto result = parse(opdsFeed(entryStart + "<title>E</title><link rel=\"subsection\" "
                                              "type=\"application/atom+xml;profile=opds-catalog\" href=\"" +
                                     c.href + "\"/></entry>",
                                 root),
                        url);
    ASSERT_EQ(result->items().size(), 1u) << c.href;
    EXPECT_EQ(result->items()[0]->itemUrl, c.expected) << c.href;
  }
}

// The resolver joins the common forms itself, for speed; every result is the one GLib's
// RFC 3986 resolution gives.
TEST(FeedParseOperationTest, TheResolverAgreesWithRfc3986) {
  // Every base is combined with every href. The bases differ in what a shortcut could get wrong: a
  // query, a trailing slash, a port, no path at all, and a scheme without a host.
  const char* bases[] = {"http://books.example.org/opds/sub/page.xml?x=1", "https://h.example:8443/a/b/", "http://h.example",
                         "http://h.example/a/b/c", "file:///home/me/feeds/root.xml"};
  // Includes the awkward forms: more ".." steps than there are folders, an empty href, a colon
  // that makes "a:b/c" absolute but leaves "x/a:b" relative, and percent escapes that must stay as
  // written.
  const char* hrefs[] = {"next.xml", "../up.xml", "../../../../too/far.xml", "./here.xml", "/root.xml", "/a/./b/../c",
                         "?page=2", "#part", "//cdn.example.net/a.xml", "https://other.example/x/./y/../z.xml",
                         "a/b/../../c?q=1#f", "..", ".", "", "sub/", "thumbs/100001.png", "../covers/1?size=2",
                         "mailto:someone@example.org", "a:b/c", "x/a:b", "%7Euser/x", "/p%20q/r.epub"};
  for (const char* base : bases) {
    CatalogUrlResolver resolver(base);
    for (const char* href : hrefs) {
      // The encoded flag keeps escapes such as %20 from being decoded, so the two results can be
      // compared as text.
      gchar* expected = g_uri_resolve_relative(
          base, href, static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED), nullptr);
      // Has to be fatal: the comparison below would otherwise build a string from a null pointer.
      ASSERT_NE(expected, nullptr) << base << " " << href;
      EXPECT_EQ(resolver.resolve(href), expected) << base << " + " << href;
      // GLib hands over ownership of the resolved string, so it is freed once per round.
      g_free(expected);
    }
  }
}

TEST(FeedParseOperationTest, NavigationLinksOpenLevelsAndAnEntryWithoutOneOpensNothing) {
  // A null itemUrl means that the row must open nothing. The type is compared as a media type with
  // parameters, so "Kind=Acquisition ;profile=opds-catalog" in any order still opens a level. A
  // web page is the fallback when no catalog link is there, and a subsection link without an href
  // counts for nothing.
  const struct {
    const char* links;
    int32_t kind;
    const char* itemUrl;
  } cases[] = {
      {"<link rel=\"subsection\" type=\"application/atom+xml;profile=opds-catalog;kind=navigation\" href=\"n.xml\"/>",
       CatalogItem::kCatalog, "http://books.example.org/opds/n.xml"},
      // Parameters in any order, case and spacing.
      {"<link type=\"Application/Atom+XML; Kind=Acquisition ;profile=opds-catalog\" href=\"a.xml\"/>", CatalogItem::kCatalog,
       "http://books.example.org/opds/a.xml"},
      {"<link rel=\"start\" type=\"application/atom+xml\" href=\"/\"/>", CatalogItem::kCatalog, "http://books.example.org/"},
      {"<link rel=\"http://opds-spec.org/sort/popular\" type=\"application/atom+xml;profile=opds-catalog\" href=\"p\"/>",
       CatalogItem::kCatalog, "http://books.example.org/opds/p"},
      // A subsection wins over other catalog links, whatever their order.
      {"<link rel=\"alternate\" type=\"application/atom+xml\" href=\"alt.xml\"/>"
       "<link rel=\"subsection\" type=\"application/atom+xml\" href=\"sub.xml\"/>",
       CatalogItem::kCatalog, "http://books.example.org/opds/sub.xml"},
      {"<link rel=\"alternate\" type=\"text/html\" href=\"page.html\"/>", CatalogItem::kWebPage,
       "http://books.example.org/opds/page.html"},
      // A link to the entry's own document is no level; nothing else is offered.
      {"<link rel=\"alternate\" type=\"application/atom+xml;type=entry;profile=opds-catalog\" href=\"e.xml\"/>",
       CatalogItem::kInert, nullptr},
      {"<author><name>Someone</name></author>", CatalogItem::kInert, nullptr},
      {"<link rel=\"subsection\" type=\"application/atom+xml\"/>", CatalogItem::kInert, nullptr},
  };
  for (const auto& c : cases) {
    auto item = onlyEntry(c.links);
    EXPECT_EQ(item->itemType, c.kind) << c.links;
    // Null is turned into an empty optional by hand, because a std::string must not be built from
    // a null pointer.
    EXPECT_EQ(item->itemUrl, c.itemUrl ? std::optional<std::string>(c.itemUrl) : std::nullopt) << c.links;
  }
}

// The download button takes a single link while the list keeps them all. An open-access EPUB wins
// over a plain one even when it comes second, and a PDF before an EPUB is passed over.
TEST(FeedParseOperationTest, AcquisitionsPreferAnOpenAccessEpubAndKeepEveryLink) {
  // The item is a book in every row, even where bookUrl is empty: an entry that can only be
  // bought, borrowed or sampled still has a detail page, just no direct download.
  const struct {
    const char* links;
    const char* bookUrl;  // null: no download button
    size_t acquisitions;
  } cases[] = {
      {"<link rel=\"http://opds-spec.org/acquisition\" type=\"application/epub+zip\" href=\"b.epub\"/>",
       "http://books.example.org/opds/b.epub", 1},
      {"<link rel=\"http://opds-spec.org/acquisition\" type=\"application/epub+zip\" href=\"generic.epub\"/>"
       "<link rel=\"http://opds-spec.org/acquisition/open-access\" type=\"application/epub+zip\" href=\"free.epub\"/>",
       "http://books.example.org/opds/free.epub", 2},
      {"<link rel=\"http://opds-spec.org/acquisition\" type=\"application/pdf\" href=\"b.pdf\"/>"
       "<link rel=\"http://opds-spec.org/acquisition\" type=\"application/epub+zip;charset=utf-8\" href=\"b.epub\"/>",
       "http://books.example.org/opds/b.epub", 2},
      {"<link rel=\"http://opds-spec.org/acquisition/buy\" type=\"application/epub+zip\" href=\"buy\"/>"
       "<link rel=\"http://opds-spec.org/acquisition/borrow\" type=\"application/atom+xml;type=entry\" href=\"loan\">"
       "<opds:indirectAcquisition type=\"application/vnd.adobe.adept+xml\">"
       "<opds:indirectAcquisition type=\"application/epub+zip\"/></opds:indirectAcquisition></link>"
       "<link rel=\"http://opds-spec.org/acquisition/sample\" type=\"application/epub+zip\" href=\"sample.epub\"/>",
       nullptr, 3},
      {"<link rel=\"http://opds-spec.org/acquisition\" type=\"application/x-mobipocket-ebook\" href=\"b.mobi\"/>", nullptr, 1},
      // Catalogs older than the acquisition relations.
      {"<link type=\"application/epub+zip\" href=\"old.epub\"/>", "http://books.example.org/opds/old.epub", 1},
  };
  for (const auto& c : cases) {
    auto item = onlyEntry(c.links);
    EXPECT_EQ(item->itemType, CatalogItem::kBook) << c.links;
    EXPECT_EQ(item->bookUrl, c.bookUrl ? std::optional<std::string>(c.bookUrl) : std::nullopt) << c.links;
    EXPECT_EQ(item->acquisitions.size(), c.acquisitions) << c.links;
  }
  // Parses the buy, borrow and sample row once more to look at the single links, which are kept in
  // the order of the document.
  auto item = onlyEntry(cases[3].links);
  ASSERT_EQ(item->acquisitions.size(), 3u);
  EXPECT_EQ(item->acquisitions[0].kind, CatalogAcquisition::Kind::Buy);
  EXPECT_TRUE(item->acquisitions[0].opensInBrowser());
  // The buy link names EPUB as its type, yet following it leads to a shop page and not to the
  // book, so the relation outweighs the type.
  EXPECT_FALSE(item->acquisitions[0].isDirectEpub());
  EXPECT_EQ(item->acquisitions[1].kind, CatalogAcquisition::Kind::Borrow);
  // Nested types are listed from the outside in, and the innermost, the last one, is what the
  // reader finally gets.
  EXPECT_EQ(item->acquisitions[1].indirectTypes,
            (std::vector<std::string>{"application/vnd.adobe.adept+xml", "application/epub+zip"}));
  EXPECT_EQ(item->acquisitions[1].finalMediaType(), "application/epub+zip");
  EXPECT_EQ(item->acquisitions[2].kind, CatalogAcquisition::Kind::Sample);
  // A sample is a directly loadable EPUB, but it is not the book, which is why bookUrl stayed
  // empty for this entry.
  EXPECT_TRUE(item->acquisitions[2].isDirectEpub());
}

// When a feed gives one image, it serves as both thumbnail and cover, whichever of the two
// relations it came with. A data: address holds the image itself and must pass through without
// being resolved.
TEST(FeedParseOperationTest, ImagesFromEveryRelationAndDataUris) {
  const struct {
    const char* links;
    const char* thumb;
    const char* cover;
  } cases[] = {
      {"<link rel=\"http://opds-spec.org/image\" href=\"c.jpg\"/><link rel=\"http://opds-spec.org/image/thumbnail\" "
       "href=\"t.jpg\"/>",
       "http://books.example.org/opds/t.jpg", "http://books.example.org/opds/c.jpg"},
      {"<link rel=\"http://opds-spec.org/image\" href=\"/c.png\"/>", "http://books.example.org/c.png",
       "http://books.example.org/c.png"},
      {"<link rel=\"x-stanza-cover-image-thumbnail\" href=\"st.png\"/><link rel=\"x-stanza-cover-image\" href=\"sc.png\"/>",
       "http://books.example.org/opds/st.png", "http://books.example.org/opds/sc.png"},
      {"<link rel=\"http://opds-spec.org/thumbnail\" href=\"data:image/png;base64,iVBORw0KGgo=\"/>",
       "data:image/png;base64,iVBORw0KGgo=", "data:image/png;base64,iVBORw0KGgo="},
  };
  for (const auto& c : cases) {
    auto item = onlyEntry(c.links);
    EXPECT_EQ(item->thumbUrl, c.thumb) << c.links;
    EXPECT_EQ(item->coverUrl, c.cover) << c.links;
  }
}

TEST(FeedParseOperationTest, SummariesAreSanitizedAndTheRowGetsPlainText) {
  // The content is cleaned HTML for the detail page and summaryText the plain text for the list
  // row. Script, style and iframe go together with what they enclose, whereas an anchor with a
  // javascript address loses the address and keeps its text. If cleaning leaves nothing, as in the
  // last row, both are absent rather than empty.
  const struct {
    const char* elements;
    const char* content;  // null: none
    const char* summaryText;
  } cases[] = {
      // Plain text: the detail page escapes the row's text itself.
      {"<summary>Plain &lt;b&gt; text</summary>", nullptr, "Plain <b> text"},
      {"<content type=\"html\">&lt;p&gt;Hi &lt;script&gt;alert(1)&lt;/script&gt;&lt;img src=x onerror=y&gt;"
       "&lt;a href=\"http://x.example/\" onclick=\"z\"&gt;there&lt;/a&gt;&lt;/p&gt;</content>",
       "<p>Hi <a href=\"http://x.example/\">there</a></p>", "Hi there"},
      {"<content type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\"><p style=\"color:red\">One "
       "<em>two</em></p><style>p{}</style><iframe src=\"http://x\">in</iframe><a href=\"javascript:alert(1)\">three</a>"
       "</div></content>",
       "<div><p>One <em>two</em></p><a>three</a></div>", "One two three"},
      // A summary and a content: the page shows the content, the row the summary.
      {"<summary>Short.</summary><content type=\"text\">Long text.</content>", "Long text.", "Short."},
      {"<content type=\"html\">&lt;script&gt;only&lt;/script&gt;</content>", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto item = onlyEntry(c.elements);
    EXPECT_EQ(item->content, c.content ? std::optional<std::string>(c.content) : std::nullopt) << c.elements;
    EXPECT_EQ(item->summaryText, c.summaryText ? std::optional<std::string>(c.summaryText) : std::nullopt) << c.elements;
  }
}

TEST(FeedParseOperationTest, APlainSummaryShowsEscapedOnTheDetailPage) {
  // The text passes through two layers. Reading the XML turns it into "Fish & <chips>" with a line
  // break; composing the page escapes it again for HTML and turns the line break into <br>.
  auto item = onlyEntry("<summary>Fish &amp; &lt;chips&gt;\nand more</summary>");
  // The values fill the placeholders in order, the title first and the summary fourth. A template
  // with fewer placeholders simply uses fewer values.
  EXPECT_EQ(BookInfoViewController::composePage(std::string("[%@]"), *item), "[E]");
  EXPECT_EQ(BookInfoViewController::composePage(std::string("%@|%@|%@|%@|%@"), *item), "E|||Fish &amp; &lt;chips&gt;<br>and more|");
}

// Names are trimmed before they are joined, so the blanks around the second one don't show up
// beside the comma.
TEST(FeedParseOperationTest, AuthorsAreJoined) {
  auto item = onlyEntry("<author><name>A One</name></author><author><name> B Two </name></author>");
  EXPECT_EQ(item->author, "A One, B Two");
}

TEST(FeedParseOperationTest, PageLinksSearchNextAndFacets) {
  // The two search links differ in type and so end up in different fields: a description document
  // still to be fetched goes to openSearchUrl, and a template that can be filled at once goes to
  // searchUrl. Resolving must leave the braces of the template alone.
  auto result = parse(opdsFeed(
      "<link rel=\"self\" href=\"/opds/root.xml\"/>"
      "<link rel=\"search\" type=\"application/opensearchdescription+xml\" href=\"opensearch.xml\"/>"
      "<link rel=\"http://opds-spec.org/facet\" href=\"?sort=new\" title=\"New\" opds:facetGroup=\"Sort\" "
      "opds:activeFacet=\"true\" thr:count=\"120\"/>"
      "<link rel=\"http://opds-spec.org/facet\" href=\"?sort=popular\" title=\"Popular\" opds:facetGroup=\"Sort\"/>" +
      entry("") +
      // Feed links after the entries count as much as those before.
      "<link rel=\"next\" type=\"application/atom+xml;profile=opds-catalog\" href=\"page2.xml\"/>"
      "<link rel=\"search\" type=\"application/atom+xml\" href=\"search{?x}/q={searchTerms}&amp;n={count?}\"/>"));
  auto info = result->info();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->feedKind, CatalogInfo::FeedKind::Opds1);
  EXPECT_EQ(info->feedTitle, "Feed");
  EXPECT_EQ(info->openSearchUrl, "http://books.example.org/opds/opensearch.xml");
  EXPECT_EQ(info->searchUrl, "http://books.example.org/opds/search{?x}/q={searchTerms}&n={count?}");
  EXPECT_EQ(info->nextPageUrl, "http://books.example.org/opds/page2.xml");
  ASSERT_EQ(info->facets.size(), 2u);
  EXPECT_EQ(info->facets[0].group, "Sort");
  EXPECT_EQ(info->facets[0].title, "New");
  // A facet with nothing but a query keeps the path of the page itself, here root.xml.
  EXPECT_EQ(info->facets[0].href, "http://books.example.org/opds/root.xml?sort=new");
  EXPECT_TRUE(info->facets[0].active);
  EXPECT_EQ(info->facets[0].count, 120);
  EXPECT_FALSE(info->facets[1].active);
  // -1 stands for a count the feed didn't give, so that it can be told from a facet with 0 books.
  EXPECT_EQ(info->facets[1].count, -1);
  // The self, next, two search and two facet links: links with a field of their own are listed
  // here as well.
  EXPECT_EQ(info->pageLinks.size(), 6u);
}

TEST(FeedParseOperationTest, ErrorsAsTheDialectReportsThem) {
  // The OPDS address in a namespace is not enough when the root element is no feed. A login page
  // sent in place of a catalog has to be reported as such.
  auto html = parse("<html><head><title>Login</title></head><body xmlns:x=\"http://opds-spec.org/\">x</body></html>");
  ASSERT_EQ(html->errors.size(), 1u);
  EXPECT_EQ(html->errors[0].kind, ParseError::Kind::NotACatalog);
  auto broken = parse(opdsFeed(entry("") + entry("")).substr(0, 300) + "<entry><title>cut");
  ASSERT_EQ(broken->errors.size(), 1u);
  EXPECT_EQ(broken->errors[0].kind, ParseError::Kind::Malformed);
  // Entries that were complete before the error are still delivered along with it.
  EXPECT_EQ(broken->items().size(), 2u);
  auto json = parse("{\"metadata\": ", "http://h/");
  ASSERT_EQ(json->errors.size(), 1u);
  EXPECT_EQ(json->list.size(), 1u);
}

TEST(FeedParseOperationTest, Opds2NavigationPublicationsGroupsFacetsAndLinks) {
  // The page has sections of each kind so that their order in the flat list can be checked.
  // Navigation comes first, then publications, then each group as a heading followed by its own
  // entries: New, Moby, Featured, the sample, Plain heading and X, six items in all.
  const std::string page = R"({
    "metadata": {"title": "Shelf"},
    "links": [
      {"rel": "self", "href": "/opds2/home.json", "type": "application/opds+json"},
      {"rel": ["next"], "href": "home.json?page=2", "type": "application/opds+json"},
      {"rel": "search", "href": "/opds2/search{?query}", "type": "application/opds+json", "templated": true}
    ],
    "facets": [{"metadata": {"title": "Language"}, "links": [
      {"href": "?lang=en", "title": "English", "rel": "self", "properties": {"numberOfItems": 7}},
      {"href": "?lang=fr", "title": "French"}]}],
    "navigation": [{"href": "new.json", "title": "New", "type": "application/opds+json"}],
    "publications": [{
      "metadata": {"title": "Moby", "author": [{"name": "Herman Melville"}, "Anon"],
                   "description": "<p>A whale<script>x()</script></p>"},
      "links": [
        {"rel": "self", "href": "moby.json", "type": "application/opds-publication+json"},
        {"rel": "http://opds-spec.org/acquisition/borrow", "href": "loan", "type": "application/opds-publication+json",
         "properties": {"indirectAcquisition": [{"type": "application/vnd.readium.lcp.license.v1.0+json",
                                                 "child": [{"type": "application/epub+zip"}]}]}},
        {"rel": "http://opds-spec.org/acquisition/open-access", "href": "/files/moby.epub", "type": "application/epub+zip"}],
      "images": [{"href": "big.jpg", "width": 600}, {"href": "small.jpg", "width": 120}]
    }],
    "groups": [{"metadata": {"title": "Featured"}, "links": [{"rel": "self", "href": "featured.json"}],
                "publications": [{"metadata": {"title": "Only a sample"},
                                  "links": [{"rel": "http://opds-spec.org/acquisition/sample", "href": "s.epub",
                                             "type": "application/epub+zip"}]}]},
               {"metadata": {"title": "Plain heading"}, "navigation": [{"href": "x.json", "title": "X"}]}]
  })";
  auto result = parse(page, "http://books.example.org/opds2/home.json");
  ASSERT_TRUE(result->errors.empty());
  auto items = result->items();
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0]->itemType, CatalogItem::kCatalog);
  EXPECT_EQ(items[0]->itemUrl, "http://books.example.org/opds2/new.json");
  EXPECT_EQ(items[1]->title, "Moby");
  EXPECT_EQ(items[1]->itemType, CatalogItem::kBook);
  // Authors may be objects with a name or bare strings, and one list may mix the two.
  EXPECT_EQ(items[1]->author, "Herman Melville, Anon");
  EXPECT_EQ(items[1]->content, "<p>A whale</p>");
  EXPECT_EQ(items[1]->bookUrl, "http://books.example.org/files/moby.epub");
  // The self link of the publication is no acquisition, so two of its three links count.
  ASSERT_EQ(items[1]->acquisitions.size(), 2u);
  EXPECT_EQ(items[1]->acquisitions[0].finalMediaType(), "application/epub+zip");
  // The loan ends in an EPUB, but a licence document comes first, so it can't be loaded as a book
  // straight away.
  EXPECT_FALSE(items[1]->acquisitions[0].isDirectEpub());
  // OPDS 2 images have no relation to tell them apart, so the width decides: 120 becomes the
  // thumbnail and 600 the cover, although the wide one is listed first.
  EXPECT_EQ(items[1]->thumbUrl, "http://books.example.org/opds2/small.jpg");
  EXPECT_EQ(items[1]->coverUrl, "http://books.example.org/opds2/big.jpg");
  // A heading is an item of its own. It opens a level if its group has a self link, as here, and
  // opens nothing if it has none, as with "Plain heading".
  EXPECT_TRUE(items[2]->isGroupHeading);
  EXPECT_EQ(items[2]->itemType, CatalogItem::kCatalog);
  EXPECT_EQ(items[2]->itemUrl, "http://books.example.org/opds2/featured.json");
  EXPECT_EQ(items[3]->itemType, CatalogItem::kBook);
  EXPECT_FALSE(items[3]->bookUrl);
  EXPECT_TRUE(items[4]->isGroupHeading);
  EXPECT_EQ(items[4]->itemType, CatalogItem::kInert);
  EXPECT_EQ(items[5]->title, "X");
  auto info = result->info();
  EXPECT_EQ(info->feedKind, CatalogInfo::FeedKind::Opds2);
  EXPECT_EQ(info->feedTitle, "Shelf");
  EXPECT_EQ(info->nextPageUrl, "http://books.example.org/opds2/home.json?page=2");
  EXPECT_EQ(info->searchUrl, "http://books.example.org/opds2/search{?query}");
  ASSERT_EQ(info->facets.size(), 2u);
  EXPECT_EQ(info->facets[0].group, "Language");
  // In JSON the relation "self" marks the facet in use, and numberOfItems gives its count.
  EXPECT_TRUE(info->facets[0].active);
  EXPECT_EQ(info->facets[0].count, 7);
  EXPECT_EQ(info->facets[1].href, "http://books.example.org/opds2/home.json?lang=fr");
}

TEST(FeedParseOperationTest, CorpusFeedsParseAsTheirKind) {
  const std::string root = corpusPath("opds");
  // Counts the feeds read as OPDS. Without the minimum at the end the loop would also pass on an
  // empty folder.
  size_t standard = 0;
  for (const auto& file : std::filesystem::recursive_directory_iterator(root)) {
    // Search descriptions lie in the same folders but are not feeds, so they would fail as such.
    if (!file.is_regular_file() || file.path().filename().string().find("opensearch") != std::string::npos) continue;
    const std::string bytes = readFile(file.path().string());
    auto result = parse(bytes, "https://catalog.example.org/opds/page.xml");
    EXPECT_TRUE(result->errors.empty()) << file.path();
    ASSERT_NE(result->info(), nullptr) << file.path();
    if (result->info()->feedKind == CatalogInfo::FeedKind::Dialect) {
      // Only the stanza-era feeds (O'Reilly's, the archive's index) carry no OPDS mark.
      EXPECT_TRUE(file.path().filename() == "oreilly_A.xml" || file.path().filename() == "ia_index.xml") << file.path();
      continue;
    }
    ++standard;
    for (const auto& item : result->items()) {
      // Everything a standard page links to is absolute once read.
      for (const auto& url : {item->itemUrl, item->bookUrl, item->thumbUrl, item->coverUrl})
        if (url) EXPECT_TRUE(url->find("://") != std::string::npos || url->rfind("data:", 0) == 0) << *url;
      // A row that claims to open a level must have somewhere to go; an entry without a link
      // should have been made inert.
      if (item->itemType == CatalogItem::kCatalog) EXPECT_TRUE(item->itemUrl) << file.path();
    }
  }
  // A lower bound rather than an exact number, so feeds can be added to the corpus without
  // touching the test.
  EXPECT_GE(standard, 20u);
  auto archive = parse(readFile(corpusPath("opds/internetarchive-bookserver/ia_downloads.xml")));
  ASSERT_FALSE(archive->items().empty());
  EXPECT_EQ(archive->items()[0]->itemType, CatalogItem::kBook);
  EXPECT_EQ(archive->items()[0]->bookUrl,
            "http://www.archive.org/download/goodytwoshoes00newyiala/goodytwoshoes00newyiala.epub");
}

TEST(OpenSearchDescriptionTest, TakesTheCatalogsTemplateResolved) {
  // The template comes back absolute but unfilled: its parameters stay in braces for
  // SearchTemplate to replace, even where they stand in the fragment, as in the second case.
  EXPECT_EQ(OpenSearchDescription::templateFrom(readFile(corpusPath("opds/standardebooks-web/www__ebooks__opensearch.xml")),
                                                "https://standardebooks.org/ebooks/opensearch"),
            "https://standardebooks.org/feeds/opds/all?query={searchTerms}&per-page={count}&page={startPage}");
  EXPECT_EQ(OpenSearchDescription::templateFrom(readFile(corpusPath("opds/feedbooks-opds-test-catalog/catalog/opensearch.xml")),
                                                "http://127.0.0.1:8/catalog/opensearch.xml"),
            "http://127.0.0.1:8/catalog/search/results.xml#{searchTerms}");
  // Nothing is returned for a document of another kind, nor for a description whose only template
  // leads to a web page, since its results could not be read as a catalog.
  EXPECT_FALSE(OpenSearchDescription::templateFrom("<html/>", "http://h/"));
  EXPECT_FALSE(OpenSearchDescription::templateFrom(
      "<OpenSearchDescription><Url type=\"text/html\" template=\"http://h/?q={searchTerms}\"/></OpenSearchDescription>",
      "http://h/"));
}

// Terms are encoded byte by byte as UTF-8, and characters that would end the value are escaped
// too: "a&b=c" becomes a%26b%3Dc.
TEST(SearchTemplateTest, FillsOpenSearchAndUriTemplateParameters) {
  // A required parameter gets a default, 20 for count and 1 for startPage, while an optional one,
  // marked with ?, is left empty. In the {?query,title} form an unset name disappears altogether.
  // Blank terms or an empty template give an empty string, meaning that there is nothing to
  // request.
  const struct {
    const char* templ;
    const char* terms;
    const char* expected;
  } cases[] = {
      {"http://h/s?q={searchTerms}", "moby dick", "http://h/s?q=moby%20dick"},
      {"http://h/s?q={searchTerms}&n={count?}&p={startPage?}", "a&b=c", "http://h/s?q=a%26b%3Dc&n=&p="},
      {"http://h/s?q={searchTerms}&n={count}&p={startPage}&l={language}&e={inputEncoding}", "x",
       "http://h/s?q=x&n=20&p=1&l=*&e=UTF-8"},
      {"http://h/s?q={searchTerms}&a={atom:author?}", "\xC3\xA9t\xC3\xA9", "http://h/s?q=%C3%A9t%C3%A9&a="},
      {"http://h/search{?query,title}", "sea", "http://h/search?query=sea"},
      {"http://h/search?lang=en{&query}", "sea", "http://h/search?lang=en&query=sea"},
      {"http://h/search/{query}", "a/b", "http://h/search/a%2Fb"},
      {"http://h/s?q={searchTerms}", "   ", ""},
      {"", "x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SearchTemplate::fill(c.templ, c.terms), c.expected) << c.templ;
}

// Tags and attributes are dropped separately: a paragraph loses its onclick and class but stays,
// while an image goes entirely because showing it would load something from the network.
TEST(SummarySanitizerTest, KeepsFormattingDropsWhatLoadsOrRuns) {
  // The output is well-formed even when the input is not: open list items and emphasis get closed,
  // and text is escaped again on output. A link keeps an https address and loses a file one, but
  // the anchor and its text remain.
  const struct {
    const char* html;
    const char* expected;
  } cases[] = {
      {"<p>a <b>b</b> <i>c</i></p>", "<p>a <b>b</b> <i>c</i></p>"},
      {"<p onclick=\"x()\" class=\"c\">t</p>", "<p>t</p>"},
      // Loose text stands in a paragraph, as an HTML parser reads it.
      {"<img src=\"http://tracker/x.gif\">after", "<p>after</p>"},
      {"<object data=\"x\"><param name=a>inside</object>out", "<p>out</p>"},
      {"<a href=\"https://h.example/?a=1&amp;b=2\">l</a>", "<a href=\"https://h.example/?a=1&amp;b=2\">l</a>"},
      {"<a href=\"file:///etc/passwd\">l</a>", "<a>l</a>"},
      {"<ul><li>one<li>two</ul>", "<ul><li>one</li><li>two</li></ul>"},
      {"<p>never closed <em>either", "<p>never closed <em>either</em></p>"},
      {"1 &lt; 2 &amp; \"q\"", "<p>1 &lt; 2 &amp; &quot;q&quot;</p>"},
      {"<svg><script>x</script></svg><style>*{}</style><link rel=stylesheet href=x>t", "<p>t</p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(SummarySanitizer::sanitizeHtml(c.html).html(), c.expected) << c.html;
}

}  // namespace
