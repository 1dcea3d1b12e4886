/*
 * Tests the exchange of reading positions, bookmarks and notes between a library and the catalog
 * server, from the request body to the merged rows. The fixture points LEAFWRIGHT_HOME at a
 * temporary library and that library's settings at a local test server; a test then fills the
 * library, runs an exchange through the coordinator and looks at the recorded requests, the
 * database and the stored sync time. A DbUtils is opened after the library has been chosen with
 * use(). The row and merge tests at the end call the synchronizer's parsing and merging directly,
 * without a server.
 */
#include "prefs/AppSettings.h"
#include "sync/ReadingInfoSynchronizer.h"

#include "TestCatalogServer.h"
#include "TestSupport.h"
#include "catalog/ClientIdentity.h"
#include "platform/Lang.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"
#include "sync/ReadingInfoSyncCoordinator.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <climits>
#include <set>
#include <thread>

namespace {

// The catalog client without a dialog: identity headers, no stored credentials, and every
// login request answered as the test says.
struct TestAccess : SyncServerAccess {
  std::atomic<int> loginRequests{0};
  bool confirmLogin = false;
  // Runs after the request is counted and before it is answered, so a test can change the server
  // or the library while the exchange waits for the login.
  std::function<void()> beforeAnswer;
  HttpHeaders getIdentityHeaders() override { return ClientIdentity::getIdentityHeaders(); }
  std::optional<HttpCredential> credentialForChallenge(const HttpAuthenticationChallenge&, const std::string&) override {
    return std::nullopt;
  }
  void showLoginView(const HttpResponse&, std::function<void(bool)> answer) override {
    ++loginRequests;
    if (beforeAnswer) beforeAnswer();
    answer(confirmLogin);
  }
};

// The leading "0" lets stoi take an empty result as 0 and does not change a number: "012" reads as
// 12.
int count(const std::string& where) { return std::stoi("0" + libraryScalar("select count(*) from " + where)); }

class SyncTest : public ::testing::Test {
 protected:
  void SetUp() override { use(libraryA); }

  // Makes library the current one (LEAFWRIGHT_HOME), with a schema and this test's server.
  void use(const TempHome& library) {
    // May be called again for a library already set up: its rows stay, which the tests that switch
    // between two libraries depend on.
    setenv("LEAFWRIGHT_HOME", library.path().c_str(), 1);
    DbUtils().initDb();
    AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", server.baseUrl());
  }

  // One exchange of the current library through a coordinator; its result.
  bool syncOnce() {
    // Empty until the exchange ends, so the wait can tell "not finished" from "finished with
    // failure". A timeout fails the test and counts as false.
    std::optional<bool> result;
    coordinator.didEndSync = [&](bool success) { result = success; };
    EXPECT_TRUE(coordinator.startSyncReadingInfo());
    EXPECT_TRUE(spinMainLoopUntil([&] { return result.has_value(); }, 30000));
    // The callback refers to the local result, so it is removed before that goes out of scope; a
    // later exchange would otherwise write to a dead variable.
    coordinator.didEndSync = nullptr;
    return result.value_or(false);
  }

  TestCatalogServer::Request lastSyncRequest() {
    auto requests = server.requests();
    EXPECT_FALSE(requests.empty());
    // An empty request lets the test go on to a failed expectation, where back() on an empty list
    // would be undefined.
    return requests.empty() ? TestCatalogServer::Request() : requests.back();
  }

  TestCatalogServer server;
  TempHome libraryA;
  TempHome libraryB;
  // Declared before coordinator, whose initialiser uses it: members are initialised in the order
  // of their declaration.
  std::shared_ptr<TestAccess> access = std::make_shared<TestAccess>();
  ReadingInfoSyncCoordinator coordinator{access};
};

TEST_F(SyncTest, RequestCarriesTheBodyAndTheFourHeaders) {
  DbUtils db;
  ASSERT_TRUE(db.addBook(std::string("42"), std::string("t"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1));
  ASSERT_TRUE(db.addBookmark(0, std::string("42"), 3, 0, 0.25, 0, std::string(""), std::string(""), std::string(""),
                             1700000000, 0, 0));
  // Gives the only row a known id, because the id is a key in the body checked below.
  ASSERT_TRUE(db.execSql("update bookmarks set id=7"));
  ASSERT_TRUE(syncOnce());
  TestCatalogServer::Request request = lastSyncRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/api/sync_reading_info.php");
  // The body is built a second time after the exchange, so this also needs the merge of the answer
  // to have left the row as it was sent.
  EXPECT_EQ(request.body, db.prepareReadingInfoSyncData());
  nlohmann::json body = nlohmann::json::parse(request.body);
  ASSERT_EQ(body.size(), 1u);
  ASSERT_EQ(body["42"].size(), 1u);
  // The body nests book id, then bookmark id, then the row: {"42":{"7":{...}}}.
  const nlohmann::json& row = body["42"]["7"];
  // Numbers travel as strings too, the percentages with six decimals: 0.25 becomes "0.250000".
  const std::pair<const char*, const char*> expected[] = {
      {"bookmarktype", "0"}, {"bookid", "42"}, {"chapterindex", "3"}, {"chapterpageindex", "0"},
      {"totalpercent", "0.250000"}, {"chapterpercent", "0.000000"}, {"chaptertitle", ""}, {"bookmarktext", ""},
      {"notetext", ""}, {"addtime", "1700000000"}, {"status", "0"}, {"updatetime", "0"}};
  EXPECT_EQ(row.size(), 12u);
  for (const auto& [name, value] : expected) EXPECT_EQ(row[name], value) << name;
  EXPECT_EQ(findHttpHeader(request.headers, "Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(findHttpHeader(request.headers, "Content-Length"), std::to_string(request.body.size()));
  EXPECT_TRUE(request.identityValid);
  EXPECT_EQ(coordinator.lastSentRowCount(), 1);
}

TEST_F(SyncTest, ContentLengthCountsBytes) {
  DbUtils db;
  ASSERT_TRUE(db.addBook(std::string("42"), std::string("t"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1));
  ASSERT_TRUE(db.saveReadingProgress("42", 0, 0, 0, 0, std::string(""), 0));
  ASSERT_TRUE(syncOnce());
  size_t plain = lastSyncRequest().body.size();
  ASSERT_TRUE(db.saveReadingProgress("42", 0, 0, 0, 0, std::string("\xE4\xB8\x89\xE5\x9B\xBD\xE6\xBC\x94\xE4\xB9\x89"), 0));
  ASSERT_TRUE(syncOnce());
  TestCatalogServer::Request request = lastSyncRequest();
  EXPECT_EQ(request.body.size(), plain + 12);
  EXPECT_EQ(findHttpHeader(request.headers, "Content-Length"), std::to_string(plain + 12));
}

// Two libraries on one machine with the same book, synchronising through the server.
TEST_F(SyncTest, TwoLibrariesKeepPositionsBookmarksAndNotesInStep) {
  const std::string book = "1700000123";
  for (const TempHome* library : {&libraryA, &libraryB}) {
    use(*library);
    DbUtils db;
    ASSERT_TRUE(db.addBook(book, std::string("t"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1));
    // Both libraries start with a position row of their own, so the exchange has to update it; the
    // count of type 0 rows checked later in library B must still be 1.
    db.addReadingProgress(book);
  }

  use(libraryA);
  {
    DbUtils db;
    int32_t now = MiscUtils::getCurTimeStamp();
    ASSERT_TRUE(db.saveReadingProgress(book, 4, 2, 0.5, 0.25, std::string("Four"), now));
    // Type 1 is a bookmark and type 2 a note, while type 0 is the reading position. These two rows
    // share book, chapter and place and differ in type, texts and times.
    ASSERT_TRUE(db.addBookmark(1, book, 4, 2, 0.5, 0.25, std::string("Four"), std::string("marked"), std::string(""),
                               now - 10, 0, now - 10));
    ASSERT_TRUE(db.addBookmark(2, book, 4, 2, 0.5, 0.25, std::string("Four"), std::string("chosen words"),
                               std::string("my note"), now, 0, now));
  }
  ASSERT_TRUE(syncOnce());

  use(libraryB);
  ASSERT_TRUE(syncOnce());
  int32_t noteId = 0;
  {
    DbUtils db;
    Bookmark position = db.getReadingProgress(book);
    EXPECT_EQ(position.chapterIndex, 4);
    EXPECT_EQ(position.chapterPageIndex, 2);
    EXPECT_FLOAT_EQ(position.totalPercent, 0.5f);
    ASSERT_EQ(db.getBookmarkList(1, book).size(), 1u);
    EXPECT_EQ(db.getBookmarkList(1, book)[0].bookmarkText, "marked");
    std::vector<Bookmark> notes = db.getBookmarkList(2, book);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].noteText, "my note");
    noteId = notes[0].bookmarkId;
    EXPECT_EQ(count("bookmarks where bookmarktype=0"), 1);
    ASSERT_TRUE(db.deleteBookmark(noteId));
  }
  ASSERT_TRUE(syncOnce());
  // The server took the deletion and handed it back: the row is gone for good.
  EXPECT_EQ(count("bookmarks where bookmarktype=2"), 0);

  use(libraryA);
  // Library A still holds the note until this exchange brings it the deletion made in B. The
  // bookmark and the position must come through untouched.
  ASSERT_TRUE(syncOnce());
  EXPECT_EQ(count("bookmarks where bookmarktype=2"), 0);
  EXPECT_EQ(count("bookmarks where bookmarktype=1 and status=0"), 1);
  EXPECT_EQ(count("bookmarks where bookmarktype=0 and chapterindex=4"), 1);
  EXPECT_GT(AppSettings::getIntSetting("leafwrightLatestSyncTime"), 0);
}

// Two notes made in the same second are two notes everywhere, however often the libraries
// exchange them.
TEST_F(SyncTest, TwoNotesOfOneSecondSurviveRoundTrips) {
  const std::string book = "1700000456";
  for (const TempHome* library : {&libraryA, &libraryB}) {
    use(*library);
    ASSERT_TRUE(DbUtils().addBook(book, std::string("t"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1));
  }
  use(libraryA);
  {
    DbUtils db;
    const int32_t now = MiscUtils::getCurTimeStamp();
    // Both rows get the same type, book, place and time, so the note text is what tells them
    // apart. A merge that matched on type, book and add time alone would keep one of them.
    for (const char* note : {"first note", "second note"})
      ASSERT_TRUE(db.addBookmark(2, book, 1, 0, 0.1, 0.1, std::string("One"), std::string("words"), std::string(note),
                                 now, 0, now));
  }
  auto notesOf = [&](const TempHome& library) {
    use(library);
    // A set makes the comparison independent of the order in which the list returns the notes.
    std::set<std::string> texts;
    for (const Bookmark& note : DbUtils().getBookmarkList(2, book)) texts.insert(note.noteText);
    return texts;
  };
  const std::set<std::string> both = {"first note", "second note"};
  // The first trip spreads the notes from A to B. In the second both libraries send rows the
  // server already has, and these must not multiply there.
  for (int trip = 1; trip <= 2; ++trip) {
    for (const TempHome* library : {&libraryA, &libraryB}) {
      use(*library);
      ASSERT_TRUE(syncOnce()) << "trip " << trip;
    }
    EXPECT_EQ(notesOf(libraryA), both) << "trip " << trip;
    EXPECT_EQ(notesOf(libraryB), both) << "trip " << trip;
    EXPECT_EQ(server.syncRows().size(), 2u) << "trip " << trip;
  }
}

TEST_F(SyncTest, AnsweredRowsAreMergedByTheirRules) {
  DbUtils db;
  ASSERT_TRUE(db.addBook(std::string("b1"), std::string("t"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1));
  // The local position has add time 500 and update time 1. The server's position row below has add
  // time 77 and update time 9999, so it is newer but does not match by add time.
  ASSERT_TRUE(db.addBookmark(0, std::string("b1"), 1, 0, 0.1, 0.1, std::string("One"), std::string(""),
                             std::string(""), 500, 0, 1));
  // The server's rows: an unknown deletion, a position with another add time and a newer
  // bookmark the library has never seen.
  auto row = [](const char* kind, const char* addTime, const char* status, const char* chapter) {
    return nlohmann::json{{"bookmarktype", kind}, {"bookid", "b1"}, {"chapterindex", chapter},
                          {"chapterpageindex", "3"}, {"totalpercent", "0.500000"}, {"chapterpercent", "0.250000"},
                          {"chaptertitle", "Seven"}, {"bookmarktext", "text"}, {"notetext", ""},
                          {"addtime", addTime}, {"status", status}, {"updatetime", "9999"}};
  };
  server.setSyncRows(nlohmann::json::array({row("1", "123", "1", "7"), row("0", "77", "0", "7"), row("1", "600", "0", "8")}));
  ASSERT_TRUE(syncOnce());
  // The position and the new bookmark remain; the unknown deletion leaves no row. The position
  // takes the server's chapter and update time but keeps its own add time of 500.
  EXPECT_EQ(count("bookmarks"), 2);
  EXPECT_EQ(count("bookmarks where bookmarktype=0 and chapterindex=7 and addtime=500 and updatetime=9999"), 1);
  EXPECT_EQ(count("bookmarks where bookmarktype=1 and addtime=600 and chapterindex=8"), 1);
  // Counts the rows handled, not the rows changed: the deletion that found nothing to delete is
  // included.
  EXPECT_EQ(coordinator.lastAppliedRowCount(), 3);
}

TEST_F(SyncTest, OneExchangeAtATime) {
  EXPECT_TRUE(coordinator.startSyncReadingInfo());
  EXPECT_TRUE(coordinator.isSynchronizing());
  EXPECT_FALSE(coordinator.startSyncReadingInfo());
  ASSERT_TRUE(spinMainLoopUntil([&] { return !coordinator.isSynchronizing(); }));
  // Spins for another 100 ms, so that a second exchange, had the refused start been queued, could
  // reach the server before the requests are counted.
  spinMainLoopUntil([] { return false; }, 100);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(syncOnce());
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(SyncTest, AutomaticTriggersFollowTheSetting) {
  ASSERT_TRUE(AppSettings::setBoolSetting("leafwrightCommonAutoSync", false));
  EXPECT_FALSE(coordinator.startAutoSyncReadingInfo());
  ASSERT_TRUE(AppSettings::setBoolSetting("leafwrightCommonAutoSync", true));
  EXPECT_TRUE(coordinator.startAutoSyncReadingInfo());
  // Lets the started exchange end before the fixture, with its server and libraries, is torn down.
  ASSERT_TRUE(spinMainLoopUntil([&] { return !coordinator.isSynchronizing(); }));
}

// An answer that never ends fails the exchange at the bound instead of filling the memory;
// nothing of it is merged.
TEST_F(SyncTest, AnEndlessAnswerFailsTheExchange) {
  DbUtils db;
  ASSERT_TRUE(db.addBook(std::string("b1"), std::string("t"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1));
  ASSERT_TRUE(db.saveReadingProgress("b1", 2, 0, 0.2, 0.2, std::string(""), 3));
  ASSERT_TRUE(AppSettings::setIntSetting("leafwrightLatestSyncTime", 1234));
  // The start opens a row's text value and the repeated block of 256 KiB keeps extending it, so
  // the JSON never closes and the size limit has to end the transfer.
  server.setEndlessPage("/api/sync_reading_info.php", "{\"b1\":{\"7\":{\"notetext\":\"", std::string(256 * 1024, 'x'),
                        "application/json");
  // Peak memory can only rise, so it is read directly before the exchange; the difference is then
  // what the exchange added to the highest use so far.
  long before = peakMemoryKb();
  EXPECT_FALSE(syncOnce());
  EXPECT_EQ(AppSettings::getIntSetting("leafwrightLatestSyncTime"), 1234);
  EXPECT_EQ(count("bookmarks"), 1);
  // AddressSanitizer adds memory of its own, which would make the figure meaningless. Otherwise
  // the growth must stay under three times the answer limit, both counted in KB.
  if (!kUnderAddressSanitizer)
    EXPECT_LT(peakMemoryKb() - before, 3 * static_cast<long>(ReadingInfoSynchronizer::kMaxAnswerBytes / 1024))
        << "KB taken";
}

TEST_F(SyncTest, AnswersThatAreNotRowsOrNotSuccess) {
  // The HTTP status decides success, not the content: an HTML page with status 200 succeeds with
  // no rows applied. In the last case "b1" and "x" are the candidate rows. The object under "7"
  // lies one level too deep, so neither candidate has a book id of its own.
  struct Case {
    const char* name;
    std::string body;
    std::string contentType;
    int status;
    bool success;
  } cases[] = {
      {"error page with status 500", "<html><body>Internal error</body></html>", "text/html", 500, false},
      {"not found", "no such endpoint", "text/plain", 404, false},
      {"error page with status 200", "<html><body>Maintenance</body></html>", "text/html", 200, true},
      {"array", "[{\"bookmarktype\":\"1\",\"bookid\":\"b1\",\"addtime\":\"5\"}]", "application/json", 200, true},
      {"empty object", "{}", "application/json", 200, true},
      {"empty body", "", "application/json", 200, true},
      {"rows without a book id", R"({"b1":{"7":{"bookmarktype":"1","bookid":"b1","addtime":"5"}},"x":{}})",
       "application/json", 200, true},
  };
  DbUtils db;
  ASSERT_TRUE(db.addBook(std::string("b1"), std::string("t"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1));
  ASSERT_TRUE(db.saveReadingProgress("b1", 2, 0, 0.2, 0.2, std::string(""), 3));
  for (const Case& c : cases) {
    // Set back for each case, since a success before it has replaced the value. Any time other
    // than 1234 afterwards means that the exchange stored a new one.
    ASSERT_TRUE(AppSettings::setIntSetting("leafwrightLatestSyncTime", 1234));
    server.setPage("/api/sync_reading_info.php", c.body, c.contentType, c.status);
    EXPECT_EQ(syncOnce(), c.success) << c.name;
    EXPECT_EQ(AppSettings::getIntSetting("leafwrightLatestSyncTime") != 1234, c.success) << c.name;
    EXPECT_EQ(count("bookmarks"), 1) << c.name;
    EXPECT_EQ(count("bookmarks where chapterindex=2"), 1) << c.name;
    EXPECT_EQ(coordinator.lastAppliedRowCount(), 0) << c.name;
  }
}

TEST_F(SyncTest, RefusedConnectionFailsAndKeepsTheTime) {
  // A port that was just free: nothing listens there.
  GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 lets the system pick a free port; the number is read back from the bound socket before
  // it is closed.
  GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
  ASSERT_TRUE(g_socket_bind(socket, any, FALSE, nullptr));
  GSocketAddress* bound = g_socket_get_local_address(socket, nullptr);
  int port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_socket_close(socket, nullptr);
  g_object_unref(bound);
  g_object_unref(any);
  g_object_unref(loopback);
  g_object_unref(socket);
  // Replaces the test server's address that use() stored, so the exchange goes to the closed port.
  ASSERT_TRUE(AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", "http://127.0.0.1:" + std::to_string(port)));
  ASSERT_TRUE(AppSettings::setIntSetting("leafwrightLatestSyncTime", 1234));
  LogCapture log;
  EXPECT_FALSE(syncOnce());
  EXPECT_EQ(AppSettings::getIntSetting("leafwrightLatestSyncTime"), 1234);
  EXPECT_TRUE(log.contains("sync reading info failed"));
}

TEST_F(SyncTest, AnUnreadableLibrarySendsNothingAndFails) {
  {
    DbUtils db;
    ASSERT_TRUE(db.addBook(std::string("b1"), std::string("t"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1));
    ASSERT_TRUE(db.saveReadingProgress("b1", 2, 0, 0.2, 0.2, std::string(""), 3));
    // The connection is closed before the file is damaged, so that the exchange has to read the
    // library from disk again.
    db.closeDb();
  }
  ASSERT_TRUE(damageIndexPage(DbUtils::databaseFile(), "bookmarks_identity"));
  // The answer holds a bookmark that could be merged. Together with the unchanged request count,
  // an applied count of 0 shows that the exchange stopped before it sent anything.
  server.setPage("/api/sync_reading_info.php", R"({"b1":{"9":{"bookmarktype":"1","bookid":"b1","addtime":"5"}}})",
                 "application/json", 200);
  ASSERT_TRUE(AppSettings::setIntSetting("leafwrightLatestSyncTime", 1234));
  const size_t before = server.requests().size();
  LogCapture log;
  EXPECT_FALSE(syncOnce());
  EXPECT_EQ(server.requests().size(), before);
  EXPECT_EQ(AppSettings::getIntSetting("leafwrightLatestSyncTime"), 1234);
  ASSERT_TRUE(coordinator.lastFailure().has_value());
  EXPECT_EQ(coordinator.lastFailure()->reason, Lang::get("SyncNotRead"));
  EXPECT_TRUE(log.contains("the library could not be read")) << ::testing::PrintToString(log.lines());
  EXPECT_EQ(coordinator.lastAppliedRowCount(), 0);
}

TEST_F(SyncTest, LoginRequestRestartsWithANewBodyOrEndsTheExchange) {
  server.requireAuth({"/api/", "ann", "pw", std::nullopt, std::nullopt, std::nullopt});
  DbUtils db;
  ASSERT_TRUE(db.addBook(std::string("b1"), std::string("t"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1));

  // A refused login ends the exchange after one request, and the sync time keeps its initial 0.
  access->confirmLogin = false;
  EXPECT_FALSE(syncOnce());
  EXPECT_EQ(access->loginRequests, 1);
  EXPECT_EQ(AppSettings::getIntSetting("leafwrightLatestSyncTime"), 0);

  // "Ok" starts again from the body: a row written meanwhile goes with the second request.
  access->confirmLogin = true;
  // Both changes happen while the login is open: the server stops asking for credentials, so the
  // next request passes, and the library gets a position in chapter 6.
  access->beforeAnswer = [&] {
    server.clearAuth();
    DbUtils().saveReadingProgress("b1", 6, 0, 0.6, 0.6, std::string(""), 5);
  };
  EXPECT_TRUE(syncOnce());
  EXPECT_EQ(access->loginRequests, 2);
  auto requests = server.requests();
  // One request comes from the refused exchange and two from the confirmed one. Request 1 was
  // built before the position was written and must lack it; request 2 must carry it.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].body.find("\"chapterindex\":\"6\""), std::string::npos);
  EXPECT_NE(requests[2].body.find("\"chapterindex\":\"6\""), std::string::npos);
}

TEST_F(SyncTest, ReaderWritesDuringAMergeWaitAndAreKept) {
  // Enough rows to keep the merge busy while the loop below writes to the same database.
  const int rows = 20000;
  nlohmann::json answer = nlohmann::json::object();
  for (int i = 0; i < rows; ++i)
    answer[std::to_string(i)] = {{"bookmarktype", "1"}, {"bookid", "big"}, {"addtime", std::to_string(i)},
                                 {"notetext", std::string(200, 'x')}, {"status", "0"}};
  std::string text = answer.dump();
  DbUtils reader;
  ASSERT_TRUE(reader.addBook(std::string("open"), std::string("t"), std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, 1));
  // True before the thread starts, so the loop cannot end before the merge has begun. It is atomic
  // because one thread writes it while the other reads it; applied needs no such care, as it is
  // read after join().
  std::atomic<bool> merging{true};
  int applied = 0;
  std::thread merge([&] {
    // The thread opens its own DbUtils, so the merge and the reader's writes meet at the database
    // and not in a shared object.
    DbUtils db;
    applied = ReadingInfoSynchronizer::mergeSyncAnswer(text, db);
    merging = false;
  });
  int page = 0, failed = 0;
  // Each write stores its own number as the page, so the page read at the end must equal the
  // number of the last write. A write that gave up instead of waiting for the merge is counted in
  // failed.
  while (merging) {
    ++page;
    if (!reader.saveReadingProgress("open", 1, page, 0.1, 0.1, std::string(""), page)) ++failed;
  }
  merge.join();
  EXPECT_EQ(applied, rows);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(reader.getReadingProgress("open").chapterPageIndex, page);
  EXPECT_EQ(count("bookmarks where bookid='big'"), rows);
}

TEST(SyncRowTest, ValuesFromStringsOrNumbers) {
  struct Case {
    const char* name;
    const char* row;
    Bookmark expected;
  };
  // Sets the members that the cases compare; the others keep Bookmark's defaults and are not
  // checked.
  auto bookmark = [](int kind, const char* bookId, int chapter, float total, const char* title, int addTime) {
    Bookmark b;
    b.bookmarkType = kind;
    b.bookId = bookId;
    b.chapterIndex = chapter;
    b.totalPercent = total;
    b.chapterTitle = title;
    b.addTime = addTime;
    return b;
  };
  // Whole numbers are read leniently: " 12 pages" gives 12, 17.9 gives 17, and values outside the
  // int range stop at INT_MAX or INT_MIN. 18446744073709551615 does not fit a signed 64-bit number
  // either and must not wrap to -1. Of two members with one name the last counts even when it is
  // unusable: "4" followed by [5] gives 0.
  const Case cases[] = {
      {"strings", R"({"bookmarktype":"2","bookid":"42","chapterindex":"3","totalpercent":"0.250000","chaptertitle":"T","addtime":"17"})",
       bookmark(2, "42", 3, 0.25f, "T", 17)},
      {"numbers", R"({"bookmarktype":2,"bookid":42,"chapterindex":3,"totalpercent":0.25,"chaptertitle":7,"addtime":17})",
       bookmark(2, "42", 3, 0.25f, "7", 17)},
      {"missing members", R"({})", bookmark(0, "", 0, 0, "", 0)},
      {"leading integer of a text, fraction cut", R"({"chapterindex":" 12 pages","addtime":17.9})",
       bookmark(0, "", 12, 0, "", 17)},
      {"beyond the integer range", R"({"chapterindex":"99999999999","addtime":-99999999999})",
       bookmark(0, "", INT_MAX, 0, "", INT_MIN)},
      {"huge unsigned", R"({"chapterindex":18446744073709551615})", bookmark(0, "", INT_MAX, 0, "", 0)},
      {"other kinds read as nothing", R"({"bookmarktype":true,"bookid":null,"chaptertitle":["x"],"totalpercent":{}})",
       bookmark(0, "", 0, 0, "", 0)},
      {"the last of two members of one name", R"({"chapterindex":"4","chapterindex":[5],"addtime":1,"addtime":"2"})",
       bookmark(0, "", 0, 0, "", 2)},
      {"nested values stay out of the row", R"({"x":{"chapterindex":"9","y":[{"addtime":"3"}]},"addtime":"8"})",
       bookmark(0, "", 0, 0, "", 8)},
      {"unknown members", R"({"colour":"red","bookid":"b"})", bookmark(0, "b", 0, 0, "", 0)},
  };
  for (const Case& c : cases) {
    // Wraps the row as the one member of an outer object, the form in which the parser looks for
    // rows.
    auto rows = ReadingInfoSynchronizer::readSyncAnswer(std::string("{\"row\":") + c.row + "}");
    ASSERT_TRUE(rows.has_value()) << c.name;
    ASSERT_EQ(rows->size(), 1u) << c.name;
    const Bookmark& b = rows->front();
    EXPECT_EQ(b.bookmarkType, c.expected.bookmarkType) << c.name;
    EXPECT_EQ(b.bookId, c.expected.bookId) << c.name;
    EXPECT_EQ(b.chapterIndex, c.expected.chapterIndex) << c.name;
    EXPECT_FLOAT_EQ(b.totalPercent, c.expected.totalPercent) << c.name;
    EXPECT_EQ(b.chapterTitle, c.expected.chapterTitle) << c.name;
    EXPECT_EQ(b.addTime, c.expected.addTime) << c.name;
  }
}

TEST(SyncRowTest, OnlyObjectsInsideTheAnswersObjectAreRows) {
  // No value means that the answer is not one complete JSON object; 0 means that it is one but
  // holds no rows. In the last case "a" and "b" are rows, the first although it is empty, while
  // the object inside the array "c" is not, which makes 2.
  struct Case {
    const char* answer;
    std::optional<size_t> rows;
  } cases[] = {
      {"", std::nullopt},
      {"not json", std::nullopt},
      {"[]", std::nullopt},
      {"[{\"bookid\":\"b1\"}]", std::nullopt},
      {"\"text\"", std::nullopt},
      {"{\"a\":", std::nullopt},
      {"{\"a\":{\"bookid\":\"b1\"}} trailing", std::nullopt},
      {"{}", 0},
      {"{\"a\":1,\"b\":\"x\",\"c\":[1,{\"bookid\":\"b1\"},[2]],\"d\":null}", 0},
      {"{\"a\":{},\"b\":{\"bookid\":\"b1\"},\"c\":[{}]}", 2},
  };
  for (const Case& c : cases) {
    auto rows = ReadingInfoSynchronizer::readSyncAnswer(c.answer);
    EXPECT_EQ(rows.has_value(), c.rows.has_value()) << c.answer;
    // The counts are compared where both sides have one; the line above has already checked that
    // they agree on having any.
    if (rows && c.rows) EXPECT_EQ(rows->size(), *c.rows) << c.answer;
  }
}

TEST(SyncMergeTest, AnswersWithoutRowsChangeNothing) {
  TempHome home;
  DbUtils db;
  ASSERT_TRUE(db.initDb());
  ASSERT_TRUE(db.saveReadingProgress("b1", 2, 0, 0.2, 0.2, std::string(""), 3));
  for (const char* answer : {"", "not json", "[]", "[{\"bookid\":\"b1\"}]", "{}", "{\"a\":1,\"b\":\"x\",\"c\":[]}", "{\"a\":"}) {
    // Merging makes no difference between an unreadable answer and one without rows: both return 0
    // and leave the stored position at chapter 2.
    EXPECT_EQ(ReadingInfoSynchronizer::mergeSyncAnswer(answer, db), 0) << answer;
    EXPECT_EQ(db.getReadingProgress("b1").chapterIndex, 2) << answer;
  }
  // "x" is a row and "y" is a number that gets skipped, so the result is 1. The position moves
  // from chapter 2 to 5 although the row carries no times.
  EXPECT_EQ(ReadingInfoSynchronizer::mergeSyncAnswer(
                R"({"x":{"bookmarktype":"0","bookid":"b1","chapterindex":"5"},"y":7})", db),
            1);
  EXPECT_EQ(db.getReadingProgress("b1").chapterIndex, 5);
}

TEST(SyncMergeTest, AMergeThatCannotBeCommittedAppliesNothing) {
  TempHome home;
  DbUtils db;
  ASSERT_TRUE(db.initDb());
  ASSERT_TRUE(db.execSql("begin"));  // a transaction already open: "begin immediate" fails
  LogCapture log;
  // SQLite does not nest transactions, so the merge cannot begin its own. It returns -1, which
  // tells this failure from the 0 of an answer without rows.
  EXPECT_EQ(ReadingInfoSynchronizer::mergeSyncAnswer(R"({"x":{"bookmarktype":"1","bookid":"b1","addtime":"5"}})", db), -1);
  ASSERT_TRUE(db.execSql("rollback"));
  // A second connection looks at what is stored in the database itself, apart from the state of
  // the one that rolled back.
  DbUtils other;
  EXPECT_EQ(other.getBookmarkList(1, "b1").size(), 0u);
}

}  // namespace
