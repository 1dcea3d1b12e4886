// A library database that is damaged, unreadable or on a full disk says so, with the file
// and SQLite's reason: it never passes for an empty library and is never replaced by a
// fresh one, until the user asks for a new library.
#include "storage/DbUtils.h"

#include "TestSupport.h"
#include "storage/MiscUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

namespace fs = std::filesystem;

namespace {

class BrokenLibraryTest : public ::testing::Test {
 protected:
  // A library of two real books, imported by the tool; its database is closed.
  void SetUp() override {
    setenv("LANGUAGE", "en", 1);
    book = home.path() + "/book.epub";
    ASSERT_TRUE(fs::copy_file(corpusPath("epubcheck/cli__valid.epub"), book));
    ToolResult imported = runTool({"import", book, book});
    ASSERT_EQ(imported.status, 0) << imported.err;
    bookId = imported.out.substr(0, imported.out.find('\t'));
    ASSERT_TRUE(fs::is_directory(MiscUtils::getExtractedBookFilePathById(bookId)));
    sound = readFile(file);
    ASSERT_FALSE(sound.empty());
  }

  // The sound file back in place, without write-ahead files of an earlier connection.
  void restore() {
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(file + suffix);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(writeFile(file, sound));
  }

  TempHome home;
  const std::string file = DbUtils::databaseFile();
  std::string book;
  std::string bookId;
  std::string sound;
};

TEST_F(BrokenLibraryTest, TheConnectionTellsABrokenLibraryFromAnEmptyOne) {
  {
    DbUtils db;
    EXPECT_TRUE(db.initDb());
    EXPECT_EQ(db.getBooks(0).size(), 2u);
    EXPECT_EQ(db.lookUpBook(bookId), std::optional<bool>(true));
    EXPECT_EQ(db.lookUpBook("no-such-book"), std::optional<bool>(false));
    EXPECT_EQ(db.checkIntegrity(), "");
    EXPECT_EQ(db.failure(), "");
    // A statement that fails on a sound file is no fault of the file's: no new library for it.
    EXPECT_FALSE(db.execSqlChar("select x from no_such_table"));
    EXPECT_NE(db.failure().find("no such table"), std::string::npos) << db.failure();
    EXPECT_FALSE(db.failureIsTheFiles());
    db.clearFailure();
    EXPECT_EQ(db.failure(), "");
  }
  for (const DatabaseDamage& damage : databaseDamages()) {
    restore();
    damage.apply(file);
    const std::string broken = readFile(file);
    {
      DbUtils db;
      db.initDb();
      db.getBooks(0);
      EXPECT_EQ(db.lookUpBook(bookId), std::nullopt) << damage.name;
      EXPECT_NE(db.checkIntegrity(), "") << damage.name;
      EXPECT_EQ(db.failure().rfind(file + ": ", 0), 0u) << damage.name << ": " << db.failure();
      EXPECT_NE(db.failure().find(damage.reason), std::string::npos) << damage.name << ": " << db.failure();
      EXPECT_TRUE(db.failureIsTheFiles()) << damage.name;
    }
    EXPECT_EQ(readFile(file), broken) << damage.name << ": the damaged file was written to";
  }
}

// Every command that reads the library stops with the file and the reason, and touches
// neither the database nor a book.
TEST_F(BrokenLibraryTest, ToolCommandsNameTheFileAndTheReasonAndExitNonZero) {
  struct Breakage {
    std::string name;
    std::function<void()> apply;
    std::string reason;
    std::vector<std::string> runner;
  };
  std::vector<Breakage> breakages;
  for (const DatabaseDamage& damage : databaseDamages())
    breakages.push_back({damage.name, [&, damage] { damage.apply(file); }, damage.reason, {}});
  // Permissions do not hold for root, except inside a user namespace of its own, where it
  // has no say over files it does not map.
  std::vector<std::string> unprivileged;
  if (geteuid() == 0) unprivileged = {"unshare", "--user"};
  if (unprivileged.empty() || runProgram({"unshare", "--user", "true"}).status == 0) {
    breakages.push_back({"unreadable", [&] { fs::permissions(file, fs::perms::none); },
                         "unable to open database file (Permission denied)", unprivileged});
  } else {
    ADD_FAILURE() << "root without user namespaces: the unreadable case cannot run";
  }
  const std::vector<std::vector<std::string>> commands = {
      {"list"}, {"list", "--json"}, {"chapters", bookId}, {"delete", bookId}, {"import", book}, {"scan"},
      {"render", bookId},
  };
  const std::string books = MiscUtils::getBooksPath();
  for (const Breakage& breakage : breakages) {
    restore();
    breakage.apply();
    const std::string broken = breakage.name == "unreadable" ? sound : readFile(file);
    for (const std::vector<std::string>& command : commands) {
      std::vector<std::string> argv = breakage.runner;
      argv.push_back(toolPath());
      argv.insert(argv.end(), command.begin(), command.end());
      ToolResult result = runProgram(argv);
      const std::string what = breakage.name + " / " + command[0];
      EXPECT_EQ(result.status, 1) << what << "\n" << result.err;
      EXPECT_NE(result.err.find("leafwright-tool: " + file + ": " + breakage.reason), std::string::npos)
          << what << "\n" << result.err;
      EXPECT_EQ(result.out, "") << what;
    }
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readFile(file), broken) << breakage.name << ": the database was written to or replaced";
    EXPECT_TRUE(fs::is_directory(MiscUtils::getExtractedBookFilePathById(bookId))) << breakage.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(MiscUtils::getDatabasePath()), fs::directory_iterator()), 1)
        << breakage.name << ": something new beside the database";
  }
}

// A full disk: a small file system of its own (a tmpfs in a user and mount namespace, no
// root needed) holding a copy of the library, filled to the last block.
TEST_F(BrokenLibraryTest, AFullDiskIsNamedAsSuch) {
  if (runProgram({"unshare", "--user", "--map-root-user", "--mount", "true"}).status != 0)
    GTEST_SKIP() << "no user and mount namespaces here: a full disk cannot be made without root";
  const std::string disk = home.path() + "/disk";
  fs::create_directory(disk);
  const std::string script =
      "set -e\n"
      "mount -t tmpfs -o size=2m tmpfs \"$1\"\n"
      "cp -a \"$2/Documents\" \"$2/Library\" \"$1/\"\n"
      "cat /dev/zero >\"$1/filler\" 2>/dev/null || true\n"
      "home=$1; shift 2\n"
      "LEAFWRIGHT_HOME=$home exec \"$@\"\n";
  const std::vector<std::vector<std::string>> commands = {{"list"}, {"import", book}, {"scan"}};
  for (const std::vector<std::string>& command : commands) {
    std::vector<std::string> argv = {"unshare", "--user", "--map-root-user", "--mount", "sh", "-c", script, "sh",
                                     disk, home.path(), toolPath()};
    argv.insert(argv.end(), command.begin(), command.end());
    ToolResult result = runProgram(argv);
    EXPECT_EQ(result.status, 1) << command[0] << "\n" << result.err;
    EXPECT_NE(result.err.find("leafwright-tool: " + disk + "/Library/database/db: "), std::string::npos)
        << command[0] << "\n" << result.err;
    EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << command[0] << "\n" << result.err;
    EXPECT_EQ(result.err.find("cannot be read"), std::string::npos) << command[0] << "\n" << result.err;
    EXPECT_EQ(result.err.find("not a readable EPUB"), std::string::npos) << command[0] << "\n" << result.err;
    EXPECT_EQ(result.out, "") << command[0];
  }
}

TEST_F(BrokenLibraryTest, ANewLibraryMovesTheDamagedFileAsideWithItsLog) {
  databaseDamages().front().apply(file);
  const std::string broken = readFile(file);
  ASSERT_TRUE(writeFile(file + "-wal", "the damaged file's log"));
  DbUtils db;
  const std::string aside = db.moveDamagedAside();
  EXPECT_TRUE(std::regex_match(aside, std::regex(std::regex_replace(file, std::regex("[.]"), "\\.") +
                                                 "\\.damaged-20[0-9]{6}-[0-9]{6}")))
      << aside;
  EXPECT_EQ(readFile(aside), broken);
  // The new library must not take up the damaged file's log (SQLite may have emptied it).
  EXPECT_FALSE(fs::exists(file + "-wal"));
  EXPECT_FALSE(fs::exists(file));

  ASSERT_TRUE(db.openDb());
  EXPECT_TRUE(db.initDb());
  EXPECT_TRUE(db.getBooks(0).empty());
  EXPECT_EQ(db.failure(), "");
  // A second damaged file set aside in the same second keeps the first.
  db.closeDb();
  databaseDamages().front().apply(file);
  const std::string second = db.moveDamagedAside();
  EXPECT_NE(second, aside);
  EXPECT_FALSE(second.empty());
  EXPECT_EQ(readFile(aside), broken);
}

// Log lines go out as the bytes they are: the C locale must not turn them into "?".
TEST_F(BrokenLibraryTest, LogLinesKeepTheirUtf8InTheCLocale) {
  databaseDamages().back().apply(file);
  ToolResult result = runProgram({"env", "LC_ALL=C", "LANG=C", toolPath(), "list"});
  EXPECT_NE(result.err.find("leafwright: 数据库操作数据失败!file is not a database"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find('?'), std::string::npos) << result.err;
}

}  // namespace
