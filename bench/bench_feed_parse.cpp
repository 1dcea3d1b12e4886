// Catalog page parsing, two measures:
//  1. a 1 MB dialect page (corpus entries repeated) through ParseOperation, against a libxml2
//     SAX pass over the same bytes with empty callbacks. Goal: at most 1.3 times the bare pass.
//  2. a 5,000-entry OPDS 1.2 page (acquisition, two images, summary and xhtml content, links
//     relative to the page) through FeedParseOperation, against the dialect page of the same
//     5,000 books. Goal: at most 1.3 times the dialect page.
#include "BenchUtil.h"
#include "TestSupport.h"
#include "catalog/FeedParseOperation.h"
#include "catalog/ParseOperation.h"

#include <glib.h>
#include <libxml/parser.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Times the catalog parsers over pages held in memory, all built before any clock starts. Entries
// cut from corpus files and repeated make the page for barePass and ParseOperation; one generated
// list of books, written in two formats, makes the pair of pages for feedPass. The two sides of a
// comparison take turns within each round, so a change in the machine's speed touches both, and
// their medians give the ratio. Counter is the delegate that receives the parsed records and shows
// what came out. A corpus file that cannot be read is reported, counts as empty and adds no
// entries.
std::string readCorpus(const std::string& relative) {
  gchar* contents = nullptr;
  gsize length = 0;
  std::string path = corpusPath(relative);
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) {
    fprintf(stderr, "cannot read %s\n", path.c_str());
    return "";
  }
  std::string bytes(contents, length);
  g_free(contents);
  return bytes;
}

// Copies each entry, tags included, by plain text search and without parsing. The pattern has no
// closing bracket, so an entry tag with attributes is found too.
std::vector<std::string> entriesOf(const std::string& feed) {
  std::vector<std::string> entries;
  for (size_t start = feed.find("<entry"); start != std::string::npos; start = feed.find("<entry", start)) {
    size_t end = feed.find("</entry>", start);
    // An entry cut off before its end tag is dropped, since a partial one would make the built
    // page ill-formed.
    if (end == std::string::npos) break;
    // 8 is the length of the end tag, so the copy includes it and the next search starts just
    // after it.
    end += 8;
    entries.push_back(feed.substr(start, end - start));
    start = end;
  }
  return entries;
}

std::string buildFeed(size_t targetBytes) {
  std::vector<std::string> entries;
  for (const char* file : {"opds/internetarchive-bookserver/oreilly_A.xml", "opds/internetarchive-bookserver/ia_downloads.xml",
                           "opds/nypl-circulation/core__tests__files__opds__content_server.opds"})
    for (std::string& entry : entriesOf(readCorpus(file))) entries.push_back(std::move(entry));
  // Prefixed names in the copied entries need no declarations: the parser ignores namespaces.
  std::string feed =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">\n"
      "<title>Benchmark</title>\n<link rel=\"self\" href=\"http://books.example.org\"/>\n"
      "<link rel=\"search\" href=\"/search?q={searchTerms}\"/>\n<link rel=\"next\" href=\"/page/2\"/>\n";
  // Goes round the entries until the page reaches the target: with 300 entries, i = 300 takes the
  // first again. Only whole entries are added, so the page may end somewhat above the target. With
  // no entries the loop stops at once and leaves just the feed's head.
  for (size_t i = 0; feed.size() < targetBytes && !entries.empty(); ++i) feed += entries[i % entries.size()] + "\n";
  return feed + "</feed>\n";
}

// The same books as a dialect page and as an OPDS 1.2 page.
struct Book {
  // Both page writers paste these values into the XML unescaped, so they must not contain an
  // ampersand or a less-than sign.
  std::string id, title, author, summary;
};

// Values depend only on the index, so every run parses the same text. Ids keep six digits (100000
// to 104999 for 5,000 books), and author names repeat every 97 books: book 97 has the author of
// book 0.
std::vector<Book> books(size_t count) {
  std::vector<Book> list;
  for (size_t i = 0; i < count; ++i)
    list.push_back({std::to_string(100000 + i), "The Book Number " + std::to_string(i) + " of the Catalog",
                    "Author " + std::to_string(i % 97) + " Surname",
                    "A summary of book " + std::to_string(i) + ", long enough to be a sentence or two about it."});
  return list;
}

// Here the cover links are told by their x-stanza rel values, while the book link has no rel and
// is marked only by its EPUB type. All links in the entries start at the server's root.
std::string dialectFeed(const std::vector<Book>& list) {
  std::string feed =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">\n<title>Books</title>\n"
      "<link rel=\"self\" type=\"application/atom+xml\" href=\"http://books.example.org\"/>\n"
      "<link rel=\"search\" type=\"application/opensearchdescription+xml\" href=\"/catalog/search?q={searchTerms}\"/>\n"
      "<link rel=\"next\" type=\"application/atom+xml\" href=\"/catalog?page=2\"/>\n";
  for (const Book& book : list)
    feed += "<entry>\n  <title>" + book.title + "</title>\n  <id>urn:book:" + book.id +
            "</id>\n  <updated>2027-01-01T00:00:00Z</updated>\n  <author><name>" + book.author +
            "</name></author>\n  <content type=\"text\">" + book.summary +
            "</content>\n  <link rel=\"x-stanza-cover-image-thumbnail\" type=\"image/png\" href=\"/thumbs/" + book.id +
            ".png\"/>\n  <link rel=\"x-stanza-cover-image\" type=\"image/png\" href=\"/covers/" + book.id +
            "\"/>\n  <link type=\"application/epub+zip\" href=\"/books/get.php?id=" + book.id + "\"/>\n</entry>\n";
  return feed + "</feed>\n";
}

// Carries the same title, id, author and summary as dialectFeed, but its links take three forms.
// Seen from /opds/all, the address feedPass gives the page, thumbs/100000.png means
// /opds/thumbs/100000.png, ../covers/100000 means /covers/100000, and /books/100000.epub stays as
// it is.
std::string opdsFeed(const std::vector<Book>& list) {
  std::string feed =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\" "
      "xmlns:opds=\"http://opds-spec.org/2010/catalog\" xmlns:dcterms=\"http://purl.org/dc/terms/\">\n<title>Books</title>\n"
      "<link rel=\"self\" type=\"application/atom+xml;profile=opds-catalog;kind=acquisition\" href=\"/opds/all\"/>\n"
      "<link rel=\"search\" type=\"application/opensearchdescription+xml\" href=\"/opds/search.xml\"/>\n"
      "<link rel=\"next\" type=\"application/atom+xml;profile=opds-catalog;kind=acquisition\" href=\"all?page=2\"/>\n";
  for (const Book& book : list)
    feed += "<entry>\n  <title>" + book.title + "</title>\n  <id>urn:book:" + book.id +
            "</id>\n  <updated>2027-01-01T00:00:00Z</updated>\n  <author><name>" + book.author +
            "</name></author>\n  <dcterms:language>en</dcterms:language>\n  <summary>" + book.summary +
            "</summary>\n  <link rel=\"http://opds-spec.org/image/thumbnail\" type=\"image/png\" href=\"thumbs/" + book.id +
            ".png\"/>\n  <link rel=\"http://opds-spec.org/image\" type=\"image/png\" href=\"../covers/" + book.id +
            "\"/>\n  <link rel=\"http://opds-spec.org/acquisition/open-access\" type=\"application/epub+zip\" "
            "href=\"/books/" + book.id + ".epub\"/>\n</entry>\n";
  return feed + "</feed>\n";
}

// These are set in the handler instead of left null, so the bare pass still pays for libxml2
// preparing names, attributes and text and making each call.
void ignoreStart(void*, const xmlChar*, const xmlChar**) {}
void ignoreEnd(void*, const xmlChar*) {}
void ignoreText(void*, const xmlChar*, int) {}
void ignoreError(void*, const char*, ...) {}

// The least work libxml2 can do for the page with these callbacks, as the base of the first ratio.
// The clock covers creating and freeing the parser context as well as the parsing.
double barePass(const std::string& bytes) {
  xmlSAXHandler handler{};
  // A plain 1, not the SAX2 magic number, makes libxml2 use the older startElement and endElement
  // callbacks. Names then arrive with their prefixes unsplit, so the undeclared prefixes in the
  // copied corpus entries are no error.
  handler.initialized = 1;
  handler.startElement = ignoreStart;
  handler.endElement = ignoreEnd;
  handler.characters = ignoreText;
  handler.ignorableWhitespace = ignoreText;
  handler.cdataBlock = ignoreText;
  handler.error = ignoreError;
  auto start = BenchClock::now();
  xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr);
  xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOENT);
  // The whole page goes in as one chunk, and the final 1 tells the push parser that the input ends
  // there, so it can settle whether the document is complete.
  xmlParseChunk(context, bytes.data(), static_cast<int>(bytes.size()), 1);
  // Must be read before the context is freed. It is reported after the clock stops, so that
  // printing is not timed.
  bool wellFormed = context->wellFormed;
  xmlFreeParserCtxt(context);
  double seconds = secondsSince(start);
  if (!wellFormed) fprintf(stderr, "benchmark feed is not well-formed\n");
  return seconds;
}

// One Counter serves all rounds of a measure: the counts are overwritten by each parse and so
// describe the latest, while error stays set once any round has failed.
struct Counter : ParseOperationDelegate {
  size_t records = 0;
  size_t books = 0;
  bool error = false;
  void didFinishParsing(CatalogRecordList list) override {
    records = list.size();
    books = 0;
    // Of the mixed records, only catalog items that have a book URL count as books, which leaves
    // out the page's information and items without a download.
    for (const CatalogRecord& record : list)
      if (auto* item = std::get_if<std::shared_ptr<CatalogItem>>(&record); item && (*item)->bookUrl) ++books;
  }
  void parseErrorOccurred(const ParseError&) override { error = true; }
};

// The operation is built before the clock starts, so its set-up is not timed. Calling main
// directly runs the parse on this thread, with no queue in the measurement. Both page formats pass
// through here, so any cost of telling them apart is on both sides.
double feedPass(const std::string& bytes, const std::shared_ptr<Counter>& counter) {
  FeedParseOperation operation(bytes, "http://books.example.org/opds/all", counter);
  auto start = BenchClock::now();
  operation.main();
  return secondsSince(start);
}

}  // namespace

int main() {
  const std::string feed = buildFeed(1024 * 1024);
  auto counter = std::make_shared<Counter>();
  std::vector<double> bare, parsed;
  // An odd number of rounds gives median a true middle value, the eighth of the 15 sorted times.
  for (int round = 0; round < 15; ++round) {
    bare.push_back(barePass(feed));
    ParseOperation operation(feed, counter);
    auto start = BenchClock::now();
    operation.main();
    parsed.push_back(secondsSince(start));
  }
  double b = median(bare) * 1000, p = median(parsed) * 1000;
  printf("feed: %zu bytes, %zu records%s\n", feed.size(), counter->records, counter->error ? " (parse error!)" : "");
  printf("%-32s %10.2f ms\n", "libxml2 SAX, empty callbacks", b);
  printf("%-32s %10.2f ms\n", "ParseOperation", p);
  // A bare pass of 10 ms and a parse of 12 ms print 1.20x, within the goal.
  printf("%-32s %10.2fx (goal <= 1.30x)\n", "ratio", p / b);

  const std::vector<Book> list = books(5000);
  const std::string dialect = dialectFeed(list);
  const std::string opds = opdsFeed(list);
  auto dialectCounter = std::make_shared<Counter>();
  auto opdsCounter = std::make_shared<Counter>();
  std::vector<double> dialectTimes, opdsTimes;
  for (int round = 0; round < 15; ++round) {
    dialectTimes.push_back(feedPass(dialect, dialectCounter));
    opdsTimes.push_back(feedPass(opds, opdsCounter));
  }
  double d = median(dialectTimes) * 1000, o = median(opdsTimes) * 1000;
  // The book counts show whether both pages yielded all 5,000 books; the ratio below compares
  // equal work only if they agree.
  printf("\n5,000 books: dialect page %zu bytes (%zu books), OPDS 1.2 page %zu bytes (%zu books)%s\n", dialect.size(),
         dialectCounter->books, opds.size(), opdsCounter->books,
         dialectCounter->error || opdsCounter->error ? " (parse error!)" : "");
  printf("%-32s %10.2f ms\n", "dialect page (ParseOperation)", d);
  printf("%-32s %10.2f ms\n", "OPDS 1.2 page (OpdsParse...)", o);
  printf("%-32s %10.2fx (goal <= 1.30x)\n", "ratio", o / d);
  return 0;
}
