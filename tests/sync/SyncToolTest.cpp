// leafwright-tool sync as a separate process against the test server: its output and exit
// status, and a process killed in the middle of a large merge.
#include "EpubFixture.h"
#include "TestCatalogServer.h"
#include "TestSupport.h"
#include "catalog/RequestFailure.h"
#include "prefs/AppSettings.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>

namespace {

// Fixture for the two-row library the first three tests work on. SetUp stores one reading place
// and one type 1 bookmark for book "big", and both are rows of the bookmarks table, which is where
// the counts of 2 below come from.
class SyncToolTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so no test runs the tool on a half-seeded
  // library.
  void SetUp() override {
    DbUtils db;
    ASSERT_TRUE(db.initDb());
    ASSERT_TRUE(db.addBook(std::string("big"), std::string("t"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1));
    ASSERT_TRUE(db.saveReadingProgress("big", 2, 1, 0.2, 0.3, std::string("Two"), 10));
    ASSERT_TRUE(db.addBookmark(1, std::string("big"), 2, 1, 0.2, 0.3, std::string("Two"), std::string("mark"),
                               std::string(""), 100, 0, 100));
    ASSERT_TRUE(AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", server.baseUrl()));
  }

  // Rows as the server would answer them: notes of book "big" with add times from 1000.
  static nlohmann::json notes(int count, size_t noteLength) {
    // Only addtime differs between the rows, so count 3 gives 1000, 1001 and 1002. noteLength sets
    // the weight of each row.
    nlohmann::json rows = nlohmann::json::array();
    for (int i = 0; i < count; ++i)
      rows.push_back({{"bookmarktype", "2"}, {"bookid", "big"}, {"chapterindex", "1"}, {"chapterpageindex", "0"},
                      {"totalpercent", "0.100000"}, {"chapterpercent", "0.100000"}, {"chaptertitle", "One"},
                      {"bookmarktext", "words"}, {"notetext", std::string(noteLength, 'n')},
                      {"addtime", std::to_string(1000 + i)}, {"status", "0"}, {"updatetime", "1"}});
    return rows;
  }

  // Members are built in this order and destroyed in reverse, so the home is there before the
  // server and outlasts it.
  TempHome home;
  TestCatalogServer server;
};

TEST_F(SyncToolTest, PrintsWhatWasSentAndApplied) {
  server.setSyncRows(notes(3, 10));
  ToolResult json = runTool({"sync", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  nlohmann::json output = nlohmann::json::parse(json.out);
  EXPECT_EQ(output["success"], true);
  EXPECT_EQ(output["sent"], 2);
  EXPECT_EQ(output["applied"], 5);  // the three notes and the two rows it sent, handed back
  EXPECT_EQ(output["server"], server.baseUrl());
  EXPECT_GT(output["latestSyncTime"].get<int>(), 0);
  // The first run added three notes to the two seeded rows, so this run sends all five. Five and
  // not eight are expected back, because the server's notes are rows the library now sends too.
  ToolResult text = runTool({"sync"});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("5 rows sent, 5 answered rows applied"), std::string::npos) << text.out;
}

// Status 1 stands for an exchange that failed, status 2 for a command line the tool does not
// accept.
TEST_F(SyncToolTest, FailuresExitNonZero) {
  server.setPage("/api/sync_reading_info.php", "<html>down</html>", "text/html", 503);
  ToolResult refused = runTool({"sync", "--json"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(nlohmann::json::parse(refused.out)["success"], false);
  EXPECT_NE(refused.err.find("the server answered 503"), std::string::npos) << refused.err;
  // The reason the message center shows, on the failure line and in the JSON.
  EXPECT_NE(refused.err.find("failed: " + RequestFailure::forStatus(503, "Service Unavailable")), std::string::npos) << refused.err;
  // The expected text comes from the same function the message center uses, so rewording it there
  // does not break this test.
  EXPECT_EQ(nlohmann::json::parse(refused.out)["reason"], RequestFailure::forStatus(503, "Service Unavailable"));

  // The 503 page is still set, so the login message also shows that the server asks for
  // credentials before it serves a page.
  server.requireAuth({"/api/", "ann", "pw", "Library", "Members only", std::nullopt});
  ToolResult login = runTool({"sync"});
  EXPECT_EQ(login.status, 1);
  EXPECT_NE(login.err.find("the server asks for a login: Library (Members only)"), std::string::npos) << login.err;

  EXPECT_EQ(runTool({"sync", "extra"}).status, 2);
}

// A kill at any moment of the merge leaves the rows as they were before the exchange.
TEST_F(SyncToolTest, KilledDuringALargeMergeLeavesTheLibraryAsItWas) {
  // 40000 notes of 1000 characters make about 40 MB of note text, several times the 8 MiB the
  // polling loop compares with.
  const int rows = 40000;
  server.setSyncRows(notes(rows, 1000));
  // Joins four columns of each row into one string, so a lost, added or altered row shows up in a
  // single comparison after the kill.
  std::string before = libraryScalar("select group_concat(id||bookmarktype||chapterindex||updatetime, ',') from bookmarks");
  {
    DbUtils db;
    // TRUNCATE moves logged pages into the database file and cuts the log to zero bytes, so the
    // rows seeded by SetUp do not count towards the log size. The braces destroy db before the
    // tool starts.
    ASSERT_TRUE(db.execSql("pragma wal_checkpoint(TRUNCATE)"));
  }
  const std::string wal = home.path() + "/Library/database/db-wal";

  const char* argv[] = {LW_TOOL_PATH, "sync", nullptr};
  GPid pid = 0;
  // DO_NOT_REAP_CHILD keeps the tool a direct child of this process. Without it GLib reaps the
  // process itself and both waitpid calls below would fail.
  ASSERT_TRUE(g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                            static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                     G_SPAWN_STDERR_TO_DEV_NULL),
                            nullptr, nullptr, &pid, nullptr));
  // The merge's pages spill into the write-ahead log long before it commits.
  bool midMerge = false;
  int status = 0;
  // At most 60000 polls with a pause of 1 ms, so a hanging tool ends the wait after a little over
  // a minute.
  for (int i = 0; i < 60000 && !midMerge; ++i) {
    std::error_code error;
    midMerge = std::filesystem::file_size(wal, error) > 8u * 1024 * 1024;
    if (!midMerge) {
      // A tool that has already ended is reaped here and midMerge stays false, so the assertion
      // below returns before kill could hit a pid that is no longer ours.
      if (waitpid(pid, &status, WNOHANG) == pid) break;
      g_usleep(1000);
    }
  }
  ASSERT_TRUE(midMerge) << "the tool ended before its merge had written much";
  // SIGKILL cannot be caught, so the tool gets no chance to roll back or close its database.
  // Recovery is left to the next process that opens it.
  kill(pid, SIGKILL);
  // Waits until the process is really gone, as the queries below must not run beside a writer that
  // is still dying.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  g_spawn_close_pid(pid);
  // Fails if the tool ended by itself between the last poll and the kill, in which case nothing
  // was interrupted.
  EXPECT_TRUE(WIFSIGNALED(status));

  EXPECT_EQ(libraryScalar("pragma integrity_check"), "ok");
  EXPECT_EQ(libraryScalar("select group_concat(id||bookmarktype||chapterindex||updatetime, ',') from bookmarks"), before);
  // The sync time must stay back together with the rows. Had it moved on alone, the library would
  // claim an exchange whose rows it does not hold.
  EXPECT_EQ(AppSettings::getIntSetting("leafwrightLatestSyncTime"), 0);

  ToolResult again = runTool({"sync"});
  EXPECT_EQ(again.status, 0) << again.err;
  // 40000 notes and the two seeded rows make 40002, so the interrupted run left neither gaps nor
  // duplicates.
  EXPECT_EQ(libraryScalar("select count(*) from bookmarks"), std::to_string(rows + 2));
}

// The walk the README describes: two libraries on one machine download the same book from
// serve-catalog and keep their places in it in step through its sync folder.
TEST(SyncThroughServeCatalogTest, TwoLibrariesShareTheirPlacesThroughTheCatalogOfAFolder) {
  TempHome shelf;
  std::string folder = shelf.path() + "/shelf";
  std::filesystem::create_directories(folder);
  EpubFixture book;
  book.metadata = "<dc:title>Shared Book</dc:title><dc:creator>Ann Author</dc:creator>";
  book.chapter("one", "one.html").chapter("two", "two.html");
  ASSERT_TRUE(book.write(folder + "/shared.epub"));

  ChildProcess serverProcess;
  std::string catalogUrl = startServeCatalog(serverProcess, folder);
  ASSERT_EQ(catalogUrl.rfind("http://127.0.0.1:", 0), 0u) << catalogUrl;
  // The last argument turns off exceptions: bad JSON gives a discarded value, which the is_object
  // check then reports.
  nlohmann::json feed = nlohmann::json::parse(runTool({"feed", catalogUrl, "--json"}).out, nullptr, false);
  ASSERT_TRUE(feed.is_object());
  std::string bookUrl;
  // The front page also lists an "Authors" level, so the loop takes the link only from an entry of
  // itemType 1.
  for (const auto& entry : feed["entries"])
    if (entry["itemType"] == 1) bookUrl = entry["bookUrl"];
  ASSERT_FALSE(bookUrl.empty());

  TempHome libraryA, libraryB;
  std::string bookId;
  for (const TempHome* library : {&libraryA, &libraryB}) {
    // The tool inherits this variable, so each pass sets up and downloads into a different
    // library.
    setenv("LEAFWRIGHT_HOME", library->path().c_str(), 1);
    ASSERT_EQ(runTool({"settings", "set", "leafwrightCommonBookStoreUrl", catalogUrl}).status, 0);
    ToolResult downloaded = runTool({"download", bookUrl, "--json"});
    ASSERT_EQ(downloaded.status, 0) << downloaded.err;
    // The id from the last pass is used for both libraries below, so the test relies on both
    // downloads giving the same one.
    bookId = nlohmann::json::parse(downloaded.out)["bookid"];
  }

  setenv("LEAFWRIGHT_HOME", libraryA.path().c_str(), 1);
  {
    DbUtils db;
    int32_t now = MiscUtils::getCurTimeStamp();
    ASSERT_TRUE(db.saveReadingProgress(bookId, 1, 0, 0.5, 0.1, std::string("two"), now));
    ASSERT_TRUE(db.addBookmark(2, bookId, 1, 0, 0.5, 0.1, std::string("two"), std::string("words"),
                               std::string("read this again"), now, 0, now));
  }
  ToolResult fromA = runTool({"sync"});
  ASSERT_EQ(fromA.status, 0) << fromA.err;

  // This test writes no note into library B, so the one found there after its sync came through
  // the catalog. db is opened only after the switch and the sync.
  setenv("LEAFWRIGHT_HOME", libraryB.path().c_str(), 1);
  ToolResult toB = runTool({"sync", "--json"});
  ASSERT_EQ(toB.status, 0) << toB.err;
  DbUtils db;
  std::vector<Bookmark> notes = db.getBookmarkList(2, bookId);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].noteText, "read this again");
  EXPECT_EQ(db.getReadingProgress(bookId).chapterIndex, 1);
  // No login is used in this walk, and the exchanged rows are expected in the served folder
  // itself.
  EXPECT_TRUE(std::filesystem::exists(folder + "/.leafwright-sync/anonymous.sqlite"));
}

}  // namespace
