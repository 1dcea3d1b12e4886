// leafwright-tool serve-catalog: a catalog server over a folder of EPUB files, speaking the
// feed dialect the catalog browser reads, so that browsing, search, paging, thumbnails, the
// detail page and downloads can be tried on one machine. It listens on 127.0.0.1 only.
//
// Pages: /catalog (every book, PAGE_SIZE a page, with the "Authors" level on the first page),
// /catalog?page=N, /catalog/authors, /catalog/author?name=NAME, /catalog/search?q=TEXT.
// Files: /books/get.php?id=ID (the EPUB), /thumbs/ID.png (the cover scaled down),
// /covers/ID (the cover as stored in the book). A book's id is MD5_16 of its file name.
// Reading info: POST .../api/sync_reading_info.php (under /catalog too, where the catalog
// URL setting points), kept per library user in the sync folder (SyncStore).
#include "Commands.h"

#include "SyncStore.h"

#include "storage/MiscUtils.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib-unix.h>
#include <libsoup/soup.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Books on one /catalog page; servePage derives from it the first index of a page and whether a
// "next" link is due.
constexpr size_t kPageSize = 20;
constexpr int kThumbWidth = 60;
constexpr int kThumbHeight = 90;
// Upper bound for one unpacked archive entry, 32 MiB. zipEntry compares the size the archive
// declares with it before allocating, so a huge declared size costs no memory.
constexpr size_t kMaxEntryBytes = 32 * 1024 * 1024;

// What readBook extracts from one EPUB at start-up. Covers and thumbnails stay in memory for the
// server's lifetime, while the EPUB itself is opened again from path for each download.
struct FolderBook {
  std::string id;
  std::string path;
  std::string title;
  std::string author;
  std::string description;
  std::string coverType;
  std::string cover;      // the cover image's bytes, empty when the book has none
  std::string thumbnail;  // PNG
};

// Unpacks one archive entry whole. A missing name, an entry over kMaxEntryBytes and a failed or
// short read all give nullopt, while an entry of zero bytes gives an empty string. The name must
// match in case.
std::optional<std::string> zipEntry(unzFile zip, const std::string& name) {
  if (unzLocateFile(zip, name.c_str(), 1) != UNZ_OK) return std::nullopt;
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
      info.uncompressed_size > kMaxEntryBytes || unzOpenCurrentFile(zip) != UNZ_OK)
    return std::nullopt;
  // The buffer has exactly the declared size, so one read call suffices and any other count means
  // the entry is damaged.
  std::string bytes(info.uncompressed_size, '\0');
  int read = unzReadCurrentFile(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
  unzCloseCurrentFile(zip);
  if (read < 0 || static_cast<size_t>(read) != bytes.size()) return std::nullopt;
  return bytes;
}

using XmlDoc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// Gives a null pointer for empty or unparsable input, so readBook can pass "" for an entry it did
// not find and test only the document. The returned pointer owns the tree, and node pointers taken
// from it are valid only as long as it lives.
XmlDoc parseXml(const std::string& bytes) {
  // No network and no entity expansion: the books are the user's, but nothing in them may
  // reach beyond the book.
  return XmlDoc(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, XML_PARSE_NONET),
                xmlFreeDoc);
}

// libxml keeps a bound namespace prefix apart from the name, so <dc:title> gives "title"; readBook
// checks the namespace separately.
std::string localName(xmlNodePtr node) { return reinterpret_cast<const char*>(node->name); }

// A missing attribute and an empty one both give "". xmlGetProp hands over an allocated copy,
// which is freed here once the text is in the string.
std::string attributeOf(xmlNodePtr node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

// Joins the text of the node and all its descendants, so markup inside a description is dropped
// and its words are kept.
std::string textOf(xmlNodePtr node) {
  xmlChar* value = xmlNodeGetContent(node);
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

// Every element below node, depth first, in document order.
void elements(xmlNodePtr node, std::vector<xmlNodePtr>& into) {
  // A null node adds nothing, which covers a document without a root element. The root itself is
  // not added, only what lies below it.
  for (xmlNodePtr child = node ? node->children : nullptr; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    into.push_back(child);
    elements(child, into);
  }
}

// The cover shrunk to fit kThumbWidth x kThumbHeight, as PNG; empty when it is no image.
std::string scaledThumbnail(const std::string& image) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool loaded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(image.data()), image.size(), nullptr);
  // The loader has to be closed before it is released, even after a failed write, and closing also
  // completes the decoding. Testing the close first in the && makes sure it runs, while an earlier
  // failure still counts.
  loaded = gdk_pixbuf_loader_close(loader, nullptr) && loaded;
  // The pixbuf belongs to the loader, so it is not released here and the loader must stay alive
  // until the scaling is done.
  GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::string png;
  if (pixbuf) {
    int width = gdk_pixbuf_get_width(pixbuf);
    int height = gdk_pixbuf_get_height(pixbuf);
    // The smaller ratio keeps the proportions, and the 1.0 stops small covers from being enlarged.
    // A 600x800 cover has the ratios 0.1 and 0.1125, so it is scaled by 0.1 to 60x80.
    double scale = std::min({1.0, static_cast<double>(kThumbWidth) / width, static_cast<double>(kThumbHeight) / height});
    // The lower limit of 1 matters for extreme shapes: 3000x10 scales by 0.02, which would round
    // the height down to 0.
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, std::max(1, static_cast<int>(width * scale)),
                                                std::max(1, static_cast<int>(height * scale)), GDK_INTERP_BILINEAR);
    gchar* buffer = nullptr;
    gsize size = 0;
    if (scaled && gdk_pixbuf_save_to_buffer(scaled, &buffer, &size, "png", nullptr, nullptr)) png.assign(buffer, size);
    g_free(buffer);
    if (scaled) g_object_unref(scaled);
  }
  g_object_unref(loader);
  return png;
}

// Title, author, description and cover from the book's package document.
std::optional<FolderBook> readBook(const std::string& path) {
  // Only a file that cannot be opened as a ZIP archive is refused. If the container, package
  // document or cover is missing, the book is still returned with what was found, at the least its
  // id and the file name as title.
  unzFile zip = unzOpen64(path.c_str());
  if (!zip) return std::nullopt;
  FolderBook book;
  book.path = path;
  // The id depends on the file name alone, so links stay the same across restarts and edits of the
  // file, and change when it is renamed.
  book.id = MiscUtils::MD5_16(fs::path(path).filename().string());
  // The file name without extension stands in as title until the package document supplies one.
  book.title = fs::path(path).stem().string();
  std::optional<std::string> container = zipEntry(zip, "META-INF/container.xml");
  XmlDoc containerDoc = parseXml(container.value_or(""));
  std::string opfPath;
  std::vector<xmlNodePtr> nodes;
  if (containerDoc) elements(xmlDocGetRootElement(containerDoc.get()), nodes);
  // The container names the package document's path. With several rootfile elements the first
  // non-empty path is taken.
  for (xmlNodePtr node : nodes)
    if (localName(node) == "rootfile" && opfPath.empty()) opfPath = attributeOf(node, "full-path");
  std::optional<std::string> opf = opfPath.empty() ? std::nullopt : zipEntry(zip, opfPath);
  XmlDoc opfDoc = parseXml(opf.value_or(""));
  // The list is reused for the second document; its old pointers lead into containerDoc.
  nodes.clear();
  if (opfDoc) elements(xmlDocGetRootElement(opfDoc.get()), nodes);

  std::string coverId;
  std::map<std::string, std::pair<std::string, std::string>> items;  // id -> href, media type
  std::string coverHref;
  for (xmlNodePtr node : nodes) {
    std::string name = localName(node);
    // Elements such as title can occur in other vocabularies too, so only those in the Dublin Core
    // namespace are read as metadata.
    bool dc = node->ns && node->ns->href && strstr(reinterpret_cast<const char*>(node->ns->href), "purl.org/dc");
    // While the title still equals the file name no real one has been found, so the first dc:title
    // replaces it and later ones are ignored. Author and description use emptiness for the same
    // purpose.
    if (dc && name == "title" && book.title == fs::path(path).stem().string()) book.title = textOf(node);
    if (dc && name == "creator" && book.author.empty()) book.author = textOf(node);
    if (dc && name == "description" && book.description.empty()) book.description = textOf(node);
    // This form names the cover by manifest id, which can only be resolved after the loop, when
    // all items have been collected.
    if (name == "meta" && attributeOf(node, "name") == "cover") coverId = attributeOf(node, "content");
    if (name == "item") {
      items[attributeOf(node, "id")] = {attributeOf(node, "href"), attributeOf(node, "media-type")};
      // An item marked with the cover-image property gives the href directly and takes precedence
      // over the id from the meta element.
      if (attributeOf(node, "properties").find("cover-image") != std::string::npos) coverHref = attributeOf(node, "href");
    }
  }
  // Some books point the cover id at a page instead of a picture, so the item has to be of an
  // image type.
  if (coverHref.empty() && items.count(coverId) && items[coverId].second.rfind("image/", 0) == 0)
    coverHref = items[coverId].first;
  if (!coverHref.empty()) {
    // The href is a URL reference, while archive entries carry plain names: "my%20cover.jpg" must
    // be looked up as "my cover.jpg". An invalid escape gives null, and the book stays without a
    // cover.
    char* unescaped = g_uri_unescape_string(coverHref.c_str(), nullptr);
    // Hrefs are relative to the package document. "OEBPS/content.opf" gives "OEBPS/"; for
    // "content.opf" the search returns npos, adding 1 wraps to 0, and the folder is empty.
    std::string folder = opfPath.substr(0, opfPath.find_last_of('/') + 1);
    std::optional<std::string> cover = unescaped ? zipEntry(zip, folder + unescaped) : std::nullopt;
    g_free(unescaped);
    if (cover) {
      book.cover = *cover;
      book.thumbnail = scaledThumbnail(*cover);
      // Compares the href as written in the manifest, not its unescaped form, because items holds
      // it that way.
      for (const auto& [id, item] : items)
        if (item.first == coverHref) book.coverType = item.second;
    }
  }
  unzClose(zip);
  return book;
}

// Serves for element text and for attribute values alike, since quotes are escaped along with &, <
// and >.
std::string xmlEscaped(const std::string& text) {
  char* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string result = escaped;
  g_free(escaped);
  return result;
}

// Reserved characters are encoded too, so a name cannot break up the query: "A & B" becomes
// "A%20%26%20B".
std::string queryEscaped(const std::string& text) {
  char* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
  std::string result = escaped;
  g_free(escaped);
  return result;
}

// Folds only text; the caller must pass folded already case-folded, which lets a search fold its
// term once for all books. An empty term would match everything, so the search route excludes it
// beforehand.
bool contains(const std::string& text, const std::string& folded) {
  char* haystack = g_utf8_casefold(text.c_str(), -1);
  bool found = strstr(haystack, folded.c_str()) != nullptr;
  g_free(haystack);
  return found;
}

// Answers all requests from the list built at start-up. books_ does not change after construction,
// so the pointers that find and select return stay valid. Files added to the folder later do not
// appear until the next start.
class FolderCatalog {
 public:
  FolderCatalog(std::vector<FolderBook> books, const std::string& syncFolder)
      : books_(std::move(books)), syncStore_(syncFolder) {}

  // Dispatches on the path; every branch answers the message before returning, and unmatched paths
  // end in the 404. The query table is null when the URL has no query, and a missing parameter
  // reads as "".
  void serve(SoupServerMessage* message, const std::string& path, GHashTable* query) {
    auto parameter = [&](const char* name) {
      const char* value = query ? static_cast<const char*>(g_hash_table_lookup(query, name)) : nullptr;
      return std::string(value ? value : "");
    };
    if (path == "/catalog" || path == "/catalog/" || path == "/") return servePage(message, parameter("page"));
    if (path == "/catalog/authors") return serveAuthors(message);
    if (path == "/catalog/author") {
      // The name is compared exactly, as the author links carry the full stored name; an unknown
      // author gives an empty feed, not a 404.
      std::string name = parameter("name");
      return serveBooks(message, "Books by " + name, select([&](const FolderBook& book) { return book.author == name; }),
                        "");
    }
    if (path == "/catalog/search") {
      char* folded = g_utf8_casefold(parameter("q").c_str(), -1);
      std::string term = folded;
      g_free(folded);
      return serveBooks(message, "Search results",
                        select([&](const FolderBook& book) {
                          return !term.empty() && (contains(book.title, term) || contains(book.author, term));
                        }),
                        "");
    }
    // Matching the end of the path accepts the address both at the root and below /catalog.
    if (path.ends_with("/api/sync_reading_info.php")) return serveSync(message);
    if (path == "/books/get.php") return serveFile(message, find(parameter("id")));
    // 12 is the length of "/thumbs/" (8) plus ".png" (4), and a longer path leaves at least one
    // character for the id. "/thumbs/ab.png" has 14 characters, so two are taken from position 8:
    // "ab".
    if (path.rfind("/thumbs/", 0) == 0 && path.size() > 12 && path.compare(path.size() - 4, 4, ".png") == 0) {
      const FolderBook* book = find(path.substr(8, path.size() - 12));
      if (!book || book->thumbnail.empty()) return respond(message, 404, "text/plain", "no cover");
      return respond(message, 200, "image/png", book->thumbnail);
    }
    if (path.rfind("/covers/", 0) == 0) {
      const FolderBook* book = find(path.substr(8));
      if (!book || book->cover.empty()) return respond(message, 404, "text/plain", "no cover");
      return respond(message, 200, book->coverType.empty() ? "image/jpeg" : book->coverType, book->cover);
    }
    respond(message, 404, "text/plain", "not found");
  }

  // Must be set before the first feed is served. The port is known only after listening, so the
  // constructor cannot take it.
  std::string base;  // "http://127.0.0.1:PORT", every page's "self" href
  const std::string& syncFolder() const { return syncStore_.folder(); }

 private:
  template <typename Filter>
  std::vector<const FolderBook*> select(Filter filter) const {
    std::vector<const FolderBook*> result;
    for (const FolderBook& book : books_)
      if (filter(book)) result.push_back(&book);
    return result;
  }

  const FolderBook* find(const std::string& id) const {
    for (const FolderBook& book : books_)
      if (book.id == id) return &book;
    return nullptr;
  }

  // Passes the body to the store unparsed; a body the store refuses is answered with 400. The user
  // comes from the Authorization header, and without one the name is empty, which selects the
  // anonymous store.
  void serveSync(SoupServerMessage* message) {
    GBytes* bytes = soup_message_body_flatten(soup_server_message_get_request_body(message));
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // The data pointer may be null for an empty body, and a string must not be built from null.
    std::string body(data ? data : "", size);
    g_bytes_unref(bytes);
    const char* authorization =
        soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Authorization");
    std::optional<std::string> answer =
        syncStore_.exchange(body, SyncStore::userOfAuthorization(authorization ? authorization : ""));
    if (!answer) return respond(message, 400, "text/plain", "not a reading-info request");
    respond(message, 200, "application/json", *answer);
  }

  // The body is copied because callers pass temporaries that are gone before the main loop sends
  // the response.
  static void respond(SoupServerMessage* message, int status, const std::string& type, const std::string& body) {
    soup_server_message_set_response(message, type.c_str(), SOUP_MEMORY_COPY, body.data(), body.size());
    soup_server_message_set_status(message, status, nullptr);
  }

  // The file is mapped, not read: a large book is sent without a copy in memory.
  static void serveFile(SoupServerMessage* message, const FolderBook* book) {
    // An unknown id and a book removed since start-up both leave file null and get the same 404.
    GMappedFile* file = book ? g_mapped_file_new(book->path.c_str(), FALSE, nullptr) : nullptr;
    if (!file) return respond(message, 404, "text/plain", "no such book");
    // The bytes hold their own reference to the mapping, and the response body in turn to the
    // bytes, so both local references can be dropped while the file is still being sent.
    GBytes* bytes = g_mapped_file_get_bytes(file);
    g_mapped_file_unref(file);
    soup_server_message_set_status(message, 200, nullptr);
    soup_message_headers_replace(soup_server_message_get_response_headers(message), "Content-Type",
                                 "application/epub+zip");
    soup_message_body_append_bytes(soup_server_message_get_response_body(message), bytes);
    g_bytes_unref(bytes);
  }

  // Escapes the title and base only; headerLinks and entries are inserted as they are and must be
  // finished XML. {searchTerms} is sent literally, as the placeholder the client replaces with the
  // query.
  std::string feed(const std::string& title, const std::string& headerLinks, const std::string& entries) const {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">\n  <title>" +
           xmlEscaped(title) + "</title>\n  <link rel=\"self\" type=\"application/atom+xml\" href=\"" +
           xmlEscaped(base) +
           "\"/>\n  <link rel=\"search\" type=\"application/atom+xml\" href=\"/catalog/search?q={searchTerms}\"/>\n" +
           headerLinks + entries + "</feed>\n";
  }

  // Callers pass the href without XML escaping. A name within it must already have gone through
  // queryEscaped.
  static std::string levelEntry(const std::string& title, const std::string& href, const std::string& content) {
    return "  <entry>\n    <title>" + xmlEscaped(title) + "</title>\n    <content type=\"text\">" + xmlEscaped(content) +
           "</content>\n    <link type=\"application/atom+xml\" href=\"" + xmlEscaped(href) + "\"/>\n  </entry>\n";
  }

  static std::string bookEntry(const FolderBook& book) {
    std::string entry = "  <entry>\n    <title>" + xmlEscaped(book.title) + "</title>\n    <author><name>" +
                        xmlEscaped(book.author) + "</name></author>\n";
    if (!book.description.empty()) entry += "    <content type=\"text\">" + xmlEscaped(book.description) + "</content>\n";
    // Both cover links depend on the thumbnail, so a cover that could not be decoded is not
    // offered at all.
    if (!book.thumbnail.empty())
      entry += "    <link rel=\"x-stanza-cover-image-thumbnail\" type=\"image/png\" href=\"/thumbs/" + book.id +
               ".png\"/>\n    <link rel=\"x-stanza-cover-image\" href=\"/covers/" + book.id + "\"/>\n";
    // The name is escaped twice, first for the query and then for the attribute it stands in.
    if (!book.author.empty())
      entry += "    <link rel=\"related\" type=\"application/atom+xml\" href=\"/catalog/author?name=" +
               xmlEscaped(queryEscaped(book.author)) + "\" title=\"" + xmlEscaped("More by " + book.author) + "\"/>\n";
    entry += "    <link type=\"application/epub+zip\" href=\"/books/get.php?id=" + book.id + "\"/>\n  </entry>\n";
    return entry;
  }

  // Text that is no number, or a page below 1, gets a 404. A page past the end is a valid, empty
  // feed without a "next" link.
  void servePage(SoupServerMessage* message, const std::string& pageText) {
    std::optional<int32_t> page = parseNumber(pageText.empty() ? "1" : pageText, 1, INT32_MAX);
    if (!page) return respond(message, 404, "text/plain", "no such page");
    // Widened before multiplying, so a large page number does not overflow int. Page 3 starts at
    // index 40.
    size_t first = (static_cast<size_t>(*page) - 1) * kPageSize;
    std::string entries = *page == 1 ? levelEntry("Authors", "/catalog/authors", "Every author in this catalog") : "";
    for (size_t i = first; i < std::min(first + kPageSize, books_.size()); ++i) entries += bookEntry(books_[i]);
    // With 41 books, page 2 ends before index 40 and links to page 3; page 3 would end at 60 and
    // gets no link.
    std::string next = first + kPageSize < books_.size()
                           ? "  <link rel=\"next\" type=\"application/atom+xml\" href=\"/catalog?page=" +
                                 std::to_string(*page + 1) + "\"/>\n"
                           : "";
    respond(message, 200, "application/atom+xml", feed("Leafwright folder catalog", next, entries));
  }

  void serveAuthors(SoupServerMessage* message) {
    // The map counts the books per author and also sorts the names, by bytes. Books without an
    // author are not counted here and are reached through the main list or a title search.
    std::map<std::string, int> counts;
    for (const FolderBook& book : books_)
      if (!book.author.empty()) ++counts[book.author];
    std::string entries;
    for (const auto& [author, count] : counts)
      entries += levelEntry(author, "/catalog/author?name=" + queryEscaped(author),
                            std::to_string(count) + (count == 1 ? " book" : " books"));
    respond(message, 200, "application/atom+xml", feed("Authors", "", entries));
  }

  // Puts all given books into one feed without paging, so author and search results have no "next"
  // link.
  void serveBooks(SoupServerMessage* message, const std::string& title, const std::vector<const FolderBook*>& books,
                  const std::string& headerLinks) {
    std::string entries;
    for (const FolderBook* book : books) entries += bookEntry(*book);
    respond(message, 200, "application/atom+xml", feed(title, headerLinks, entries));
  }

  std::vector<FolderBook> books_;
  SyncStore syncStore_;
};

// Bridges libsoup's C callback to the catalog, which arrives as the user data registered in
// runServeCatalog.
void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query, gpointer catalog) {
  static_cast<FolderCatalog*>(catalog)->serve(message, path ? path : "/", query);
}

gboolean quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int runServeCatalog(const Args& args) {
  std::optional<ParsedArgs> parsed =
      parseArgs("serve-catalog", args, {.valueFlags = {"--port", "--sync-folder"}, .minWords = 1, .maxWords = 1});
  if (!parsed) return 2;
  // Port 0 is allowed and lets the system choose a free port, which is read back after listening.
  std::optional<int32_t> port = parseNumber(parsed->value("--port").value_or("8080"), 0, 65535);
  if (!port) return usageError("serve-catalog");
  const std::string& folder = parsed->words[0];

  std::error_code error;
  std::vector<std::string> paths;
  // Lists the folder itself without its subfolders. The error-code forms are used so that an
  // unreadable folder ends the loop and is reported below instead of throwing.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string extension = it->path().extension().string();
    if (it->is_regular_file(error) && g_ascii_strcasecmp(extension.c_str(), ".epub") == 0)
      paths.push_back(it->path().string());
  }
  if (error) {
    fprintf(stderr, "leafwright-tool: cannot read %s: %s\n", folder.c_str(), error.message().c_str());
    return 1;
  }
  // Directory order is unspecified; sorting by path keeps the pages the same from one start to the
  // next.
  std::sort(paths.begin(), paths.end());
  std::vector<FolderBook> books;
  for (const std::string& path : paths) {
    if (std::optional<FolderBook> book = readBook(path)) {
      books.push_back(std::move(*book));
    } else {
      fprintf(stderr, "leafwright-tool: %s is no EPUB file, left out\n", path.c_str());
    }
  }

  // Taken before the list is moved into the catalog, as it is needed for the message further down.
  size_t count = books.size();
  FolderCatalog catalog(std::move(books), parsed->value("--sync-folder").value_or(folder + "/.leafwright-sync"));
  SoupServer* server = soup_server_new(nullptr, nullptr);
  // A null path registers the handler for all paths. The server keeps only the address of catalog,
  // which therefore has to outlive it.
  soup_server_add_handler(server, nullptr, handle, &catalog, nullptr);
  GError* listenError = nullptr;
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, static_cast<guint16>(*port));
  bool listening = soup_server_listen(server, address, static_cast<SoupServerListenOptions>(0), &listenError);
  g_object_unref(address);
  g_object_unref(loopback);
  if (!listening) {
    fprintf(stderr, "leafwright-tool: cannot listen on port %d: %s\n", *port, listenError->message);
    g_error_free(listenError);
    g_object_unref(server);
    return 1;
  }
  // Asks for the port really in use, which differs from the requested one when that was 0. The
  // list and its URIs belong to the caller.
  GSList* uris = soup_server_get_uris(server);
  int boundPort = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : *port;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  catalog.base = "http://127.0.0.1:" + std::to_string(boundPort);
  // Standard output carries the URL alone, so a script can read it, and the explanations go to
  // standard error. Without the flush a pipe would hold the line back while the main loop runs.
  printf("%s/catalog\n", catalog.base.c_str());
  fflush(stdout);
  fprintf(stderr,
          "Serving %zu books from %s. Point Leafwright at it with\n"
          "  leafwright-tool settings set leafwrightCommonBookStoreUrl %s/catalog\n"
          "Reading positions, bookmarks and notes synchronised through it are kept in %s.\n"
          "Ctrl+C stops the server.\n",
          count, folder.c_str(), catalog.base.c_str(), catalog.syncFolder().c_str());

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGINT, quit, loop);
  g_unix_signal_add(SIGTERM, quit, loop);
  // Requests are handled inside this loop, so none is answered before base is set above.
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  // The server is stopped and released before catalog goes out of scope at the end of the
  // function.
  soup_server_disconnect(server);
  g_object_unref(server);
  return 0;
}
