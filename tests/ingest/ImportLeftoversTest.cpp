#include "ingest/ImportLeftovers.h"

#include "EpubFixture.h"
#include "ingest/ImportLock.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

namespace fs = std::filesystem;

namespace {

class ImportLeftoversTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(db.initDb()); }

  // Sets the entry's change time back by seconds.
  static void age(const std::string& path, int seconds) {
    std::error_code error;
    fs::last_write_time(path, fs::last_write_time(path, error) - std::chrono::seconds(seconds), error);
    ASSERT_FALSE(error) << path;
  }

  // Everything in the books folder's shard folders.
  static std::vector<std::string> booksFolderEntries() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& shard : fs::directory_iterator(MiscUtils::getBooksPath(), error))
      for (const auto& entry : fs::directory_iterator(shard.path(), error))
        names.push_back(shard.path().filename().string() + "/" + entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempHome home;
  DbUtils db;
};

TEST_F(ImportLeftoversTest, CleansOnlyOldEntriesWithoutABook) {
  struct Case {
    const char* name;
    std::string path;
    bool folder;
    int age;
    bool kept;
  };
  ASSERT_TRUE(db.addBook("101", std::string("Kept"), {}, {}, {}, {}, 1));
  const std::string books = MiscUtils::getBooksPath();
  const std::string staging = MiscUtils::getStagingPath();
  const Case cases[] = {
      {"folder of an interrupted import", books + "2/102", true, 120, false},
      {"package of an interrupted import", books + "3/103.epub", false, 120, false},
      {"folder of a book", books + "1/101", true, 120, true},
      {"folder changed within the minute", books + "4/104", true, 10, true},
      {"package changed within the minute", books + "5/105.epub", false, 10, true},
      {"partial download", books + "6/106.epub.part", false, 120, true},
      {"other file", books + "7/notes.txt", false, 120, true},
      {"staged copy of an interrupted import", staging + "/book-a1b2c3", false, 120, false},
      {"staged copy changed within the minute", staging + "/book-d4e5f6", false, 10, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.folder ? MiscUtils::createFoler(c.path + "/OEBPS") : writeFile(c.path, "x")) << c.name;
    age(c.path, c.age);
  }
  {
    // A running import holds the lock: nothing is touched.
    ImportLock running = ImportLock::shared();
    EXPECT_EQ(ImportLeftovers::removeStale(), 0);
    for (const Case& c : cases) EXPECT_TRUE(fs::exists(c.path)) << c.name;
  }
  // A package of the same name already waits in the documents folder: the returned one
  // takes a free name beside it.
  const std::string documents = MiscUtils::getDocumentsPath() + "/";
  ASSERT_TRUE(writeFile(documents + "103.epub", "waiting"));
  EXPECT_EQ(ImportLeftovers::removeStale(), 3);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(c.path), c.kept) << c.name;
  EXPECT_EQ(readFile(documents + "103.epub"), "waiting");
  EXPECT_EQ(readFile(documents + "103-1.epub"), "x");
}

// A library database that cannot say which books exist makes every book folder look like a
// leftover: the clean-up then leaves everything alone.
TEST_F(ImportLeftoversTest, KeepsEverythingWhenTheLibraryDoesNotAnswer) {
  struct Case {
    const char* name;
    std::function<void()> breakLibrary;
  };
  const std::string file = MiscUtils::getDatabasePath() + "db";
  auto removeDatabase = [&] {
    db.closeDb();
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file + suffix);
  };
  const Case cases[] = {
      {"not a database", [&] { removeDatabase(), writeFile(file, std::string(8192, 'x')); }},
      {"no books table", [&] { db.execSqlChar("drop table books"); }},
  };
  const std::string folder = MiscUtils::getBooksPath() + "1/101";
  for (const Case& c : cases) {
    removeDatabase();
    ASSERT_TRUE(db.openDb() && db.initDb()) << c.name;
    ASSERT_TRUE(db.addBook("101", std::string("Kept"), {}, {}, {}, {}, 1)) << c.name;
    ASSERT_TRUE(MiscUtils::createFoler(folder + "/OEBPS")) << c.name;
    age(folder, 120);
    c.breakLibrary();
    EXPECT_EQ(ImportLeftovers::removeStale(), 0) << c.name;
    EXPECT_TRUE(fs::is_directory(folder + "/OEBPS")) << c.name;
  }
}

// The books_bookid index answers every lookup: with its page overwritten, each book looks
// absent although the list still shows them all. The integrity check catches it, and not
// one book folder goes.
TEST_F(ImportLeftoversTest, ADamagedIndexPageCostsNoBook) {
  const std::string book = home.path() + "/book.epub";
  ASSERT_TRUE(fs::copy_file(corpusPath("epubcheck/cli__valid.epub"), book));
  std::vector<std::string> import(14, book);
  import[0] = "import";
  ToolResult imported = runTool(import);
  ASSERT_EQ(imported.status, 0) << imported.err;
  db.closeDb();
  ASSERT_TRUE(damageIndexPage(DbUtils::databaseFile(), "books_bookid"));
  const std::vector<std::string> folders = booksFolderEntries();
  ASSERT_EQ(folders.size(), 13u);
  for (const std::string& name : folders) age(MiscUtils::getBooksPath() + name, 120);

  {
    LogCapture log;
    EXPECT_EQ(ImportLeftovers::removeStale(), 0);
    EXPECT_TRUE(log.contains("fails its integrity check")) << ::testing::PrintToString(log.lines());
  }
  EXPECT_EQ(booksFolderEntries(), folders);
  // The scan at the next start of the application, or of the tool, keeps them too.
  EXPECT_EQ(runTool({"scan"}).status, 0);
  EXPECT_EQ(booksFolderEntries(), folders);
}

// The books of a library whose damaged database the user set aside for a new one have no
// rows in the new one; they stay all the same.
TEST_F(ImportLeftoversTest, BooksOfALibrarySetAsideAsDamagedStay) {
  ASSERT_TRUE(db.addBook("101", std::string("Old"), {}, {}, {}, {}, 1));
  const std::string folder = MiscUtils::getBooksPath() + "1/101";
  ASSERT_TRUE(MiscUtils::createFoler(folder + "/OEBPS"));
  age(folder, 120);
  ASSERT_FALSE(db.moveDamagedAside().empty());
  ASSERT_TRUE(db.openDb() && db.initDb());
  ASSERT_FALSE(db.isBookExists("101"));
  EXPECT_EQ(ImportLeftovers::removeStale(), 0);
  EXPECT_TRUE(fs::is_directory(folder + "/OEBPS"));
}

// A real import killed while it unpacks leaves its folder and package behind; once they are
// a minute old, the next scan removes the folder and imports the package again as a whole book.
TEST_F(ImportLeftoversTest, ScanCleansWhatAKilledImportLeft) {
  EpubFixture book;
  book.chapter("a", "a.html");
  std::mt19937 random(7);
  for (int i = 0; i < 200; ++i) {
    std::string noise(256 * 1024, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    book.files.push_back({"OEBPS/noise" + std::to_string(i), noise});
  }
  const std::string file = home.path() + "/big.epub";
  ASSERT_TRUE(book.write(file));

  std::vector<std::string> argv = {LW_TOOL_PATH, "import", file};
  std::vector<char*> raw;
  for (std::string& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  GPid pid = 0;
  ASSERT_TRUE(g_spawn_async(nullptr, raw.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr));
  // Kill it once it has begun to unpack.
  auto unpacking = [] {
    for (const std::string& name : booksFolderEntries())
      if (fs::is_directory(MiscUtils::getBooksPath() + name)) return true;
    return false;
  };
  for (int i = 0; i < 2000 && !unpacking(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  g_spawn_close_pid(pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the import ended before it could be killed";
  ASSERT_TRUE(db.getBookIdList().empty());
  std::vector<std::string> left = booksFolderEntries();
  ASSERT_FALSE(left.empty());

  // A scan within the minute keeps them; one after it removes them.
  EXPECT_EQ(runTool({"scan"}).status, 0);
  EXPECT_EQ(booksFolderEntries(), left);
  for (const std::string& name : left) age(MiscUtils::getBooksPath() + name, 120);
  EXPECT_EQ(runTool({"scan"}).status, 0);
  std::vector<std::string> ids = db.getBookIdList();
  ASSERT_EQ(ids.size(), 1u);
  for (const std::string& name : booksFolderEntries())
    EXPECT_EQ(fs::path(name).filename().string(), ids[0]) << name;
  EXPECT_TRUE(fs::is_directory(MiscUtils::getExtractedBookFilePathById(ids[0])));
}

}  // namespace
