// Parsing a 1 MB catalog page (corpus entries repeated) with ParseOperation, against a
// libxml2 SAX pass over the same bytes with empty callbacks, both measured in this run.
// Goal: at most 1.3 times the bare pass.
#include "BenchUtil.h"
#include "TestSupport.h"
#include "catalog/ParseOperation.h"

#include <glib.h>
#include <libxml/parser.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string readCorpus(const std::string& relative) {
  gchar* contents = nullptr;
  gsize length = 0;
  std::string path = corpusPath(relative);
  // On failure the caller gets an empty string, which entriesOf turns into no entries, so an
  // unreadable corpus file just contributes nothing.
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) {
    fprintf(stderr, "cannot read %s\n", path.c_str());
    return "";
  }
  std::string bytes(contents, length);
  g_free(contents);
  return bytes;
}

// Cuts out the entries by plain text search, without parsing. The search text has no closing
// bracket, so start tags with attributes match too. An entry without an end tag stops the scan and
// is dropped.
std::vector<std::string> entriesOf(const std::string& feed) {
  std::vector<std::string> entries;
  for (size_t start = feed.find("<entry"); start != std::string::npos; start = feed.find("<entry", start)) {
    size_t end = feed.find("</entry>", start);
    if (end == std::string::npos) break;
    // Steps past the 8 characters of the end tag. For "<entry>a</entry>" the tag is found at 8,
    // end becomes 16 and the whole string is copied.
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
  // Repeats the entries in turn until the target is reached, overshooting by less than one entry
  // and its newline. The check for an empty list prevents both an endless loop and a remainder by
  // zero.
  for (size_t i = 0; feed.size() < targetBytes && !entries.empty(); ++i) feed += entries[i % entries.size()] + "\n";
  return feed + "</feed>\n";
}

void ignoreStart(void*, const xmlChar*, const xmlChar**) {}
void ignoreEnd(void*, const xmlChar*) {}
void ignoreText(void*, const xmlChar*, int) {}
void ignoreError(void*, const char*, ...) {}

double barePass(const std::string& bytes) {
  xmlSAXHandler handler{};
  // With 1 here instead of the SAX2 magic number, libxml2 calls the older startElement and
  // endElement callbacks, which take names with their prefixes and do no namespace work.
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
  // The whole feed goes in as a single chunk, and the final 1 marks the end of the document.
  xmlParseChunk(context, bytes.data(), static_cast<int>(bytes.size()), 1);
  // The flag lives in the context, so it is read before the context is freed.
  bool wellFormed = context->wellFormed;
  xmlFreeParserCtxt(context);
  // The time covers creating and freeing the context as well as parsing; the message below is
  // printed outside it.
  double seconds = secondsSince(start);
  if (!wellFormed) fprintf(stderr, "benchmark feed is not well-formed\n");
  return seconds;
}

// One instance serves all rounds: records holds the latest list's size, while error stays set once
// any round has failed.
struct Counter : ParseOperationDelegate {
  size_t records = 0;
  bool error = false;
  void didFinishParsing(CatalogRecordList list) override { records = list.size(); }
  void parseErrorOccurred(const ParseError&) override { error = true; }
};

}  // namespace

int main() {
  const std::string feed = buildFeed(1024 * 1024);
  auto counter = std::make_shared<Counter>();
  std::vector<double> bare, parsed;
  // Both passes run in each round, so a change in the machine's load tends to touch both medians.
  // The median of 15 is the eighth smallest time.
  for (int round = 0; round < 15; ++round) {
    bare.push_back(barePass(feed));
    // Constructed before the clock starts, so handing over the feed is not timed. main() is then
    // called directly, with no queue or its scheduling in the figure.
    ParseOperation operation(feed, counter);
    auto start = BenchClock::now();
    operation.main();
    parsed.push_back(secondsSince(start));
  }
  double b = median(bare) * 1000, p = median(parsed) * 1000;
  printf("feed: %zu bytes, %zu records%s\n", feed.size(), counter->records, counter->error ? " (parse error!)" : "");
  printf("%-28s %10.2f ms\n", "libxml2 SAX, empty callbacks", b);
  printf("%-28s %10.2f ms\n", "ParseOperation", p);
  printf("%-28s %10.2fx (goal <= 1.30x)\n", "ratio", p / b);
  return 0;
}
