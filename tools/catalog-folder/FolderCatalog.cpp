/*
 * Answers catalog requests from a list of books held in memory, as plain Atom under /catalog and
 * as OPDS under /opds, along with the book files, covers and thumbnails. serves tells whether a
 * path belongs here, answer picks the page and builds a CatalogAnswer, and respond puts that on
 * the Soup message. The feed functions wrap entries that the entry functions have already escaped.
 * The request methods are const and share the books, the base address and one time stamp set by
 * the constructor.
 */
#include "FolderCatalog.h"

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>

namespace {

constexpr size_t kPageSize = 20;
const char* const kAtom = "application/atom+xml";
const char* const kOpdsAcquisition = "application/atom+xml;profile=opds-catalog;kind=acquisition";
const char* const kOpdsNavigation = "application/atom+xml;profile=opds-catalog;kind=navigation";

// Escapes quotes as well as markup characters, so the result fits both element text and attribute
// values.
std::string xmlEscaped(const std::string& text) {
  char* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string result = escaped;
  g_free(escaped);
  return result;
}

// Encodes everything but unreserved characters: "Ann & Bob" becomes Ann%20%26%20Bob. A bare &
// would end the parameter early.
std::string queryEscaped(const std::string& text) {
  char* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
  std::string result = escaped;
  g_free(escaped);
  return result;
}

// Case folding goes further than lower case: "Straße" and "STRASSE" both become "strasse".
std::string casefolded(const std::string& text) {
  char* folded = g_utf8_casefold(text.c_str(), -1);
  std::string result = folded;
  g_free(folded);
  return result;
}

// Only text is folded here; the second argument must come in folded already. An empty one matches
// everything, so callers have to rule it out.
bool contains(const std::string& text, const std::string& folded) {
  return casefolded(text).find(folded) != std::string::npos;
}

// A page number of 1 or more; nothing for anything else.
std::optional<size_t> pageNumber(const std::string& text) {
  guint64 number = 0;
  // An absent page means 1, while "0", "-1" and "2x" are refused. The upper limit of 2147483647
  // keeps the offset that page computes within a 64-bit size_t.
  if (!g_ascii_string_to_unsigned(text.empty() ? "1" : text.c_str(), 10, 1, G_MAXINT32, &number, nullptr))
    return std::nullopt;
  return static_cast<size_t>(number);
}

// Leaves file unset, which makes respond send the body.
CatalogAnswer answerOf(int status, std::string type, std::string body) {
  CatalogAnswer answer;
  answer.status = status;
  answer.type = std::move(type);
  answer.body = std::move(body);
  return answer;
}

// Escapes its three arguments itself, so callers pass plain text and a link that is query-escaped
// but not yet XML-escaped.
std::string levelEntry(const std::string& title, const std::string& href, const std::string& content) {
  return "  <entry>\n    <title>" + xmlEscaped(title) + "</title>\n    <content type=\"text\">" + xmlEscaped(content) +
         "</content>\n    <link type=\"application/atom+xml\" href=\"" + xmlEscaped(href) + "\"/>\n  </entry>\n";
}

// Optional parts are left out when empty. Both image links depend on the thumbnail, so a cover
// that could not be decoded is not linked here, unlike in opdsBookEntry.
std::string bookEntry(const FolderBook& book) {
  std::string entry = "  <entry>\n    <title>" + xmlEscaped(book.title) + "</title>\n    <author><name>" +
                      xmlEscaped(book.author) + "</name></author>\n";
  if (!book.description.empty()) entry += "    <content type=\"text\">" + xmlEscaped(book.description) + "</content>\n";
  if (!book.thumbnail.empty())
    entry += "    <link rel=\"x-stanza-cover-image-thumbnail\" type=\"image/png\" href=\"/thumbs/" + book.id +
             ".png\"/>\n    <link rel=\"x-stanza-cover-image\" href=\"/covers/" + book.id + "\"/>\n";
  if (!book.author.empty())
    entry += "    <link rel=\"related\" type=\"application/atom+xml\" href=\"/catalog/author?name=" +
             xmlEscaped(queryEscaped(book.author)) + "\" title=\"" + xmlEscaped("More by " + book.author) + "\"/>\n";
  entry += "    <link type=\"application/epub+zip\" href=\"/books/get.php?id=" + book.id + "\"/>\n  </entry>\n";
  return entry;
}

}  // namespace

void CatalogAnswer::respond(SoupServerMessage* message) const {
  if (!file.empty()) {
    // The file is opened for each request, so a book removed since the folders were read gives
    // 404. The nested respond has no file and takes the other branch, so it goes one level deep.
    GMappedFile* mapped = g_mapped_file_new(file.c_str(), FALSE, nullptr);
    if (!mapped) return answerOf(404, "text/plain", "no such book").respond(message);
    // The bytes hold their own reference to the mapping, and the message body takes one to the
    // bytes. Both can therefore be released here while the book is still being sent, without
    // copying it into memory.
    GBytes* bytes = g_mapped_file_get_bytes(mapped);
    g_mapped_file_unref(mapped);
    soup_server_message_set_status(message, status, nullptr);
    soup_message_headers_replace(soup_server_message_get_response_headers(message), "Content-Type", type.c_str());
    soup_message_body_append_bytes(soup_server_message_get_response_body(message), bytes);
    g_bytes_unref(bytes);
    return;
  }
  // Soup must copy the body, because this answer may be gone before the message has been sent.
  soup_server_message_set_response(message, type.c_str(), SOUP_MEMORY_COPY, body.data(), body.size());
  soup_server_message_set_status(message, status, nullptr);
}

FolderCatalog::FolderCatalog(std::vector<FolderBook> books, std::string base)
    : books_(std::move(books)), base_(std::move(base)) {
  // Taken once, so each entry and OPDS feed carries the same time for as long as this object
  // lives, and unchanged books do not look updated between two requests.
  GDateTime* now = g_date_time_new_now_utc();
  gchar* text = g_date_time_format(now, "%Y-%m-%dT%H:%M:%SZ");
  updated_ = text;
  g_free(text);
  g_date_time_unref(now);
}

// The prefixes end in a slash so that a path such as /catalogue is not claimed. A new route in
// answer has to be covered here too.
bool FolderCatalog::serves(const std::string& path) {
  return path == "/" || path == "/catalog" || path.rfind("/catalog/", 0) == 0 || path == "/opds" ||
         path.rfind("/opds/", 0) == 0 || path == "/books/get.php" || path.rfind("/thumbs/", 0) == 0 ||
         path.rfind("/covers/", 0) == 0;
}

CatalogAnswer FolderCatalog::answer(const std::string& path,
                                    const std::function<std::string(const char*)>& parameter) const {
  const bool opds = path == "/opds" || path.rfind("/opds/", 0) == 0;
  // Both prefixes are cut off, so /opds/authors and /catalog/authors become /authors and share the
  // tests below. Other paths stay whole, which is why "/" leads to the front page.
  const std::string level = opds ? path.substr(5) : path.rfind("/catalog", 0) == 0 ? path.substr(8) : path;
  if (level.empty() || level == "/") return page(parameter("page"), opds);
  if (level == "/authors") return authors(opds);
  if (level == "/author") {
    std::string name = parameter("name");
    // The author has to match exactly, including case, as the links in the entries carry the full
    // name. The id is the OPDS address in either case, since the plain feed does not use it.
    return books("/opds/author?name=" + queryEscaped(name), "Books by " + name,
                 matching([&](const FolderBook& book) { return book.author == name; }), opds);
  }
  if (level == "/search") {
    std::string term = casefolded(parameter("q"));
    // An empty term is refused in the filter, because contains would accept it for every book. The
    // feed address keeps the term as typed, not folded.
    return books("/opds/search?q=" + queryEscaped(parameter("q")), "Search results", matching([&](const FolderBook& book) {
                   return !term.empty() && (contains(book.title, term) || contains(book.author, term));
                 }),
                 opds);
  }
  if (opds && level == "/opensearch.xml") return searchDescription();
  if (path == "/books/get.php") {
    // The request only supplies an id to look up; the path on disk comes from the matching book.
    // The file itself is not touched until respond.
    const FolderBook* book = find(parameter("id"));
    if (!book) return answerOf(404, "text/plain", "no such book");
    CatalogAnswer answer = answerOf(200, "application/epub+zip", "");
    answer.file = book->path;
    return answer;
  }
  // 12 is the length of "/thumbs/" plus ".png". Requiring more leaves at least one character for
  // the id and keeps the subtraction from wrapping: /thumbs/ab12.png has 16 characters, so 4 are
  // taken from position 8.
  if (path.rfind("/thumbs/", 0) == 0 && path.size() > 12 && path.compare(path.size() - 4, 4, ".png") == 0) {
    const FolderBook* book = find(path.substr(8, path.size() - 12));
    if (!book || book->thumbnail.empty()) return answerOf(404, "text/plain", "no cover");
    return answerOf(200, "image/png", book->thumbnail);
  }
  if (path.rfind("/covers/", 0) == 0) {
    const FolderBook* book = find(path.substr(8));
    if (!book || book->cover.empty()) return answerOf(404, "text/plain", "no cover");
    // A cover whose manifest item names no media type is sent as JPEG, the same fallback that
    // opdsBookEntry puts in its link.
    return answerOf(200, book->coverType.empty() ? "image/jpeg" : book->coverType, book->cover);
  }
  return CatalogAnswer();
}

// The pointers lead into books_, so they are good only while the catalog lives and its list stays
// unchanged.
std::vector<const FolderBook*> FolderCatalog::matching(const std::function<bool(const FolderBook&)>& filter) const {
  std::vector<const FolderBook*> result;
  for (const FolderBook& book : books_)
    if (filter(book)) result.push_back(&book);
  return result;
}

// Returns the first match, or null for an unknown id. A list from readFolders has no repeated ids,
// so there is just one candidate.
const FolderBook* FolderCatalog::find(const std::string& id) const {
  for (const FolderBook& book : books_)
    if (book.id == id) return &book;
  return nullptr;
}

// The title and base address are escaped here, but headerLinks and entries go in as they are and
// must be finished XML. The self link is the base address on each plain feed, whatever page it
// shows. The client fills in {searchTerms}.
std::string FolderCatalog::feed(const std::string& title, const std::string& headerLinks,
                                const std::string& entries) const {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">\n  <title>" +
         xmlEscaped(title) + "</title>\n  <link rel=\"self\" type=\"application/atom+xml\" href=\"" +
         xmlEscaped(base_) +
         "\"/>\n  <link rel=\"search\" type=\"application/atom+xml\" href=\"/catalog/search?q={searchTerms}\"/>\n" +
         headerLinks + entries + "</feed>\n";
}

// id is the feed's own address, such as /opds?page=2, and serves both as the self link and, behind
// the urn prefix, as the Atom id. headerLinks and entries must be finished XML here too.
std::string FolderCatalog::opdsFeed(const std::string& id, const std::string& title, const std::string& kind,
                                    const std::string& headerLinks, const std::string& entries) const {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:dc=\"http://purl.org/dc/terms/\" "
         "xmlns:opds=\"http://opds-spec.org/2010/catalog\">\n  <id>urn:leafwright:" +
         xmlEscaped(id) + "</id>\n  <title>" + xmlEscaped(title) + "</title>\n  <updated>" + updated_ +
         "</updated>\n  <author><name>Leafwright</name></author>\n  <link rel=\"start\" type=\"" + kOpdsAcquisition +
         "\" href=\"/opds\"/>\n  <link rel=\"search\" type=\"application/opensearchdescription+xml\" "
         "href=\"/opds/opensearch.xml\"/>\n  <link rel=\"self\" type=\"" + kind + "\" href=\"" + xmlEscaped(id) + "\"/>\n" +
         headerLinks + entries + "</feed>\n";
}

// Differs from bookEntry in carrying the id and update time that Atom demands of an entry. It
// tests cover and thumbnail separately, so a cover that could not be shrunk is still linked.
std::string FolderCatalog::opdsBookEntry(const FolderBook& book) const {
  std::string entry = "  <entry>\n    <id>urn:leafwright:book:" + book.id + "</id>\n    <title>" +
                      xmlEscaped(book.title) + "</title>\n    <updated>" + updated_ + "</updated>\n";
  if (!book.author.empty()) entry += "    <author><name>" + xmlEscaped(book.author) + "</name></author>\n";
  if (!book.description.empty()) entry += "    <summary type=\"text\">" + xmlEscaped(book.description) + "</summary>\n";
  if (!book.cover.empty())
    entry += "    <link rel=\"http://opds-spec.org/image\" type=\"" +
             xmlEscaped(book.coverType.empty() ? "image/jpeg" : book.coverType) + "\" href=\"/covers/" + book.id +
             "\"/>\n";
  if (!book.thumbnail.empty())
    entry += "    <link rel=\"http://opds-spec.org/image/thumbnail\" type=\"image/png\" href=\"/thumbs/" + book.id +
             ".png\"/>\n";
  if (!book.author.empty())
    entry += "    <link rel=\"related\" type=\"" + std::string(kOpdsAcquisition) + "\" href=\"/opds/author?name=" +
             xmlEscaped(queryEscaped(book.author)) + "\" title=\"" + xmlEscaped("More by " + book.author) + "\"/>\n";
  entry += "    <link rel=\"http://opds-spec.org/acquisition/open-access\" type=\"application/epub+zip\" "
           "href=\"/books/get.php?id=" + book.id + "\"/>\n  </entry>\n";
  return entry;
}

CatalogAnswer FolderCatalog::page(const std::string& pageText, bool opds) const {
  std::optional<size_t> page = pageNumber(pageText);
  if (!page) return answerOf(404, "text/plain", "no such page");
  // Page 3 starts at index 40; with 45 books it lists 40 to 44. A page past the end lists nothing
  // but is still answered with 200.
  size_t first = (*page - 1) * kPageSize;
  const std::string prefix = opds ? "/opds" : "/catalog";
  std::string entries;
  // The Authors level comes on top of the page's books, so page 1 can hold 21 entries.
  if (*page == 1 && !opds) entries = levelEntry("Authors", "/catalog/authors", "Every author in this catalog");
  if (*page == 1 && opds)
    entries = "  <entry>\n    <id>urn:leafwright:authors</id>\n    <title>Authors</title>\n    <updated>" + updated_ +
              "</updated>\n    <content type=\"text\">Every author in this catalog</content>\n    <link "
              "rel=\"subsection\" type=\"" + kOpdsNavigation + "\" href=\"/opds/authors\"/>\n  </entry>\n";
  for (size_t i = first; i < std::min(first + kPageSize, books_.size()); ++i)
    entries += opds ? opdsBookEntry(books_[i]) : bookEntry(books_[i]);
  // The comparison is strict: with 40 books page 2 ends at 40, which is not below 40, so no link
  // leads to an empty page 3.
  std::string next = first + kPageSize < books_.size()
                         ? "  <link rel=\"next\" type=\"" + std::string(opds ? kOpdsAcquisition : kAtom) + "\" href=\"" +
                               prefix + "?page=" + std::to_string(*page + 1) + "\"/>\n"
                         : "";
  // Page 1 is named /opds whether or not the request spelled out page=1, so its feed id stays the
  // same.
  if (opds)
    return answerOf(200, kOpdsAcquisition,
                    opdsFeed(*page == 1 ? "/opds" : "/opds?page=" + std::to_string(*page), "Leafwright catalog",
                             kOpdsAcquisition, next, entries));
  return answerOf(200, kAtom, feed("Leafwright folder catalog", next, entries));
}

CatalogAnswer FolderCatalog::authors(bool opds) const {
  // The map merges equal names and puts them in byte order, so upper case sorts before lower case.
  // Books without an author are not listed, as there would be no name to link to.
  std::map<std::string, int> counts;
  for (const FolderBook& book : books_)
    if (!book.author.empty()) ++counts[book.author];
  std::string entries;
  for (const auto& [author, count] : counts) {
    const std::string content = std::to_string(count) + (count == 1 ? " book" : " books");
    if (!opds) {
      // levelEntry does the XML escaping for the plain feed; the OPDS entry below is put together
      // by hand and escapes each value itself.
      entries += levelEntry(author, "/catalog/author?name=" + queryEscaped(author), content);
      continue;
    }
    entries += "  <entry>\n    <id>urn:leafwright:author:" + xmlEscaped(author) + "</id>\n    <title>" +
               xmlEscaped(author) + "</title>\n    <updated>" + updated_ + "</updated>\n    <content type=\"text\">" +
               content + "</content>\n    <link rel=\"subsection\" type=\"" + kOpdsAcquisition +
               "\" href=\"/opds/author?name=" + xmlEscaped(queryEscaped(author)) + "\"/>\n  </entry>\n";
  }
  if (opds) return answerOf(200, kOpdsNavigation, opdsFeed("/opds/authors", "Authors", kOpdsNavigation, "", entries));
  return answerOf(200, kAtom, feed("Authors", "", entries));
}

// All matches go into one feed without paging. No match gives a valid feed without entries and not
// a 404.
CatalogAnswer FolderCatalog::books(const std::string& id, const std::string& title,
                                   const std::vector<const FolderBook*>& books, bool opds) const {
  std::string entries;
  for (const FolderBook* book : books) entries += opds ? opdsBookEntry(*book) : bookEntry(*book);
  if (opds) return answerOf(200, kOpdsAcquisition, opdsFeed(id, title, kOpdsAcquisition, "", entries));
  return answerOf(200, kAtom, feed(title, "", entries));
}

// Both templates lead to the same search and differ only in the type they announce, so a client
// that looks for plain Atom finds one as well.
CatalogAnswer FolderCatalog::searchDescription() const {
  return answerOf(200, "application/opensearchdescription+xml",
                  std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<OpenSearchDescription xmlns=\"http://a9.com/-/spec/opensearch/1.1/\">\n"
                              "  <ShortName>Leafwright</ShortName>\n"
                              "  <Description>Titles and authors of this catalog</Description>\n"
                              "  <InputEncoding>UTF-8</InputEncoding>\n  <OutputEncoding>UTF-8</OutputEncoding>\n"
                              "  <Url type=\"") +
                      kOpdsAcquisition + "\" template=\"/opds/search?q={searchTerms}\"/>\n"
                      "  <Url type=\"application/atom+xml\" template=\"/opds/search?q={searchTerms}\"/>\n"
                      "</OpenSearchDescription>\n");
}
