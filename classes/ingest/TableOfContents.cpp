/*
 * Turns a package's contents document into the reader's entry list in two steps. The NCX or the
 * navigation document is first flattened into a vector of targets in reading order, where level
 * alone carries the nesting; read then matches each target to a chapter index. Targets and chapter
 * files are both put through lexically_normal, so they can be compared as plain strings. A chapter
 * file is parsed only when its target came without a title. Node pointers belong to the XmlDoc
 * they came from and are used only while it is in scope.
 */
#include "ingest/TableOfContents.h"

#include "ingest/PackageXml.h"

#include <glib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

using namespace PackageXml;

namespace {

// A chapter file read for its heading: larger ones are no chapter a heading is looked for in.
constexpr uintmax_t kMaxHeadingFileBytes = 8 << 20;

// Null is accepted and matches nothing, so callers can pass the result of a failed search.
// Namespaces are not compared.
bool named(xmlNodePtr node, const char* localName) {
  return node && node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST localName);
}

xmlNodePtr firstChildNamed(xmlNodePtr node, const char* localName) {
  for (xmlNodePtr child = node ? node->children : nullptr; child; child = child->next)
    if (named(child, localName)) return child;
  return nullptr;
}

// Padding both sides with spaces makes only whole words match: "toc" is found in "landmarks toc"
// but not in "doc-toc".
bool hasToken(const std::optional<std::string>& list, const std::string& token) {
  if (!list) return false;
  std::string padded = " " + collapsedSpace(*list) + " ";
  return padded.find(" " + token + " ") != std::string::npos;
}

// Each point goes into out before the points below it. The forward search in read depends on this
// order. parent must not be null.
void walkNavPoints(xmlNodePtr parent, int level, const std::string& ncxPath, std::vector<TableOfContents::Target>& out) {
  for (xmlNodePtr point = parent->children; point; point = point->next) {
    if (!named(point, "navPoint")) continue;
    TableOfContents::Target target;
    target.level = level;
    if (xmlNodePtr label = firstChildNamed(point, "navLabel"))
      if (xmlNodePtr text = firstChildNamed(label, "text")) target.title = collapsedSpace(nodeText(text));
    // A point without content, or with an empty src, keeps an empty file and so counts as a
    // heading without a link.
    if (xmlNodePtr content = firstChildNamed(point, "content"))
      target.file = TableOfContents::resolve(ncxPath, attribute(content, "src").value_or(""), &target.anchor);
    out.push_back(std::move(target));
    walkNavPoints(point, level + 1, ncxPath, out);
  }
}

// The same parent-first order as walkNavPoints, for list items. A nested list is only remembered
// while the item's children are scanned, and walked after the item itself has been added.
void walkList(xmlNodePtr list, int level, const std::string& navPath, std::vector<TableOfContents::Target>& out) {
  for (xmlNodePtr item = list->children; item; item = item->next) {
    if (!named(item, "li")) continue;
    TableOfContents::Target target;
    target.level = level;
    xmlNodePtr sublist = nullptr;
    for (xmlNodePtr child = item->children; child; child = child->next) {
      if (named(child, "ol") || named(child, "ul")) {
        if (!sublist) sublist = child;
      } else if ((named(child, "a") || named(child, "span")) && target.title.empty() && target.file.empty()) {
        // Tried again until an a or span has given a title or a file, so an empty span before the
        // link does not hide the link.
        target.title = collapsedSpace(nodeText(child));
        if (named(child, "a"))
          target.file = TableOfContents::resolve(navPath, attribute(child, "href").value_or(""), &target.anchor);
      }
    }
    out.push_back(std::move(target));
    if (sublist) walkList(sublist, level + 1, navPath, out);
  }
}

// Searches depth first through node, its following siblings and all they hold. A null start, as
// from an empty document, finds nothing.
xmlNodePtr findTocNav(xmlNodePtr node) {
  for (; node; node = node->next) {
    if (named(node, "nav") && (hasToken(attribute(node, "type"), "toc") || hasToken(attribute(node, "role"), "doc-toc")))
      return node;
    if (xmlNodePtr found = findTocNav(node->children)) return found;
  }
  return nullptr;
}

// The tests run left to right, so a name of just "h" fails at name[1] and name[2] is never read.
// "hr" and "h10" are refused.
bool isHeading(xmlNodePtr node) {
  return node->type == XML_ELEMENT_NODE && node->name && node->name[0] == 'h' && node->name[1] >= '1' &&
         node->name[1] <= '6' && node->name[2] == '\0';
}

// The first heading in document order from node on (node itself, what it holds, what
// follows it), once started: before that, only the element with the id anchor starts it.
xmlNodePtr findHeading(xmlNodePtr node, const std::string& anchor, bool& started) {
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    // started is shared by the whole recursion: an anchor found deep inside one paragraph still
    // lets a heading after that paragraph match. It is set before the heading test, so a heading
    // that carries the id itself is found.
    if (!started && attribute(node, "id") == std::optional<std::string>(anchor)) started = true;
    if (started && isHeading(node)) return node;
    if (xmlNodePtr found = findHeading(node->children, anchor, started)) return found;
  }
  return nullptr;
}

}  // namespace

// The fragment is split off before decoding, so an escaped "%23" stays part of the file name. For
// "text/ch%201.xhtml#p2" the path part becomes "text/ch 1.xhtml" and the anchor "p2".
std::string TableOfContents::resolve(const std::string& documentPath, const std::string& href, std::string* anchor) {
  std::string::size_type hash = href.find('#');
  std::string path = href.substr(0, hash);
  if (anchor) {
    std::string fragment = hash == std::string::npos ? "" : href.substr(hash + 1);
    // The result is null for a malformed escape; the text is then kept as written.
    char* decoded = g_uri_unescape_string(fragment.c_str(), nullptr);
    *anchor = decoded ? decoded : fragment;
    g_free(decoded);
  }
  // A link of only a fragment names no file, though its anchor has already been stored.
  if (path.empty()) return "";
  char* decoded = g_uri_unescape_string(path.c_str(), nullptr);
  std::string file = folderOf(documentPath) + (decoded ? decoded : path);
  g_free(decoded);
  return std::filesystem::path(file).lexically_normal().string();
}

std::vector<TableOfContents::Target> TableOfContents::ncxTargets(const std::string& ncxPath) {
  std::vector<Target> targets;
  XmlDoc doc = parseXmlFile(ncxPath);
  if (!doc) return targets;
  xmlNodePtr root = xmlDocGetRootElement(doc.get());
  if (xmlNodePtr navMap = firstChildNamed(root, "navMap")) walkNavPoints(navMap, 0, ncxPath, targets);
  return targets;
}

std::vector<TableOfContents::Target> TableOfContents::navTargets(const std::string& navPath) {
  std::vector<Target> targets;
  XmlDoc doc = parseXmlFile(navPath);
  if (!doc) return targets;
  xmlNodePtr nav = findTocNav(xmlDocGetRootElement(doc.get()));
  xmlNodePtr list = nav ? firstChildNamed(nav, "ol") : nullptr;
  if (list) walkList(list, 0, navPath, targets);
  return targets;
}

std::string TableOfContents::firstHeading(const std::string& file, const std::string& anchor) {
  std::error_code error;
  // When the size cannot be read, file_size returns the largest uintmax_t value, which is over the
  // bound, so that failure also ends here.
  if (!std::filesystem::is_regular_file(file, error) || std::filesystem::file_size(file, error) > kMaxHeadingFileBytes)
    return "";
  XmlDoc doc = parseXmlFile(file);
  if (!doc) return "";
  bool started = anchor.empty();
  xmlNodePtr heading = findHeading(xmlDocGetRootElement(doc.get()), anchor, started);
  // started is still false only when no element has the anchor as its id; the second pass then
  // takes the first heading of the file. An anchor that exists but has no heading after it gives
  // an empty result.
  if (!heading && !started) heading = findHeading(xmlDocGetRootElement(doc.get()), anchor, started = true);
  return heading ? collapsedSpace(nodeText(heading)) : "";
}

std::vector<ContentsEntry> TableOfContents::read(const std::string& bookFolder, const std::string& ncxPath,
                                                 const std::string& navPath,
                                                 const std::vector<std::string>& chapterFiles) {
  std::vector<Target> targets;
  if (!ncxPath.empty() && isInsideBook(bookFolder, ncxPath)) targets = ncxTargets(ncxPath);
  // The navigation document replaces the NCX targets only when it has more of them, so a single
  // NCX entry is not lost to an empty list.
  if (targets.size() < 2 && !navPath.empty() && isInsideBook(bookFolder, navPath)) {
    std::vector<Target> nav = navTargets(navPath);
    if (nav.size() > targets.size()) targets = std::move(nav);
  }
  // emplace keeps the first index, so a file listed as chapters 2 and 5 opens at 2.
  std::map<std::string, int32_t> chapterOfFile;
  for (size_t i = 0; i < chapterFiles.size(); ++i)
    chapterOfFile.emplace(std::filesystem::path(chapterFiles[i]).lexically_normal().string(), static_cast<int32_t>(i));

  std::vector<ContentsEntry> entries;
  for (size_t i = 0; i < targets.size(); ++i) {
    const Target& target = targets[i];
    // A heading without a link opens where its first linked entry below it does.
    const Target* opens = &target;
    // The search ends at the first target that is not nested deeper. With levels 0, 1, 2 and a
    // file only on the third, the first two both open at the third.
    for (size_t j = i + 1; opens->file.empty() && j < targets.size() && targets[j].level > target.level; ++j)
      opens = &targets[j];
    auto chapter = chapterOfFile.find(opens->file);
    // Beyond this point the file is one of chapterFiles, so firstHeading opens no other. A dropped
    // parent does not change the level of the entries below it.
    if (opens->file.empty() || chapter == chapterOfFile.end()) continue;
    std::string title = target.title;
    if (title.empty()) title = firstHeading(opens->file, opens->anchor);
    // The last resort is the file name without its extension: "ch01.xhtml" gives "ch01".
    if (title.empty()) title = std::filesystem::path(opens->file).stem().string();
    entries.push_back(ContentsEntry{title, target.level, chapter->second, opens->anchor});
  }
  return entries;
}
