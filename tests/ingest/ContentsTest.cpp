// The contents list of EPUB 2 and EPUB 3 books: NCX or navigation document, nesting,
// entries that point inside a file, untitled entries; and every fixture book's list held
// against a reading of its NCX or navigation document made here with XPath alone.
#include "EpubFixture.h"
#include "ingest/EPub.h"
#include "storage/Book.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>

namespace fs = std::filesystem;

namespace {

// ---- An independent reading of a package's table of contents --------------------------

struct Doc {
  // Recovery mode still builds a tree from malformed markup, and NONET keeps the parser from
  // fetching DTDs. If the file cannot be read doc is null, and both query methods then return
  // empty results.
  explicit Doc(const std::string& path)
      : doc(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_RECOVER | XML_PARSE_NOERROR |
                                                   XML_PARSE_NOWARNING)) {}
  // Owns the tree. Pointers returned by nodes() lead into it and are valid only while this Doc
  // lives.
  ~Doc() {
    if (doc) xmlFreeDoc(doc);
  }
  // The nodes the expression selects, relative to node (the document when null).
  std::vector<xmlNodePtr> nodes(const std::string& expression, xmlNodePtr node = nullptr) const {
    std::vector<xmlNodePtr> result;
    if (!doc) return result;
    // No namespace prefixes are registered, which is why the expressions in this file match by
    // local-name().
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    // Only relative expressions start from this node; one that begins with // still searches the
    // whole document.
    if (node) context->node = node;
    xmlXPathObjectPtr found = xmlXPathEvalExpression(BAD_CAST expression.c_str(), context);
    if (found && found->nodesetval)
      for (int i = 0; i < found->nodesetval->nodeNr; ++i) result.push_back(found->nodesetval->nodeTab[i]);
    // Frees the result set but not the elements in it, which belong to the document.
    xmlXPathFreeObject(found);
    xmlXPathFreeContext(context);
    return result;
  }
  std::string text(const std::string& expression, xmlNodePtr node = nullptr) const {
    if (!doc) return "";
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    if (node) context->node = node;
    // string() turns any result into text: the first node in document order, "" for an empty set,
    // or a number such as "2" from count(), which callers pass to std::stoi.
    xmlXPathObjectPtr found = xmlXPathEvalExpression(BAD_CAST("string(" + expression + ")").c_str(), context);
    std::string value = found && found->stringval ? reinterpret_cast<const char*>(found->stringval) : "";
    xmlXPathFreeObject(found);
    xmlXPathFreeContext(context);
    return value;
  }
  xmlDocPtr doc;
};

// Turns an href into a normalized path, relative to the folder of the document that holds it. From
// /b/OEBPS/nav.xhtml, "text/two.xhtml#s1" gives /b/OEBPS/text/two.xhtml and the anchor "s1".
std::string resolved(const std::string& document, const std::string& href, std::string* anchor) {
  std::string::size_type hash = href.find('#');
  if (anchor) {
    // The unescape call returns null for an invalid escape, which is taken as no anchor.
    char* fragment = g_uri_unescape_string(hash == std::string::npos ? "" : href.substr(hash + 1).c_str(), nullptr);
    *anchor = fragment ? fragment : "";
    g_free(fragment);
  }
  // A missing href or a bare fragment names no file. Callers read the empty string as an entry
  // without a link.
  if (hash == 0 || href.empty()) return "";
  // Unescaped only after the split at '#', so an escaped %23 in a file name is not mistaken for
  // the start of a fragment.
  char* path = g_uri_unescape_string(href.substr(0, hash).c_str(), nullptr);
  std::string file = fs::path(document).parent_path().string() + "/" + (path ? path : "");
  g_free(path);
  return fs::path(file).lexically_normal().string();
}

// An entry as the document lists it, before its file is matched to a chapter. Level 0 is the top,
// and file stays empty for a heading without a link.
struct Raw {
  std::string title;
  int level;
  std::string file;
  std::string anchor;
};

// Follows the package from container.xml to the OPF, numbers the spine's files, reads the NCX or
// the navigation document into raw entries, and then resolves each to a chapter and a title. The
// folder must end in a slash, because paths are appended to it and compared against it as a
// prefix.
std::vector<ContentsEntry> expectedContents(const std::string& folder) {
  Doc container(folder + "META-INF/container.xml");
  const std::string opfPath = folder + container.text("(//*[local-name()='rootfile']/@full-path)[1]");
  Doc opf(opfPath);
  std::map<std::string, std::string> hrefOf;
  std::string ncx, nav;
  for (xmlNodePtr item : opf.nodes("//*[local-name()='manifest']/*[local-name()='item']")) {
    const std::string href = opf.text("@href", item);
    hrefOf[opf.text("@id", item)] = href;
    // Picks the NCX by its media type; if several items have it, the last one counts. For the
    // navigation document below, the first counts.
    if (opf.text("@media-type", item) == "application/x-dtbncx+xml") ncx = resolved(opfPath, href, nullptr);
    // The padding with spaces makes this a whole-word match: "scripted nav" matches, a longer word
    // that merely contains nav does not.
    if (nav.empty() && (" " + opf.text("normalize-space(@properties)", item) + " ").find(" nav ") != std::string::npos)
      nav = resolved(opfPath, href, nullptr);
  }
  // The reader's chapters: one per distinct spine href inside the book, in spine order.
  std::map<std::string, int> chapterOfFile;
  std::vector<std::string> hrefsSeen;
  int chapters = 0;
  for (xmlNodePtr itemref : opf.nodes("//*[local-name()='spine']/*[local-name()='itemref']")) {
    auto href = hrefOf.find(opf.text("@idref", itemref));
    // A spine reference to an id the manifest lacks gives no chapter and uses up no number.
    if (href == hrefOf.end()) continue;
    const std::string file = resolved(opfPath, href->second, nullptr);
    // Skips hrefs that climb out of the book's folder with "..", which works because resolved()
    // has normalized the path.
    if (file.compare(0, folder.size(), folder) != 0) continue;
    // Compares hrefs as written, not resolved paths, so two spellings of one file count as two
    // chapters.
    if (std::find(hrefsSeen.begin(), hrefsSeen.end(), href->second) != hrefsSeen.end()) continue;
    hrefsSeen.push_back(href->second);
    // The counter advances even when the file is already in the map, and the first number is kept.
    // With the hrefs "a.html" and "./a.html", chapters 0 and 1 exist and the file maps to 0.
    chapterOfFile.emplace(file, chapters++);
  }

  std::vector<Raw> raw;
  if (!ncx.empty()) {
    Doc doc(ncx);
    // XPath returns the points in document order, parents before children. The level logic below
    // depends on that order.
    for (xmlNodePtr point : doc.nodes("//*[local-name()='navMap']//*[local-name()='navPoint']")) {
      Raw entry{doc.text("normalize-space(*[local-name()='navLabel']/*[local-name()='text'][1])", point),
                std::stoi(doc.text("count(ancestor::*[local-name()='navPoint'])", point)), "", ""};
      // The src is relative to the NCX file, which need not lie in the same folder as the OPF.
      entry.file = resolved(ncx, doc.text("*[local-name()='content']/@src", point), &entry.anchor);
      raw.push_back(entry);
    }
  }
  // With fewer than two entries the NCX counts as a stub and the navigation document is tried as
  // well.
  if (raw.size() < 2 && !nav.empty()) {
    Doc doc(nav);
    std::vector<Raw> fromNav;
    // Matches epub:type under any prefix, or the doc-toc role, as whole words. The parentheses
    // make [1] choose the first such nav in the document, so landmarks and page lists are passed
    // over.
    const std::string toc =
        "(//*[local-name()='nav'][contains(concat(' ', normalize-space(@*[local-name()='type']), ' '), ' toc ')"
        " or contains(concat(' ', normalize-space(@role), ' '), ' doc-toc ')])[1]";
    for (xmlNodePtr li : doc.nodes(toc + "//*[local-name()='li']")) {
      const std::string label = "*[local-name()='a' or local-name()='span'][1]";
      Raw entry{doc.text("normalize-space(" + label + ")", li),
                std::stoi(doc.text("count(ancestor::*[local-name()='li'])", li)), "", ""};
      // Only a link has a target. A span leaves the file empty, and the loop over raw entries then
      // looks for one below it.
      if (doc.text("local-name(" + label + ")", li) == "a")
        entry.file = resolved(nav, doc.text(label + "/@href", li), &entry.anchor);
      fromNav.push_back(entry);
    }
    // The navigation document wins only when it has more entries; on a tie of one against one the
    // NCX entry stays.
    if (fromNav.size() > raw.size()) raw = fromNav;
  }

  std::vector<ContentsEntry> entries;
  for (size_t i = 0; i < raw.size(); ++i) {
    // The entry whose target is used. It is the entry itself if that has a link.
    const Raw* opens = &raw[i];
    // A heading without a link borrows the first linked entry beneath it. The search ends at the
    // first entry that is not deeper, so a heading cannot take the target of a sibling.
    for (size_t j = i + 1; opens->file.empty() && j < raw.size() && raw[j].level > raw[i].level; ++j) opens = &raw[j];
    auto chapter = chapterOfFile.find(opens->file);
    // Drops entries that lead nowhere or to a file outside the spine. A heading goes too if the
    // entry it borrowed from is outside the spine, even when a later child is in it.
    if (opens->file.empty() || chapter == chapterOfFile.end()) continue;
    std::string title = raw[i].title;
    if (title.empty()) {
      Doc page(opens->file);
      const std::string heading =
          "*[local-name()='h1' or local-name()='h2' or local-name()='h3' or local-name()='h4' or "
          "local-name()='h5' or local-name()='h6']";
      // Any element with the anchor's id can be the start, whether or not it is a heading.
      const std::string start = "//*[@id='" + opens->anchor + "']";
      // The following axis leaves out the element's own descendants, so the union adds the element
      // and what it contains. In document order the first heading from the anchor on wins. An
      // anchor missing from the page falls back to the first heading of the whole file.
      if (!opens->anchor.empty() && !page.nodes(start).empty())
        title = page.text("normalize-space((" + start + "/descendant-or-self::" + heading + " | " + start +
                          "/following::" + heading + ")[1])");
      else
        title = page.text("normalize-space((//" + heading + ")[1])");
    }
    // A page without a usable heading lends its file name, so text/one.xhtml becomes "one".
    if (title.empty()) title = fs::path(opens->file).stem().string();
    // Title and level come from the entry itself, chapter and anchor from the one it opens at.
    entries.push_back(ContentsEntry{title, raw[i].level, chapter->second, opens->anchor});
  }
  return entries;
}

// Whether the package names a cover picture that it holds.
bool hasCover(const std::string& folder) {
  Doc container(folder + "META-INF/container.xml");
  const std::string opfPath = folder + container.text("(//*[local-name()='rootfile']/@full-path)[1]");
  Doc opf(opfPath);
  // EPUB 2 names the cover by item id in a meta element. If that is present the cover-image
  // property is not consulted, so an id that matches no item means no cover.
  std::string id = opf.text("(//*[local-name()='meta'][@name='cover']/@content)[1]");
  std::string href =
      id.empty() ? opf.text("(//*[local-name()='item'][contains(concat(' ', normalize-space(@properties), ' '), "
                            "' cover-image ')]/@href)[1]")
                 : "";
  // The id is compared in C++ instead of being pasted into an expression, where a quote in it
  // would break the XPath.
  for (xmlNodePtr item : opf.nodes("//*[local-name()='item']"))
    if (!id.empty() && opf.text("@id", item) == id) href = opf.text("@href", item);
  // A cover that is named but absent from the extracted files does not count.
  return !href.empty() && fs::is_regular_file(resolved(opfPath, href, nullptr));
}

// Formats entries for failure messages, one per line: chapter 1, level 2, title Deep and anchor s3
// give "1 L2 Deep #s3".
std::string describe(const std::vector<ContentsEntry>& entries) {
  std::string text;
  for (const ContentsEntry& e : entries)
    text += "\n  " + std::to_string(e.chapterIndex) + " L" + std::to_string(e.level) + " " + e.title +
            (e.anchor.empty() ? "" : " #" + e.anchor);
  return text;
}

class ContentsTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs on a database that did
  // not open.
  void SetUp() override { ASSERT_TRUE(db.initDb()); }

  // As loose files are imported: a book the library has already is not added again.
  ImportResult import(const std::string& id, const EpubFixture& fixture) {
    // The import receives only a path, so the book's id reaches it through the package's file
    // name.
    std::string package = MiscUtils::getBookFileById(id);
    EXPECT_TRUE(fixture.write(package));
    return EPub::import(package, true);
  }

  // Must stay ahead of db: members are built in order and destroyed in reverse, which keeps the
  // database object within the lifetime of the temporary home.
  TempHome home;
  DbUtils db;
};

}  // namespace

// Every fixture book imports with its cover where it names one it holds, and its contents
// are those of its NCX or navigation document.
TEST_F(ContentsTest, FixtureBooksMatchAnIndependentReadingOfTheirContents) {
  // Each package takes a new id, even if its import fails or is skipped, so no two share a file
  // name. Directory order is unspecified, so an id may belong to another book in the next run; the
  // trace gives the name.
  int id = 100;
  int checked = 0, withCover = 0, nested = 0, anchored = 0;
  for (const auto& file : fs::recursive_directory_iterator(corpusPath(""))) {
    const std::string extension = file.path().extension().string();
    if (!file.is_regular_file() || (extension != ".epub" && extension != ".ePub")) continue;
    const std::string relative = fs::relative(file.path(), corpusPath("")).string();
    SCOPED_TRACE(relative);
    const std::string bookId = std::to_string(id++);
    const std::string package = MiscUtils::getBookFileById(bookId);
    fs::copy_file(file.path(), package);
    ImportResult result = EPub::import(package, true);
    // Packages that do not import, and second copies of a book, are not compared. The minimum
    // counts at the end keep the test from passing with nearly everything skipped.
    if (!result.ok() || result.alreadyInLibrary) continue;
    ++checked;
    const std::string folder = MiscUtils::getExtractedBookFilePathById(bookId);
    const bool cover = hasCover(folder);
    EXPECT_EQ(fs::exists(MiscUtils::getBookThumbFileById(bookId)), cover);
    // The database marks a missing cover with the text "(NULL)", not with an empty string.
    EXPECT_EQ(db.getBookInfo(bookId).coverFile != "(NULL)", cover);
    withCover += cover;

    std::vector<ContentsEntry> expected = expectedContents(folder);
    std::vector<ContentsEntry> stored = db.getBookContents(bookId);
    // Compares order, titles, levels, chapters and anchors in one go; describe prints both lists
    // when they differ.
    EXPECT_EQ(stored, expected) << "stored:" << describe(stored) << "\nexpected:" << describe(expected);
    for (const ContentsEntry& entry : stored) {
      EXPECT_FALSE(entry.title.empty());
      nested += entry.level > 0;
      anchored += !entry.anchor.empty();
    }
  }
  // Guards that the corpus really covers these cases: without nested or anchored entries the
  // comparisons above would prove little.
  EXPECT_GE(checked, 15);
  EXPECT_GE(withCover, 4);
  EXPECT_GT(nested, 0);
  EXPECT_GT(anchored, 0);
}

namespace {

// An EPUB 3 package with a navigation document and no NCX: two chapter files, the second
// with sections that the contents point into.
EpubFixture navBook(const std::string& navList) {
  EpubFixture book;
  book.version = "3.0";
  book.chapter("c1", "text/one.xhtml", "<h1>First Chapter</h1><p>one</p>");
  book.chapter("c2", "text/two.xhtml",
               "<h2 id=\"s1\">Part One</h2><p>a</p><h2 id=\"s2\">Part Two</h2><p>b</p><h3 id=\"s3\">Deep</h3>");
  // The last field holds the item's properties, and "nav" there is what marks the navigation
  // document.
  book.manifest.push_back({"nav", "nav.xhtml", "application/xhtml+xml", "nav"});
  // Listed in the manifest but not added through chapter(), so it is no spine item and a contents
  // entry for it must be dropped.
  book.manifest.push_back({"notes", "text/notes.xhtml"});
  book.files.push_back({"OEBPS/text/notes.xhtml", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body/></html>"});
  // The landmarks list comes before the real contents, so an importer that took the first nav
  // element would produce "Start".
  book.files.push_back({"OEBPS/nav.xhtml",
                        "<?xml version=\"1.0\" encoding=\"utf-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" "
                        "xmlns:epub=\"http://www.idpf.org/2007/ops\"><body>"
                        "<nav epub:type=\"landmarks\"><ol><li><a href=\"text/one.xhtml\">Start</a></li></ol></nav>"
                        "<nav epub:type=\"toc\"><h1>Contents</h1>" + navList + "</nav></body></html>"});
  return book;
}

// Six list items, each with its own difficulty: whitespace around a label, a heading without a
// link, a plain anchor, an empty label, a third level, and a target outside the spine.
const char* const kNestedNav =
    "<ol><li><a href=\"text/one.xhtml\">\n   One\n   </a></li>"
    "<li><span>Book Two</span><ol>"
    "<li><a href=\"text/two.xhtml#s1\">Part One</a></li>"
    "<li><a href=\"text/two.xhtml#s2\"></a><ol><li><a href=\"text/two.xhtml#s3\">Deep</a></li></ol></li>"
    "<li><a href=\"text/notes.xhtml\">Notes (not in the spine)</a></li>"
    "</ol></li></ol>";

}  // namespace

TEST_F(ContentsTest, NavigationDocumentGivesNestedEntriesWithAnchors) {
  ASSERT_TRUE(import("10", navBook(kNestedNav)).ok());
  // Six items give five entries because the notes page is not in the spine. "Book Two" and "Part
  // One" share chapter 1 and anchor s1, as the heading borrows from its first child.
  const std::vector<ContentsEntry> expected = {
      {"One", 0, 0, ""},
      {"Book Two", 0, 1, "s1"},  // a heading without a link opens at its first entry
      {"Part One", 1, 1, "s1"},
      {"Part Two", 1, 1, "s2"},  // untitled: the first heading of its file from its anchor on
      {"Deep", 2, 1, "s3"},
  };
  EXPECT_EQ(db.getBookContents("10"), expected) << describe(db.getBookContents("10"));
  // The chapter rows stay one per spine item.
  ASSERT_EQ(db.getBookChapterList("10").size(), 2u);
}

TEST_F(ContentsTest, UntitledEntryTakesItsFilesFirstHeading) {
  // A label of one space and a link with no content must both count as untitled. Neither href has
  // an anchor, so the search for a heading starts at the top of each file.
  EpubFixture book = navBook("<ol><li><a href=\"text/one.xhtml\"> </a></li><li><a href=\"text/two.xhtml\"/></li></ol>");
  ASSERT_TRUE(import("11", book).ok());
  std::vector<ContentsEntry> contents = db.getBookContents("11");
  ASSERT_EQ(contents.size(), 2u);
  EXPECT_EQ(contents[0].title, "First Chapter");
  EXPECT_EQ(contents[1].title, "Part One");
}

// A stub NCX (one entry) gives way to the navigation document; a full one is kept, with
// its fragment entries as rows of their own.
TEST_F(ContentsTest, NcxUnlessItIsAStub) {
  EpubFixture stub = navBook(kNestedNav);
  // One NCX entry against five usable ones in the navigation document: the longer list is stored.
  stub.ncx = ncxDocument(navPoint("Only entry", "text/one.xhtml"));
  ASSERT_TRUE(import("12", stub).ok());
  EXPECT_EQ(db.getBookContents("12").size(), 5u) << describe(db.getBookContents("12"));

  EpubFixture full = navBook(kNestedNav);
  // Three points, one of them nested, are enough to keep the NCX although the navigation document
  // has more. The %23 in the label must survive as it is, since unescaping applies to targets and
  // not to titles.
  full.ncx = ncxDocument(navPoint("Opening", "text/one.xhtml") +
                         navPoint("Second", "text/two.xhtml", navPoint("Inner %23 part", "text/two.xhtml#s2")));
  ASSERT_TRUE(import("13", full).ok());
  const std::vector<ContentsEntry> expected = {
      {"Opening", 0, 0, ""}, {"Second", 0, 1, ""}, {"Inner %23 part", 1, 1, "s2"}};
  EXPECT_EQ(db.getBookContents("13"), expected) << describe(db.getBookContents("13"));
}

// An EPUB 2 book keeps its chapter rows exactly; its contents are its NCX's entries,
// fragments included.
TEST_F(ContentsTest, Epub2ChaptersStayAndFragmentsBecomeEntries) {
  EpubFixture book;
  book.chapter("a", "a.html", "<p id=\"x\">a</p>").chapter("b", "b.html");
  book.ncx = ncxDocument(navPoint("Part", "a.html", navPoint("Inside", "a.html#x")) + navPoint("Bee", "b.html"));
  ASSERT_TRUE(import("14", book).ok());
  std::vector<Chapter> chapters = db.getBookChapterList("14");
  ASSERT_EQ(chapters.size(), 2u);
  // The fragment entry "Inside" also points into a.html but must not rename the chapter; the entry
  // for the whole file does that.
  EXPECT_EQ(chapters[0].title(), "Part");
  EXPECT_EQ(chapters[1].title(), "Bee");
  const std::vector<ContentsEntry> expected = {{"Part", 0, 0, ""}, {"Inside", 1, 0, "x"}, {"Bee", 0, 1, ""}};
  EXPECT_EQ(db.getBookContents("14"), expected);

  // Without any table of contents the list is the chapters themselves.
  EpubFixture bare;
  bare.chapter("a", "a.html").chapter("b", "b.html");
  ASSERT_TRUE(import("15", bare).ok());
  // Nothing is stored for such a book. The rows checked below are built when the book is asked for
  // its table of contents, with the chapter's number as title.
  EXPECT_TRUE(db.getBookContents("15").empty());
  const std::vector<ContentsEntry> rows = {{"0", 0, 0, ""}, {"1", 0, 1, ""}};
  EXPECT_EQ(Book::initWithBookId("15").tableOfContents(), rows);
}

TEST_F(ContentsTest, Epub3CoverIsTheItemWithTheCoverImageProperty) {
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 30, 40);
  gchar* png = nullptr;
  gsize size = 0;
  // The first null is the error slot and the second ends the variable list of save options;
  // without it the call would read past its arguments.
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(image, &png, &size, "png", nullptr, nullptr));
  g_object_unref(image);
  EpubFixture book = navBook(kNestedNav);
  book.manifest.push_back({"pic", "images/front.png", "image/png", "cover-image"});
  // Copied with an explicit size because PNG data contains zero bytes. The copy also allows the
  // buffer to be freed right after.
  book.files.push_back({"OEBPS/images/front.png", std::string(png, size)});
  g_free(png);
  ASSERT_TRUE(import("16", book).ok());
  EXPECT_EQ(db.getBookInfo("16").coverFile, MiscUtils::getExtractedBookFilePathById("16") + "OEBPS/images/front.png");
  EXPECT_TRUE(fs::exists(MiscUtils::getBookThumbFileById("16")));
}

// The same book twice is one book: the same identifier and content, however the archive
// was made. Another edition under the same identifier is a book of its own.
TEST_F(ContentsTest, TheSameBookImportsOnce) {
  EpubFixture book = navBook(kNestedNav);
  book.metadata += "<dc:identifier id=\"uid\">urn:isbn:9780000000001</dc:identifier>";
  ImportResult first = import("20", book);
  ASSERT_TRUE(first.ok());
  EXPECT_FALSE(first.alreadyInLibrary);

  ImportResult again = import("21", book);
  EXPECT_TRUE(again.ok());
  EXPECT_TRUE(again.alreadyInLibrary);
  EXPECT_EQ(again.bookId, "20");
  // The repeated import must leave nothing under its own id: no record, no extracted folder and no
  // package file.
  EXPECT_FALSE(db.isBookExists("21"));
  EXPECT_FALSE(fs::exists(MiscUtils::getExtractedBookFilePathById("21")));
  EXPECT_FALSE(fs::exists(MiscUtils::getBookFileById("21")));

  // The same entries in another order and compression: the same book.
  ZipEntries entries = book.entries();
  // The first entry keeps its place, because the EPUB container format requires mimetype to come
  // first in the archive.
  std::reverse(entries.begin() + 1, entries.end());
  std::string package = MiscUtils::getBookFileById("22");
  ASSERT_TRUE(writeZip(package, entries));
  EXPECT_EQ(EPub::import(package, true).bookId, "20");

  // A downloaded book keeps its own id: its import does not join.
  ImportResult downloaded = EPub::import([&] {
    std::string path = MiscUtils::getBookFileById("24");
    EXPECT_TRUE(book.write(path));
    return path;
  }());
  // Without the second argument to import the same content is stored again under its own id, as a
  // download needs.
  EXPECT_EQ(downloaded.bookId, "24");
  EXPECT_FALSE(downloaded.alreadyInLibrary);
  // Removed so that the count at the end covers only books 20 and 23.
  ASSERT_TRUE(db.deleteBookRecords("24"));

  EpubFixture edition = book;
  // One more file changes the content while the identifier stays the same, which is enough to make
  // it another book.
  edition.files.push_back({"OEBPS/errata.css", "p { color: black }"});
  ImportResult second = import("23", edition);
  EXPECT_TRUE(second.ok());
  EXPECT_FALSE(second.alreadyInLibrary);
  EXPECT_EQ(second.bookId, "23");
  EXPECT_EQ(db.getBookIdList().size(), 2u);
}

TEST_F(ContentsTest, ToolPrintsTheContentsAsTheReaderShowsThem) {
  ASSERT_TRUE(import("30", navBook(kNestedNav)).ok());
  ToolResult json = runTool({"contents", "30", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  nlohmann::json rows = nlohmann::json::parse(json.out);
  ASSERT_EQ(rows.size(), 5u);
  // Index 3 is the entry with the empty link, so this also shows that the tool prints the title
  // found in the page.
  EXPECT_EQ(rows[3]["title"], "Part Two");
  EXPECT_EQ(rows[3]["level"], 1);
  EXPECT_EQ(rows[3]["chapterIndex"], 1);
  EXPECT_EQ(rows[3]["anchor"], "s2");
  ToolResult text = runTool({"contents", "30"});
  ASSERT_EQ(text.status, 0);
  // A text row is the chapter index, a tab, the indented title, a tab and the anchor. The indent
  // is four spaces for level 2.
  EXPECT_NE(text.out.find("1\t    Deep\t#s3\n"), std::string::npos) << text.out;
  // An unknown book exits with 1, a missing argument with 2, so scripts can tell the two apart.
  EXPECT_EQ(runTool({"contents", "404"}).status, 1);
  EXPECT_EQ(runTool({"contents"}).status, 2);
}
