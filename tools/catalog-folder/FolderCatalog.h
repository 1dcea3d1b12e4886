// The catalog pages over a list of folder books, as the catalog servers serve them: the feed
// dialect the catalog tab reads, and standard OPDS 1.2 (acquisition feeds, image links,
// OpenSearch) for other readers. Answers are computed from the path and query alone, so a
// server may hand them out from any thread; the book list is fixed at construction.
//
// Dialect: /catalog (PAGE_SIZE a page, the "Authors" level on the first), /catalog?page=N,
// /catalog/authors, /catalog/author?name=NAME, /catalog/search?q=TEXT.
// OPDS 1.2: /opds (every book, paged), /opds?page=N, /opds/authors, /opds/author?name=NAME,
// /opds/search?q=TEXT, /opds/opensearch.xml.
// Files: /books/get.php?id=ID (the EPUB), /thumbs/ID.png (the cover scaled down), /covers/ID.
#pragma once

#include "FolderBook.h"

#include <libsoup/soup.h>

#include <functional>
#include <string>
#include <vector>

struct CatalogAnswer {
  int status = 404;
  std::string type = "text/plain";
  std::string body = "not found";
  std::string file;  // when set, the body is this file's content

  // Sets the message's response (a file is mapped, not read into memory).
  void respond(SoupServerMessage* message) const;
};

class FolderCatalog {
 public:
  // base: the server's own address ("http://127.0.0.1:8080"), every dialect page's self link.
  FolderCatalog(std::vector<FolderBook> books, std::string base);

  // Whether path is one of the catalog's pages or files.
  static bool serves(const std::string& path);
  CatalogAnswer answer(const std::string& path, const std::function<std::string(const char*)>& parameter) const;

  size_t bookCount() const { return books_.size(); }
  const std::string& base() const { return base_; }

 private:
  std::vector<const FolderBook*> matching(const std::function<bool(const FolderBook&)>& filter) const;
  const FolderBook* find(const std::string& id) const;
  std::string feed(const std::string& title, const std::string& headerLinks, const std::string& entries) const;
  std::string opdsFeed(const std::string& id, const std::string& title, const std::string& kind,
                       const std::string& headerLinks, const std::string& entries) const;
  std::string opdsBookEntry(const FolderBook& book) const;
  CatalogAnswer page(const std::string& pageText, bool opds) const;
  CatalogAnswer authors(bool opds) const;
  CatalogAnswer books(const std::string& id, const std::string& title, const std::vector<const FolderBook*>& books,
                      bool opds) const;
  CatalogAnswer searchDescription() const;

  std::vector<FolderBook> books_;
  std::string base_;
  std::string updated_;  // the start of the server, every OPDS feed's and entry's update time
};
