#include "app/AppDelegate.h"

#include "EpubFixture.h"
#include "RawHttpServer.h"
#include "TestCatalogServer.h"
#include "catalog/RequestFailure.h"
#include "ingest/ExternalImport.h"
#include "XTestInput.h"
#include "platform/Lang.h"
#include "platform/MyAlertView.h"
#include "prefs/AppSettings.h"
#include "reader/EPubViewController.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <gdkmm/pixbuf.h>
#include <giomm/liststore.h>
#include <gtkmm/dialog.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

// Two chapters of 60 paragraphs each, so that a chapter spans several pages and one page turn
// stays inside it.
EpubFixture longBook(const std::string& title, const std::string& author) {
  std::string body;
  for (int i = 0; i < 60; ++i) body += "<p>Paragraph " + std::to_string(i) + " of a chapter long enough for pages.</p>";
  EpubFixture book;
  book.metadata = "<dc:title>" + title + "</dc:title><dc:creator>" + author + "</dc:creator>";
  book.chapter("one", "one.html", body).chapter("two", "two.html", body);
  return book;
}

// The whole application in this process, with its real window under the test display.
class AppDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Imports and the reader's return synchronise when the setting asks: with this server.
    AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", server.baseUrl());
    app = std::make_unique<AppDelegate>(false);
    ASSERT_TRUE(app->launchForTesting());
    library = app->libraryViewController();
    ASSERT_TRUE(spinMainLoopUntil([&] { return app->window()->get_mapped() && library->view().get_width() > 0; }));
  }

  // Destroys the application while the server and the home folder still exist.
  void TearDown() override { app.reset(); }

  // Imports a book straight into the library and reloads the list; its id.
  std::string importBook(const std::string& title, const std::string& author = "Ann Author") {
    std::string path = home.path() + "/" + title + ".epub";
    EXPECT_TRUE(longBook(title, author).write(path));
    std::string id = ExternalImport::importMovedFile(path).bookId;
    library->loadBookList();
    return id;
  }

  std::vector<std::string> shownTitles() {
    std::vector<std::string> titles;
    for (const LibraryRowRef& row : library->shownRows())
      if (row.kind == LibraryRowRef::Kind::Book)
        titles.push_back(LibraryViewController::bookAt(library->sectionBookLists(), row.path)->title);
    return titles;
  }

  EPubViewController* openAndSettle(const std::string& bookId) {
    EXPECT_TRUE(library->openBook(bookId));
    EPubViewController* reader = app->reader();
    EXPECT_NE(reader, nullptr);
    if (!reader) return nullptr;
    EXPECT_TRUE(spinMainLoopUntil([&] { return reader->webView() && !reader->isLoading() && !reader->isAnimating(); },
                                  30000));
    return reader;
  }

  void closeReader() {
    app->application()->activate_action("escape");
    EXPECT_TRUE(spinMainLoopUntil([&] { return !app->reader() && !app->isShowingReader(); }));
  }

  // Declared first, so the folder exists before the server and the application are created and
  // outlives both.
  TempHome home;
  TestCatalogServer server;
  std::unique_ptr<AppDelegate> app;
  LibraryViewController* library = nullptr;
};

}  // namespace

TEST_F(AppDelegateTest, LaunchShowsThreeTabsOverAnEmptyLibrary) {
  EXPECT_EQ(app->tabBarController()->tabNames(), AppDelegate::tabNames());
  EXPECT_EQ(app->tabBarController()->selectedTab(), "library");
  EXPECT_EQ(library->shownRows(), (std::vector<LibraryRowRef>{{LibraryRowRef::Kind::Placeholder, {}}}));
  EXPECT_EQ(app->bookStoreNavController()->depth(), 1u);
  EXPECT_EQ(app->messagesNavController()->depth(), 1u);
  EXPECT_EQ(app->messagesNavController()->topTitle(), app->messagesViewController()->title());
  EXPECT_EQ(app->downloads()->messageCount(), 0);
  EXPECT_EQ(app->tabBarController()->badge("messages"), 0);
  EXPECT_NE(app->downloads(), nullptr);
  EXPECT_TRUE(app->downloads()->runningCount() == 0);
  EXPECT_TRUE(fs::exists(MiscUtils::getDatabasePath() + "db"));
}

// Over an empty library no web process starts ahead of a reader.
TEST_F(AppDelegateTest, EmptyLibraryStartsNoWebProcess) {
  // The condition is never true, so this runs the main loop for the full 500 ms and gives an
  // unwanted process time to appear.
  spinMainLoopUntil([] { return false; }, 500);
  EXPECT_TRUE(webProcesses().empty());
}

// Launched over a library with a book, the application starts the web process of the
// first book opened once the library is on screen, and the reader takes it over.
class AppDelegateWithABookTest : public AppDelegateTest {
 protected:
  void SetUp() override {
    DbUtils().initDb();
    std::string path = home.path() + "/Warm Book.epub";
    ASSERT_TRUE(longBook("Warm Book", "Ann Author").write(path));
    bookId = ExternalImport::importMovedFile(path).bookId;
    AppDelegateTest::SetUp();
  }
  std::string bookId;
};

TEST_F(AppDelegateWithABookTest, FirstBookOpensInTheWebProcessStartedWhileTheLibraryIsShown) {
  ASSERT_TRUE(spinMainLoopUntil([] { return !webProcesses().empty(); }, 30000)) << "no web process started";
  // Taken before the book is opened. Equal sets afterwards mean that no process was added or
  // replaced.
  std::set<int> started = webProcesses();
  EPubViewController* reader = openAndSettle(bookId);
  ASSERT_NE(reader, nullptr);
  EXPECT_GT(reader->pageCountInCurrentChapter(), 1);
  EXPECT_EQ(webProcesses(), started) << "the reader started a web process of its own";
}

TEST_F(AppDelegateTest, BadgeCountsRunningDownloadsAndGoesAtZero) {
  // Books that never finish arriving: the downloads run until they are cancelled.
  server.setEndlessPage("/books/get.php", "", std::string(4096, 'x'), "application/epub+zip");
  std::vector<std::shared_ptr<CatalogItem>> items;
  for (const char* id : {"a1", "b2", "c3"}) {
    auto item = std::make_shared<CatalogItem>();
    item->itemType = CatalogItem::kBook;
    item->title = id;
    item->bookUrl = server.bookUrl(id);
    app->startBookDownload(item);
    items.push_back(item);
  }
  EXPECT_EQ(app->tabBarController()->badge("messages"), 3);
  EXPECT_EQ(app->downloads()->itemsInProgress().size(), 3u);
  EXPECT_NE(app->messagesViewController()->messageTableView()[1]->get_row_at_index(2), nullptr);
  for (const std::shared_ptr<CatalogItem>& item : items) {
    app->cancelBookDownload(*item->bookUrl);
    app->downloads()->didCancel(item);  // a late report never drives the count below zero
  }
  EXPECT_EQ(app->downloads()->messageCount(), 0);
  EXPECT_EQ(app->tabBarController()->badge("messages"), 0);
  EXPECT_EQ(app->messagesViewController()->messageTableView()[1]->get_row_at_index(0), nullptr);
}

TEST_F(AppDelegateTest, HandedOverFileAndScanImportTogetherAndTheHandedFileStays) {
  AppSettings::setBoolSetting("leafwrightCommonAutoSync", false);
  ASSERT_TRUE(longBook("Scanned", "S").write(MiscUtils::getDocumentsPath() + "/scanned.epub"));
  std::string handed = home.path() + "/handed.epub";
  ASSERT_TRUE(longBook("Handed", "H").write(handed));
  int before = app->importRunsFinished();
  EXPECT_TRUE(app->openURL(handed));
  app->applicationDidBecomeActive();
  // A synchronisation of the launch's import run may reload the list before both runs end.
  ASSERT_TRUE(spinMainLoopUntil([&] { return shownTitles().size() == 2 && app->importRunsFinished() >= before + 2; },
                                20000));
  std::vector<std::string> titles = shownTitles();
  EXPECT_EQ(std::set<std::string>(titles.begin(), titles.end()), (std::set<std::string>{"Scanned", "Handed"}));
  EXPECT_FALSE(fs::exists(MiscUtils::getDocumentsPath() + "/scanned.epub"));
  EXPECT_TRUE(fs::exists(handed));
}

// Files dropped onto the window, through its drop target's own signal: the .epub files
// among them are imported and stay where they were; a drop of none is refused.
TEST_F(AppDelegateTest, DroppedEpubFilesAreImported) {
  AppSettings::setBoolSetting("leafwrightCommonAutoSync", false);
  const std::string book = home.path() + "/Dropped.EPUB", note = home.path() + "/notes.txt";
  ASSERT_TRUE(longBook("Dropped", "D").write(book));
  ASSERT_TRUE(longBook("Not a book", "N").write(note));

  GtkDropTarget* target = nullptr;
  GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(app->window()->gobj()));
  for (guint i = 0; i < g_list_model_get_n_items(controllers) && !target; ++i) {
    GObject* controller = G_OBJECT(g_list_model_get_item(controllers, i));
    if (GTK_IS_DROP_TARGET(controller)) target = GTK_DROP_TARGET(controller);
    g_object_unref(controller);
  }
  g_object_unref(controllers);
  ASSERT_NE(target, nullptr);

  auto drop = [&](const std::vector<std::string>& paths) {
    std::vector<GFile*> files;
    for (const std::string& path : paths) files.push_back(g_file_new_for_path(path.c_str()));
    GValue value = G_VALUE_INIT;
    g_value_init(&value, GDK_TYPE_FILE_LIST);
    g_value_take_boxed(&value, gdk_file_list_new_from_array(files.data(), files.size()));
    gboolean taken = FALSE;
    g_signal_emit_by_name(target, "drop", &value, 10.0, 10.0, &taken);
    g_value_unset(&value);
    for (GFile* file : files) g_object_unref(file);
    return taken == TRUE;
  };

  EXPECT_FALSE(drop({note}));
  EXPECT_TRUE(drop({note, book}));
  ASSERT_TRUE(spinMainLoopUntil([&] { return shownTitles() == std::vector<std::string>{"Dropped"}; }, 20000));
  EXPECT_TRUE(fs::exists(book));
  EXPECT_TRUE(fs::exists(note));
}

// The Add books chooser: it takes several EPUB files, and what it answers with is imported.
TEST_F(AppDelegateTest, BooksChosenInTheAddBooksChooserAreImported) {
  AppSettings::setBoolSetting("leafwrightCommonAutoSync", false);
  app->application()->activate_action("add-books");
  Glib::RefPtr<Gtk::FileChooserNative> chooser = app->bookChooser();
  ASSERT_TRUE(chooser);
  EXPECT_TRUE(chooser->get_select_multiple());
  EXPECT_EQ(chooser->get_action(), Gtk::FileChooser::Action::OPEN);
  ASSERT_EQ(chooser->get_filters()->get_n_items(), 1u);
  chooser->hide();

  auto chosen = Gio::ListStore<Gio::File>::create();
  for (const char* title : {"Chosen One", "Chosen Two"}) {
    std::string path = home.path() + "/" + title + ".epub";
    ASSERT_TRUE(longBook(title, "C").write(path));
    chosen->append(Gio::File::create_for_path(path));
  }
  app->didChooseBooks(Gtk::ResponseType::CANCEL, chosen);
  spinMainLoopUntil([] { return false; }, 500);
  EXPECT_TRUE(shownTitles().empty()) << "a cancelled chooser imports nothing";
  app->didChooseBooks(Gtk::ResponseType::ACCEPT, chosen);
  ASSERT_TRUE(spinMainLoopUntil([&] { return shownTitles().size() == 2; }, 20000));
  std::vector<std::string> titles = shownTitles();
  EXPECT_EQ(std::set<std::string>(titles.begin(), titles.end()), (std::set<std::string>{"Chosen One", "Chosen Two"}));
}

TEST_F(AppDelegateTest, ReadingAndReturningUpdatesThePieAndTheRecentOrder) {
  std::string first = importBook("First");
  std::string second = importBook("Second");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());

  EPubViewController* reader = openAndSettle(first);
  ASSERT_NE(reader, nullptr);
  EXPECT_TRUE(app->isShowingReader());
  app->application()->activate_action("next-page");
  ASSERT_TRUE(spinMainLoopUntil([&] { return !reader->isAnimating() && reader->currentPageInSpineIndex() == 1; }));
  closeReader();
  auto place = LibraryViewController::indexPathOfBook(library->sectionBookLists(), first);
  ASSERT_TRUE(place);
  EXPECT_GT(LibraryViewController::bookAt(library->sectionBookLists(), *place)->readingProgress.totalPercent, 0);

  library->segmentAction(LibraryViewController::kRecentSortType);
  EXPECT_EQ(shownTitles(), (std::vector<std::string>{"First"}));
  library->segmentAction(0);
  // Read a while ago, so that the two readings never share a second.
  DbUtils db;
  ASSERT_TRUE(db.updateLastReadingTime(first, MiscUtils::getCurTimeStamp() - 100));
  ASSERT_NE(openAndSettle(second), nullptr);
  library->segmentAction(LibraryViewController::kRecentSortType);
  closeReader();
  EXPECT_EQ(shownTitles().front(), "Second");
}

TEST_F(AppDelegateTest, ABookOpenedFromSearchResultsGetsItsProgressBack) {
  std::string id = importBook("Searched", "Finder");
  importBook("Other", "Someone");
  app->application()->activate_action("search");
  library->searchBar()->set_text("finder");
  ASSERT_EQ(shownTitles(), (std::vector<std::string>{"Searched"}));
  library->didSelectRow(0);
  EPubViewController* reader = app->reader();
  ASSERT_NE(reader, nullptr);
  EXPECT_FALSE(library->isSearching());
  ASSERT_TRUE(spinMainLoopUntil([&] { return reader->webView() && !reader->isLoading(); }, 30000));
  reader->gotoNextPage(false);
  ASSERT_TRUE(spinMainLoopUntil([&] { return !reader->isAnimating(); }));
  closeReader();
  auto place = LibraryViewController::indexPathOfBook(library->sectionBookLists(), id);
  ASSERT_TRUE(place);
  EXPECT_EQ(library->selectedIndexPath(), *place);
  EXPECT_GT(LibraryViewController::bookAt(library->sectionBookLists(), *place)->readingProgress.totalPercent, 0);
}

TEST_F(AppDelegateTest, SynchronisationShowsInTheMessageCenterAndReloadsTheLibrary) {
  MessagesViewController* messages = app->messagesViewController();
  ASSERT_TRUE(spinMainLoopUntil([&] { return !messages->isSynchronizing(); }));  // the launch's import run
  std::string id = importBook("Synchronised");
  server.setSyncRows(nlohmann::json::array({{{"bookmarktype", "0"}, {"bookid", id}, {"chapterindex", "1"},
                                             {"totalpercent", "0.500000"}, {"addtime", "1"},
                                             {"updatetime", "2000000000"}}}));
  server.clearRequests();
  ASSERT_TRUE(AppSettings::setIntSetting("leafwrightLatestSyncTime", 0));

  app->application()->activate_action("sync");
  EXPECT_TRUE(messages->isSynchronizing());
  app->application()->activate_action("sync");  // one exchange at a time
  ASSERT_TRUE(spinMainLoopUntil([&] { return !messages->isSynchronizing(); }));
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_GT(AppSettings::getIntSetting("leafwrightLatestSyncTime"), 0);
  auto place = LibraryViewController::indexPathOfBook(library->sectionBookLists(), id);
  ASSERT_TRUE(place);
  EXPECT_FLOAT_EQ(LibraryViewController::bookAt(library->sectionBookLists(), *place)->readingProgress.totalPercent, 0.5f);

  // Without automatic synchronisation an import run starts none; the message center still does.
  ASSERT_TRUE(AppSettings::setBoolSetting("leafwrightCommonAutoSync", false));
  int32_t runs = app->importRunsFinished();
  app->applicationDidBecomeActive();
  ASSERT_TRUE(spinMainLoopUntil([&] { return app->importRunsFinished() > runs; }));
  EXPECT_FALSE(messages->isSynchronizing());
  EXPECT_EQ(server.requests().size(), 1u);
  messages->didSelectRow(0, 1);
  EXPECT_TRUE(messages->isSynchronizing());
  ASSERT_TRUE(spinMainLoopUntil([&] { return !messages->isSynchronizing(); }));
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(AppDelegateTest, ActionsReachTabsSearchAndEditMode) {
  for (const char* name : {"quit", "add-books", "search", "edit", "delete", "escape", "sync", "tab", "sort",
                           "open-book", "screenshot", "next-page", "previous-page", "first-page", "last-page"})
    EXPECT_TRUE(app->application()->has_action(name)) << name;
  app->application()->activate_action("tab", Glib::Variant<Glib::ustring>::create("messages"));
  EXPECT_EQ(app->tabBarController()->selectedTab(), "messages");
  app->application()->activate_action("search");
  EXPECT_EQ(app->tabBarController()->selectedTab(), "library");
  EXPECT_TRUE(library->isSearching());
  app->application()->activate_action("escape");
  EXPECT_FALSE(library->isSearching());
  app->application()->activate_action("edit");
  EXPECT_TRUE(library->isEditing());
  app->application()->activate_action("escape");
  EXPECT_FALSE(library->isEditing());
  app->application()->activate_action("sort", Glib::Variant<Glib::ustring>::create("3"));
  EXPECT_EQ(library->curSortType(), 3);
}

TEST_F(AppDelegateTest, ScreenshotWritesTheWindowAsPainted) {
  importBook("Pictured");
  std::string path = home.path() + "/shot.png";
  bool finished = false, written = false;
  // The outcome comes through a callback that writes to these locals, so the loop is spun until
  // finished is set; written tells success from failure.
  app->writeScreenshot(path, [&](bool ok, const std::string&) {
    finished = true;
    written = ok;
  });
  ASSERT_TRUE(spinMainLoopUntil([&] { return finished; }));
  ASSERT_TRUE(written);
  auto image = Gdk::Pixbuf::create_from_file(path);
  EXPECT_GT(image->get_width(), 200);
  EXPECT_GT(image->get_height(), 400);
  std::set<uint32_t> colours;
  const guint8* pixels = image->get_pixels();
  // Samples every fourth pixel in both directions, which is enough to count colours.
  for (int y = 0; y < image->get_height(); y += 4)
    for (int x = 0; x < image->get_width(); x += 4) {
      // Rows may be padded, so the row offset uses the rowstride rather than width times channels.
      const guint8* p = pixels + y * image->get_rowstride() + x * image->get_n_channels();
      // Packs red, green and blue into one number and ignores any alpha: 255, 128, 0 becomes
      // 0xFF8000.
      colours.insert((p[0] << 16) | (p[1] << 8) | p[2]);
    }
  EXPECT_GT(colours.size(), 20u);  // text, cover, bars: not one flat colour
}

// Quitting never loses the place: whatever the reader is doing when the application quits
// (resting on a page, sliding a turn, loading the next chapter, beside a download in
// flight), the shell takes its screens down while their widgets exist and the position
// shown last is the one stored.
struct QuitCase {
  const char* name;
  // Brings the settled reader (on the first page) into the state to quit in; the chapter
  // and page whose position must be stored.
  std::pair<int32_t, int32_t> (*before)(AppDelegate&, EPubViewController&, RawHttpServer&);
};

class QuitWithABookOpenTest : public AppDelegateTest, public ::testing::WithParamInterface<QuitCase> {};

const QuitCase kQuitCases[] = {
    {"AfterATurn",
     [](AppDelegate& shell, EPubViewController& reader, RawHttpServer&) {
       shell.application()->activate_action("next-page");
       EXPECT_TRUE(spinMainLoopUntil([&] { return !reader.isAnimating(); }));
       return std::pair{reader.currentSpineIndex(), reader.currentPageInSpineIndex()};
     }},
    {"InTheMiddleOfATurn",
     [](AppDelegate& shell, EPubViewController& reader, RawHttpServer&) {
       shell.application()->activate_action("next-page");
       EXPECT_TRUE(reader.isAnimating());
       return std::pair{reader.currentSpineIndex(), reader.currentPageInSpineIndex()};
     }},
    {"WhileTheNextChapterLoads",
     [](AppDelegate& shell, EPubViewController& reader, RawHttpServer&) {
       shell.application()->activate_action("last-page");
       EXPECT_TRUE(spinMainLoopUntil([&] { return !reader.isAnimating(); }));
       EXPECT_GT(reader.pageCountInCurrentChapter(), 1);
       EXPECT_EQ(reader.currentPageInSpineIndex(), reader.pageCountInCurrentChapter() - 1) << "End shows the last page";
       std::pair shown{reader.currentSpineIndex(), reader.currentPageInSpineIndex()};
       shell.application()->activate_action("next-page");
       EXPECT_TRUE(reader.isLoading());
       return shown;
     }},
    {"WhileADownloadRuns",
     [](AppDelegate& shell, EPubViewController& reader, RawHttpServer& stalled) {
       auto item = std::make_shared<CatalogItem>();
       item->title = "Slow";
       item->bookUrl = stalled.url("slow1");
       shell.startBookDownload(item);
       EXPECT_TRUE(spinMainLoopUntil([&] { return stalled.sentAll(); }));
       shell.application()->activate_action("next-page");
       EXPECT_TRUE(spinMainLoopUntil([&] { return !reader.isAnimating(); }));
       return std::pair{reader.currentSpineIndex(), reader.currentPageInSpineIndex()};
     }},
};

TEST_P(QuitWithABookOpenTest, KeepsThePositionShown) {
  AppSettings::setBoolSetting("leafwrightCommonAutoSync", false);
  // A book server that announces more than it sends and keeps the connection open.
  RawHttpServer stalled("HTTP/1.1 200 OK\r\nContent-Type: application/epub+zip\r\nContent-Length: 1000000\r\n\r\nPK",
                        true);
  std::string id = importBook("Quit");
  EPubViewController* reader = openAndSettle(id);
  ASSERT_NE(reader, nullptr);
  auto [chapter, page] = GetParam().before(*app, *reader, stalled);
  app->application()->activate_action("quit");
  // Quitting while a book downloads asks first.
  if (MyAlertView* question = app->quitConfirmation().alert()) question->dismissWithClickedButtonIndex(1);
  spinMainLoopUntil([] { return false; }, 100);
  app.reset();
  Bookmark stored = DbUtils().getReadingProgress(id);
  EXPECT_EQ(stored.chapterIndex, chapter);
  EXPECT_EQ(stored.chapterPageIndex, page);
  EXPECT_GT(DbUtils().getBooks(1).size(), 0u) << "read books are listed as recently read";
}

// Quitting while a book downloads asks first; "Cancel" keeps everything running, "Quit"
// quits and keeps what arrived for the next download of the book to continue.
TEST_F(AppDelegateTest, QuittingWhileABookDownloadsAsksFirstAndKeepsWhatArrived) {
  AppSettings::setBoolSetting("leafwrightCommonAutoSync", false);
  RawHttpServer stalled("HTTP/1.1 200 OK\r\nContent-Type: application/epub+zip\r\nContent-Length: 1000000\r\n\r\nPK\x03\x04",
                        true);
  auto item = std::make_shared<CatalogItem>();
  item->title = "Slow";
  item->bookUrl = stalled.url("slow2");
  app->startBookDownload(item);
  ASSERT_TRUE(spinMainLoopUntil([&] { return item->downloadedSize == 4; }));
  app->application()->activate_action("quit");
  MyAlertView* question = app->quitConfirmation().alert();
  ASSERT_NE(question, nullptr);
  EXPECT_TRUE(question->get_visible());
  EXPECT_EQ(question->get_title().raw(), Lang::get("QuitDuringDownloads"));
  question->dismissWithClickedButtonIndex(0);
  spinMainLoopUntil([] { return false; }, 100);
  EXPECT_TRUE(app->window()->get_visible());
  EXPECT_EQ(app->downloads()->runningCount(), 1u);

  app->window()->close();  // the close button asks the same
  question = app->quitConfirmation().alert();
  ASSERT_NE(question, nullptr);
  EXPECT_TRUE(app->window()->get_visible());
  question->dismissWithClickedButtonIndex(1);
  spinMainLoopUntil([] { return false; }, 100);
  EXPECT_FALSE(app->window()->gobj() && app->window()->get_visible());
  app.reset();
  const std::string part = BookDownloader::partialFilePath(MiscUtils::getBookFileById("slow2"));
  ASSERT_TRUE(fs::exists(part));
  EXPECT_EQ(fs::file_size(part), 4u);
}

// A failed exchange leaves the time of the last good one and says when and why it failed,
// until an exchange succeeds.
TEST_F(AppDelegateTest, AFailedSynchronisationSaysWhyUntilTheNextSuccess) {
  MessagesViewController* messages = app->messagesViewController();
  ASSERT_TRUE(spinMainLoopUntil([&] { return !messages->isSynchronizing(); }));  // the launch's import run
  auto syncOnce = [&] {
    app->application()->activate_action("sync");
    return spinMainLoopUntil([&] { return !messages->isSynchronizing(); });
  };
  ASSERT_TRUE(syncOnce());
  const int32_t good = AppSettings::getIntSetting("leafwrightLatestSyncTime");
  ASSERT_GT(good, 0);
  const std::string goodLine = Lang::get("LatestSyncAt") + MiscUtils::getLocalTimeStr(good, MiscUtils::getCurTimeStamp());
  EXPECT_EQ(messages->rowDetail(0, 1), goodLine);

  {
    TestCatalogServer failing;
    failing.setPage("/api/sync_reading_info.php", "<html><body>Internal error</body></html>", "text/html", 500);
    AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", failing.baseUrl());
    ASSERT_TRUE(syncOnce());
  }
  EXPECT_EQ(AppSettings::getIntSetting("leafwrightLatestSyncTime"), good);
  ASSERT_TRUE(app->readingInfoSync()->lastFailure());
  std::string detail = messages->rowDetail(0, 1);
  EXPECT_EQ(detail.rfind(goodLine + "\n" + Lang::get("FailedAt"), 0), 0u) << detail;
  EXPECT_NE(detail.find(": " + RequestFailure::forStatus(500, "Internal Server Error")), std::string::npos) << detail;

  // The server is gone now: the row says that instead.
  ASSERT_TRUE(syncOnce());
  detail = messages->rowDetail(0, 1);
  EXPECT_NE(detail.find(": " + Lang::get("ServerUnreachable")), std::string::npos) << detail;

  AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", server.baseUrl());
  ASSERT_TRUE(syncOnce());
  EXPECT_FALSE(app->readingInfoSync()->lastFailure());
  EXPECT_EQ(messages->rowDetail(0, 1).find(Lang::get("FailedAt")), std::string::npos) << messages->rowDetail(0, 1);
}

INSTANTIATE_TEST_SUITE_P(Quit, QuitWithABookOpenTest, ::testing::ValuesIn(kQuitCases),
                         [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

namespace {

// Every label text below widget, depth first.
void collectLabels(GtkWidget* widget, std::vector<std::string>& texts) {
  if (GTK_IS_LABEL(widget) && gtk_widget_get_mapped(widget)) texts.push_back(gtk_label_get_text(GTK_LABEL(widget)));
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
    collectLabels(child, texts);
}

bool windowShows(Gtk::Window& window, const std::string& part) {
  std::vector<std::string> texts;
  collectLabels(GTK_WIDGET(window.gobj()), texts);
  for (const std::string& text : texts)
    if (text.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace

// A text file named .epub in the documents folder, and a truncated book handed over: the
// first is kept in Documents/Not imported under its own name, the second stays where it
// is, and the user reads which file and why in the message center and in a toast.
TEST_F(AppDelegateTest, FilesThatAreNoBooksAreKeptAndTheUserIsTold) {
  AppSettings::setBoolSetting("leafwrightCommonAutoSync", false);
  const std::string documents = MiscUtils::getDocumentsPath();
  ASSERT_TRUE(writeFile(documents + "/Holiday notes.epub", "plain text, not a book"));
  std::string truncated = home.path() + "/Cut Short.epub";
  std::string bytes = longBook("Cut Short", "C").bytes();
  ASSERT_TRUE(writeFile(truncated, bytes.substr(0, bytes.size() / 2)));

  app->applicationDidBecomeActive();
  EXPECT_TRUE(app->openURL(truncated, true));
  ASSERT_TRUE(spinMainLoopUntil([&] { return app->messagesViewController()->notices().size() == 2; }, 20000));

  EXPECT_FALSE(fs::exists(documents + "/Holiday notes.epub"));
  EXPECT_EQ(readFile(documents + "/Not imported/Holiday notes.epub"), "plain text, not a book");
  EXPECT_EQ(readFile(truncated), bytes.substr(0, bytes.size() / 2));
  EXPECT_TRUE(shownTitles().empty());
  EXPECT_EQ(app->reader(), nullptr);

  const std::vector<MessagesViewController::Notice>& notices = app->messagesViewController()->notices();
  ASSERT_EQ(notices.size(), 2u);
  std::set<std::string> titles = {notices[0].title, notices[1].title};
  EXPECT_EQ(titles, (std::set<std::string>{"“Holiday notes.epub” was not imported", "“Cut Short.epub” was not imported"}));
  for (const auto& notice : notices) {
    EXPECT_NE(notice.detail.find("It is not an EPUB file"), std::string::npos) << notice.detail;
    const std::string kept = notice.title.find("Holiday") != std::string::npos
                                 ? documents + "/Not imported/Holiday notes.epub"
                                 : truncated;
    EXPECT_NE(notice.detail.find(kept), std::string::npos) << notice.detail;
  }
  // The toast over the window, and the rows of the message center's list.
  // One toast at a time: the first of the two.
  EXPECT_TRUE(spinMainLoopUntil([&] { return windowShows(*app->window(), ".epub” was not imported: It is not an EPUB"); }));
  ASSERT_TRUE(app->selectTab("messages"));
  EXPECT_TRUE(spinMainLoopUntil([&] { return windowShows(*app->window(), "“Cut Short.epub” was not imported"); }));
}

// A book without chapters in the library (imported before such packages were refused):
// choosing it says that it cannot be shown, and no reader opens.
TEST_F(AppDelegateTest, ABookWithoutChaptersIsNotOpened) {
  DbUtils db;
  ASSERT_TRUE(db.addBook(std::string("1700000009"), std::string("Hollow"), std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, MiscUtils::getCurTimeStamp()));
  library->loadBookList();
  EXPECT_FALSE(library->openBook("1700000009"));
  EXPECT_EQ(app->reader(), nullptr);
  EXPECT_FALSE(app->isShowingReader());
  bool alertShown = false;
  ASSERT_TRUE(spinMainLoopUntil([&] {
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
      if (auto* alert = dynamic_cast<MyAlertView*>(window); alert && alert->get_visible() && alert->get_title() == "Hollow")
        alertShown = true;
    return alertShown;
  }));
}

// Add books through the chooser itself: with no portal on the test display the native
// chooser is GTK's own dialog; a book picked in it and the accept button clicked with the
// pointer reaches the import (the objects the chooser hands back are plain GLocalFiles).
TEST_F(AppDelegateTest, AddBooksThroughTheChooserDialogImportsThePickedBook) {
  AppSettings::setBoolSetting("leafwrightCommonAutoSync", false);
  std::string reason;
  if (!XTestInput::available(&reason)) GTEST_SKIP() << reason;
  const std::string folder = home.path() + "/Picked";
  fs::create_directories(folder);
  const std::string path = folder + "/Picked Book.epub";
  ASSERT_TRUE(longBook("Picked Book", "P").write(path));

  app->application()->activate_action("add-books");
  GtkWidget* dialog = nullptr;
  ASSERT_TRUE(spinMainLoopUntil([&] {
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
      if (GTK_IS_FILE_CHOOSER_DIALOG(window->gobj()) && window->get_visible()) dialog = GTK_WIDGET(window->gobj());
    return dialog != nullptr;
  })) << "no chooser dialog on screen";
  GFile* file = g_file_new_for_path(path.c_str());
  ASSERT_TRUE(gtk_file_chooser_set_file(GTK_FILE_CHOOSER(dialog), file, nullptr));
  g_object_unref(file);
  ASSERT_TRUE(spinMainLoopUntil([&] {
    GFile* chosen = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    char* chosenPath = chosen ? g_file_get_path(chosen) : nullptr;
    bool picked = chosenPath && path == chosenPath;
    g_free(chosenPath);
    if (chosen) g_object_unref(chosen);
    return picked;
  }));
  GtkWidget* accept = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  ASSERT_NE(accept, nullptr);
  Gtk::Widget* button = Glib::wrap(accept);
  ASSERT_TRUE(spinMainLoopUntil([&] { return button->get_mapped() && button->get_width() > 0; }));
  // The first input moves the dialog clear of other test windows; the click comes once it
  // has settled there.
  XTestInput::key(*button, GDK_KEY_Shift_L);
  spinMainLoopUntil([] { return false; }, 300);
  ASSERT_TRUE(XTestInput::click(*button, button->get_width() / 2.0, button->get_height() / 2.0));
  ASSERT_TRUE(spinMainLoopUntil([&] { return shownTitles() == std::vector<std::string>{"Picked Book"}; }, 20000));
  EXPECT_TRUE(fs::exists(path)) << "the chosen file stays where it is";
  EXPECT_FALSE(app->bookChooser());
  EXPECT_EQ(app->reader(), nullptr) << "added books are not opened";
}

// A book opened from the desktop (the open handler, as `leafwright FILE`, `gio open`, the
// .desktop entry and a second instance hand it over) opens in the reader, imported first
// when it is new; the same file handed over again is the same book, opened again, with no
// second entry.
TEST_F(AppDelegateTest, ABookOpenedFromTheDesktopOpensInTheReaderOnce) {
  AppSettings::setBoolSetting("leafwrightCommonAutoSync", false);
  const std::string path = home.path() + "/From The Desktop.epub";
  ASSERT_TRUE(longBook("From The Desktop", "D").write(path));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<Glib::RefPtr<Gio::File>> files = {Gio::File::create_for_path(path)};
    app->application()->open(files);
    ASSERT_TRUE(spinMainLoopUntil([&] { return app->reader() && app->isShowingReader(); }, 20000));
    EPubViewController* reader = app->reader();
    ASSERT_TRUE(spinMainLoopUntil([&] { return reader->webView() && !reader->isLoading(); }, 30000));
    EXPECT_EQ(reader->loadedBook()->title, "From The Desktop");
    EXPECT_EQ(DbUtils().getBookIdList().size(), 1u);
    closeReader();
  }
  EXPECT_EQ(shownTitles(), std::vector<std::string>{"From The Desktop"});
  EXPECT_TRUE(fs::exists(path));
}
