#include "ingest/EPub.h"

#include "ingest/ImportLock.h"
#include "ingest/PackageXml.h"
#include "ingest/TableOfContents.h"
#include "platform/Log.h"
#include "storage/Chapter.h"
#include "storage/MiscUtils.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <minizip/unzip.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <memory>

namespace {

using namespace PackageXml;

bool isElement(xmlNodePtr node, const char* name, bool inNcx) {
  if (node->type != XML_ELEMENT_NODE || !xmlStrEqual(node->name, BAD_CAST name)) return false;
  return inNcx ? (node->ns && xmlStrEqual(node->ns->href, BAD_CAST kNcxNamespace)) : node->ns == nullptr;
}

struct TocEntry {
  long order = 0;
  std::string title;
  int level = 0;
};

// Titles and levels of the table of contents by content src, collected in one pass over
// the NCX (a query per manifest item would grow with items x entries). For each src the
// label that comes first in document order wins; inNcx selects the namespaced form or the
// form without namespace.
class TocIndex {
 public:
  void build(xmlDocPtr doc, bool inNcx) {
    long order = 0;
    std::map<xmlNodePtr, long> orderOf;
    number(xmlDocGetRootElement(doc), order, orderOf);
    collect(xmlDocGetRootElement(doc), inNcx, orderOf);
  }
  const TocEntry* find(const std::string& src) const {
    auto it = entries_.find(src);
    return it == entries_.end() ? nullptr : &it->second;
  }

 private:
  static void number(xmlNodePtr node, long& order, std::map<xmlNodePtr, long>& orderOf) {
    for (; node; node = node->next) {
      if (node->type != XML_ELEMENT_NODE) continue;
      orderOf[node] = order++;
      number(node->children, order, orderOf);
    }
  }
  static int ancestorCount(xmlNodePtr node) {
    int count = 0;
    for (xmlNodePtr p = node->parent; p; p = p->parent) ++count;
    return count;
  }
  void collect(xmlNodePtr node, bool inNcx, const std::map<xmlNodePtr, long>& orderOf) {
    for (; node; node = node->next) {
      if (node->type != XML_ELEMENT_NODE) continue;
      if (isElement(node, "content", inNcx) && node->parent) {
        std::optional<std::string> src = attribute(node, "src");
        if (src) addLabels(*src, node->parent, inNcx, orderOf);
      }
      collect(node->children, inNcx, orderOf);
    }
  }
  void addLabels(const std::string& src, xmlNodePtr navPoint, bool inNcx, const std::map<xmlNodePtr, long>& orderOf) {
    for (xmlNodePtr label = navPoint->children; label; label = label->next) {
      if (!isElement(label, "navLabel", inNcx)) continue;
      for (xmlNodePtr text = label->children; text; text = text->next) {
        if (!isElement(text, "text", inNcx)) continue;
        long order = orderOf.at(text);
        auto it = entries_.find(src);
        if (it != entries_.end() && it->second.order <= order) continue;
        int depth = ancestorCount(text);
        entries_[src] = TocEntry{order, nodeText(text), depth < 5 ? 0 : depth - 5};
      }
    }
  }
  std::map<std::string, TocEntry> entries_;
};

// Style sheets are read only for their writing mode; one larger than this is not a book's
// style sheet and is not read at all, nor are more than kMaxStyleSheets of them.
constexpr uintmax_t kMaxStyleSheetBytes = 1 << 20;
constexpr int kMaxStyleSheets = 64;

// html, body or :root, alone or with classes, ids, attributes or pseudo-classes of its own
// ("html.vrtl", "body[dir]"), as the whole of one selector of a list.
bool selectsTheRoot(const std::string& selectorList) {
  size_t start = 0;
  while (start <= selectorList.size()) {
    size_t end = selectorList.find(',', start);
    if (end == std::string::npos) end = selectorList.size();
    std::string selector = lowerAscii(trimmed(selectorList.substr(start, end - start)));
    for (const char* root : {"html", "body", ":root"}) {
      size_t length = strlen(root);
      if (selector.compare(0, length, root) != 0) continue;
      if (selector.size() == length || strchr(".#[:", selector[length])) {
        if (selector.find_first_of(" >+~", length) == std::string::npos) return true;
      }
    }
    start = end + 1;
  }
  return false;
}

bool setsVerticalWritingMode(const std::string& declarations) {
  size_t start = 0;
  while (start < declarations.size()) {
    size_t end = declarations.find(';', start);
    if (end == std::string::npos) end = declarations.size();
    std::string declaration = declarations.substr(start, end - start);
    size_t colon = declaration.find(':');
    if (colon != std::string::npos) {
      std::string property = lowerAscii(trimmed(declaration.substr(0, colon)));
      std::string value = lowerAscii(trimmed(declaration.substr(colon + 1)));
      bool writingMode = property == "writing-mode" || property == "-epub-writing-mode" ||
                         property == "-webkit-writing-mode";
      if (writingMode && (value.compare(0, 8, "vertical") == 0 || value == "tb-rl" || value == "tb")) return true;
    }
    start = end + 1;
  }
  return false;
}


// ZIP names are UTF-8 in EPUB; older archivers wrote CP437.
std::string entryName(const char* raw) {
  if (g_utf8_validate(raw, -1, nullptr)) return raw;
  gchar* converted = g_convert(raw, -1, "UTF-8", "CP437", nullptr, nullptr, nullptr);
  std::string name = converted ? converted : "";
  g_free(converted);
  if (name.empty()) {
    gchar* valid = g_utf8_make_valid(raw, -1);
    name = valid;
    g_free(valid);
  }
  return name;
}

// An absolute name or a ".." component would place the entry outside the book folder.
bool staysInside(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

bool isSymlinkEntry(const unz_file_info64& info) {
  const unsigned long madeOnUnix = 3;
  return (info.version >> 8) == madeOnUnix && S_ISLNK(static_cast<mode_t>(info.external_fa >> 16));
}

enum class EntryResult { Written, OverLimit };

// Writes the current entry to path, taking what it writes from budget; a read or write
// error ends the entry and keeps what was written. An entry that would pass the budget
// stops at it.
EntryResult extractCurrentEntry(unzFile zip, const std::string& path, std::vector<char>& buffer, uint64_t& budget,
                                GChecksum* digest) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    logLine("cannot write %s", path.c_str());
    return EntryResult::Written;
  }
  EntryResult result = EntryResult::Written;
  for (;;) {
    int read = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (read < 0) {
      logLine("read error %d in %s", read, path.c_str());
      break;
    }
    if (read == 0) break;
    if (static_cast<uint64_t>(read) > budget) {
      result = EntryResult::OverLimit;
      break;
    }
    budget -= static_cast<uint64_t>(read);
    g_checksum_update(digest, reinterpret_cast<const guchar*>(buffer.data()), static_cast<gssize>(read));
    if (write(fd, buffer.data(), static_cast<size_t>(read)) != read) {
      logLine("cannot write %s", path.c_str());
      break;
    }
  }
  close(fd);
  return result;
}

// The entry's name in full: minizip leaves a name that fills the buffer unterminated.
std::optional<std::string> currentEntryName(unzFile zip, unz_file_info64& info) {
  if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return std::nullopt;
  std::vector<char> raw(info.size_filename + 1, '\0');
  if (unzGetCurrentFileInfo64(zip, nullptr, raw.data(), static_cast<uLong>(raw.size()), nullptr, 0, nullptr, 0) != UNZ_OK)
    return std::nullopt;
  return entryName(raw.data());
}

}  // namespace

bool EPub::styleSheetDeclaresVertical(const std::string& css) {
  std::string text;
  text.reserve(css.size());
  for (size_t i = 0; i < css.size(); ++i) {
    if (css.compare(i, 2, "/*") == 0) {
      size_t end = css.find("*/", i + 2);
      if (end == std::string::npos) break;
      i = end + 1;
      text += ' ';
      continue;
    }
    text += css[i];
  }
  // Blocks nest in at-rules (@media, @supports); the text before each "{" since the last
  // brace or ";" is its prelude, the text before each "}" since the last brace its body.
  std::vector<std::string> preludes;
  size_t boundary = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') {
      std::string prelude = text.substr(boundary, i - boundary);
      size_t semicolon = prelude.rfind(';');
      if (semicolon != std::string::npos) prelude = prelude.substr(semicolon + 1);
      preludes.push_back(trimmed(prelude));
      boundary = i + 1;
    } else if (text[i] == '}') {
      if (!preludes.empty()) {
        const std::string& selector = preludes.back();
        if (!selector.empty() && selector[0] != '@' && selectsTheRoot(selector) &&
            setsVerticalWritingMode(text.substr(boundary, i - boundary)))
          return true;
        preludes.pop_back();
      }
      boundary = i + 1;
    }
  }
  return false;
}

bool EPub::isWrittenRightToLeft(const std::string& languageTag) {
  std::string tag = lowerAscii(trimmed(languageTag));
  std::string primary = tag.substr(0, tag.find_first_of("-_"));
  static const char* const rightToLeft[] = {"ar", "arc", "ckb", "dv", "fa", "he", "iw", "ks", "ps", "sd",
                                            "syr", "ug", "ur", "yi"};
  for (const char* language : rightToLeft)
    if (primary == language) return true;
  // Scripts named in the tag: Arabic, Hebrew, Syriac, Thaana.
  for (const char* script : {"-arab", "-hebr", "-syrc", "-thaa"})
    if (tag.find(script) != std::string::npos) return true;
  return false;
}

uint64_t EPub::unpackLimit(uint64_t packageSize) {
  return packageSize > kMaxUnpackedBytes / kMaxUnpackRatio ? kMaxUnpackedBytes : packageSize * kMaxUnpackRatio;
}

EPub::EPub(const std::string& packagePath, bool joinSameBook) : packagePath_(packagePath), joinSameBook_(joinSameBook) {
  bookid = MiscUtils::getFileNameFromPath(packagePath);
}

ImportResult EPub::import(const std::string& packagePath, bool joinSameBook) {
  ImportLock running = ImportLock::shared();
  EPub epub(packagePath, joinSameBook);
  ImportResult result = epub.parseEpub();
  if (result.ok()) {
    MiscUtils::myDeleteFile(packagePath);
  } else {
    logLine("not imported: %s: %s", packagePath.c_str(), result.reason().c_str());
  }
  return result;
}

void EPub::discardUnpacked() {
  // A folder that already holds a library book (a repeated import of its id) stays with it.
  if (MiscUtils::stringIsEmpty(bookid) || db.isBookExists(bookid)) return;
  if (!epubUnzipedPath.empty()) MiscUtils::myDeleteFile(epubUnzipedPath);
  std::string thumb = MiscUtils::getBookThumbFileById(bookid);
  if (!thumb.empty() && MiscUtils::isFileExists(thumb)) MiscUtils::myDeleteFile(thumb);
}

ImportResult EPub::parseEpub() {
  using Failure = ImportResult::Failure;
  const bool unpackedWhole = unzipAndSaveFileNamed(packagePath_);
  if (!opened_) {
    logLine("ERROR: ePub not Valid");
    return ImportResult::refused(Failure::NotAnArchive);
  }
  if (tooLarge_) return ImportResult::refused(Failure::TooLarge);
  std::optional<std::string> opf = parseManifestFile();
  if (!opf) {
    discardUnpacked();
    return ImportResult::refused(Failure::NoContainer);
  }
  opfFileName = *opf;
  const bool existed = db.isBookExists(bookid);
  // The book row, its reading position and all its chapters are one transaction: one
  // commit for a book of thousands of chapters, never a book without its chapters, and
  // nothing at all of a package that is refused on the way.
  //
  // The commit is flushed before it returns, whatever the connection's default: the package
  // (the user's own file, for a file moved in) is deleted once it is in.
  db.execSqlChar("pragma synchronous=full");
  bool inTransaction = db.execSqlChar("begin immediate");
  auto refuse = [&](Failure failure, std::string detail = "") {
    if (inTransaction) db.execSqlChar("rollback");
    discardUnpacked();
    return ImportResult::refused(failure, std::move(detail));
  };
  if (!parseOpfForMetadata(opfFileName)) return refuse(Failure::NoPackageDocument);
  if (!sameBookAs_.empty()) {
    // The library has this very book: the new copy goes, the reader opens the old one.
    if (inTransaction) db.execSqlChar("rollback");
    discardUnpacked();
    ImportResult result = ImportResult::imported(sameBookAs_);
    result.alreadyInLibrary = true;
    return result;
  }
  if (addFailed_) return refuse(Failure::LibraryError, addError_);
  if (parseOpfForToc(opfFileName) == 0) return refuse(Failure::NoReadableChapter);
  db.setBookPackageFacts(bookid, language, declaresVertical);
  if (inTransaction && !db.execSqlChar("commit")) {
    std::string error = db.connection() ? sqlite3_errmsg(db.connection()) : "no database";
    return refuse(Failure::LibraryError, error);
  }
  ImportResult result = ImportResult::imported(bookid);
  result.unpackedPartly = !unpackedWhole;
  result.alreadyInLibrary = existed;
  return result;
}

bool EPub::unzipAndSaveFileNamed(const std::string& packagePath) {
  unzFile zip = unzOpen64(packagePath.c_str());
  if (!zip) return false;
  opened_ = true;
  std::string::size_type dot = packagePath.find_last_of('.');
  epubUnzipedPath = dot == std::string::npos || dot < packagePath.find_last_of('/') ? packagePath
                                                                                   : packagePath.substr(0, dot);
  if (MiscUtils::isFileExists(epubUnzipedPath)) MiscUtils::myDeleteFile(epubUnzipedPath);
  const std::string root = epubUnzipedPath + "/";
  MiscUtils::createFoler(root);

  struct stat packageInfo;
  uint64_t budget = unpackLimit(stat(packagePath.c_str(), &packageInfo) == 0 ? static_cast<uint64_t>(packageInfo.st_size) : 0);
  const uint64_t limit = budget;
  bool ok = true;
  bool refused = false;
  std::vector<char> buffer(256 * 1024);
  // By name, so that the hash does not depend on the archive's order, dates or compression.
  std::map<std::string, std::string> entryDigests;
  int rc = unzGoToFirstFile(zip);
  for (; rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    unz_file_info64 info;
    std::optional<std::string> entry = currentEntryName(zip, info);
    if (!entry) {
      ok = false;
      break;
    }
    std::string name = std::move(*entry);
    if (root.size() + name.size() >= PATH_MAX) {
      logLine("skipping zip entry with a %zu-byte name", name.size());
      continue;
    }
    for (char& c : name)
      if (c == '\\') c = '/';
    if (!staysInside(name)) {
      logLine("skipping zip entry outside the book folder: %s", name.c_str());
      continue;
    }
    if (name.back() == '/') {
      MiscUtils::createFoler(root + name);
      continue;
    }
    if (isSymlinkEntry(info)) {
      logLine("skipping symbolic link in zip: %s", name.c_str());
      continue;
    }
    std::string path = root + name;
    MiscUtils::createFoler(path.substr(0, path.find_last_of('/')));
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
      ok = false;
      break;
    }
    GChecksum* digest = g_checksum_new(G_CHECKSUM_SHA256);
    refused = extractCurrentEntry(zip, path, buffer, budget, digest) == EntryResult::OverLimit;
    entryDigests[name] = g_checksum_get_string(digest);
    g_checksum_free(digest);
    unzCloseCurrentFile(zip);
    if (refused) break;
  }
  // The archive's directory ended early: an entry past this point could not be read.
  if (rc != UNZ_OK && rc != UNZ_END_OF_LIST_OF_FILE) ok = false;
  unzClose(zip);
  GChecksum* content = g_checksum_new(G_CHECKSUM_SHA256);
  for (const auto& [name, digest] : entryDigests) {
    std::string line = name + '\0' + digest + '\n';
    g_checksum_update(content, reinterpret_cast<const guchar*>(line.data()), static_cast<gssize>(line.size()));
  }
  contentHash = g_checksum_get_string(content);
  g_checksum_free(content);
  if (refused) {
    tooLarge_ = true;
    logLine("package %s unpacks to more than %llu bytes: refused", packagePath.c_str(),
            static_cast<unsigned long long>(limit));
    MiscUtils::myDeleteFile(epubUnzipedPath);
    epubUnzipedPath.clear();
    ok = false;
  }

  if (!ok) logLine("Error while unzipping the epub: %s", packagePath.c_str());
  return ok;
}

std::optional<std::string> EPub::parseManifestFile() {
  std::string container = epubUnzipedPath + "/META-INF/container.xml";
  if (epubUnzipedPath.empty() || !MiscUtils::isFileExists(container)) {
    logLine("ERROR: ePub not Valid");
    return std::nullopt;
  }
  XmlDoc doc = parseXmlFile(container);
  if (!doc) {
    logLine("ERROR: ePub not Valid");
    return std::nullopt;
  }
  std::vector<xmlNodePtr> paths = evaluate(doc.get(), "//@full-path", nullptr, nullptr);
  if (paths.empty()) {
    logLine("ERROR: ePub not Valid");
    return std::nullopt;
  }
  std::string opfPath = epubUnzipedPath + "/" + nodeText(paths.front());
  if (!isInsideBook(epubUnzipedPath, opfPath)) {
    logLine("package document outside the book folder: %s", opfPath.c_str());
    logLine("ERROR: ePub not Valid");
    return std::nullopt;
  }
  return opfPath;
}

std::optional<std::string> EPub::readMetadata(xmlDocPtr doc) {
  std::optional<std::string> coverId;
  const std::optional<std::string> uniqueId = attribute(xmlDocGetRootElement(doc), "unique-identifier");
  for (xmlNodePtr metadata : queryOpf(doc, "//opf:metadata", "//metadata")) {
    for (xmlNodePtr child = metadata->children; child; child = child->next) {
      if (child->type != XML_ELEMENT_NODE) continue;
      std::string name = qualifiedName(child);
      if (name == "dc:title") title = nodeText(child);
      else if (name == "dc:creator") author = nodeText(child);
      else if (name == "dc:description") description = nodeText(child);
      else if (name == "dc:subject") subject = nodeText(child);
      // The first language is the book's own; later ones are languages it also uses.
      else if (name == "dc:language" && !language) language = trimmed(nodeText(child));
      // The identifier the package names as its own, else its first one.
      else if (name == "dc:identifier" && (!packageIdentifier || (uniqueId && attribute(child, "id") == uniqueId)))
        packageIdentifier = trimmed(nodeText(child));
      else if (name == "meta" && attribute(child, "name") == std::optional<std::string>("cover"))
        coverId = attribute(child, "content");
    }
  }
  return coverId;
}

void EPub::readReadingDirection(xmlDocPtr doc, const std::string& base) {
  std::vector<std::string> styleSheets;
  for (xmlNodePtr item : queryOpf(doc, "//opf:item", "//item")) {
    std::optional<std::string> href = attribute(item, "href");
    if (attribute(item, "media-type") == std::optional<std::string>("text/css") && href) styleSheets.push_back(*href);
  }
  for (xmlNodePtr spine : queryOpf(doc, "//opf:spine", "//spine")) {
    if (attribute(spine, "page-progression-direction") == std::optional<std::string>("rtl") &&
        !isWrittenRightToLeft(language.value_or("")))
      declaresVertical = true;
  }
  int sheetsRead = 0;
  for (const std::string& href : styleSheets) {
    if (declaresVertical || sheetsRead == kMaxStyleSheets) break;
    const std::string file = Chapter::filePathOf(base + href);
    std::error_code error;
    if (!isInsideBook(epubUnzipedPath, file) || !std::filesystem::is_regular_file(file, error) ||
        std::filesystem::file_size(file, error) > kMaxStyleSheetBytes || error)
      continue;
    ++sheetsRead;
    gchar* css = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(file.c_str(), &css, &length, nullptr)) continue;
    declaresVertical = styleSheetDeclaresVertical(std::string(css, length));
    g_free(css);
  }
}

bool EPub::recordPackageFacts(const std::string& bookId) {
  EPub epub(MiscUtils::getBookFileById(bookId));
  std::string folder = MiscUtils::getExtractedBookFilePathById(bookId);
  epub.epubUnzipedPath = folder.empty() || folder.back() != '/' ? folder : folder.substr(0, folder.size() - 1);
  std::optional<std::string> opf = folder.empty() ? std::nullopt : epub.parseManifestFile();
  XmlDoc doc = opf ? parseXmlFile(*opf) : XmlDoc(nullptr, xmlFreeDoc);
  if (doc) {
    epub.readMetadata(doc.get());
    epub.readReadingDirection(doc.get(), folderOf(*opf));
  }
  // Written also when the package cannot be read any more, so that it is asked only once.
  return epub.db.setBookPackageFacts(bookId, epub.language, epub.declaresVertical) && doc;
}

bool EPub::parseOpfForMetadata(const std::string& opfPath) {
  if (!MiscUtils::isFileExists(opfPath)) return false;
  XmlDoc doc = parseXmlFile(opfPath);
  // A package document that does not parse at all describes no book worth listing.
  if (!doc) {
    logLine("package document does not parse: %s", opfPath.c_str());
    return false;
  }
  const std::string base = folderOf(opfPath);

  std::optional<std::string> coverId = readMetadata(doc.get());

  // EPUB 3 names its cover by a property of the manifest item instead.
  bool coverByProperty = false;
  if (MiscUtils::stringIsEmpty(coverId)) {
    for (xmlNodePtr item : queryOpf(doc.get(), "//opf:item", "//item")) {
      std::string properties = " " + collapsedSpace(attribute(item, "properties").value_or("")) + " ";
      if (properties.find(" cover-image ") == std::string::npos) continue;
      coverId = attribute(item, "id").value_or("");
      coverByProperty = true;
      break;
    }
  }
  if (!MiscUtils::stringIsEmpty(coverId) || coverByProperty) {
    // Compared in code, not spliced into an expression, so any character in the id is safe.
    for (xmlNodePtr item : queryOpf(doc.get(), "//opf:item", "//item")) {
      if (attribute(item, "id") != coverId) continue;
      std::string cover = base + attribute(item, "href").value_or("");
      if (isInsideBook(epubUnzipedPath, cover))
        coverFileName = cover;
      else
        logLine("cover outside the book folder: %s", cover.c_str());
      break;
    }
    std::string thumb = MiscUtils::getBookThumbFileById(bookid);
    if (coverFileName && MiscUtils::isFileExists(*coverFileName) && !thumb.empty() &&
        !MiscUtils::isFileExists(thumb)) {
      ScreenSize size = MiscUtils::getThumSize();
      Pixbuf image =
          MiscUtils::loadImage(*coverFileName, static_cast<int>(size.width), static_cast<int>(size.height));
      gchar* png = nullptr;
      gsize pngSize = 0;
      if (image && gdk_pixbuf_save_to_bufferv(image.gobj(), &png, &pngSize, "png", nullptr, nullptr, nullptr) &&
          pngSize > 0) {
        g_file_set_contents(thumb.c_str(), png, static_cast<gssize>(pngSize), nullptr);
      }
      g_free(png);
    }
  }

  if (MiscUtils::stringIsEmpty(bookid) || db.isBookExists(bookid)) return true;
  if (joinSameBook_ && !contentHash.empty()) {
    std::string same = db.findBookByIdentity(packageIdentifier.value_or(""), contentHash);
    if (!same.empty()) {
      sameBookAs_ = same;
      return true;
    }
  }
  if (db.addBook(bookid, title, author, subject, description, coverFileName, MiscUtils::getCurTimeStamp())) {
    db.addReadingProgress(bookid);
    db.setBookIdentity(bookid, packageIdentifier.value_or(""), contentHash);
  } else {
    logLine("Fail to insert book record!!");
    addFailed_ = true;
    addError_ = db.connection() ? sqlite3_errmsg(db.connection()) : "no database";
  }
  return true;
}

int EPub::parseOpfForToc(const std::string& opfPath) {
  XmlDoc doc = parseXmlFile(opfPath);
  if (!doc) return 0;
  const std::string base = folderOf(opfPath);

  std::map<std::string, std::string> hrefById;
  for (xmlNodePtr item : queryOpf(doc.get(), "//opf:item", "//item")) {
    std::optional<std::string> id = attribute(item, "id");
    std::optional<std::string> href = attribute(item, "href");
    if (id) hrefById[*id] = href.value_or("");
    if (attribute(item, "media-type") == std::optional<std::string>("application/x-dtbncx+xml"))
      ncxFileName = href.value_or("");
    std::string properties = " " + collapsedSpace(attribute(item, "properties").value_or("")) + " ";
    if (properties.find(" nav ") != std::string::npos && href && navFileName.empty()) navFileName = *href;
  }

  readReadingDirection(doc.get(), base);

  TocIndex namespaced, plain;
  XmlDoc ncx(nullptr, xmlFreeDoc);
  if (!ncxFileName.empty() && isInsideBook(epubUnzipedPath, base + ncxFileName))
    ncx = parseXmlFile(base + ncxFileName);
  else if (!ncxFileName.empty())
    logLine("table of contents outside the book folder: %s", (base + ncxFileName).c_str());
  if (ncx) {
    namespaced.build(ncx.get(), true);
    plain.build(ncx.get(), false);
  }

  int readable = 0;
  std::vector<std::string> chapterFiles;
  std::set<std::string> chapterPaths;
  std::map<std::string, int32_t> sizeOfFile;
  std::vector<xmlNodePtr> itemrefs = queryOpf(doc.get(), "//opf:itemref", "//itemref");
  for (size_t i = 0; i < itemrefs.size(); ++i) {
    std::optional<std::string> idref = attribute(itemrefs[i], "idref");
    auto mapped = idref ? hrefById.find(*idref) : hrefById.end();
    // An itemref that names no manifest item has no file to show; its position stays a gap.
    if (mapped == hrefById.end()) continue;
    const std::string& href = mapped->second;
    std::string path = base + href;
    // The file is what gets loaded: a fragment must not steer the check ("../x#/../..").
    const std::string file = Chapter::filePathOf(path);
    if (!isInsideBook(epubUnzipedPath, file)) {
      logLine("skipping spine item outside the book folder: %s", path.c_str());
      continue;
    }
    const TocEntry* entry = namespaced.find(href);
    if (!entry) entry = plain.find(href);
    std::string chapterTitle = entry && !MiscUtils::stringIsEmpty(entry->title) ? entry->title : std::to_string(i);
    // Anchored items name the same file many times over.
    auto size = sizeOfFile.find(file);
    if (size == sizeOfFile.end()) size = sizeOfFile.emplace(file, MiscUtils::getFileSize(file)).first;
    std::error_code error;
    if (std::filesystem::is_regular_file(file, error)) ++readable;
    db.addChapter(entry ? entry->level : 0, bookid, chapterTitle, path, size->second, static_cast<int32_t>(i));
    // The reader counts the chapter rows, one per distinct path.
    if (chapterPaths.insert(path).second) chapterFiles.push_back(file);
  }

  const std::string ncxPath = ncxFileName.empty() ? "" : TableOfContents::resolve(opfPath, ncxFileName, nullptr);
  const std::string navPath = navFileName.empty() ? "" : TableOfContents::resolve(opfPath, navFileName, nullptr);
  db.deleteBookContents(bookid);
  std::vector<ContentsEntry> contents = TableOfContents::read(epubUnzipedPath, ncxPath, navPath, chapterFiles);
  for (size_t i = 0; i < contents.size(); ++i) db.addContentsEntry(bookid, static_cast<int32_t>(i), contents[i]);
  return readable;
}
