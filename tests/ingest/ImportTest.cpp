/*
 * Drives imports end to end in a temporary home, with EPUB archives written on the spot, a
 * database and, in the later tests, the command line tool as a separate process. Books come in
 * through a scan of the documents folder, through a single file handed over by path, or through
 * the tool, whose import leaves the source in place. A typical test writes its input, runs one of
 * these and compares the database rows, the books folder and the place the file came from. The
 * fixture's database stays open, so it also reads what the tool wrote.
 */
#include "ingest/BookImporter.h"

#include "ingest/ExternalImport.h"

#include "EpubFixture.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A book of exactly two chapters, the number that later chapter counts rely on. The title goes
// into the XML unescaped, so it must not contain an ampersand or an angle bracket.
EpubFixture smallBook(const std::string& title) {
  EpubFixture book;
  book.metadata = "<dc:title>" + title + "</dc:title>";
  book.chapter("a", "a.html").chapter("b", "b.html");
  return book;
}

// The temporary home is declared before the database, so it is built first and outlives it.
class ImportTest : public ::testing::Test {
 protected:
  // A failed assertion here skips the test body, so no test runs on a half-made database. The
  // documents path has no trailing slash, unlike the books path; tests add their own.
  void SetUp() override {
    ASSERT_TRUE(db.initDb());
    documents = MiscUtils::getDocumentsPath();
  }

  // Equal titles collapse in the set, so its size counts different books, not rows.
  std::set<std::string> titles() {
    std::set<std::string> result;
    for (const Book& book : db.getBooks(0)) result.insert(book.title);
    return result;
  }

  TempHome home;
  DbUtils db;
  std::string documents;
};

TEST_F(ImportTest, ScanImportsTopLevelLowerCaseEpubFilesOnly) {
  // Each book is titled with its file name, so the titles in the library show which files were
  // taken. The upper-case extension and the subfolder are the two near misses.
  for (const char* name : {"one.epub", "two.epub", "three.epub", "Capital.EPUB", "sub/nested.epub"})
    ASSERT_TRUE(smallBook(name).write(documents + "/" + name));
  ASSERT_TRUE(writeFile(documents + "/font.ttf", "not a book"));

  EXPECT_EQ(ExternalImport::importDocumentsFolder().size(), 3u);
  EXPECT_EQ(titles(), (std::set<std::string>{"one.epub", "two.epub", "three.epub"}));
  EXPECT_FALSE(fs::exists(documents + "/one.epub"));
  EXPECT_TRUE(fs::exists(documents + "/Capital.EPUB"));
  EXPECT_TRUE(fs::exists(documents + "/sub/nested.epub"));
  EXPECT_TRUE(fs::exists(documents + "/font.ttf"));

  std::vector<std::string> ids = db.getBookIdList();
  // Imports this quick can fall within the same second, and ids follow the clock, so three
  // different ids are not a given.
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 3u);
  for (const std::string& id : ids) {
    EXPECT_EQ(db.getBookChapterList(id).size(), 2u) << id;
    // The last digit of the id names the shard folder: the package of book 101 would be
    // 1/101.epub. It has to be gone once the book is unpacked.
    EXPECT_FALSE(fs::exists(MiscUtils::getBooksPath() + id.back() + "/" + id + ".epub"));
  }
}

// A file of the documents folder that is no book is kept, under its own name, in the "Not
// imported" folder, where the next scan does not take it again; the result says why.
TEST_F(ImportTest, ScanCountsFilesFoundNotBooksAdded) {
  ASSERT_TRUE(writeFile(documents + "/broken.epub", "not a zip"));
  std::vector<ImportResult> results = ExternalImport::importDocumentsFolder();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].ok());
  // The content decides: the extension was enough for the scan to pick the file up, but not for
  // the import to accept it.
  EXPECT_EQ(results[0].failure, ImportResult::Failure::NotAnArchive);
  EXPECT_EQ(results[0].fileName, "broken.epub");
  EXPECT_FALSE(results[0].reason().empty());
  EXPECT_TRUE(db.getBookIdList().empty());
  EXPECT_FALSE(fs::exists(documents + "/broken.epub"));
  EXPECT_EQ(results[0].keptAt, documents + "/Not imported/broken.epub");
  EXPECT_EQ(readFile(documents + "/Not imported/broken.epub"), "not a zip");
  // The kept file still ends in .epub, so an empty result shows that the scan stays out of the
  // folder it was moved to.
  EXPECT_TRUE(ExternalImport::importDocumentsFolder().empty());
  // A second file of the same name is kept beside the first.
  ASSERT_TRUE(writeFile(documents + "/broken.epub", "still not a zip"));
  results = ExternalImport::importDocumentsFolder();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].keptAt, documents + "/Not imported/broken (2).epub");
  EXPECT_EQ(readFile(documents + "/Not imported/broken (2).epub"), "still not a zip");
  EXPECT_EQ(readFile(documents + "/Not imported/broken.epub"), "not a zip");
  // Empty shard folders may remain after a failed import; a regular file would be an unfinished
  // package or a piece of one.
  for (const auto& entry : fs::recursive_directory_iterator(MiscUtils::getBooksPath()))
    EXPECT_FALSE(entry.is_regular_file()) << entry.path() << " is left in the books folder";
}

TEST_F(ImportTest, HandedOverFileBecomesABookAndLeavesItsFolder) {
  std::string inbox = home.path() + "/Inbox/handed.epub";
  fs::create_directories(home.path() + "/Inbox");
  // The file lies outside the documents folder, so no scan could account for the book; only the
  // hand-over can.
  ASSERT_TRUE(smallBook("Handed").write(inbox));
  EXPECT_TRUE(ExternalImport::importMovedFile(inbox).ok());
  EXPECT_FALSE(fs::exists(inbox));
  EXPECT_EQ(titles(), std::set<std::string>{"Handed"});
}

// A free id has to be free in the database and on disk. With now at 1000, the row takes 1000, the
// folder 1001 and the package 1002, which leaves 1003 as the first candidate.
TEST_F(ImportTest, IdsInUseAreSkipped) {
  int32_t now = MiscUtils::getCurTimeStamp();
  // Taken: a books row, a book folder and a package file for the next seconds.
  ASSERT_TRUE(db.addBook(std::to_string(now), std::string("Row"), std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, now));
  ASSERT_TRUE(MiscUtils::createFoler(MiscUtils::getExtractedBookFilePathById(std::to_string(now + 1))));
  ASSERT_TRUE(writeFile(MiscUtils::getBookFileById(std::to_string(now + 2)), "someone else's download"));

  std::string source = home.path() + "/new.epub";
  ASSERT_TRUE(smallBook("New").write(source));
  std::string id = ExternalImport::importMovedFile(source).bookId;
  // Not an exact match, because the clock may have moved on since now was read; a later start
  // still cannot land below now + 3.
  EXPECT_GE(std::stoll(id), now + 3);
  EXPECT_EQ(db.getBookInfo(id).title, "New");
  EXPECT_EQ(db.getBookInfo(std::to_string(now)).title, "Row");
  // Reusing the id would have overwritten this file, and the row check above would not have
  // noticed.
  EXPECT_EQ(readFile(MiscUtils::getBookFileById(std::to_string(now + 2))), "someone else's download");
}

// One thread scans four files while four others hand over one each, so ids are drawn from five
// threads at once. Two imports sharing an id would lose a title or leave a book with a chapter
// count other than two.
TEST_F(ImportTest, ConcurrentImportsGetDistinctIds) {
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(smallBook("scan " + std::to_string(i)).write(documents + "/s" + std::to_string(i) + ".epub"));
  std::vector<std::string> handed;
  for (int i = 0; i < 4; ++i) {
    handed.push_back(home.path() + "/h" + std::to_string(i) + ".epub");
    ASSERT_TRUE(smallBook("handed " + std::to_string(i)).write(handed.back()));
  }
  std::vector<std::thread> threads;
  threads.emplace_back([] { ExternalImport::importDocumentsFolder(); });
  for (const std::string& path : handed) threads.emplace_back([path] { ExternalImport::importMovedFile(path); });
  // The threads drop their results, so everything is checked from the library, and only after all
  // have ended.
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(titles().size(), 8u);
  for (const std::string& id : db.getBookIdList()) EXPECT_EQ(db.getBookChapterList(id).size(), 2u) << id;
}

// Keeps what the importer reports. The members have no lock: the report is expected on the thread
// that runs the main loop, which is also the one that reads them.
class RecordingDelegate : public BookImporterDelegate {
 public:
  void didFinishImportBook(int count, const std::vector<ImportResult>& results, bool) override {
    counts.push_back(count);
    resultCounts.push_back(results.size());
    // True only when the calling thread owns the default context, so the test must acquire that
    // context before it spins the loop.
    onMainThread = g_main_context_is_owner(g_main_context_default());
  }
  std::vector<int> counts;
  std::vector<size_t> resultCounts;
  bool onMainThread = false;
};

TEST_F(ImportTest, ImporterReportsTheCountOnTheMainThread) {
  // Makes this thread the main thread as far as GLib is concerned. The release at the end pairs
  // with it.
  g_main_context_acquire(g_main_context_default());
  for (const char* name : {"a.epub", "b.epub"}) ASSERT_TRUE(smallBook(name).write(documents + "/" + name));
  // Declared outside the block because the importer holds a plain pointer to it and may report
  // after the queue is gone.
  RecordingDelegate delegate;
  {
    OperationQueue queue;
    queue.addOperation(std::make_shared<BookImporter>(&delegate));
  }
  ASSERT_TRUE(spinMainLoopUntil([&] { return !delegate.counts.empty(); }));
  EXPECT_EQ(delegate.counts, std::vector<int>{2});
  EXPECT_TRUE(delegate.onMainThread);
  EXPECT_EQ(titles().size(), 2u);

  std::string handed = home.path() + "/c.epub";
  ASSERT_TRUE(smallBook("c").write(handed));
  OperationQueue queue;
  // The same class with a file URI imports that one file instead of scanning, and reports a count
  // of 1.
  queue.addOperation(std::make_shared<BookImporter>(&delegate, "file://" + handed));
  queue.waitUntilAllOperationsAreFinished();
  // A finished operation does not mean a delivered report, so the loop still has to be spun after
  // the wait.
  ASSERT_TRUE(spinMainLoopUntil([&] { return delegate.counts.size() == 2; }));
  EXPECT_EQ(delegate.counts[1], 1);
  g_main_context_release(g_main_context_default());
}

TEST_F(ImportTest, CancelledImporterDoesNothing) {
  ASSERT_TRUE(smallBook("x").write(documents + "/x.epub"));
  RecordingDelegate delegate;
  auto importer = std::make_shared<BookImporter>(&delegate);
  // Cancelled before it is queued, so the outcome does not depend on how quickly the queue starts
  // it.
  importer->cancel();
  OperationQueue queue;
  queue.addOperation(importer);
  queue.waitUntilAllOperationsAreFinished();
  // The condition never holds, so the loop runs to its limit and gives a late report the chance to
  // arrive before its absence is checked.
  spinMainLoopUntil([] { return false; }, 100);
  EXPECT_TRUE(delegate.counts.empty());
  EXPECT_TRUE(fs::exists(documents + "/x.epub"));
}

TEST_F(ImportTest, ToolImportsCopiesListsAndDeletes) {
  std::string mine = home.path() + "/mine.epub";
  ASSERT_TRUE(smallBook("Tool's book").write(mine));
  ToolResult imported = runTool({"import", mine});
  ASSERT_EQ(imported.status, 0) << imported.err;
  // The tool prints the id, then a tab; what follows is cut off.
  std::string id = imported.out.substr(0, imported.out.find('\t'));
  EXPECT_TRUE(fs::exists(mine));
  EXPECT_TRUE(db.isBookExists(id));

  ToolResult listed = runTool({"list", "--json"});
  ASSERT_EQ(listed.status, 0);
  nlohmann::json sections = nlohmann::json::parse(listed.out);
  ASSERT_EQ(sections.size(), 1u);
  const nlohmann::json& book = sections[0]["books"][0];
  EXPECT_EQ(sections[0]["sectionName"], "Today");
  EXPECT_EQ(book["bookid"], id);
  EXPECT_EQ(book["title"], "Tool's book");
  // The book's metadata holds only a title. A missing author comes out as this text, not as a JSON
  // null.
  EXPECT_EQ(book["author"], "(NULL)");
  EXPECT_EQ(book["readingProgress"]["chapterIndex"], 0);
  EXPECT_EQ(book["readingProgress"]["chapterTitle"], "");

  ToolResult chapters = runTool({"chapters", id, "--json"});
  ASSERT_EQ(chapters.status, 0);
  nlohmann::json list = nlohmann::json::parse(chapters.out);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["chapterIndex"], 1);
  EXPECT_EQ(list[1]["title"], "1");
  // The path is absolute, and the book's folder path already ends in a slash.
  EXPECT_EQ(list[1]["spinePath"], MiscUtils::getExtractedBookFilePathById(id) + "OEBPS/b.html");

  ToolResult deleted = runTool({"delete", id});
  EXPECT_EQ(deleted.status, 0);
  EXPECT_FALSE(db.isBookExists(id));
  EXPECT_FALSE(fs::exists(MiscUtils::getExtractedBookFilePathById(id)));
  // Deleting a book that is no longer there is an error, not a silent success.
  EXPECT_NE(runTool({"delete", id}).status, 0);
}

TEST_F(ImportTest, ToolRefusesMissingAndBrokenFilesAndLeavesTheLibraryAlone) {
  std::string broken = home.path() + "/broken.epub";
  EpubFixture noOpf = smallBook("x");
  ZipEntries entries = noOpf.entries();
  // Drops the third entry, so this depends on the order in which the fixture lists them. The rest
  // is still a zip, so the import fails on the book's content rather than on the archive format.
  entries.erase(entries.begin() + 2);
  ASSERT_TRUE(writeZip(broken, entries));

  for (const std::string& file : {home.path() + "/missing.epub", broken}) {
    ToolResult result = runTool({"import", file});
    EXPECT_NE(result.status, 0) << file;
    EXPECT_NE(result.err.find(file), std::string::npos) << result.err;
  }
  EXPECT_TRUE(db.getBookIdList().empty());
  EXPECT_TRUE(fs::exists(broken));
  std::error_code error;
  // With the error code, a books folder that does not exist gives an empty loop instead of an
  // exception.
  for (const auto& entry : fs::recursive_directory_iterator(MiscUtils::getBooksPath(), error))
    EXPECT_TRUE(entry.is_directory()) << entry.path();
}

// Bad command lines exit 2 with the command's usage line and change nothing.
TEST_F(ImportTest, ToolRefusesBadArguments) {
  // The sort values cover text, a missing value, a number too large for 32 bits, both sides of the
  // accepted range, trailing characters and an empty string. The other cases are unknown, repeated
  // or surplus arguments and missing ones.
  const std::vector<std::vector<std::string>> cases = {
      {"list", "--sort", "abc"}, {"list", "--sort"},          {"list", "--sort", "99999999999"},
      {"list", "--sort", "4"},   {"list", "--sort", "-1"},    {"list", "--sort", "1x"},
      {"list", "--sort", ""},    {"list", "--sorted", "1"},   {"list", "extra"},
      {"list", "--json", "--json"}, {"scan", "extra"},        {"scan", "--json"},
      {"import"},                {"import", "--force", "x"},  {"chapters"},
      {"chapters", "a", "b"},    {"chapters", "a", "--all"},  {"delete"},
      {"delete", "a", "--json"}, {"nonsense"},
  };
  expectUsageErrors(cases);
  // The highest accepted sort value, just below the refused 4, shows that the option itself works.
  EXPECT_EQ(runTool({"list", "--sort", "3", "--json"}).status, 0);
  EXPECT_TRUE(db.getBookIdList().empty());
}

TEST_F(ImportTest, ToolNamesAFolderGivenToImport) {
  ToolResult result = runTool({"import", home.path()});
  // Exit status 1, not 2: the command line is well formed and only the file is unsuitable.
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("is a folder"), std::string::npos) << result.err;
  EXPECT_NE(runTool({"import", home.path() + "/missing.epub"}).err.find("no such file"), std::string::npos);
}

// A file that is no book: the tool names it with the reason and exits 1; a scan also keeps
// it in the "Not imported" folder.
TEST_F(ImportTest, ToolSaysWhyAFileWasNotImported) {
  std::string text = home.path() + "/notes.epub";
  ASSERT_TRUE(writeFile(text, "just some text"));
  ToolResult imported = runTool({"import", text});
  EXPECT_EQ(imported.status, 1);
  EXPECT_NE(imported.err.find("notes.epub: not imported: It is not an EPUB file"), std::string::npos)
      << imported.err;
  EXPECT_EQ(readFile(text), "just some text");

  ASSERT_TRUE(writeFile(documents + "/scanned-notes.epub", "just some text"));
  ToolResult scanned = runTool({"scan"});
  EXPECT_EQ(scanned.status, 1);
  // The count is of files found, so it is 1 although no book was added; the exit status carries
  // the failure.
  EXPECT_EQ(scanned.out, "1\n");
  EXPECT_NE(scanned.err.find("scanned-notes.epub: not imported: It is not an EPUB file"), std::string::npos)
      << scanned.err;
  EXPECT_NE(scanned.err.find("Not imported"), std::string::npos) << scanned.err;
  EXPECT_EQ(readFile(documents + "/Not imported/scanned-notes.epub"), "just some text");
  EXPECT_TRUE(db.getBookIdList().empty());
}

// Books imported before languages and reading directions were kept get them from their
// unpacked package at the next scan, once.
TEST_F(ImportTest, ScanGivesOlderBooksTheirLanguageAndReadingDirection) {
  std::string copy = home.path() + "/kusamakura.epub";
  // A hand-over removes its source, so the import works on a copy and the corpus file stays.
  fs::copy_file(corpusPath("epub3-samples/kusamakura-japanese-vertical-writing.epub"), copy);
  const std::string id = ExternalImport::importMovedFile(copy).bookId;
  ASSERT_FALSE(id.empty());
  // Clearing both columns puts the freshly imported book in the state of an older one. The row
  // added next has no unpacked package at all, which makes two books to look up.
  ASSERT_TRUE(db.execSql("update books set language=null,verticaldeclared=null"));
  ASSERT_TRUE(db.addBook(std::string("1600000000"), std::string("Gone"), std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, 1));
  EXPECT_EQ(db.getBookIdsWithoutPackageFacts().size(), 2u);
  // The documents folder is empty, so the scan reports nothing, yet it still fills in the missing
  // facts.
  EXPECT_TRUE(ExternalImport::importDocumentsFolder().empty());
  Book book = db.getBookInfo(id);
  EXPECT_EQ(book.language, "ja-jp");
  EXPECT_TRUE(book.declaresVertical);
  EXPECT_EQ(db.getBookInfo("1600000000").language, "");
  EXPECT_TRUE(db.getBookIdsWithoutPackageFacts().empty()) << "a book whose package is gone is asked once";
}

TEST_F(ImportTest, ToolScanPrintsTheCount) {
  ASSERT_TRUE(smallBook("Scanned").write(documents + "/scanned.epub"));
  // Same output as a scan whose only file fails; only the exit status of 0 tells them apart.
  ToolResult result = runTool({"scan"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "1\n");
  EXPECT_EQ(titles(), std::set<std::string>{"Scanned"});
}

}  // namespace
