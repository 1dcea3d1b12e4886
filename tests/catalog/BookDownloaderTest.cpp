/*
 * Runs book downloads end to end against local HTTP servers and checks the reported events, the
 * files left under the books folder and the database. The fixture's start() puts a download on the
 * operation queue, and its results reach the recording receiver through the main loop. A test
 * therefore has to spin that loop, as runToEnd does, before it reads the events. Later tests cut,
 * stall, redirect or refuse the transfer, then check whether a part file is kept and how the next
 * download continues from it. Small tables test the header parsing on its own, and the last tests
 * answer the login dialog through GTK, so they are skipped without a display.
 */
#include "catalog/BookDownloader.h"

#include "EpubFixture.h"
#include "RawHttpServer.h"
#include "TestCatalogServer.h"
#include "TestSupport.h"
#include "catalog/RequestFailure.h"
#include "platform/Lang.h"
#include "platform/MyAlertView.h"
#include "platform/PasswordStore.h"
#include "prefs/AppSettings.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/entry.h>
#include <gtkmm/init.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Records the main-thread halves in the order they run, and sets the flags as the
// application delegate does.
class RecordingReceiver : public BookDownloaderDelegate {
 public:
  // Reads the progress when the main loop runs this call, which can be later than the arrival of
  // the chunk it reports.
  void performUpdateDownloadProgress(std::shared_ptr<CatalogItem> item) override {
    ++progressReports;
    progressSeen.push_back(item->downloadProgress);
  }
  void performBookDidDownload(std::shared_ptr<CatalogItem> item) override {
    events.push_back("did");
    if (download) download->setIsDownloaded(true);
  }
  void performBookCancelDownload(std::shared_ptr<CatalogItem> item) override {
    events.push_back("cancel");
    if (download) download->setIsCanceled(true);
  }
  // A failure sets the same flag as a cancel, so the flags alone cannot tell the two apart; the
  // tests compare events for that.
  void performBookDownloadError(std::shared_ptr<CatalogItem> item) override {
    events.push_back("error");
    if (download) download->setIsCanceled(true);
  }

  // Null in tests that build their BookDownloader themselves and do not store it here; the
  // handlers then only record. Where it is set, it also keeps the finished download alive for the
  // checks after the run.
  std::shared_ptr<BookDownloader> download;
  // ended() only asks whether this is empty, so a test that runs several downloads must clear it
  // before each one, or the next wait returns at once.
  std::vector<std::string> events;
  int progressReports = 0;
  std::vector<float> progressSeen;
};

// Builds a complete package in memory with one short chapter. The title goes into the metadata, so
// a test can recognise the imported book by it in the database.
std::string epubBytes(const std::string& title) {
  EpubFixture book;
  book.metadata = "<dc:title>" + title + "</dc:title><dc:creator>Ann Author</dc:creator>";
  book.chapter("c1", "one.xhtml", "<p>Once upon a time.</p>");
  return book.bytes();
}

// A book of about 200 KB that compresses little, so that it arrives in many chunks.
std::string largeEpubBytes(const std::string& title) {
  EpubFixture book;
  book.metadata = "<dc:title>" + title + "</dc:title><dc:creator>Ann Author</dc:creator>";
  std::string text;
  // The fixed seed gives the same letters on every run, so a failure can be repeated and two calls
  // with the same title have the same text. The unsigned arithmetic wraps at 32 bits, which is
  // well defined.
  uint32_t seed = 12345;
  for (int i = 0; i < 200000; ++i) {
    seed = seed * 1103515245 + 12345;
    // Takes the letter from the upper half of the seed, because the low bits of such a generator
    // repeat after short cycles and would compress well.
    text += static_cast<char>('a' + (seed >> 16) % 26);
    // A space follows every ninth letter: 200,000 letters and 22,222 spaces make 222,222
    // characters.
    if (i % 9 == 8) text += ' ';
  }
  book.chapter("c1", "one.xhtml", "<p>" + text + "</p>");
  return book.bytes();
}

// Every file under the books folder, relative to it.
std::vector<std::string> booksFolderFiles() {
  std::vector<std::string> files;
  // With an error code the iterator does not throw: a books folder that does not exist gives the
  // end iterator, and so an empty list. The order of the entries is unspecified, so callers
  // compare with at most one name.
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(MiscUtils::getBooksPath(), error);
       it != fs::recursive_directory_iterator(); it.increment(error))
    if (it->is_regular_file()) files.push_back(fs::relative(it->path(), MiscUtils::getBooksPath()).string());
  return files;
}

// A reply that announces announced bytes and sends sent of them.
std::string shortReply(size_t announced, size_t sent) {
  // The body is only filler, not a package. shortReply(1000000, 100000) leaves the client waiting
  // for 900,000 bytes that never come.
  return "HTTP/1.1 200 OK\r\nContent-Type: application/epub+zip\r\nContent-Length: " + std::to_string(announced) +
         "\r\n\r\n" + std::string(sent, 'x');
}

class BookDownloaderTest : public ::testing::Test {
 protected:
  // Runs after the members are built, so the temporary home is already in place when the database
  // is created.
  BookDownloaderTest() { DbUtils().initDb(); }

  // Stores the download in the receiver before queueing it, so that the first handler to run
  // already finds it. Settings that must hold from the start, such as maxBookBytes, cannot be made
  // on the result; tests that need them build the download themselves.
  std::shared_ptr<BookDownloader> start(const std::string& bookUrl) {
    auto item = std::make_shared<CatalogItem>();
    item->itemType = CatalogItem::kBook;
    item->bookUrl = bookUrl;
    receiver.download = std::make_shared<BookDownloader>(item, &receiver, loginPrompt);
    queue.addOperation(receiver.download);
    return receiver.download;
  }
  bool ended() const { return !receiver.events.empty(); }
  // Waits for the first event, then for the operation to end, then spins the loop a little longer
  // so that a second, unwanted event would also be recorded. A failed ASSERT here leaves only this
  // helper, not the calling test.
  void runToEnd() {
    ASSERT_TRUE(spinMainLoopUntil([this] { return ended(); }));
    queue.waitUntilAllOperationsAreFinished();
    spinMainLoopUntil([] { return false; }, 50);
  }

  // Declared first, so it is built before the other members and destroyed after them. The queue,
  // declared last, goes first, before the receiver to which the downloads hold a plain pointer.
  TempHome home;
  TestCatalogServer server;
  RecordingReceiver receiver;
  // Empty in this fixture, which means no prompt. start() passes on whatever it holds at that
  // moment, so a test has to fill it earlier.
  BookDownloader::LoginPrompt loginPrompt;
  OperationQueue queue{3};
};

TEST_F(BookDownloaderTest, DownloadsImportsAndReportsOnce) {
  server.setRejectBadIdentity(true);
  server.addBook("abc", epubBytes("Downloaded Book"));
  auto download = start(server.bookUrl("abc"));
  std::vector<std::string> flags;
  // Adding the observer after start() misses nothing: the receiver sets the flags from the main
  // loop, which does not run until runToEnd.
  download->addFlagObserver([&](const std::string& flag, bool value) { flags.push_back(flag); });
  runToEnd();
  EXPECT_EQ(receiver.events, std::vector<std::string>{"did"});
  EXPECT_EQ(flags, std::vector<std::string>{"isDownloaded"});
  EXPECT_EQ(download->bookId, "abc");
  DbUtils db;
  ASSERT_TRUE(db.isBookExists("abc"));
  EXPECT_EQ(db.getBookInfo("abc").title, "Downloaded Book");
  // The folder is named after the last character of the id: abc lies under c/, and half2 further
  // down under 2/.
  EXPECT_TRUE(MiscUtils::isFileExists(MiscUtils::getBooksPath() + "c/abc/"));
  // The package itself must be gone after the import; only its unpacked content stays.
  for (const std::string& file : booksFolderFiles()) EXPECT_EQ(file.find(".epub"), std::string::npos) << file;
  EXPECT_GE(receiver.progressReports, 1);
  EXPECT_FLOAT_EQ(download->catalogItem->downloadProgress, 1.0f);
  EXPECT_EQ(download->catalogItem->totalSize, download->catalogItem->downloadedSize);
  // One request also shows that the first answer was accepted, without a retry or a login round.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].identityValid);
}

TEST_F(BookDownloaderTest, ProgressIsTheShareOfTheAnnouncedLength) {
  auto item = std::make_shared<CatalogItem>();
  item->bookUrl = server.bookUrl("none");
  BookDownloader download(item, &receiver);
  // The connection is never started. The test calls the delegate methods itself, so the numbers do
  // not depend on how a network splits the data.
  HttpConnection connection({"http://127.0.0.1:1/"}, nullptr);
  HttpResponse response;
  response.statusCode = 200;
  response.expectedContentLength = 1000000;
  download.didReceiveResponse(connection, response);
  std::string chunk(250000, 'x');
  download.didReceiveData(connection, chunk.data(), chunk.size());
  EXPECT_EQ(item->totalSize, 1000000);
  EXPECT_EQ(item->downloadedSize, 250000);
  // 250,000 of 1,000,000 announced bytes give 0.25. The item's fields change within the call,
  // while the report to the receiver only arrives once the main loop runs.
  EXPECT_FLOAT_EQ(item->downloadProgress, 0.25f);
  EXPECT_TRUE(spinMainLoopUntil([&] { return receiver.progressReports == 1; }));
}

TEST_F(BookDownloaderTest, UnknownLengthKeepsProgressAtZeroAndStillReports) {
  std::string bytes = largeEpubBytes("Chunked Book");
  // The last argument leaves out the announced length, so the client learns the size only when the
  // body ends.
  server.addBook("chunk7", bytes, false);
  auto download = start(server.bookUrl("chunk7"));
  runToEnd();
  EXPECT_EQ(receiver.events, std::vector<std::string>{"did"});
  // The total of -1 stands for an unknown length. It must not be used as a divisor, or the
  // progress would turn negative.
  EXPECT_EQ(download->catalogItem->totalSize, -1);
  EXPECT_EQ(download->catalogItem->downloadProgress, 0.0f);
  EXPECT_EQ(download->downloadedSize, static_cast<int32_t>(bytes.size()));
  // Needs the large book: a small one could arrive in a single chunk and be reported just once.
  EXPECT_GE(receiver.progressReports, 2);
  for (float progress : receiver.progressSeen) EXPECT_EQ(progress, 0.0f);
}

TEST_F(BookDownloaderTest, ErrorStatusIsAFailedDownloadWithNoFileLeft) {
  auto download = start(server.bookUrl("missing9"));
  std::vector<std::string> flags;
  download->addFlagObserver([&](const std::string& flag, bool value) { flags.push_back(flag); });
  runToEnd();
  EXPECT_EQ(receiver.events, std::vector<std::string>{"error"});
  // The flag comes from the receiver's error handler, not from a cancel.
  EXPECT_EQ(flags, std::vector<std::string>{"isCanceled"});
  EXPECT_FALSE(DbUtils().isBookExists("missing9"));
  EXPECT_TRUE(booksFolderFiles().empty());
}

// A book longer than the bound fails, announced or sent chunked, and leaves nothing to continue.
TEST_F(BookDownloaderTest, ABookOverTheBoundFailsAndKeepsNothing) {
  const std::string book = epubBytes("Long Book");
  server.addBook("long1", book, true);
  server.addBook("long2", book, false);
  for (const char* id : {"long1", "long2"}) {
    receiver.events.clear();
    auto item = std::make_shared<CatalogItem>();
    item->bookUrl = server.bookUrl(id);
    receiver.download = std::make_shared<BookDownloader>(item, &receiver);
    // Set before the download is queued, so the bound already holds for the first bytes. Half the
    // book's size makes sure that both books exceed it.
    receiver.download->maxBookBytes = book.size() / 2;
    queue.addOperation(receiver.download);
    runToEnd();
    EXPECT_EQ(receiver.events, std::vector<std::string>{"error"}) << id;
    // The reason has to name the bound in bytes, so that the reader learns which limit was hit.
    EXPECT_NE(receiver.download->failureReason().find(std::to_string(book.size() / 2)), std::string::npos)
        << receiver.download->failureReason();
    EXPECT_FALSE(DbUtils().isBookExists(id));
    EXPECT_TRUE(booksFolderFiles().empty()) << id;
  }
  // Checks the default: 4 << 30 is 4,294,967,296 bytes. The ULL suffix matters, since the value
  // does not fit in 32 bits.
  EXPECT_EQ(BookDownloader::kMaxBookBytes, 4ULL << 30);
}

TEST_F(BookDownloaderTest, RefusedConnectionIsAFailedDownload) {
  std::string url;
  {
    // The server ends with this block, so the URL then points to a port where it no longer
    // listens.
    TestCatalogServer gone;
    url = gone.bookUrl("gone1");
  }
  start(url);
  runToEnd();
  EXPECT_EQ(receiver.events, std::vector<std::string>{"error"});
  EXPECT_TRUE(booksFolderFiles().empty());
}

// What arrived stays as the part for the next download to continue, never as a package.
TEST_F(BookDownloaderTest, ConnectionLostHalfWayLeavesNoPackageOnlyThePart) {
  // The false makes the server close the connection after the last byte sent; with true, as in the
  // cancel test, it stays open and silent.
  RawHttpServer shortServer(shortReply(1000000, 100000), false);
  start(shortServer.url("half2"));
  runToEnd();
  EXPECT_EQ(receiver.events, std::vector<std::string>{"error"});
  EXPECT_EQ(booksFolderFiles(), std::vector<std::string>{"2/half2.epub.part"});
  // Exactly the bytes that arrived: a later download takes the size of the part as the offset to
  // continue from.
  EXPECT_EQ(fs::file_size(MiscUtils::getBooksPath() + "2/half2.epub.part"), 100000u);
  EXPECT_FALSE(DbUtils().isBookExists("half2"));
}

TEST_F(BookDownloaderTest, CancelStopsAStalledDownloadAndRemovesWhatArrived) {
  RawHttpServer stalled(shortReply(1000000, 100000), true);
  auto download = start(stalled.url("stall3"));
  ASSERT_TRUE(spinMainLoopUntil([&] { return receiver.progressReports > 0 && stalled.sentAll(); }));
  // That the server has sent everything does not mean the client has read it. Waiting for all
  // 100,000 bytes makes the cancel fall into the stall and not into the transfer.
  ASSERT_TRUE(spinMainLoopUntil([&] { return download->downloadedSize == 100000; }));
  download->cancelDownload();
  queue.waitUntilAllOperationsAreFinished();
  spinMainLoopUntil([] { return false; }, 50);
  // cancelDownload() reports nothing to the receiver, so runToEnd, which waits for an event,
  // cannot be used here.
  EXPECT_TRUE(receiver.events.empty());
  // Unlike a lost connection, a cancel leaves no part to continue.
  EXPECT_TRUE(booksFolderFiles().empty());
}

TEST_F(BookDownloaderTest, CancelBeforeTheStartSendsNothing) {
  auto item = std::make_shared<CatalogItem>();
  item->bookUrl = server.bookUrl("early4");
  auto download = std::make_shared<BookDownloader>(item, &receiver);
  download->cancelDownload();
  queue.addOperation(download);
  // The cancelled operation must still count as finished once it is queued, or this wait would not
  // return.
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(server.requests().empty());
}

// A feed cannot make a download write outside the books folder: such ids write nothing.
TEST_F(BookDownloaderTest, IdsThatAreNoFileNameWriteNothing) {
  for (const std::string id : {"../escape", "a/b", ".."}) {
    server.addBook(id, epubBytes("Escaped"));
    receiver.events.clear();
    start(server.bookUrl(id));
    runToEnd();
    EXPECT_EQ(receiver.events, std::vector<std::string>{"did"}) << id;
    EXPECT_TRUE(booksFolderFiles().empty()) << id;
    std::error_code error;
    // Searches the whole temporary home, because an id such as ../escape would land outside the
    // books folder, where booksFolderFiles() does not look.
    for (auto it = fs::recursive_directory_iterator(home.path(), error); it != fs::recursive_directory_iterator();
         it.increment(error))
      EXPECT_NE(it->path().extension(), ".epub") << it->path();
  }
}

TEST_F(BookDownloaderTest, IdIsEverythingAfterTheFirstIdMarker) {
  // The ampersand does not end the id, as it would in ordinary query parsing: the database row
  // carries 42&x=1 as a whole.
  server.addBook("42&x=1", epubBytes("Query Book"));
  auto download = start(server.bookUrl("42&x=1"));
  runToEnd();
  EXPECT_EQ(download->bookId, "42&x=1");
  EXPECT_TRUE(DbUtils().isBookExists("42&x=1"));
}

// Without a prompt nobody can answer a login: the download fails, says what was asked for,
// and leaves nothing behind.
TEST_F(BookDownloaderTest, LoginWithoutAPromptIsAFailedDownload) {
  AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", server.baseUrl());
  server.addBook("locked6", epubBytes("Members Book"));
  server.requireAuth({"/books/", "ann", "right", "Members", "Please sign in", std::nullopt});
  // Created before the download starts, so that the line about the login is captured.
  LogCapture log;
  start(server.bookUrl("locked6"));
  runToEnd();
  EXPECT_EQ(receiver.events, std::vector<std::string>{"error"});
  EXPECT_TRUE(log.contains("asks for a login: Members Please sign in"));
  EXPECT_FALSE(DbUtils().isBookExists("locked6"));
  EXPECT_TRUE(booksFolderFiles().empty());
}

// The catalog password answers the catalog server only, also when it sends the request on to
// another host that asks for a login.
TEST_F(BookDownloaderTest, ARedirectToAnotherHostNeverGetsTheStoredPassword) {
  // Without a stored password there would be nothing to leak, and the test would pass without
  // proving anything.
  if (!passwordStoreWorks()) GTEST_SKIP() << "no Secret Service";
  AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", server.baseUrl());
  AppSettings::setStringSetting("catalogUsername", "ann");
  ASSERT_TRUE(PasswordStore::setPassword("catalogPassword", "right"));
  TestCatalogServer elsewhere;
  elsewhere.addBook("moved8", epubBytes("Moved Book"));
  // The other host would accept exactly the stored user and password, so sending them there would
  // turn the expected error into a finished download.
  elsewhere.requireAuth({"/books/", "ann", "right", std::nullopt, std::nullopt, std::nullopt});
  server.setRedirect("/books/get.php", elsewhere.bookUrl("moved8"));
  start(server.bookUrl("moved8"));
  runToEnd();
  EXPECT_EQ(receiver.events, std::vector<std::string>{"error"});
  // Makes sure the redirect was followed; with no requests the loop below would check nothing.
  ASSERT_FALSE(elsewhere.requests().empty());
  for (const auto& request : elsewhere.requests())
    EXPECT_EQ(findHttpHeader(request.headers, "Authorization"), std::nullopt);
  EXPECT_FALSE(DbUtils().isBookExists("moved8"));
}

// A package file that cannot be written is a failed download, not a finished one.
TEST_F(BookDownloaderTest, AnUnwritablePackageIsAFailedDownload) {
  server.addBook("stuck9", epubBytes("Stuck Book"));
  std::string packagePath = MiscUtils::getBookFileById("stuck9");
  // A folder at the path of the part file makes opening it for writing fail, whatever permissions
  // the test runs with.
  ASSERT_TRUE(fs::create_directories(BookDownloader::partialFilePath(packagePath)));
  start(server.bookUrl("stuck9"));
  runToEnd();
  EXPECT_EQ(receiver.events, std::vector<std::string>{"error"});
  EXPECT_FALSE(MiscUtils::isFileExists(packagePath));
  EXPECT_FALSE(DbUtils().isBookExists("stuck9"));
}

// Every failure says why, and only a transfer cut off after part of the book keeps that part.
TEST_F(BookDownloaderTest, EveryFailureSaysWhy) {
  const std::string book = epubBytes("Failing Book");
  struct Case {
    const char* name;
    // Called in the loop just before its own download, not while the table is built, because the
    // cases share one server path and each replaces the answer of the one before.
    std::function<std::string()> setUp;  // the book URL
    std::string reason;
    bool keepsPart;
  };
  // Held outside the lambdas, so that the server a case starts lives until its download has ended.
  std::unique_ptr<RawHttpServer> raw;
  std::vector<Case> cases = {
      {"404", [&] { return server.bookUrl("gone1"); }, RequestFailure::forStatus(404, "Not Found"), false},
      {"500",
       [&] {
         server.setPage("/books/get.php", "<html><body>Internal error</body></html>", "text/html", 500);
         return server.bookUrl("err2");
       },
       RequestFailure::forStatus(500, "Internal Server Error"), false},
      {"an HTML page with status 200",
       [&] {
         // The expected reason holds the visible text only: the content of the script element is
         // left out.
         server.setPage("/books/get.php", "<html><body><script>x()</script><p>Please log in</p></body></html>",
                        "text/html", 200);
         return server.bookUrl("html3");
       },
       Lang::get("NotAnEpubBook") + ": Please log in", false},
      {"a ZIP file that is no book",
       [&] {
         // Starts like a ZIP file but has no entries behind the signature, so it gets past the
         // check that rejects the HTML page and fails only at the import.
         server.setPage("/books/get.php", std::string("PK\x03\x04") + std::string(600, 'z'), "application/epub+zip");
         return server.bookUrl("zip4");
       },
       Lang::get("BookImportFailed"), false},
      {"a cut body",
       [&] {
         // Announces the whole book and sends half of it. The stall case sends the same bytes but
         // keeps the connection open, so only the timeout can end it.
         raw = std::make_unique<RawHttpServer>(shortReply(book.size(), book.size() / 2), false);
         return raw->url("cut5");
       },
       Lang::get("ConnectionCut"), true},
      {"a stall",
       [&] {
         raw = std::make_unique<RawHttpServer>(shortReply(book.size(), book.size() / 2), true);
         return raw->url("stall6");
       },
       Lang::get("ServerStalled"), true},
      {"a redirect loop",
       [&] {
         server.setRedirect("/books/get.php", server.bookUrl("loop7"));
         return server.bookUrl("loop7");
       },
       "", false},
  };
  for (Case& c : cases) {
    receiver.events.clear();
    std::string url = c.setUp();
    auto item = std::make_shared<CatalogItem>();
    item->bookUrl = url;
    receiver.download = std::make_shared<BookDownloader>(item, &receiver);
    // Set before queueing, so that the stall case ends after about a second.
    receiver.download->stallTimeoutSeconds = 1;
    queue.addOperation(receiver.download);
    runToEnd();
    EXPECT_EQ(receiver.events, std::vector<std::string>{"error"}) << c.name;
    // An empty reason means that only the beginning of the text is fixed: rfind with position 0 is
    // a test for the prefix.
    if (c.reason.empty()) {
      EXPECT_EQ(receiver.download->failureReason().rfind(Lang::get("RequestFailed"), 0), 0u)
          << c.name << ": " << receiver.download->failureReason();
    } else {
      EXPECT_EQ(receiver.download->failureReason(), c.reason) << c.name;
    }
    const std::string id = MiscUtils::getIdFromUrl(url);
    EXPECT_FALSE(DbUtils().isBookExists(id)) << c.name;
    // Takes the id from the URL, as the cases name their books only there.
    EXPECT_EQ(MiscUtils::isFileExists(BookDownloader::partialFilePath(MiscUtils::getBookFileById(id))), c.keepsPart)
        << c.name;
    EXPECT_FALSE(MiscUtils::isFileExists(MiscUtils::getBookFileById(id))) << c.name;
    raw.reset();
  }
}

// A download cut off half-way continues from where it stopped: with a Range request when the
// server honours it (guarded by If-Range with the first answer's entity tag when it had
// one), from the beginning when it answers the whole book, another range, or a book that
// has changed since.
TEST_F(BookDownloaderTest, ACutDownloadContinuesWhereItStopped) {
  const std::string book = largeEpubBytes("Resumed Book");
  const std::string changed = largeEpubBytes("Changed Book");
  const size_t half = book.size() / 2;
  struct Case {
    const char* name;
    TestCatalogServer::RangeAnswer answer;
    bool tagged;        // the cut answer carried the book's entity tag
    bool changedSince;  // the server has another version of the book by the second download
    size_t requests;    // for the second download
  } cases[] = {{"honoured", TestCatalogServer::RangeAnswer::Honoured, false, false, 1},
               {"ignored", TestCatalogServer::RangeAnswer::Ignored, false, false, 1},
               {"another range", TestCatalogServer::RangeAnswer::Elsewhere, false, false, 2},
               {"the same version", TestCatalogServer::RangeAnswer::Honoured, true, false, 1},
               {"changed since", TestCatalogServer::RangeAnswer::Honoured, true, true, 1}};
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own id, from resume1 to resume5, so that none finds the part or the book
    // of another.
    const std::string id = "resume" + std::to_string(++n);
    // Always the tag of the first version, also when the server has a changed book by then; that
    // mismatch is what the last case is about.
    const std::string tag = TestCatalogServer::bookETag(book);
    {
      RawHttpServer cut("HTTP/1.1 200 OK\r\nContent-Type: application/epub+zip\r\n" +
                            std::string(c.tagged ? "ETag: " + tag + "\r\n" : "") +
                            "Content-Length: " + std::to_string(book.size()) + "\r\n\r\n" + std::string(half, 'x'),
                        false);
      receiver.events.clear();
      start(cut.url(id));
      runToEnd();
      ASSERT_EQ(receiver.events, std::vector<std::string>{"error"}) << c.name;
    }
    const std::string package = MiscUtils::getBookFileById(id);
    const std::string part = BookDownloader::partialFilePath(package);
    ASSERT_EQ(fs::file_size(part), half) << c.name;
    // Without an entity tag or a date in the cut answer there is nothing to guard a later request
    // with, so no validator file is written.
    EXPECT_EQ(fs::exists(BookDownloader::validatorFilePath(package)), c.tagged) << c.name;
    // The part is the book's start: what the server sends after it completes it.
    std::ofstream(part, std::ios::binary | std::ios::trunc).write(book.data(), static_cast<std::streamsize>(half));

    // The server is shared by all cases; clearing makes the count below cover this case's second
    // download only.
    server.clearRequests();
    server.setBookRangeAnswer(c.answer);
    server.addBook(id, c.changedSince ? changed : book);
    receiver.events.clear();
    auto download = start(server.bookUrl(id));
    runToEnd();
    const std::string& sent = c.changedSince ? changed : book;
    EXPECT_EQ(receiver.events, std::vector<std::string>{"did"}) << c.name;
    EXPECT_TRUE(DbUtils().isBookExists(id)) << c.name;
    EXPECT_EQ(DbUtils().getBookInfo(id).title, c.changedSince ? "Changed Book" : "Resumed Book") << c.name;
    EXPECT_FALSE(MiscUtils::isFileExists(part)) << c.name;
    EXPECT_FALSE(MiscUtils::isFileExists(BookDownloader::validatorFilePath(package))) << c.name;
    // Counts the whole book, including the part kept from the first download. With 200,000 bytes
    // and a part of 100,000, the request asks for bytes=100000- and the size still ends at
    // 200,000.
    EXPECT_EQ(download->downloadedSize, static_cast<int32_t>(sent.size())) << c.name;
    EXPECT_EQ(download->catalogItem->totalSize, static_cast<int32_t>(sent.size())) << c.name;
    std::vector<TestCatalogServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), c.requests) << c.name;
    EXPECT_EQ(findHttpHeader(requests[0].headers, "Range"), "bytes=" + std::to_string(half) + "-") << c.name;
    // The tag makes the server send the rest only if the book is unchanged; otherwise it answers
    // with the whole new one, and the old part must not be joined to it.
    EXPECT_EQ(findHttpHeader(requests[0].headers, "If-Range"), c.tagged ? std::optional<std::string>(tag) : std::nullopt)
        << c.name;
    // After an answer with the wrong range the download starts afresh, and this second request
    // must ask for the whole book.
    if (c.requests == 2) EXPECT_EQ(findHttpHeader(requests[1].headers, "Range"), std::nullopt) << c.name;
  }
}

// A weak tag, marked W/, does not promise identical bytes, so joining two halves on its word could
// damage the book; the date is used instead. With neither header the validator is empty.
TEST(ValidatorTest, StrongEntityTagsElseTheDate) {
  struct Case {
    HttpHeaders headers;
    std::string validator;
  } cases[] = {{{{"ETag", "\"abc\""}, {"Last-Modified", "Sun, 03 Jan 2027 04:00:00 GMT"}}, "\"abc\""},
               {{{"ETag", "W/\"abc\""}, {"Last-Modified", "Sun, 03 Jan 2027 04:00:00 GMT"}},
                "Sun, 03 Jan 2027 04:00:00 GMT"},
               {{{"Content-Type", "application/epub+zip"}}, ""}};
  for (const Case& c : cases) EXPECT_EQ(BookDownloader::validatorOf(c.headers), c.validator);
}

TEST(RequestFailureTest, StatusWithItsReasonPhrase) {
  EXPECT_EQ(RequestFailure::forStatus(404, "Not Found"), Lang::get("ServerAnswered") + "404 Not Found");
  // Without a reason phrase the number stands alone, with no space left behind it.
  EXPECT_EQ(RequestFailure::forStatus(599, ""), Lang::get("ServerAnswered") + "599");
}

// Both ends are inclusive, so 100-999 covers 900 bytes and 0-0 covers one. A total of * is read as
// -1. In 5-9/9 the end is out of range, as the last byte of nine has index 8. Text after the total
// makes the value invalid.
TEST(ContentRangeTest, ReadsStartEndAndTotal) {
  struct Case {
    const char* text;
    bool valid;
    int64_t start, end, total;
  } cases[] = {{"bytes 100-999/1000", true, 100, 999, 1000},
               {"bytes 0-0/1", true, 0, 0, 1},
               {"bytes 5-9/*", true, 5, 9, -1},
               {"bytes 9-5/10", false, 0, 0, 0},
               {"bytes 5-9/9", false, 0, 0, 0},
               {"bytes */1000", false, 0, 0, 0},
               {"items 1-2/3", false, 0, 0, 0},
               {"bytes 1-2/3x", false, 0, 0, 0},
               {"", false, 0, 0, 0}};
  for (const Case& c : cases) {
    std::optional<BookDownloader::ContentRange> range = BookDownloader::parseContentRange(c.text);
    // Has to stop the test on a mismatch, because the lines below read the range.
    ASSERT_EQ(range.has_value(), c.valid) << c.text;
    if (!range) continue;
    EXPECT_EQ(range->start, c.start) << c.text;
    EXPECT_EQ(range->end, c.end) << c.text;
    EXPECT_EQ(range->total, c.total) << c.text;
  }
}

// Parts no download has continued for a week go at start-up; younger ones and packages stay.
TEST_F(BookDownloaderTest, PartsOlderThanAWeekAreRemoved) {
  const int64_t now = MiscUtils::getCurTimeStamp();
  struct File {
    std::string id;
    std::string suffix;
    // In seconds, an hour to either side of the limit, so the time the test takes cannot move a
    // file across it. The old package shows that age alone is not enough: the suffix must match
    // too.
    int64_t age;
    bool stays;
  } files[] = {{"old1", ".epub.part", BookDownloader::kPartialFileMaxAge + 3600, false},
               {"new2", ".epub.part", BookDownloader::kPartialFileMaxAge - 3600, true},
               {"old3", ".epub", BookDownloader::kPartialFileMaxAge + 3600, true}};
  for (const File& file : files) {
    // Cuts the five characters of .epub from the package path and puts the case's suffix in their
    // place.
    const std::string path = MiscUtils::getBookFileById(file.id).substr(0, MiscUtils::getBookFileById(file.id).size() - 5) +
                             file.suffix;
    std::ofstream(path) << "part";
    // Must come after the write, which would set the time to now again. The stream is a temporary,
    // so it is already closed here.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(file.age));
  }
  EXPECT_EQ(BookDownloader::removeStalePartialFiles(now), 1);
  for (const File& file : files) {
    const std::string path = MiscUtils::getBookFileById(file.id).substr(0, MiscUtils::getBookFileById(file.id).size() - 5) +
                             file.suffix;
    EXPECT_EQ(fs::exists(path), file.stays) << path;
  }
}

// The login flow needs the dialog, so a display.
class BookDownloaderLoginTest : public BookDownloaderTest {
 protected:
  // Runs once, before the first test of this class. gtk_init_check returns false without a
  // display, where gtk_init would end the whole program.
  static void SetUpTestSuite() {
    if (!gtk_init_check()) return;
    Gtk::init_gtkmm_internals();
    displayReady = true;
  }
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running.
    if (!displayReady) GTEST_SKIP() << "no display";
    AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", server.baseUrl());
    server.addBook("locked5", epubBytes("Members Book"));
    // Filled before any test calls start(), which hands it to the download. The answer callback is
    // moved on to the dialog, and the download waits until it is called.
    loginPrompt = [](const HttpResponse& failureResponse, std::function<void(bool)> answer) {
      CatalogLogin::askForLogin(failureResponse, std::move(answer));
    };
  }
  static MyAlertView* shownAlert() {
    // The list of windows also holds hidden ones, so an alert that was already dismissed must not
    // be taken for the current one.
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
      if (auto* alert = dynamic_cast<MyAlertView*>(window); alert && alert->get_visible()) return alert;
    return nullptr;
  }
  static inline bool displayReady = false;
};

TEST_F(BookDownloaderLoginTest, OkOnTheLoginFormRestartsAndImports) {
  if (!passwordStoreWorks()) GTEST_SKIP() << "no Secret Service";
  // A password left in the store could answer the server without showing the form that this test
  // fills in.
  PasswordStore::deletePassword("catalogPassword");
  server.requireAuth({"/books/", "ann", "right", "Members", "Please sign in", std::nullopt});
  start(server.bookUrl("locked5"));
  ASSERT_TRUE(spinMainLoopUntil([] { return shownAlert() != nullptr; }));
  MyAlertView* alert = shownAlert();
  EXPECT_EQ(alert->get_title(), "Members");
  EXPECT_EQ(alert->tag(), CatalogLogin::kLoginViewTag);
  dynamic_cast<Gtk::Entry*>(alert->viewWithTag(CatalogLogin::kUserNameFieldTag))->set_text("ann");
  dynamic_cast<Gtk::Entry*>(alert->viewWithTag(CatalogLogin::kPasswordFieldTag))->set_text("right");
  // Button 1 confirms; button 0 is the one that cancels, as the next test uses it.
  alert->dismissWithClickedButtonIndex(1);
  ASSERT_TRUE(spinMainLoopUntil([this] { return ended(); }));
  EXPECT_EQ(receiver.events, std::vector<std::string>{"did"});
  EXPECT_TRUE(DbUtils().isBookExists("locked5"));
  // The login typed into the form is also kept for this server, so it can be looked up after the
  // download.
  EXPECT_EQ(CatalogLogin::loginForServer(server.baseUrl())->user, "ann");
  auto requests = server.requests();
  // The first request is turned away and leads to the form; the last one carries the login and
  // still has to identify the application.
  ASSERT_GE(requests.size(), 2u);
  EXPECT_TRUE(requests.back().authorized);
  EXPECT_TRUE(requests.back().identityValid);
}

// Runs once without a login type and once with type 2, for which the dialog has a single button.
// Button 0 cancels in both.
TEST_F(BookDownloaderLoginTest, CancelOnTheDialogCancelsTheDownload) {
  for (std::optional<std::string> type : {std::optional<std::string>(), std::optional<std::string>("2")}) {
    receiver.events.clear();
    // Removes the requirement of the previous round, so that only the one with the current type
    // applies.
    server.clearAuth();
    server.requireAuth({"/books/", "ann", "right", "Members", std::nullopt, type});
    AppSettings::setStringSetting("catalogUsername", "");
    start(server.bookUrl("locked5"));
    ASSERT_TRUE(spinMainLoopUntil([] { return shownAlert() != nullptr; }));
    EXPECT_EQ(shownAlert()->numberOfButtons(), type ? 1 : 2);
    shownAlert()->dismissWithClickedButtonIndex(0);
    ASSERT_TRUE(spinMainLoopUntil([this] { return ended(); }));
    // A cancel in the dialog does reach the receiver, unlike a direct call of cancelDownload(),
    // and the receiver then sets the flag checked below.
    EXPECT_EQ(receiver.events, std::vector<std::string>{"cancel"});
    EXPECT_TRUE(receiver.download->isCanceled());
    EXPECT_FALSE(DbUtils().isBookExists("locked5"));
    EXPECT_TRUE(booksFolderFiles().empty());
  }
}

}  // namespace
