/*
 * Turns fixture feeds and generated EPUBs into pages of a TestCatalogServer. serve walks the page
 * table, points recorded absolute hosts at the server and installs each result, then walks all()
 * to put a book behind each catalog's bookPath. The page table and the catalog list are tied
 * together by path only: a homePath or a non-empty searchPath in the list works because the table
 * has a row with the same path, so the two must be changed together.
 */
#include "RecordedCatalogs.h"

#include "EpubFixture.h"
#include "TestSupport.h"

#include <glib.h>

#include <cstring>

namespace {

struct Page {
  const char* path;
  const char* fixture;  // under tests/fixtures
  const char* contentType;
};

constexpr char kAtom[] = "application/atom+xml;profile=opds-catalog";
constexpr char kSearchDescription[] = "application/opensearchdescription+xml";
constexpr char kOpds2[] = "application/opds+json";

// The server looks pages up by path without the query, so the /opds2/search row gives the same
// file for query=alice as for other terms. Calibre's search has its term in the path, so its row
// answers for "whale" alone. Two rows may share a fixture, as Kavita's libraries and series paths
// do.
const Page kPages[] = {
    {"/opds", "opds-written/calibre/opds.xml", kAtom},
    {"/opds/navcatalog/4f6e6577657374", "opds-written/calibre/newest.xml", kAtom},
    {"/opds/search/whale", "opds-written/calibre/search.xml", kAtom},
    {"/ebooks.opds/", "opds-written/gutenberg/ebooks.opds.xml", kAtom},
    {"/ebooks/search.opds/", "opds-written/gutenberg/search.opds.xml", kAtom},
    {"/ebooks/84.opds", "opds-written/gutenberg/84.opds.xml", kAtom},
    {"/catalog/osd-books.xml", "opds-written/gutenberg/osd-books.xml", kSearchDescription},
    {"/api/opds/0b6a4d5e-key", "opds-written/kavita/root.xml", kAtom},
    {"/api/opds/0b6a4d5e-key/libraries", "opds-written/kavita/libraries.xml", kAtom},
    {"/api/opds/0b6a4d5e-key/series/12", "opds-written/kavita/series.xml", kAtom},
    {"/api/opds/0b6a4d5e-key/series", "opds-written/kavita/libraries.xml", kAtom},
    {"/api/opds/0b6a4d5e-key/search", "opds-written/kavita/search.xml", kSearchDescription},
    {"/opds/v1.2/catalog", "opds-written/komga/catalog.xml", kAtom},
    {"/opds/v1.2/series", "opds-written/komga/series.xml", kAtom},
    {"/opds/v1.2/series/0ASERIESID01", "opds-written/komga/books.xml", kAtom},
    {"/opds/v1.2/search", "opds-written/komga/search.xml", kSearchDescription},
    {"/opds2/home.json", "opds-written/opds2/home.json", kOpds2},
    {"/opds2/search", "opds-written/opds2/search.json", kOpds2},
    {"/feedbooks/catalog/root.xml", "opds/feedbooks-opds-test-catalog/catalog/root.xml", kAtom},
    {"/feedbooks/catalog/acquisition/main.xml", "opds/feedbooks-opds-test-catalog/catalog/acquisition/main.xml", kAtom},
    {"/feedbooks/catalog/search/results.xml", "opds/feedbooks-opds-test-catalog/catalog/search/results.xml", kAtom},
    {"/feedbooks/catalog/opensearch.xml", "opds/feedbooks-opds-test-catalog/catalog/opensearch.xml", kSearchDescription},
    {"/ia/downloads.xml", "opds/internetarchive-bookserver/ia_downloads.xml", kAtom},
};

// The corpus's feeds name their real hosts; the test server stands in for them.
const char* const kRecordedHosts[] = {"http://www.feedbooks.com", "http://www.archive.org"};

// Swaps the scheme and host and leaves the path after them as recorded. Each search goes on behind
// the inserted base, so the loop ends even if the base itself contained the host.
std::string pointedAt(std::string text, const std::string& base) {
  for (const char* host : kRecordedHosts)
    for (size_t at = text.find(host); at != std::string::npos; at = text.find(host, at + base.size()))
      text.replace(at, strlen(host), base);
  return text;
}

// Builds a one-chapter EPUB with twelve short paragraphs. Title and author go into the markup
// unescaped, so they must not contain an ampersand or a less-than sign.
std::string generatedBook(const std::string& title, const std::string& author) {
  EpubFixture book;
  book.metadata = "<dc:title>" + title + "</dc:title><dc:creator>" + author + "</dc:creator>";
  std::string body;
  for (int i = 0; i < 12; ++i) body += "<p>Paragraph " + std::to_string(i) + " of " + title + ".</p>";
  book.chapter("one", "one.html", body);
  return book.bytes();
}

}  // namespace

void PrintTo(const RecordedCatalog& catalog, std::ostream* out) { *out << catalog.name; }

const std::vector<RecordedCatalog>& RecordedCatalogs::all() {
  // Built on the first call and kept until the program ends, so references to the list and its
  // elements stay valid. A route holds a title twice where rows on two successive levels carry the
  // same one, as with Frankenstein.
  static const std::vector<RecordedCatalog> catalogs = {
      {"calibre", "/opds", {"By Newest", "Moby Dick"}, "/get/epub/3/Calibre_Library",
       "Moby-Dick", "whale", "/opds/search/whale", "library_id=Calibre_Library"},
      {"gutenberg", "/ebooks.opds/",
       {"Popular", "Frankenstein; Or, The Modern Prometheus", "Frankenstein; Or, The Modern Prometheus"},
       "/ebooks/84.epub3.images", "Frankenstein", "mary shelley", "/ebooks/search.opds/",
       "query=mary%20shelley&start_index="},
      {"kavita", "/api/opds/0b6a4d5e-key", {"All Libraries", "The Time Machine", "The Time Machine - Volume 1"},
       "/api/opds/0b6a4d5e-key/series/12/volume/20/chapter/31/download/The%20Time%20Machine.epub", "The Time Machine",
       "time", "/api/opds/0b6a4d5e-key/series", "query=time"},
      {"komga", "/opds/v1.2/catalog", {"All series", "Treasure Island", "Treasure Island"},
       "/opds/v1.2/books/0ABOOKID0001/file/Treasure%20Island.epub", "Treasure Island", "island", "/opds/v1.2/series",
       "search=island"},
      {"opds2", "/opds2/home.json", {"Alice's Adventures in Wonderland"}, "/opds2/files/alice.epub",
       "Alice's Adventures in Wonderland", "alice", "/opds2/search", "query=alice"},
      {"feedbooks", "/feedbooks/catalog/root.xml", {"First Acquisition feed", "Pride and Prejudice"}, "/book/52.epub",
       "Pride and Prejudice", "austen", "/feedbooks/catalog/search/results.xml", ""},
      {"internet archive", "/ia/downloads.xml", {"Goody Two-Shoes"},
       "/download/goodytwoshoes00newyiala/goodytwoshoes00newyiala.epub", "Goody Two-Shoes", "", "", ""},
  };
  return catalogs;
}

void RecordedCatalogs::serve(TestCatalogServer& server) {
  // The base URL holds a port known only once the server runs, so hosts are rewritten here and not
  // in the table.
  for (const Page& page : kPages)
    server.setPage(page.path, pointedAt(readFile(corpusPath(page.fixture)), server.baseUrl()), page.contentType);
  // This is calibre's bookPath, served from a fixture file instead of a generated book.
  server.setPage("/get/epub/3/Calibre_Library", readFile(corpusPath("feedbooks-epubs/feedbooks-test-catalog-moby.epub")),
                 "application/epub+zip");
  for (const RecordedCatalog& catalog : all()) {
    // Its book is already in place; going on would overwrite it, because setPage replaces what a
    // path held.
    if (catalog.name == "calibre") continue;
    // The server is asked for the path its URL escapes ("%20"), and matches it unescaped.
    gchar* path = g_uri_unescape_string(catalog.bookPath.c_str(), nullptr);
    // The book's title must be the catalog's bookTitle, the one the library is expected to show
    // after import. The author comes from the catalog's name, such as "komga author".
    server.setPage(path, generatedBook(catalog.bookTitle, catalog.name + " author"), "application/epub+zip");
    g_free(path);
  }
}
