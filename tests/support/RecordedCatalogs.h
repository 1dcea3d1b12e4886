// Recorded standard catalogs for the catalog tests, served by a TestCatalogServer: the
// corpus's feeds (Feedbooks' OPDS test catalog, the Internet Archive's book server) with
// their absolute hosts pointed at the test server, and the feeds written from the
// documented formats of calibre-server, Project Gutenberg, Kavita, Komga and an OPDS 2.0
// catalog (tests/fixtures/opds-written), each with an EPUB behind the acquisition link
// that a test downloads. Each catalog says how a person gets from its home to that book and
// what its search asks the server for.
#pragma once

#include "TestCatalogServer.h"

#include <ostream>
#include <string>
#include <vector>

struct RecordedCatalog {
  std::string name;
  std::string homePath;
  // The titles of the rows that lead from the home level to the book's detail page.
  std::vector<std::string> route;
  std::string bookPath;   // where the book's EPUB is served
  std::string bookTitle;  // the title the library shows once it is imported
  // A search from the home level: the terms, and the path and query it asks for; no terms
  // for a catalog without a search.
  std::string searchTerms;
  std::string searchPath;
  std::string searchQuery;
};

// Test names and failure messages name the catalog.
void PrintTo(const RecordedCatalog& catalog, std::ostream* out);

class RecordedCatalogs {
 public:
  static const std::vector<RecordedCatalog>& all();
  // Installs every catalog's pages, descriptions and books on server.
  static void serve(TestCatalogServer& server);
};
