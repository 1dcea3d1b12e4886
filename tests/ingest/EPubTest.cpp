/*
 * Tests that run whole EPUB packages through EPub::import and then check the database rows, the
 * extracted files, the cover thumbnail and the log. A test builds a package in memory, or copies
 * one from the corpus, writes it to the path that belongs to a book id, imports it and reads the
 * book back under the same id. A successful import removes the package file, while a refused one
 * leaves the package in place and nothing of the book in the library. The fixture gives the tests
 * a temporary home and an opened database, so ids only have to differ within one test. Two further
 * groups call the style sheet and language helpers directly, without a package.
 */
#include "ingest/EPub.h"

#include "EpubFixture.h"
#include "storage/MiscUtils.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Google Test builds a new object of this class for each test, so tests do not share a home folder
// or a database through it. An assertion that fails in SetUp keeps the test body from running, so
// the bodies may rely on an opened database.
class EPubTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(db.initDb()); }

  // Writes the package to the book package path of id and runs the import on it.
  void import(const std::string& id, const EpubFixture& fixture) {
    // The id reaches the import only through this path, because EPub::import is given nothing
    // else. A failed ASSERT in this helper returns from the helper alone, and the calling test
    // goes on. The file being gone afterwards is the sign of success, so this helper suits only
    // packages that are expected to import.
    std::string package = MiscUtils::getBookFileById(id);
    ASSERT_TRUE(fixture.write(package));
    EPub::import(package);
    EXPECT_FALSE(fs::exists(package));
  }

  // Reads the stored rows anew at each call, so the result shows the state after the latest import
  // and not a list kept from before.
  std::vector<Chapter> chapters(const std::string& id) { return db.getBookChapterList(id); }

  // Declared before db because members are constructed in this order and destroyed in reverse: the
  // temporary home exists before the database object and outlives it.
  TempHome home;
  DbUtils db;
};

TEST_F(EPubTest, ImportsMetadataChaptersAndZeroPosition) {
  EpubFixture book;
  // Plain assignment replaces the fixture's default metadata, including its title "Fixture". With
  // two creators and two subjects the expectations below keep the last of each, "Herman" and
  // "Whales", and the spaces around the description survive.
  book.metadata =
      "<dc:title>Moby</dc:title><dc:creator>First</dc:creator><dc:creator>Herman</dc:creator>"
      "<dc:subject>Sea</dc:subject><dc:subject>Whales</dc:subject><dc:description>  Long  </dc:description>";
  book.chapter("c1", "one.html", "<p>Call me</p>").chapter("c2", "two.html");
  // Only one.html gets a label, so the second chapter exercises the fallback title.
  book.ncx = ncxDocument(navPoint("Loomings", "one.html"));
  import("1700000000", book);

  Book info = db.getBookInfo("1700000000");
  EXPECT_EQ(info.title, "Moby");
  EXPECT_EQ(info.author, "Herman");
  EXPECT_EQ(info.subject, "Whales");
  EXPECT_EQ(info.descript, "  Long  ");
  // A book without a cover stores this literal text and not an empty string, so code that looks
  // for a cover has to compare with it.
  EXPECT_EQ(info.coverFile, "(NULL)");
  EXPECT_FALSE(fs::exists(MiscUtils::getBookThumbFileById("1700000000")));
  EXPECT_GT(info.addtime, 0);

  std::vector<Chapter> list = chapters("1700000000");
  ASSERT_EQ(list.size(), 2u);
  std::string folder = MiscUtils::getExtractedBookFilePathById("1700000000");
  EXPECT_EQ(list[0].spinePath(), folder + "OEBPS/one.html");
  EXPECT_EQ(list[0].title(), "Loomings");
  EXPECT_EQ(list[0].chapterFileSize, MiscUtils::getFileSize(folder + "OEBPS/one.html"));
  // A chapter without a table-of-contents label is titled with its zero-based spine position:
  // two.html is the second item, hence "1".
  EXPECT_EQ(list[1].title(), "1");
  EXPECT_EQ(list[1].level, 0);
  EXPECT_TRUE(db.isBookLastReadingPostionExists("1700000000"));
  EXPECT_TRUE(fs::exists(folder + "mimetype"));
}

// The documents folder need not end in "Documents" (the default one is
// ~/Documents/Leafwright) and its path may hold "/Documents/" further up: the chapters of a
// book imported there still name its files.
TEST_F(EPubTest, ChaptersNameTheirFilesUnderAnyDocumentsFolder) {
  // Copied into a string because changing the variable may invalidate the pointer g_getenv
  // returned. The variable has to be set at this point, since a std::string cannot be built from a
  // null pointer.
  const std::string previous = g_getenv("LEAFWRIGHT_HOME");
  // The first path has "/Documents/" above a differently named last folder, the second has it
  // twice. Code that finds the library by searching a path for that word would cut at the wrong
  // place in at least one of them.
  for (const std::string& nested : {home.path() + "/Documents/inner", home.path() + "/x/Documents/y/Documents/z"}) {
    ASSERT_TRUE(g_setenv("LEAFWRIGHT_HOME", nested.c_str(), TRUE));
    {
      // Opened only after the variable has changed, and closed at the end of the inner block
      // before it changes again, so each round works on its own library and not on the db of the
      // fixture.
      DbUtils library;
      ASSERT_TRUE(library.initDb()) << nested;
      EpubFixture book;
      book.chapter("c1", "one.html", "<p>Call me</p>");
      std::string package = MiscUtils::getBookFileById("1700000007");
      ASSERT_TRUE(book.write(package)) << nested;
      EPub::import(package);
      std::vector<Chapter> list = library.getBookChapterList("1700000007");
      ASSERT_EQ(list.size(), 1u) << nested;
      EXPECT_EQ(list[0].spinePath(), MiscUtils::getExtractedBookFilePathById("1700000007") + "OEBPS/one.html");
      EXPECT_TRUE(fs::is_regular_file(list[0].filePath())) << list[0].filePath();
    }
  }
  // The variable belongs to the whole process, so it goes back to its former value before the
  // fixture members are destroyed.
  g_setenv("LEAFWRIGHT_HOME", previous.c_str(), TRUE);
}

TEST_F(EPubTest, NcxLevelsAndTitleMatching) {
  EpubFixture book;
  book.chapter("a", "a.html").chapter("b", "b.html").chapter("c", "c.html").chapter("d", "d.html").chapter("e", "e.html");
  // Nesting depth becomes the level: Part is 0, Section inside it 1, Deep inside that 2. The other
  // points probe the matching. "d.html#frag" does not equal the spine href "d.html", so d keeps
  // its position "3". The second label for a.html loses to the first, and a label of blanks counts
  // as none, which leaves "4" for e.html.
  book.ncx = ncxDocument(navPoint("Part", "a.html", navPoint("Section", "b.html", navPoint("Deep", "c.html"))) +
                         navPoint("Fragment", "d.html#frag") + navPoint("Second label", "a.html") +
                         navPoint("   ", "e.html"));
  import("11", book);
  std::vector<Chapter> list = chapters("11");
  ASSERT_EQ(list.size(), 5u);
  const std::pair<const char*, int> expected[] = {{"Part", 0}, {"Section", 1}, {"Deep", 2}, {"3", 0}, {"4", 0}};
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].title(), expected[i].first) << i;
    EXPECT_EQ(list[i].level, expected[i].second) << i;
  }
}

TEST_F(EPubTest, FragmentHrefsAreSizedByTheirFile) {
  EpubFixture book;
  book.chapter("whole", "c.html", "<p id=\"part2\">two</p>");
  // A second manifest item for the same file, told apart only by the fragment. Both are in the
  // spine, so the book gets two chapters backed by one file on disk.
  book.manifest.push_back({"part", "c.html#part2"});
  book.spine.push_back("part");
  book.ncx = ncxDocument(navPoint("Part two", "c.html#part2"));
  LogCapture log;
  import("15", book);
  std::vector<Chapter> list = chapters("15");
  ASSERT_EQ(list.size(), 2u);
  std::string file = MiscUtils::getExtractedBookFilePathById("15") + "OEBPS/c.html";
  // The stored path keeps the fragment, filePath() drops it and anchor() returns it without the
  // "#". File access has to go through filePath(), because no file named "c.html#part2" exists.
  EXPECT_EQ(list[1].spinePath(), file + "#part2");
  EXPECT_EQ(list[1].filePath(), file);
  EXPECT_EQ(list[1].anchor(), "part2");
  EXPECT_EQ(list[1].title(), "Part two");
  EXPECT_GT(list[1].chapterFileSize, 0);
  // Both chapters report the size of the whole file, since a fragment has no size of its own. The
  // log check below makes sure that the size was not looked up under the name with the fragment.
  EXPECT_EQ(list[1].chapterFileSize, list[0].chapterFileSize);
  EXPECT_EQ(list[0].anchor(), "");
  EXPECT_FALSE(log.contains("getfilesize error"));
}

TEST_F(EPubTest, DocumentsWithoutNamespaceUseThePlainQueries) {
  EpubFixture book;
  // The package document is written without a namespace, and the NCX below is written by hand
  // without one too. An element in no namespace does not match a namespace-qualified query, so
  // both documents have to be found in another way.
  book.opfNamespace = false;
  book.chapter("x", "x.html");
  book.ncx = "<ncx><navMap>" + navPoint("Plain title", "x.html") + "</navMap></ncx>";
  import("12", book);
  EXPECT_EQ(db.getBookInfo("12").title, "Fixture");
  ASSERT_EQ(chapters("12").size(), 1u);
  EXPECT_EQ(chapters("12")[0].title(), "Plain title");
}

TEST_F(EPubTest, FirstRootfileWins) {
  EpubFixture book;
  book.opfPath = "first/content.opf";
  book.chapter("x", "x.html");
  ZipEntries entries = book.entries();
  // Entry 1 of the fixture's list is the container document. It is replaced by one that names two
  // package documents, with the expected one first.
  entries[1].second =
      "<container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
      "<rootfile full-path=\"first/content.opf\"/><rootfile full-path=\"second/content.opf\"/></rootfiles></container>";
  EpubFixture other;
  other.opfPath = "second/content.opf";
  other.metadata = "<dc:title>Second</dc:title>";
  // Only the package document of the second fixture is added. Its other entries, such as the
  // container, would repeat names that the archive already has.
  for (const auto& entry : other.entries())
    if (entry.first == other.opfPath) entries.push_back(entry);
  std::string package = MiscUtils::getBookFileById("13");
  ASSERT_TRUE(writeZip(package, entries));
  EPub::import(package);
  EXPECT_EQ(db.getBookInfo("13").title, "Fixture");
}

TEST_F(EPubTest, RepeatedItemrefsAndUnknownIdrefsLeaveGaps) {
  EpubFixture book;
  book.chapter("a", "a.html").chapter("b", "b.html");
  // The positions are a=0, a again=1, an idref that names no item=2, b=3. The repeat and the
  // unknown one add no chapter but still use up their position, so b is stored with index 3 and
  // the fallback title "3" although it is only the second row.
  book.spine = {"a", "a", "nothing", "b"};
  import("14", book);
  std::vector<Chapter> list = chapters("14");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].chapterIndex, 0);
  EXPECT_EQ(list[1].chapterIndex, 3);
  EXPECT_EQ(list[1].title(), "3");
}

TEST_F(EPubTest, RepeatedImportKeepsOneBookAndAddsOnlyNewChapters) {
  EpubFixture book;
  book.chapter("a", "a.html");
  import("15", book);
  // The second package has the same id, another title and one more chapter. The stored title stays
  // "Fixture", so importing again does not rewrite the book row; it only adds the chapter that was
  // not there.
  book.metadata = "<dc:title>Renamed</dc:title>";
  book.chapter("b", "b.html");
  import("15", book);
  EXPECT_EQ(db.getBookInfo("15").title, "Fixture");
  EXPECT_EQ(chapters("15").size(), 2u);
  EXPECT_EQ(db.getBookIdList().size(), 1u);
}

// The package's first language is kept with the book, and a book that asks for vertical
// pages (right-to-left page progression in a language not written right to left, or a
// style sheet setting the root in a vertical writing mode) is marked so.
TEST_F(EPubTest, LanguageAndReadingDirectionAreStored) {
  // The first four fields describe the package, the last two what has to be stored for it.
  struct Case {
    const char* name;
    const char* languages;
    const char* spineAttributes;
    const char* styleSheet;  // nullptr: none
    const char* language;
    bool vertical;
  };
  // Right-to-left paging alone is not enough. Arabic and Hebrew page that way in ordinary
  // horizontal text, so they stay unmarked, while Japanese, or no language at all, counts as
  // vertical. The style sheet cases show that the rule must apply to the root element and that
  // comments are ignored. Blanks around a language are trimmed but its letter case is kept, as in
  // "ja-JP".
  const Case cases[] = {
      {"nothing declared", "", "", nullptr, "", false},
      {"first language wins", "<dc:language> ja-JP </dc:language><dc:language>en</dc:language>", "", nullptr, "ja-JP",
       false},
      {"rtl Japanese", "<dc:language>ja</dc:language>", "page-progression-direction=\"rtl\"", nullptr, "ja", true},
      {"rtl without a language", "", "page-progression-direction=\"rtl\"", nullptr, "", true},
      {"rtl Arabic", "<dc:language>ar</dc:language>", "page-progression-direction=\"rtl\"", nullptr, "ar", false},
      {"rtl Hebrew", "<dc:language>he-IL</dc:language>", "page-progression-direction=\"rtl\"", nullptr, "he-IL",
       false},
      {"ltr Chinese", "<dc:language>zh</dc:language>", "page-progression-direction=\"ltr\"", nullptr, "zh", false},
      {"vertical root style", "<dc:language>zh-TW</dc:language>", "",
       "@charset \"utf-8\";\nhtml {\n  -epub-writing-mode: vertical-rl;\n}", "zh-TW", true},
      {"vertical inside horizontal text", "<dc:language>zh</dc:language>", "",
       ".tate { writing-mode: vertical-rl; } html { writing-mode: horizontal-tb }", "zh", false},
      {"vertical in a comment", "", "", "/* html { writing-mode: vertical-rl } */ p {}", "", false},
  };
  int id = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EpubFixture book;
    // Appended and not assigned, so the fixture's default metadata stays in the package.
    book.metadata += c.languages;
    book.spineAttributes = c.spineAttributes;
    book.chapter("a", "a.html");
    // A style sheet needs a manifest item as well as a file. The manifest href is relative to the
    // package document's folder, the file name to the root of the archive, which is why only the
    // latter starts with OEBPS/.
    if (c.styleSheet) {
      book.manifest.push_back({"style", "css/style.css", "text/css"});
      book.files.push_back({"OEBPS/css/style.css", c.styleSheet});
    }
    std::string bookId = std::to_string(id++);
    import(bookId, book);
    Book info = db.getBookInfo(bookId);
    EXPECT_EQ(info.language, c.language);
    EXPECT_EQ(info.declaresVertical, c.vertical);
    // The import records what the package declares and leaves the choice without a value, so a
    // declared direction cannot be mistaken for a chosen one.
    EXPECT_FALSE(info.verticalModeChoice.has_value());
    EXPECT_EQ(Book::initWithBookId(bookId).language, c.language);
  }
  // Also covers the first case, where nothing is declared: an empty language counts as recorded,
  // so such a book is not listed as still lacking its facts.
  EXPECT_TRUE(db.getBookIdsWithoutPackageFacts().empty());
}

TEST_F(EPubTest, CorpusBooksKeepLanguageAndReadingDirection) {
  struct Expected {
    const char* file;
    const char* language;
    bool vertical;
  };
  const Expected corpus[] = {
      {"epub3-samples/kusamakura-japanese-vertical-writing.epub", "ja-jp", true},
      {"epub3-samples/regime-anticancer-arabic.epub", "ar", false},
      {"epub3-samples/childrens-literature.epub", "en", false},
      {"feedbooks-epubs/feedbooks-test-catalog-moby.epub", "en", false},
  };
  int id = 80;
  for (const Expected& expected : corpus) {
    SCOPED_TRACE(expected.file);
    std::string bookId = std::to_string(id++);
    std::string package = MiscUtils::getBookFileById(bookId);
    // Works on a copy because a successful import deletes the package it was given, and the corpus
    // has to stay intact. This form of copy_file throws when it fails, which ends the test as a
    // failure.
    fs::copy_file(corpusPath(expected.file), package);
    EPub::import(package);
    Book info = db.getBookInfo(bookId);
    EXPECT_EQ(info.language, expected.language);
    EXPECT_EQ(info.declaresVertical, expected.vertical);
  }
}

TEST(EPubStyleSheetTest, VerticalWritingOfTheRoot) {
  // Names are matched without regard to case, prefixed properties count, and html, body and :root
  // all stand for the root. In a selector list one matching selector is enough, as in "html.vrtl,
  // p". A descendant such as "html p" styles the p and not the root, so it does not count. A block
  // that is never closed is ignored, while stray closing braces do not hide the rule after them.
  const std::pair<const char*, bool> cases[] = {
      {"html { writing-mode: vertical-rl }", true},
      {"HTML{-WEBKIT-WRITING-MODE:VERTICAL-RL;color:red}", true},
      {"body { margin: 0; -epub-writing-mode: vertical-lr; }", true},
      {":root { writing-mode: tb-rl }", true},
      {"html.vrtl, p { writing-mode: vertical-rl }", true},
      {"@media screen { html { writing-mode: vertical-rl } }", true},
      {"@import url(x.css); html { writing-mode: vertical-rl }", true},
      {"html p { writing-mode: vertical-rl }", false},
      {"body > div { writing-mode: vertical-rl }", false},
      {".tate { writing-mode: vertical-rl }", false},
      {"html { writing-mode: horizontal-tb }", false},
      {"html { font-family: vertical-rl }", false},
      {"/* html { writing-mode: vertical-rl } */", false},
      {"html { writing-mode: vertical-rl", false},
      {"}}} html { writing-mode: vertical-rl }", true},
      {"", false},
  };
  for (const auto& [css, expected] : cases) EXPECT_EQ(EPub::styleSheetDeclaresVertical(css), expected) << css;
}

TEST(EPubStyleSheetTest, LanguagesWrittenRightToLeft) {
  // The script subtag can decide: "ku-Arab" is right to left, while plain "ku" in the next list is
  // not. Letter case does not matter, and "iw" is the older code for Hebrew.
  for (const char* tag : {"ar", "AR-eg", "he", "fa-IR", "ur", "yi", "ckb", "ku-Arab", "az-Arab", "iw"})
    EXPECT_TRUE(EPub::isWrittenRightToLeft(tag)) << tag;
  // "arn" begins with "ar" but is another language, so the primary subtag has to be compared whole
  // and not as a prefix. "heb-latn" has to stay out as well.
  for (const char* tag : {"", "ja", "zh-Hant", "ko", "en", "mn", "ku", "arn", "heb-latn"})
    EXPECT_FALSE(EPub::isWrittenRightToLeft(tag)) << tag;
}

TEST_F(EPubTest, CoverBecomesAThumbnail) {
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 120, 160);
  // gdk_pixbuf_new does not clear the pixels, so the image is filled before it is encoded. It has
  // no alpha channel, so the last byte of the colour has no effect.
  gdk_pixbuf_fill(image, 0x3366ccff);
  gchar* png = nullptr;
  gsize size = 0;
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(image, &png, &size, "png", nullptr, nullptr));
  g_object_unref(image);

  EpubFixture book;
  // After XML decoding the id is it's "cover", with both kinds of quote. An XPath 1.0 string
  // literal can hold only one kind, so a lookup that pastes the id into a quoted query would fail
  // on it.
  book.metadata += "<meta name=\"cover\" content=\"it's &quot;cover&quot;\"/>";
  book.manifest.push_back({"it's &quot;cover&quot;", "images/cover.png", "image/png"});
  // The length is passed explicitly because PNG data contains zero bytes. The string owns a copy,
  // so the GLib buffer can be freed on the next line.
  book.files.push_back({"OEBPS/images/cover.png", std::string(png, size)});
  g_free(png);
  book.chapter("a", "a.html");
  import("16", book);

  std::string folder = MiscUtils::getExtractedBookFilePathById("16");
  EXPECT_EQ(db.getBookInfo("16").coverFile, folder + "OEBPS/images/cover.png");
  GdkPixbuf* thumb = gdk_pixbuf_new_from_file(MiscUtils::getBookThumbFileById("16").c_str(), nullptr);
  ASSERT_NE(thumb, nullptr);
  // The source measures 120 by 160, a ratio of 0.75, and the thumbnail 54 by 75, a ratio of 0.72.
  // The test therefore fixes the exact size and not a scale that keeps the proportions.
  EXPECT_EQ(gdk_pixbuf_get_width(thumb), 54);
  EXPECT_EQ(gdk_pixbuf_get_height(thumb), 75);
  g_object_unref(thumb);
}

TEST_F(EPubTest, EntriesOutsideTheBookFolderAreNotWritten) {
  EpubFixture book;
  book.chapter("a", "a.html");
  book.files.push_back({"../escaped.txt", "x"});
  // Starts with a harmless folder name and only then climbs: one step cancels OEBPS, the other two
  // leave the book folder. A check that looks only at the start of the name would let it through.
  book.files.push_back({"OEBPS/../../../escaped2.txt", "x"});
  book.files.push_back({"/tmp/leafwright-absolute-escape.txt", "x"});
  // The name uses backslashes as separators. They have to become folders, so the file is expected
  // at OEBPS/windows/style.css and not as one file with backslashes in its name.
  book.files.push_back({"OEBPS\\windows\\style.css", "p{}"});
  // A name ending in a slash is a folder entry, so it has to produce a directory and not an empty
  // file.
  book.files.push_back({"OEBPS/empty-folder/", ""});
  import("17", book);
  std::string folder = MiscUtils::getExtractedBookFilePathById("17");
  // This is one step above the folder of book 17, where "../escaped.txt" would land if the name
  // were joined to that folder unchecked.
  EXPECT_FALSE(fs::exists(MiscUtils::getBooksPath() + "7/escaped.txt"));
  EXPECT_FALSE(fs::exists(home.path() + "/Documents/escaped2.txt"));
  EXPECT_FALSE(fs::exists("/tmp/leafwright-absolute-escape.txt"));
  EXPECT_TRUE(fs::exists(folder + "OEBPS/windows/style.css"));
  EXPECT_TRUE(fs::is_directory(folder + "OEBPS/empty-folder"));
  EXPECT_EQ(chapters("17").size(), 1u);
}

TEST_F(EPubTest, SymbolicLinksAreNotWritten) {
  EpubFixture book;
  book.chapter("a", "a.html");
  std::string package = MiscUtils::getBookFileById("18");
  ASSERT_TRUE(book.write(package));
  // Reopens the finished archive and appends to it, because the link entry needs file attributes
  // that have to be passed to minizip directly.
  zipFile zip = zipOpen64(package.c_str(), APPEND_STATUS_ADDINZIP);
  ASSERT_NE(zip, nullptr);
  zip_fileinfo info{};
  // A zip entry written on Unix keeps its file mode in the upper 16 bits of the external
  // attributes. Setting the link type there is what marks the entry as a symbolic link.
  info.external_fa = static_cast<uLong>(S_IFLNK | 0777) << 16;
  // This long form of the call is used because it takes the "version made by" field. Its high byte
  // of 3 names Unix as the origin, which gives the mode bits above their meaning. The entry is
  // stored uncompressed.
  ASSERT_EQ(zipOpenNewFileInZip4_64(zip, "OEBPS/link", &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, -MAX_WBITS,
                                    DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, (3 << 8) | 20, 0, 0),
            ZIP_OK);
  // The data of a link entry is its target path, so an extractor that honoured it would create a
  // link to /etc inside the book folder.
  zipWriteInFileInZip(zip, "/etc", 4);
  zipCloseFileInZip(zip);
  zipClose(zip, nullptr);
  EPub::import(package);
  std::string link = MiscUtils::getExtractedBookFilePathById("18") + "OEBPS/link";
  // symlink_status looks at the link itself. A plain fs::exists(link) would follow it and report
  // on the target instead.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_EQ(chapters("18").size(), 1u);
}

TEST_F(EPubTest, PackagesThatAreNotBooksAddNothing) {
  EpubFixture noContainer;
  noContainer.chapter("a", "a.html");
  ZipEntries entries = noContainer.entries();
  // Removes entry 1, the container document, and leaves everything else of a valid book in place,
  // so the missing container is the only reason to refuse it.
  entries.erase(entries.begin() + 1);
  EpubFixture missingOpf;
  missingOpf.opfPath = "OEBPS/content.opf";
  // Keeps the first two entries only. The container still names OEBPS/content.opf, but the archive
  // does not hold it.
  ZipEntries onlyContainer = {missingOpf.entries()[0], missingOpf.entries()[1]};

  using Failure = ImportResult::Failure;
  // Each case writes its own package. The lambdas capture entries and onlyContainer by reference,
  // which works because both lists live until the end of the test.
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> write;
    Failure failure;
  };
  const Case cases[] = {
      {"not a zip", [](const std::string& p) { return writeFile(p, "plain text, not an archive"); },
       Failure::NotAnArchive},
      {"empty file", [](const std::string& p) { return writeFile(p, ""); }, Failure::NotAnArchive},
      {"no container", [&](const std::string& p) { return writeZip(p, entries); }, Failure::NoContainer},
      {"no package document", [&](const std::string& p) { return writeZip(p, onlyContainer); },
       Failure::NoPackageDocument},
      {"package document that does not parse",
       [&](const std::string& p) {
         ZipEntries broken = onlyContainer;
         // The length of 9 is given because the text starts with a zero byte: two control bytes
         // plus the seven letters of "garbage". Without it the string would end up empty.
         broken.push_back({"OEBPS/content.opf", std::string("\x00\x01garbage", 9)});
         return writeZip(p, broken);
       },
       Failure::NoPackageDocument},
  };
  int id = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bookId = std::to_string(id++);
    std::string package = MiscUtils::getBookFileById(bookId);
    ASSERT_TRUE(c.write(package));
    LogCapture log;
    ImportResult result = EPub::import(package);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.failure, c.failure);
    EXPECT_FALSE(result.reason().empty());
    // A refused package is the caller's to keep; nothing of it stays in the library.
    EXPECT_TRUE(fs::exists(package));
    EXPECT_FALSE(fs::exists(MiscUtils::getExtractedBookFilePathById(bookId)));
    EXPECT_FALSE(db.isBookExists(bookId));
    EXPECT_TRUE(chapters(bookId).empty());
  }
  // The capture inside the loop ends with each round, so this one starts fresh and sees only the
  // messages of the last import.
  LogCapture log;
  std::string package = MiscUtils::getBookFileById("29");
  ASSERT_TRUE(writeFile(package, "junk"));
  EPub::import(package);
  EXPECT_TRUE(log.contains("ERROR: ePub not Valid"));
}

// A package none of whose spine items names a readable file inside the book is refused
// with its reason: no row, no chapters, no folder, no thumbnail.
TEST_F(EPubTest, PackagesWithoutAReadableChapterAreRefused) {
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 20, 20);
  gchar* png = nullptr;
  gsize size = 0;
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(image, &png, &size, "png", nullptr, nullptr));
  g_object_unref(image);
  // A real image is needed here. If the cover could not be decoded, the missing thumbnail checked
  // below would prove nothing about the refusal.
  const std::string cover(png, size);
  g_free(png);

  struct Case {
    const char* name;
    std::function<void(EpubFixture&)> make;
  };
  // The four cases fail for different reasons: hrefs that lead outside, a file that is not in the
  // archive, a spine that names no known item although a readable chapter is present, and a spine
  // with no items. They all have to end in the same failure value.
  const Case cases[] = {
      {"every href outside the book",
       [](EpubFixture& book) {
         book.manifest.push_back({"out", "../../../../../etc/passwd"});
         book.manifest.push_back({"abs", "/etc/hostname"});
         book.spine = {"out", "abs"};
       }},
      {"every file missing",
       [](EpubFixture& book) {
         book.manifest.push_back({"gone", "gone.html"});
         book.spine = {"gone"};
       }},
      {"no itemref names an item",
       [](EpubFixture& book) {
         book.chapter("a", "a.html");
         book.spine = {"nothing"};
       }},
      {"empty spine", [](EpubFixture& book) { book.chapter("a", "a.html").spine.clear(); }},
  };
  int id = 90;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EpubFixture book;
    book.metadata += "<meta name=\"cover\" content=\"cover\"/>";
    book.manifest.push_back({"cover", "cover.png", "image/png"});
    book.files.push_back({"OEBPS/cover.png", cover});
    c.make(book);
    std::string bookId = std::to_string(id++);
    std::string package = MiscUtils::getBookFileById(bookId);
    ASSERT_TRUE(book.write(package));
    LogCapture log;
    ImportResult result = EPub::import(package);
    EXPECT_EQ(result.failure, ImportResult::Failure::NoReadableChapter);
    EXPECT_FALSE(db.isBookExists(bookId));
    EXPECT_TRUE(chapters(bookId).empty());
    // No reading position may be left behind either, as it would belong to a book that does not
    // exist.
    EXPECT_FALSE(db.isBookLastReadingPostionExists(bookId));
    EXPECT_FALSE(fs::exists(MiscUtils::getExtractedBookFilePathById(bookId)));
    EXPECT_FALSE(fs::exists(MiscUtils::getBookThumbFileById(bookId)));
    EXPECT_TRUE(fs::exists(package));
  }
}

TEST_F(EPubTest, ExternalEntitiesAreNeverLoaded) {
  std::string secret = home.path() + "/secret.txt";
  ASSERT_TRUE(writeFile(secret, "TOPSECRET"));
  EpubFixture book;
  book.chapter("a", "a.html");
  ZipEntries entries = book.entries();
  for (auto& entry : entries) {
    if (entry.first != book.opfPath) continue;
    // A document may hold one XML declaration, at its very start, and the DOCTYPE must come before
    // the root element. The fixture's own prolog is therefore cut off at "<package" and replaced
    // by one that declares the entity.
    entry.second = "<?xml version=\"1.0\"?><!DOCTYPE package [<!ENTITY leak SYSTEM \"file://" + secret +
                   "\">]>" + entry.second.substr(entry.second.find("<package"));
    // The default title "Fixture", seven characters long, becomes a reference to the entity, so
    // the content of the file would show up in the stored title if it were loaded.
    std::string::size_type at = entry.second.find("Fixture");
    entry.second.replace(at, 7, "&leak;");
  }
  std::string package = MiscUtils::getBookFileById("30");
  ASSERT_TRUE(writeZip(package, entries));
  EPub::import(package);
  // The book has to be imported, or the next check would say nothing about how the entity was
  // treated.
  ASSERT_TRUE(db.isBookExists("30"));
  EXPECT_EQ(db.getBookInfo("30").title.find("TOPSECRET"), std::string::npos);
}

// A package naming files outside its book folder: they are skipped like missing items.
TEST_F(EPubTest, PathsOutsideTheBookFolderAreNotFollowed) {
  // From OEBPS/ five steps up is the temporary home; the files there stand for any file.
  const std::string up = "../../../../../";
  // The files outside really exist, so when they are skipped it is because of where they are and
  // not because they are missing.
  ASSERT_TRUE(writeFile(home.path() + "/secret.html", "<html><body>SECRET</body></html>"));
  ASSERT_TRUE(writeFile(home.path() + "/secret.png", "any file"));
  ASSERT_TRUE(writeFile(home.path() + "/toc.ncx", ncxDocument(navPoint("Leaked title", "a.html"))));
  EpubFixture outside;
  outside.metadata = "<dc:title>Outside package</dc:title>";
  outside.chapter("a", "a.html");
  std::string outsideOpf = outside.entries()[2].second;
  ASSERT_TRUE(writeFile(home.path() + "/outside.opf", outsideOpf));

  EpubFixture book;
  book.chapter("a", "a.html");
  book.manifest.push_back({"secret", up + "secret.html"});
  std::string toRoot;
  // More steps than the folder is deep. At the root ".." stays at the root, so the path reaches it
  // from any depth, and the absolute path appended afterwards then counts from there.
  for (int i = 0; i < 30; ++i) toRoot += "/..";
  book.manifest.push_back({"absolute", toRoot + home.path() + "/secret.html"});
  // A fragment whose ".." steps lead back inside must not pass the file before it.
  book.manifest.push_back(
      {"steered", up + "secret.html#" + toRoot + MiscUtils::getExtractedBookFilePathById("32") + "OEBPS/a.html"});
  // Inserted after a, so a keeps position 0 and its fallback title is "0", as checked below.
  book.spine.insert(book.spine.begin() + 1, {"secret", "absolute", "steered"});
  book.metadata += "<meta name=\"cover\" content=\"cover\"/>";
  book.manifest.push_back({"cover", up + "secret.png", "image/png"});
  ZipEntries entries = book.entries();
  // The manifest's NCX item leads outside as well.
  std::string& opf = entries[2].second;
  // Replacing zero characters inserts the text before the closing tag.
  opf.replace(opf.find("</manifest>"), 0,
              "<item id=\"ncx\" href=\"" + up + "toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>");
  std::string package = MiscUtils::getBookFileById("32");
  ASSERT_TRUE(writeZip(package, entries));
  {
    LogCapture log;
    EPub::import(package);
    EXPECT_TRUE(log.contains("outside the book folder"));
  }
  ASSERT_TRUE(db.isBookExists("32"));
  EXPECT_EQ(db.getBookInfo("32").coverFile, "(NULL)");
  std::vector<Chapter> list = chapters("32");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].spinePath(), MiscUtils::getExtractedBookFilePathById("32") + "OEBPS/a.html");
  // The NCX placed outside has a label for a.html. The title being "0" and not "Leaked title"
  // shows that it was not read.
  EXPECT_EQ(list[0].title(), "0");

  // A container whose full-path leads out of the book names no package document.
  ZipEntries escaping = book.entries();
  std::string& container = escaping[1].second;
  container.replace(container.find("OEBPS/content.opf"), 17, "../../../outside.opf");
  package = MiscUtils::getBookFileById("33");
  ASSERT_TRUE(writeZip(package, escaping));
  EPub::import(package);
  EXPECT_FALSE(db.isBookExists("33"));
}

// One internal entity referenced thousands of times (30 MB of text from a 10 KB value)
// in the package document's title and in an NCX label: the texts are cut, and the import
// stays small in memory.
TEST_F(EPubTest, EntityExpansionIsBounded) {
  const std::string declaration =
      "<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY big \"" + std::string(10 * 1024, 'w') + "\">]>";
  std::string references;
  for (int i = 0; i < 3000; ++i) references += "&big;";

  EpubFixture book;
  book.metadata = "<dc:title>" + references + "</dc:title><dc:creator>" + references + "</dc:creator>";
  book.chapter("a", "a.html");
  std::string ncx = ncxDocument(navPoint(references, "a.html"));
  // The NCX gets the same declaration in place of its own prolog, because an entity is known only
  // within the document that declares it.
  book.ncx = declaration + ncx.substr(ncx.find("<ncx"));
  ZipEntries entries = book.entries();
  for (auto& entry : entries)
    if (entry.first == book.opfPath) entry.second = declaration + entry.second.substr(entry.second.find("<package"));
  std::string package = MiscUtils::getBookFileById("34");
  ASSERT_TRUE(writeZip(package, entries));

  struct rusage before {};
  // ru_maxrss is the peak of the whole process, in kilobytes on Linux, and it does not go down.
  // The difference is thus the growth past the earlier peak, and 64 * 1024 allows 64 MB.
  getrusage(RUSAGE_SELF, &before);
  EPub::import(package);
  struct rusage after {};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "peak memory grew by " << after.ru_maxrss - before.ru_maxrss << " KB";

  ASSERT_TRUE(db.isBookExists("34"));
  Book info = db.getBookInfo("34");
  // 3,000 references to 10,240 bytes make 30,720,000 bytes, of which the first 65,536 are kept.
  // The size is exact because the text consists of single-byte letters.
  EXPECT_EQ(info.title.size(), 64u * 1024);
  EXPECT_EQ(info.title.substr(0, 4), "wwww");
  EXPECT_EQ(info.author.size(), 64u * 1024);
  ASSERT_EQ(chapters("34").size(), 1u);
  EXPECT_EQ(chapters("34")[0].title().size(), 64u * 1024);
}

// A cut never splits a character.
TEST_F(EPubTest, CutTextStaysValidUtf8) {
  EpubFixture book;
  std::string title;
  while (title.size() < 70 * 1024) title += "草";
  book.metadata = "<dc:title>x" + title + "</dc:title>";
  book.chapter("a", "a.html");
  import("35", book);
  std::string stored = db.getBookInfo("35").title;
  EXPECT_LE(stored.size(), 64u * 1024);
  // The character takes three bytes, so moving the cut back to a character boundary costs at most
  // two. The stored size must therefore be between 65,534 and 65,536 bytes.
  EXPECT_GT(stored.size(), 64u * 1024 - 3);
  EXPECT_TRUE(g_utf8_validate(stored.data(), static_cast<gssize>(stored.size()), nullptr));
}

// Entry names of 4,096 bytes and more (as long as the old name buffer, and past any path
// the file system takes) are skipped with a log line; the rest of the book imports.
TEST_F(EPubTest, OverlongEntryNamesAreSkipped) {
  // 65,535 is the longest name the 16-bit length field of a zip entry can express.
  for (size_t length : {size_t{4096}, size_t{4097}, size_t{65535}}) {
    SCOPED_TRACE(length);
    std::string bookId = std::to_string(40 + length % 7);
    EpubFixture book;
    book.chapter("a", "a.html");
    std::string name = "OEBPS/";
    while (name.size() + 6 < length) name += "d/";
    // Brings the name to six bytes below the target, leaving room for ".html" and the inserted
    // "x". For 4,096 the loop stops at exactly 4,090 and the name ends in "d/x.html". For 4,097 it
    // stops at 4,092, one byte is trimmed to give 4,091, and the name ends in "dx.html".
    name.resize(length - 6, 'n');
    name += ".html";
    name.insert(name.size() - 5, 1, 'x');
    ASSERT_EQ(name.size(), length);
    book.files.push_back({name, "long"});
    // Comes after the long name in the list, so finding it on disk shows that the extraction went
    // on past the skipped entry.
    book.files.push_back({"OEBPS/after.css", "p{}"});
    std::string package = MiscUtils::getBookFileById(bookId);
    ASSERT_TRUE(book.write(package));
    LogCapture log;
    EPub::import(package);
    EXPECT_TRUE(log.contains("-byte name")) << "no log line for the skipped entry";
    std::string folder = MiscUtils::getExtractedBookFilePathById(bookId);
    EXPECT_TRUE(fs::exists(folder + "OEBPS/after.css"));
    EXPECT_EQ(chapters(bookId).size(), 1u);
  }
}

// Packages that unpack to more than their bound: refused whole, whatever was unpacked is
// removed and no book is added.
TEST_F(EPubTest, PackagesPastTheUnpackBoundAreRefused) {
  // The bound is the package size times 100, so 1 MiB allows 100 MiB. For 1 GiB that product would
  // be 100 GiB, and the fixed maximum applies instead. An empty package may unpack to nothing.
  EXPECT_EQ(EPub::unpackLimit(1 << 20), 100u << 20);
  EXPECT_EQ(EPub::unpackLimit(uint64_t{1} << 30), EPub::kMaxUnpackedBytes);
  EXPECT_EQ(EPub::unpackLimit(0), 0u);

  EpubFixture oneHugeEntry;
  oneHugeEntry.chapter("a", "a.html");
  oneHugeEntry.files.push_back({"OEBPS/zeros.bin", std::string(64 << 20, '\0')});
  EpubFixture manyEntries;
  manyEntries.chapter("a", "a.html");
  // Each entry of 1 MiB is small on its own, and only the sum of 40 MiB passes the bound. This
  // catches a limit that is applied to single entries and not to the total.
  for (int i = 0; i < 40; ++i) manyEntries.files.push_back({"OEBPS/z" + std::to_string(i), std::string(1 << 20, '\0')});
  const std::pair<const char*, const EpubFixture*> cases[] = {{"one huge entry", &oneHugeEntry},
                                                              {"many entries", &manyEntries}};
  int id = 50;
  for (const auto& [name, fixture] : cases) {
    SCOPED_TRACE(name);
    std::string bookId = std::to_string(id++);
    std::string package = MiscUtils::getBookFileById(bookId);
    ASSERT_TRUE(fixture->write(package));
    uint64_t packageSize = fs::file_size(package);
    // Guards the test itself. The smaller payload is 40 MiB, so the bound for either package has
    // to lie below that, or a correct import would not refuse it. This relies on the zeros being
    // compressed when the package is written.
    ASSERT_LT(packageSize * EPub::kMaxUnpackRatio, 40u << 20);
    LogCapture log;
    EXPECT_EQ(EPub::import(package).failure, ImportResult::Failure::TooLarge);
    EXPECT_TRUE(log.contains("refused"));
    EXPECT_FALSE(db.isBookExists(bookId));
    EXPECT_TRUE(fs::exists(package));
    EXPECT_FALSE(fs::exists(MiscUtils::getExtractedBookFilePathById(bookId)));
  }
}

// A package whose last entry cannot be read imports with what came before it, and its
// result says so (the shell shows the unpacking alert from it); a whole package's does not.
TEST_F(EPubTest, UnreadableEntryIsReportedInTheResult) {
  EpubFixture book;
  book.chapter("a", "a.html");
  book.files.push_back({"OEBPS/style.css", "p {}"});
  std::string package = MiscUtils::getBookFileById("31");
  ASSERT_TRUE(book.writeWithBrokenLastEntry(package));
  LogCapture log;
  ImportResult result = EPub::import(package);
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.bookId, "31");
  // A partly unpacked package still counts as a success: ok() is true, the book is listed and the
  // package is removed. Callers therefore have to look at this flag separately to learn that
  // something is missing.
  EXPECT_TRUE(result.unpackedPartly);
  EXPECT_TRUE(log.contains("Error while unzipping the epub"));
  EXPECT_TRUE(db.isBookExists("31"));
  EXPECT_FALSE(fs::exists(package));

  std::string whole = MiscUtils::getBookFileById("32");
  // The same fixture written without damage, so the broken entry is the only thing that can
  // account for the different flag.
  ASSERT_TRUE(book.write(whole));
  ImportResult second = EPub::import(whole);
  EXPECT_TRUE(second.ok());
  EXPECT_FALSE(second.unpackedPartly);
}

// Every real-world package in the corpus imports without a crash; those with a readable
// container and package document become a book with its title and one chapter per distinct
// spine item.
TEST_F(EPubTest, CorpusBooks) {
  // One corpus file with what its import has to yield. A null title goes with a chapter count of
  // 0, and in that case the count is not compared.
  struct Expected {
    const char* file;
    const char* title;  // nullptr: no book expected
    size_t chapters;
  };
  const Expected corpus[] = {
      {"epub-tests/nav-spine_not-in-spine.epub", "nav-spine_not-in-spine", 2},
      {"epub-tests/ocf-package_multiple.epub", "ocf-package_multiple", 1},
      {"epub-tests/pub-xml-non-validating_unclosed.epub", "pub-xml-non-validating_unclosed", 1},
      {"epub3-samples/childrens-literature.epub", "A Textbook of Sources for Teachers and Teacher-Training Classes", 3},
      {"epub3-samples/kusamakura-japanese-vertical-writing.epub", "草枕", 16},
      {"epub3-samples/regime-anticancer-arabic.epub", "Le Vrai Régime anti-cancer", 3},
      {"epubcheck/cli__valid.epub", "Minimal EPUB 3.0", 1},
      {"epubcheck/cli__wrong_extension.ePub", "Minimal EPUB 3.0", 1},
      {"epubcheck/epub2__epub_ocf-minimal-valid.epub", "Minimal EPUB 2.0", 1},
      {"epubcheck/epub3_04-ocf__ocf-container-not-ocf-error.epub", nullptr, 0},
      {"epubcheck/epub3_04-ocf__ocf-filename-not-utf8-error.epub", "Minimal EPUB 3.0", 1},
      {"epubcheck/epub3_04-ocf__ocf-filepath-utf8-valid.epub", "Minimal EPUB 3.0", 1},
      {"epubcheck/epub3_04-ocf__ocf-filename-duplicate-zip-entry-error.epub", "Minimal EPUB 3.0", 1},
      {"epubcheck/epub3_04-ocf__ocf-zip-unreadable-empty-fatal.epub", nullptr, 0},
      {"epubcheck/epub3_04-ocf__ocf-zip-unreadable-image-with-epub-extension-fatal.epub", nullptr, 0},
      {"epubcheck/epub3_04-ocf__ocf-zip-unreadable-no-end-header-fatal.epub", nullptr, 0},
      {"epubcheck/packed__ocf-metainf-container-multiple-opf-error.epub", "Minimal EPUB 2.0", 1},
      {"epubcheck/packed__renditions-basic-valid.epub", "Minimal EPUB 3.0", 1},
      {"feedbooks-epubs/feedbooks-677-discourse-on-the-method.epub", "Discourse on the Method", 17},
      {"feedbooks-epubs/feedbooks-test-catalog-moby.epub", "Moby-Dick", 143},
      {"readium/SmokeTest-EPUB2.epub", "SmokeTest - EPUB 2", 3},
      // Its package names four chapter files and holds none of them: not a book to list.
      {"readium/TIny-3-Bad.epub", nullptr, 0},
      {"readium/Tiny-2-NCX.epub", "Tiny EPUB 2 Linear", 4},
      {"readium/epub30-test-0103.epub", "EPUBTEST 0103 - Font Embedding and Obfuscation Tests", 5},
  };
  // Remembers the files checked in detail, so the sweep over the whole corpus below does not
  // import them a second time.
  std::set<std::string> listed;
  int id = 100;
  for (const Expected& expected : corpus) {
    SCOPED_TRACE(expected.file);
    listed.insert(expected.file);
    std::string bookId = std::to_string(id++);
    std::string package = MiscUtils::getBookFileById(bookId);
    fs::copy_file(corpusPath(expected.file), package);
    ImportResult result = EPub::import(package);
    // The package goes exactly when its book is in.
    EXPECT_EQ(fs::exists(package), !result.ok());
    EXPECT_EQ(result.ok(), expected.title != nullptr);
    if (!expected.title) {
      EXPECT_FALSE(db.isBookExists(bookId));
      continue;
    }
    ASSERT_TRUE(db.isBookExists(bookId));
    EXPECT_EQ(db.getBookInfo(bookId).title, expected.title);
    EXPECT_EQ(chapters(bookId).size(), expected.chapters);
  }
  // The rest of the corpus must at least import without a crash.
  for (const auto& entry : fs::recursive_directory_iterator(corpusPath(""))) {
    std::string relative = fs::relative(entry.path(), corpusPath("")).string();
    std::string extension = entry.path().extension().string();
    // Both spellings are listed because the comparison of extensions is case-sensitive. The
    // relative path has to have the same form as the names in the table, or the lookup in listed
    // would miss.
    if (!entry.is_regular_file() || (extension != ".epub" && extension != ".ePub") || listed.count(relative)) continue;
    SCOPED_TRACE(relative);
    // Continues the numbering of the table. Its 24 rows use 100 to 123, so the first file here
    // gets 124 and no package meets an existing book.
    std::string package = MiscUtils::getBookFileById(std::to_string(id++));
    fs::copy_file(entry.path(), package);
    ImportResult result = EPub::import(package);
    EXPECT_EQ(fs::exists(package), !result.ok());
  }
}

// A book as long as the longest real ones (2,014 spine items) keeps every chapter in spine
// order, with its non-Latin title.
TEST_F(EPubTest, ThousandsOfChaptersKeepTheirOrder) {
  EpubFixture fixture;
  fixture.metadata = "<dc:title>महाभारत</dc:title>";
  // The file names carry numbers without padding, so sorting them as text would put b10 before b2.
  // Only an order taken from the spine passes the check below.
  for (int i = 0; i < 2014; ++i) {
    std::string n = std::to_string(i);
    fixture.chapter("c" + n, "xhtml/b" + n + ".xhtml", "<p>अध्याय " + n + "</p>");
  }
  import("300", fixture);
  ASSERT_TRUE(db.isBookExists("300"));
  EXPECT_EQ(db.getBookInfo("300").title, "महाभारत");
  std::vector<Chapter> list = chapters("300");
  ASSERT_EQ(list.size(), 2014u);
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].chapterIndex, static_cast<int32_t>(i));
    EXPECT_EQ(fs::path(list[i].spinePath()).filename(), "b" + std::to_string(i) + ".xhtml");
  }
}

TEST_F(EPubTest, MobyDickChaptersCarryTheirNcxTitles) {
  std::string package = MiscUtils::getBookFileById("200");
  fs::copy_file(corpusPath("feedbooks-epubs/feedbooks-test-catalog-moby.epub"), package);
  EPub::import(package);
  std::vector<Chapter> list = chapters("200");
  ASSERT_EQ(list.size(), 143u);
  EXPECT_EQ(list[1].title(), "Title");
  EXPECT_EQ(list[5].title(), "Chapter 1 - Loomings");
  // Searches the list instead of naming a position, so it shows only that some chapter carries
  // this label.
  EXPECT_TRUE(std::any_of(list.begin(), list.end(), [](const Chapter& c) { return c.title() == "Epilogue"; }));
  // The last spine item has no table-of-contents entry: its position is its title.
  EXPECT_EQ(list[142].title(), "142");
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].chapterIndex, static_cast<int32_t>(i));
  EXPECT_NE(db.getBookInfo("200").coverFile, "(NULL)");
  EXPECT_TRUE(fs::exists(MiscUtils::getBookThumbFileById("200")));
}

// An entry of the archive's directory that cannot be read ends the extraction as a failure,
// whether it is the first entry or a later one.
TEST_F(EPubTest, UnreadableDirectoryEntryIsAFailure) {
  struct Case {
    const char* name;
    bool first;
  };
  const Case cases[] = {{"first entry", true}, {"later entry", false}};
  EpubFixture book;
  book.chapter("a", "a.html").chapter("b", "b.html");
  for (const Case& c : cases) {
    // Separate ids keep the two damaged packages from touching the same book.
    std::string package = MiscUtils::getBookFileById(c.first ? "41" : "42");
    ASSERT_TRUE(book.write(package)) << c.name;
    std::string bytes = readFile(package);
    // This signature opens each record of the archive's central directory. The first match belongs
    // to the first entry and the last match to the last one. The length is given explicitly so
    // that all four bytes are taken, whatever their values.
    const std::string signature("PK\x01\x02", 4);
    std::string::size_type at = c.first ? bytes.find(signature) : bytes.rfind(signature);
    ASSERT_NE(at, std::string::npos) << c.name;
    // Changing one byte of the signature makes the record unrecognisable while the rest of the
    // archive, including the stored files, stays as it was.
    bytes[at + 2] = 'X';
    ASSERT_TRUE(writeFile(package, bytes)) << c.name;
    LogCapture log;
    ImportResult result = EPub::import(package);
    EXPECT_TRUE(log.contains("Error while unzipping the epub")) << c.name;
    // Whether a book results is left open, since entries unpacked before the damage may be enough
    // for one. What has to hold is that the package is gone exactly when the import succeeded.
    EXPECT_EQ(fs::exists(package), !result.ok()) << c.name;
  }
}

// Damaged copies of a real package (bytes flipped and archives cut short at many places)
// import without a crash; the package file goes exactly when its book is in.
TEST_F(EPubTest, DamagedPackagesNeverCrash) {
  const std::string original = readFile(corpusPath("readium/Tiny-2-NCX.epub"));
  ASSERT_FALSE(original.empty());
  // With a fixed seed the generator yields the same numbers on every run, so the round number
  // printed on a failure is enough to reproduce the damaged file.
  std::mt19937 random(20261218);
  // Holds the log for the whole loop, as 120 damaged imports would otherwise fill the test output
  // with messages.
  LogCapture quiet;
  for (int round = 0; round < 120; ++round) {
    std::string damaged = original;
    // The remainder is below the present size, so the copy is always shorter than the original and
    // may even be empty.
    if (round % 3 == 0) {
      damaged.resize(random() % damaged.size());
    } else {
      // Between one and seven bytes are changed, depending on the round. The XOR value runs from 1
      // to 255 and is not 0, so each step really alters its byte. Since C++17 the right side of
      // the assignment is evaluated first, which keeps the order of the random draws fixed.
      for (int flips = 1 + round % 7; flips > 0; --flips) damaged[random() % damaged.size()] ^= static_cast<char>(1 + random() % 255);
    }
    std::string bookId = std::to_string(1000 + round);
    std::string package = MiscUtils::getBookFileById(bookId);
    ASSERT_TRUE(writeFile(package, damaged));
    ImportResult result = EPub::import(package);
    EXPECT_EQ(fs::exists(package), !result.ok()) << round;
    // Damage may hit bytes that do not matter, so a success is accepted. Only a refused package
    // has a further rule to meet: it must leave no book behind.
    if (!result.ok()) EXPECT_FALSE(db.isBookExists(bookId)) << round;
  }
}

}  // namespace
