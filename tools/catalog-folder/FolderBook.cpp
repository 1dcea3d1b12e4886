/*
 * Turns EPUB files into the records a catalog lists. FolderBook::read opens the ZIP, follows
 * META-INF/container.xml to the package document, walks its elements once for title, author,
 * description and cover, and shrinks the cover to a PNG. Inside the archive a missing or malformed
 * part leaves its fields empty or at their defaults; only an archive that cannot be opened gives
 * no book. readFolders runs read over whole directories and keeps the ids unique.
 */
#include "FolderBook.h"

#include "storage/MiscUtils.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

namespace fs = std::filesystem;

namespace {

constexpr int kThumbWidth = 60;
constexpr int kThumbHeight = 90;
// 32 MiB, compared with the size the archive states for an entry. A larger entry counts as
// missing, and the limit also keeps the int and unsigned casts below in range.
constexpr size_t kMaxEntryBytes = 32 * 1024 * 1024;

// Gives an entry's whole content or nothing. The 1 asks minizip for a case-sensitive match. The
// call moves the archive's current entry, so calls on one zip must not overlap.
std::optional<std::string> zipEntry(unzFile zip, const std::string& name) {
  if (unzLocateFile(zip, name.c_str(), 1) != UNZ_OK) return std::nullopt;
  unz_file_info64 info;
  // The order matters: the size is checked before the buffer is allocated, and the entry is opened
  // last, so a refusal here leaves nothing to close.
  if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
      info.uncompressed_size > kMaxEntryBytes || unzOpenCurrentFile(zip) != UNZ_OK)
    return std::nullopt;
  std::string bytes(info.uncompressed_size, '\0');
  int read = unzReadCurrentFile(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
  unzCloseCurrentFile(zip);
  // A short read is refused, or the caller would get data padded with zero bytes.
  if (read < 0 || static_cast<size_t>(read) != bytes.size()) return std::nullopt;
  return bytes;
}

using XmlDoc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// The result is null for malformed or empty input. Callers pass "" for a missing entry and test
// the pointer.
XmlDoc parseXml(const std::string& bytes) {
  // No network and no entity expansion: the books are the user's, but nothing in them may
  // reach beyond the book.
  return XmlDoc(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, XML_PARSE_NONET),
                xmlFreeDoc);
}

// libxml2 keeps the prefix apart, so dc:title gives "title". That is why read also checks the
// namespace.
std::string localName(xmlNodePtr node) { return reinterpret_cast<const char*>(node->name); }

// An absent attribute and an empty one both give "". xmlGetProp returns a copy, which has to be
// freed here.
std::string attributeOf(xmlNodePtr node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

std::string textOf(xmlNodePtr node) {
  xmlChar* value = xmlNodeGetContent(node);
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

// Every element below node, depth first, in document order.
void elements(xmlNodePtr node, std::vector<xmlNodePtr>& into) {
  // A null node adds nothing, so a root element can be passed on unchecked.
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
  // Close comes first in the expression so that it runs even after a failed write; a loader must
  // be closed before its last reference goes.
  loaded = gdk_pixbuf_loader_close(loader, nullptr) && loaded;
  // The loader owns this pixbuf, so the loader is released only at the end.
  GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::string png;
  if (pixbuf) {
    int width = gdk_pixbuf_get_width(pixbuf);
    int height = gdk_pixbuf_get_height(pixbuf);
    // 600x800 gives min(1, 0.1, 0.1125) = 0.1 and so 60x80. The 1.0 keeps small covers from being
    // enlarged. A 6000x20 strip scales by 0.01 to a height of 0, which max raises to 1.
    double scale = std::min({1.0, static_cast<double>(kThumbWidth) / width, static_cast<double>(kThumbHeight) / height});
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

}  // namespace

std::optional<FolderBook> FolderBook::read(const std::string& path) {
  unzFile zip = unzOpen64(path.c_str());
  if (!zip) return std::nullopt;
  FolderBook book;
  book.path = path;
  // The folder plays no part: a/x.epub and b/x.epub get the same id, which readFolders has to sort
  // out.
  book.id = MiscUtils::MD5_16(fs::path(path).filename().string());
  book.title = fs::path(path).stem().string();
  std::optional<std::string> container = zipEntry(zip, "META-INF/container.xml");
  XmlDoc containerDoc = parseXml(container.value_or(""));
  std::string opfPath;
  std::vector<xmlNodePtr> nodes;
  if (containerDoc) elements(xmlDocGetRootElement(containerDoc.get()), nodes);
  for (xmlNodePtr node : nodes)
    if (localName(node) == "rootfile" && opfPath.empty()) opfPath = attributeOf(node, "full-path");
  std::optional<std::string> opf = opfPath.empty() ? std::nullopt : zipEntry(zip, opfPath);
  XmlDoc opfDoc = parseXml(opf.value_or(""));
  // The pointers belong to containerDoc; the second walk must start from an empty list or it would
  // mix both documents.
  nodes.clear();
  if (opfDoc) elements(xmlDocGetRootElement(opfDoc.get()), nodes);

  std::string coverId;
  std::map<std::string, std::pair<std::string, std::string>> items;  // id -> href, media type
  std::string coverHref;
  for (xmlNodePtr node : nodes) {
    std::string name = localName(node);
    bool dc = node->ns && node->ns->href && strstr(reinterpret_cast<const char*>(node->ns->href), "purl.org/dc");
    // The title starts as the file stem, so still being the stem is the sign that none was taken.
    // Author and description use being empty for that.
    if (dc && name == "title" && book.title == fs::path(path).stem().string()) book.title = textOf(node);
    if (dc && name == "creator" && book.author.empty()) book.author = textOf(node);
    if (dc && name == "description" && book.description.empty()) book.description = textOf(node);
    // This names a manifest item by id, and the manifest usually follows the metadata, so it is
    // resolved after the loop. A cover-image property gives the href directly and wins.
    if (name == "meta" && attributeOf(node, "name") == "cover") coverId = attributeOf(node, "content");
    if (name == "item") {
      items[attributeOf(node, "id")] = {attributeOf(node, "href"), attributeOf(node, "media-type")};
      if (attributeOf(node, "properties").find("cover-image") != std::string::npos) coverHref = attributeOf(node, "href");
    }
  }
  // The type check drops an id that points at a cover page in XHTML. count comes first so that []
  // does not add an empty item.
  if (coverHref.empty() && items.count(coverId) && items[coverId].second.rfind("image/", 0) == 0)
    coverHref = items[coverId].first;
  if (!coverHref.empty()) {
    // Manifest links are percent-encoded while ZIP names are not: cover%20art.jpg is stored as
    // "cover art.jpg". An invalid escape gives null and so no cover.
    char* unescaped = g_uri_unescape_string(coverHref.c_str(), nullptr);
    // Links are relative to the package document: OEBPS/content.opf gives "OEBPS/". Without a
    // slash npos + 1 wraps to 0 and the folder is empty.
    std::string folder = opfPath.substr(0, opfPath.find_last_of('/') + 1);
    std::optional<std::string> cover = unescaped ? zipEntry(zip, folder + unescaped) : std::nullopt;
    g_free(unescaped);
    if (cover) {
      book.cover = *cover;
      book.thumbnail = scaledThumbnail(*cover);
      for (const auto& [id, item] : items)
        if (item.first == coverHref) book.coverType = item.second;
    }
  }
  unzClose(zip);
  return book;
}

std::vector<FolderBook> FolderBook::readFolders(const std::vector<std::string>& folders,
                                                std::vector<std::string>* failures, std::vector<std::string>* skipped) {
  std::vector<FolderBook> books;
  std::set<std::string> ids;
  for (const std::string& folder : folders) {
    std::error_code error;
    std::vector<std::string> paths;
    // A failing step ends the loop with error set, and the folder is then dropped as a whole,
    // including paths already found.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      std::string extension = it->path().extension().string();
      if (it->is_regular_file(error) && g_ascii_strcasecmp(extension.c_str(), ".epub") == 0)
        paths.push_back(it->path().string());
    }
    if (error) {
      if (failures) failures->push_back(folder + ": " + error.message());
      continue;
    }
    // Directory order is unspecified; sorting gives the catalog the same order at each start.
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
      std::optional<FolderBook> book = read(path);
      // The id is recorded only after a successful read, so an unreadable file does not keep a
      // namesake in a later folder out.
      if (!book || !ids.insert(book->id).second) {
        if (skipped) skipped->push_back(path);
        continue;
      }
      books.push_back(std::move(*book));
    }
  }
  return books;
}
