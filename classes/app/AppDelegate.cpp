/*
 * Runs the application's shell, from start-up to the taking down of its window. Activation, opened
 * files and the command line all go through launch(), which builds the window and screens once and
 * connects them by callbacks. Imported and downloaded books end in a reload of the library. A book
 * is opened by asking the library, which calls back into openReader; the reader's return callback
 * later releases it from an idle. Screens must go before the widgets they refer to, and callbacks
 * that can fire late are guarded or test their pointers.
 */
#include "app/AppDelegate.h"

#include "app/HandedFiles.h"
#include "app/AppActions.h"
#include "app/AppShortcuts.h"
#include "app/BookPicker.h"
#include "app/LaunchPlan.h"
#include "app/NotImportedNotice.h"
#include "app/PrimaryMenu.h"
#include "app/ReaderStage.h"
#include "app/UnzipFailureAlert.h"
#include "app/WindowScreenshot.h"
#include "catalog/CatalogListViewController.h"
#include "catalog/CatalogLogin.h"
#include "platform/DesktopLauncher.h"
#include "platform/Lang.h"
#include "platform/Log.h"
#include "platform/Resources.h"
#include "platform/UndoToast.h"
#include "prefs/AppSettings.h"
#include "prefs/PreferenceViewController.h"
#include "reader/EPubViewController.h"
#include "reader/PhraseConverter.h"
#include "reader/ReaderCommands.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <adwaita.h>
#include <gdkmm/contentformats.h>
#include <gdkmm/frameclock.h>
#include <giomm/file.h>
#include <giomm/simpleaction.h>
#include <glibmm/main.h>
#include <gtkmm/dialog.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/droptarget.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/filefilter.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/settings.h>
#include <gtkmm/shortcut.h>
#include <gtkmm/shortcutaction.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/shortcuttrigger.h>

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <utility>

namespace {

// Set by the constructor and cleared by the destructor only if it still names that object, so
// destroying an older shell does not unset a newer one.
AppDelegate* sharedDelegate = nullptr;

// The importer's delegate for the whole process: a report that arrives after the shell is
// gone (a test that ended while an import ran) is dropped instead of reaching freed memory.
class ImportReport : public BookImporterDelegate {
 public:
  void didFinishImportBook(int count, const std::vector<ImportResult>& results, bool openImported) override {
    if (AppDelegate* app = AppDelegate::shared()) app->didFinishImportBook(count, results, openImported);
  }
};
// Static, so the plain pointer given to each BookImporter stays valid after the shell that started
// the import is gone.
ImportReport importReport;

constexpr int kScreenshotTimeoutMs = 30000;

// GTK reads keys separated by "|" in the text as alternatives of one trigger, so one shortcut can
// cover several keys.
Glib::RefPtr<Gtk::Shortcut> shortcut(const std::string& accelerators, const std::string& action) {
  return Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string(accelerators),
                               Gtk::NamedAction::create(action));
}

}  // namespace

// The names the --tab option accepts. They have to match the names given to addTab in launch(), or
// an accepted name would select nothing.
const std::vector<std::string>& AppDelegate::tabNames() {
  static const std::vector<std::string> names = {"library", "catalog", "messages"};
  return names;
}

// Sets up the options and signal handlers but no widgets; the window waits for launch(). With
// unique false, the process does not hand its work to an instance that is already running.
AppDelegate::AppDelegate(bool unique) {
  sharedDelegate = this;
  picker_ = std::make_unique<BookPicker>([this](const std::string& path) { return openURL(path); });
  auto flags = Gio::Application::Flags::HANDLES_OPEN | Gio::Application::Flags::HANDLES_COMMAND_LINE;
  if (!unique) flags |= Gio::Application::Flags::NON_UNIQUE;
  application_ = Gtk::Application::create(kApplicationId, flags);
  GApplication* app = G_APPLICATION(application_->gobj());
  g_application_add_main_option(app, "open", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_STRING,
                                "Open the library's book BOOKID in the reader", "BOOKID");
  g_application_add_main_option(app, "tab", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_STRING,
                                "Show a tab: library, catalog or messages", "TAB");
  g_application_add_main_option(app, "screenshot", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_FILENAME,
                                "Write the window to FILE.png once it has painted, then quit", "FILE.png");
  g_application_add_main_option(app, G_OPTION_REMAINING, 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_FILENAME_ARRAY,
                                "", "[FILE.epub…]");

  // Runs only in the process that becomes the primary instance. libadwaita has to be initialised
  // before any of its widgets are made, and the actions have to exist before a window's menu or a
  // key can name them.
  application_->signal_startup().connect([this] {
    adw_init();
    Resources::ensureRegistered();
    // Before the window is built, for a launch that shows a book: the process comes up
    // while the window builds and lays out the reader.
    if (opensBookAtLaunch_) EPubViewController::prestartWebProcess();
    // The bundled images double as icons ("library" is images/library.png).
    if (auto display = Gdk::Display::get_default()) {
      auto theme = Gtk::IconTheme::get_for_display(display);
      theme->add_resource_path(Resources::resourcePath("images"));
      theme->add_resource_path(Resources::resourcePath("icons"));
    }
    AppActions::install(*this);
  });
  application_->signal_activate().connect([this] {
    // Read before launch(), which sets launched_. Read afterwards it would be false every time,
    // and the last book would never be reopened.
    const bool firstLaunch = !launched_;
    if (!launch()) return;
    window_->present();
    if (firstLaunch && reopensLastBook_) openAtLaunch(LaunchPlan::bookToOpen({}, LaunchPlan::lastSessionBook()));
  });
  application_->signal_open().connect([this](const Gio::Application::type_vec_files& files, const Glib::ustring&) {
    // The screens are built before the files are queued, so an import report finds a library to
    // reload and a reader stage to open the book on.
    if (!launch()) return;
    for (const Glib::RefPtr<Gio::File>& file : files) openURL(file->get_path(), true);
    window_->present();
  });
  application_->signal_command_line().connect(sigc::mem_fun(*this, &AppDelegate::commandLine), false);
  // In the process the command line was typed at, before start-up: whether this launch
  // will show a book. (A second instance never starts up, so it starts no process.)
  application_->signal_handle_local_options().connect(
      [this](const Glib::RefPtr<Glib::VariantDict>& options) {
        GVariantDict* dict = options->gobj();
        const char* bookId = nullptr;
        const char** files = nullptr;
        g_variant_dict_lookup(dict, "open", "&s", &bookId);
        g_variant_dict_lookup(dict, G_OPTION_REMAINING, "^a&ay", &files);
        LaunchPlan::Request request{bookId ? bookId : "", files && *files, g_variant_dict_contains(dict, "tab") != FALSE};
        // The "^a&ay" lookup allocates only the array; the strings in it still belong to the
        // dictionary. Request has already taken what it needs, so the array alone is freed.
        g_free(files);
        // Startup reads this flag to decide whether to start the web process early. It covers both
        // files handed over and a book found by id or from the last session.
        opensBookAtLaunch_ = request.filesHanded || !LaunchPlan::bookToOpen(request, LaunchPlan::lastSessionBook()).empty();
        // A negative value tells GIO to go on with its normal handling. Zero or more would end the
        // process here with that exit status.
        return -1;
      },
      false);
}

AppDelegate::~AppDelegate() {
  // A window closed by its close button is gone already (its wrapper stays behind), and
  // its screens with it.
  if (window_ && window_->gobj()) {
    saveWindowSize();
    takeDownScreens();
    application_->remove_window(*window_);
  }
  // Needed as well when the window is already gone or was never built. After the branch above it
  // runs a second time and finds the screen pointers empty.
  takeDownScreens();
  // WindowScreenshot was built on a reference to the window, so it goes first.
  screenshot_.reset();
  window_.reset();
  if (sharedDelegate == this) sharedDelegate = nullptr;
}

void AppDelegate::takeDownScreens() {
  // The screens refer to the window's widgets: they go while the window still has them,
  // the reader first (it is shown over the others). An exchange still running reports to
  // nobody, and its login dialog closes. Deletions still waiting on their undo toast are
  // carried out first, while the screens that made them are there.
  UndoToast::commitAll();
  if (stage_) stage_->takeDown();
  if (reader_) {
    reader_->endReading();
    reader_.reset();
  }
  readingInfoSync_.reset();
  catalogScreens_.clear();
  // Stops a prestart that is still waiting for a frame or an idle, so that it cannot start a new
  // web process after the next line has ended the old one.
  prestartWatch_.disconnect();
  EPubViewController::endPrestartedWebProcess();
  libraryViewController_.reset();
  messagesViewController_.reset();
  // Comes last, so that settings changed by the steps above are written too.
  AppSettings::shared().flush();
}

AppDelegate* AppDelegate::shared() { return sharedDelegate; }

// GTK's own failure status wins. Otherwise exitStatus_ counts: it is set by work that finishes
// after commandLine has already returned 0, such as a screenshot or the import of handed files.
int AppDelegate::run(int argc, char** argv) {
  int status = application_->run(argc, argv);
  return status != 0 ? status : exitStatus_;
}

// Registering runs the startup handler, so the actions and resources exist before activation
// builds the window. Reopening is switched off first, or the test would begin in the book of the
// last session.
bool AppDelegate::launchForTesting() {
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(application_->gobj()), nullptr, &error)) {
    logLine("cannot register the application: %s", error ? error->message : "");
    g_clear_error(&error);
    return false;
  }
  reopensLastBook_ = false;
  application_->activate();
  return window_ != nullptr;
}

// ---- Launch ----------------------------------------------------------------------------

bool AppDelegate::launch() {
  // Later calls only report how the first one ended. launched_ is set before anything is built, so
  // a failed build is not tried again: window_ stays null and each further call returns false.
  if (launched_) return window_ != nullptr;
  launched_ = true;
  // Values another process writes (leafwright-tool settings set) reach the screens.
  AppSettings::shared().watchFile();
  // Vertical pages convert their chapters by phrase: the dictionaries load while the
  // library shows, rather than when the first chapter waits for them.
  if (AppSettings::getBoolSetting("leafwrightVerticalMode"))
    PhraseConverter::preload(AppSettings::getStringSetting("leafwrightVerticalModeConversion"));

  window_ = std::make_unique<Gtk::ApplicationWindow>();
  window_->set_title(Lang::get("CFBundleDisplayName"));
  window_->set_icon_name(kApplicationId);
  int width = AppSettings::getIntSetting("leafwrightWindowWidth");
  int height = AppSettings::getIntSetting("leafwrightWindowHeight");
  // Each side falls back by itself: a stored 900 x 0 opens 900 wide at the default height.
  window_->set_default_size(width > 0 ? width : kDefaultWidth, height > 0 ? height : kDefaultHeight);
  screenshot_ = std::make_unique<WindowScreenshot>(*window_);

  libraryViewController_ = LibraryViewController::create(library());
  messagesViewController_ = MessagesViewController::initWithNibName();
  // Resetting the window is what marks the failure for later calls and for launchForTesting, which
  // both test window_.
  if (!libraryViewController_ || !messagesViewController_) {
    logLine("the screens could not be built");
    screenshot_.reset();
    window_.reset();
    return false;
  }

  // Made before the messages screen gets its source, because several of the source's lambdas use
  // downloads_ without a null test.
  downloads_ = std::make_unique<DownloadCenter>(
      DownloadCenter::Host{[this] { updateMessageCount(); },
                           [this] {
                             if (messagesViewController_) messagesViewController_->refreshDownloadProgress();
                           },
                           [this](const ImportResult& result) { bookArrived(result); },
                           [this](const std::string& name, const std::string& reason) { downloadFailed(name, reason); }});
  BookDownloader::removeStalePartialFiles(MiscUtils::getCurTimeStamp());

  // A managed widget belongs to the container it is added to, so the member is a plain pointer
  // that is valid only while the tab bar's widgets live.
  messagesNavController_ = Gtk::make_managed<NavigationStack>();
  messagesNavController_->push(messagesViewController_->view(), messagesViewController_->title());
  MessagesViewController::Source messages;
  messages.downloadsInProgress = [this] { return downloads_->itemsInProgress(); };
  messages.failedDownloads = [this] { return downloads_->failures(); };
  messages.cancelDownload = [this](const std::string& bookUrl) { downloads_->cancel(bookUrl); };
  messages.retryDownload = [this](const std::string& bookUrl) { downloads_->retry(bookUrl); };
  messages.removeFailedDownload = [this](const std::string& bookUrl) { downloads_->removeFailed(bookUrl); };
  messages.syncFailure = [this] {
    // The null test is needed because the coordinator is created further down, and takeDownScreens
    // releases it before the messages screen.
    return readingInfoSync_ ? readingInfoSync_->lastFailure() : std::nullopt;
  };
  messages.startSyncReadingInfo = [this] { startSyncReadingInfo(); };
  messages.showPreferences = [this] { PreferenceViewController::present(window_.get(), {}); };
  messagesViewController_->setSource(std::move(messages));

  bookStoreNavController_ = Gtk::make_managed<NavigationStack>();
  // The catalog's first screen goes in by the same route as later ones, so catalogScreens_ owns it
  // as well.
  pushViewController(CatalogListViewController::create(*this), false);


  tabBarController_ = std::make_unique<MyTabBarController>();
  tabBarController_->addTab(libraryViewController_->view(), "library", libraryViewController_->title(), "library");
  tabBarController_->addTab(*bookStoreNavController_, "catalog", Lang::get("BookStore"), "bookstore");
  tabBarController_->addTab(*messagesNavController_, "messages", messagesViewController_->title(), "message");
  tabBarController_->setTitle(Lang::get("CFBundleDisplayName"));
  // A wide header shows the tabs, "Library" among them: the library's bar does not say it again.
  tabBarController_->onTabsInHeaderChanged([this](bool tabsInHeader) {
    if (libraryViewController_) libraryViewController_->setTitleShown(!tabsInHeader);
  });
  // The callback above reports changes only, so the state at the start is fetched once here.
  libraryViewController_->setTitleShown(!tabBarController_->tabsInHeader());

  // The library calls this when a book is to be opened, so opening from the shell goes through
  // libraryViewController_->openBook and not straight to openReader.
  libraryViewController_->setOpenReader([this](const std::string& bookId) { return openReader(bookId); });
  readingInfoSync_ = std::make_unique<ReadingInfoSyncCoordinator>(std::make_shared<CatalogSyncAccess>(window_.get()));
  readingInfoSync_->didStartSync = [this] {
    messagesViewController_->setIsSynchronizing(true);
    messagesViewController_->reloadData();
  };
  // Runs for failure as well as success, so the messages screen does not stay in its synchronizing
  // state.
  readingInfoSync_->didEndSync = [this](bool success) { didFinishedSynchronizeReadingInfo(success); };

  stage_ = std::make_unique<ReaderStage>(tabBarController_->view(), tabBarController_->titleWidget());
  auto* headerBar = Gtk::make_managed<Gtk::HeaderBar>();
  headerBar->pack_start(stage_->backButton());
  headerBar->set_title_widget(tabBarController_->titleWidget());
  Gtk::MenuButton* primaryMenu = PrimaryMenu::create();
  headerBar->pack_end(*primaryMenu);
  // The reader's own bar has what the menu offers: the menu goes with the header's title.
  g_object_bind_property(tabBarController_->titleWidget().gobj(), "visible", primaryMenu->gobj(), "visible",
                         G_BINDING_SYNC_CREATE);
  window_->set_titlebar(*headerBar);

  GtkWidget* toasts = adw_toast_overlay_new();
  toastOverlay_ = ADW_TOAST_OVERLAY(toasts);
  adw_toast_overlay_set_child(toastOverlay_, GTK_WIDGET(stage_->root().gobj()));
  window_->set_child(*Glib::wrap(toasts));

  // Escape and Delete act only when the focused widget leaves them alone (a search entry
  // keeps both), so they sit in the window's bubble phase rather than among the accelerators.
  auto keys = Gtk::ShortcutController::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::BUBBLE);
  for (const AppShortcut& key : AppShortcuts::all())
    if (!key.accelerator) keys->add_shortcut(shortcut(key.keys, key.action));
  window_->add_controller(keys);

  auto drop = Gtk::DropTarget::create(GDK_TYPE_FILE_LIST, Gdk::DragAction::COPY);
  drop->signal_drop().connect([this](const Glib::ValueBase& value, double, double) { return didDropFiles(value); },
                              false);
  window_->add_controller(drop);

  window_->signal_map().connect([this] { prestartWebProcessAfterFirstFrame(); });
  // The property changes on losing focus too; the test lets only the gain through.
  window_->property_is_active().signal_changed().connect([this] {
    if (window_->is_active()) applicationDidBecomeActive();
  });
  // Closing the window (its button, Ctrl+Q, the quit action) ends the application: the
  // screens go first, while the widgets they refer to exist.
  window_->signal_close_request().connect(
      [this] {
        // After a yes, quitConfirmed_ is set and quit() closes the window again, which brings
        // control back to this handler with the flag set.
        if (QuitConfirmation::isNeeded(downloads_ ? downloads_->runningCount() : 0, quitConfirmed_)) {
          quitConfirmation_.ask(window_.get(), [this] {
            quitConfirmed_ = true;
            quit();
          });
          // True stops GTK from closing the window while the question is open.
          return true;
        }
        // The size has to be read while the window still exists; returning false afterwards lets
        // GTK destroy it.
        saveWindowSize();
        takeDownScreens();
        return false;
      },
      false);
  application_->add_window(*window_);
  return true;
}

void AppDelegate::prestartWebProcessAfterFirstFrame() {
  Glib::RefPtr<Gdk::FrameClock> clock = window_->get_frame_clock();
  // A window has a frame clock only once it is realized. The first test keeps a second map signal
  // from adding another watch while one is pending.
  if (prestartWatch_.connected() || !clock) return;
  // Started before the first frame, the engine's launch of its sandbox (it waits for the
  // sandbox's bus proxy) would hold that frame back by some 50 to 100 ms; right after it,
  // the process comes up while the library is on screen.
  prestartWatch_ = clock->signal_paint().connect([this] {
    prestartWatch_.disconnect();
    // The same connection now holds the idle instead of the paint handler, so the one disconnect
    // in takeDownScreens cancels whichever of the two is waiting.
    prestartWatch_ = Glib::signal_idle().connect(
        life_.guard([this] {
          // By the time the idle runs, a reader may have opened or the screens may have gone; in
          // both cases there is nothing to prepare.
          if (isShowingReader() || !libraryViewController_) return false;
          // A library with no books gets no web process yet. didFinishImportBook starts one when
          // the first book arrives.
          const std::vector<LibraryRowRef>& rows = libraryViewController_->shownRows();
          if (std::any_of(rows.begin(), rows.end(),
                          [](const LibraryRowRef& row) { return row.kind == LibraryRowRef::Kind::Book; }))
            EPubViewController::prestartWebProcess();
          return false;
        }),
        Glib::PRIORITY_DEFAULT);
  });
}

void AppDelegate::openAtLaunch(const std::string& bookId) {
  // An empty id means that LaunchPlan found no book to open, and the tab stays as it is.
  if (bookId.empty() || !libraryViewController_) return;
  selectTab("library");
  // A book deleted since (by the tool, or from another library) leaves the library shown.
  if (!libraryViewController_->openBook(bookId)) LaunchPlan::readerReturnedToLibrary();
}

void AppDelegate::saveWindowSize() {
  // A maximized or fullscreen window is skipped, so the last ordinary size stays stored for the
  // next launch.
  if (!window_ || !window_->gobj() || window_->is_maximized() || window_->is_fullscreen()) return;
  int width = 0, height = 0;
  window_->get_default_size(width, height);
  if (width <= 0 || height <= 0) return;
  // Each side is written only when it differs from the stored value, so closing a window that was
  // not resized leaves these settings untouched.
  if (width != AppSettings::getIntSetting("leafwrightWindowWidth"))
    AppSettings::setIntSetting("leafwrightWindowWidth", width);
  if (height != AppSettings::getIntSetting("leafwrightWindowHeight"))
    AppSettings::setIntSetting("leafwrightWindowHeight", height);
}


// ---- Life cycle and files --------------------------------------------------------------

void AppDelegate::applicationDidBecomeActive() {
  // Runs an importer without a file each time the window becomes active, so reports come
  // throughout the session and may bring nothing new.
  auto queue = std::make_unique<OperationQueue>();
  queue->addOperation(std::make_shared<BookImporter>(&importReport));
}

bool AppDelegate::openURL(const std::string& fileUrl, bool openInReader,
                          std::function<void(const ImportResult&)> finished) {
  auto importer = std::make_shared<BookImporter>(&importReport, fileUrl);
  // The importer's fields are set before it is queued, since it may start running as soon as it is
  // added.
  importer->keepSource = true;
  importer->openImported = openInReader;
  if (finished)
    importer->finished = [finished](const std::vector<ImportResult>& results) {
      // A run without results is passed on as an unreadable file, so the caller gets an answer
      // either way and front() is not called on an empty vector.
      finished(results.empty() ? ImportResult::refused(ImportResult::Failure::FileUnreadable) : results.front());
    };
  auto queue = std::make_unique<OperationQueue>();
  queue->addOperation(importer);
  // True says only that the import was queued. Its outcome comes later through finished and
  // didFinishImportBook.
  return true;
}

void AppDelegate::didFinishImportBook(int count, const std::vector<ImportResult>& results, bool openImported) {
  ++importRunsFinished_;
  // The list is reloaded before the book is opened further down, so that the library already knows
  // the new book.
  if (count > 0 && libraryViewController_) libraryViewController_->loadBookList();
  // The library has a book to open now, if it had none at start-up.
  if (count > 0 && !reader_) EPubViewController::prestartWebProcess();
  for (const ImportResult& result : results) {
    if (result.unpackedPartly) UnzipFailureAlert::show();
    if (!result.ok()) tellNotImported(result);
  }
  // A run opens its book only if it gave exactly one result and that one succeeded; with two
  // results the library just shows them.
  if (openImported && results.size() == 1 && results.front().ok()) openFromDesktop(results.front().bookId);
  // Asked for after each run, even one that added no books.
  if (readingInfoSync_) readingInfoSync_->startAutoSyncReadingInfo();
}

void AppDelegate::openFromDesktop(const std::string& bookId) {
  // reader_ stays set until an idle after the way back to the library, so it can exist while no
  // reader shows. In that state the book is only remembered, and the return already under way
  // picks it up.
  if (reader_) {
    if (isShowingReader() && reader_->loadedBookId() == bookId) return;
    // Holds one id: if two books are asked for while the reader is leaving, the later one opens.
    bookAwaitingReader_ = bookId;
    // Leaving the book stores its place and reading time as the way back does; the next
    // book then takes the reader's place at once, not after a cross-fade to the library.
    if (isShowingReader()) stage_->withoutTransition([this] { reader_->returnToLibrary(); });
    return;
  }
  selectTab("library");
  openBook(bookId);
}

void AppDelegate::tellNotImported(const ImportResult& result) {
  std::string detail = result.reason();
  if (!result.keptAt.empty()) detail += " " + Lang::get("NotImportedKeptAt") + " " + result.keptAt;
  // The notice keeps the full detail, including where the file was kept, while the toast gets only
  // the reason because it soon disappears.
  if (messagesViewController_) messagesViewController_->addNotice(NotImportedNotice::title(result.fileName), detail);
  showToast(NotImportedNotice::toastText(result.fileName, result.reason()));
}

void AppDelegate::addBooks() {
  if (window_) picker_->choose(*window_);
}

void AppDelegate::didChooseBooks(int response, const Glib::RefPtr<Gio::ListModel>& files) {
  picker_->didChoose(response, files);
}

bool AppDelegate::didDropFiles(const Glib::ValueBase& value) { return picker_->didDrop(value); }

const Glib::RefPtr<Gtk::FileChooserNative>& AppDelegate::bookChooser() const { return picker_->chooser(); }

// ---- Downloads and badge ---------------------------------------------------------------

void AppDelegate::updateMessageCount() {
  if (messagesViewController_) messagesViewController_->reloadData();
  // The badge is taken from the download centre's count at each update and not adjusted step by
  // step, so a missed update corrects itself at the next one.
  if (tabBarController_ && downloads_) tabBarController_->setBadge("messages", downloads_->messageCount());
}

void AppDelegate::quit() {
  if (QuitConfirmation::isNeeded(downloads_ ? downloads_->runningCount() : 0, quitConfirmed_)) {
    // The answer sets the flag and calls quit() again. Nothing is closed before that, so a refusal
    // leaves the application running with its downloads.
    quitConfirmation_.ask(window_.get(), [this] {
      quitConfirmed_ = true;
      quit();
    });
    return;
  }
  // Closing first runs the close-request handler, which saves the size and takes the screens down.
  // Quitting the application alone would not emit that signal.
  if (window_) window_->close();
  application_->quit();
}

void AppDelegate::startBookDownload(std::shared_ptr<CatalogItem> item) {
  if (downloads_) downloads_->start(std::move(item));
}

void AppDelegate::cancelBookDownload(const std::string& bookUrl) {
  if (downloads_) downloads_->cancel(bookUrl);
}

std::shared_ptr<BookDownloader> AppDelegate::bookDownloadInProgress(const std::string& bookUrl) {
  // Null stands for both cases: no such download is running, or the window has not been launched.
  return downloads_ ? downloads_->inProgress(bookUrl) : nullptr;
}

// A downloaded book reports here and not through didFinishImportBook, so the reload and the
// warning about a partly unpacked book are repeated. The sync starts only if its setting is on.
void AppDelegate::bookArrived(const ImportResult& result) {
  if (libraryViewController_) libraryViewController_->loadBookList();
  if (result.unpackedPartly) UnzipFailureAlert::show();
  if (AppSettings::getBoolSetting("leafwrightCommonAutoSync")) startSyncReadingInfo();
}

void AppDelegate::downloadFailed(const std::string& name, const std::string& reason) {
  if (tabBarController_ && toastsDownloadFailure(isShowingReader(), tabBarController_->selectedTab()))
    showToast(Lang::get("DownloadFailedToast") + name + ": " + reason);
}

// A failure needs a toast unless the messages tab is in view. With that tab selected and no reader
// the result is false; with a reader covering the same tab it is true.
bool AppDelegate::toastsDownloadFailure(bool showingReader, const std::string& selectedTab) {
  return showingReader || selectedTab != "messages";
}

void AppDelegate::showToast(const std::string& text) {
  // Recorded before the overlay is tested, so the text is kept even when there is no window to
  // show it in.
  lastToast_ = text;
  if (!toastOverlay_) return;
  // A toast's title is markup: a book or file may be named "Tom & Jerry".
  gchar* title = g_markup_escape_text(text.c_str(), -1);
  AdwToast* toast = adw_toast_new(title);
  g_free(title);
  adw_toast_set_button_label(toast, Lang::get("ShowMessages").c_str());
  adw_toast_set_action_name(toast, "app.tab");
  // The new variant is floating and the toast takes it over, so it is not released here.
  adw_toast_set_action_target_value(toast, g_variant_new_string("messages"));
  adw_toast_set_timeout(toast, 8);
  // The overlay takes ownership of the toast; it must not be unreferenced after this call.
  adw_toast_overlay_add_toast(toastOverlay_, toast);
}

// ---- Synchronisation -------------------------------------------------------------------

void AppDelegate::startSyncReadingInfo() {
  if (readingInfoSync_) readingInfoSync_->startSyncReadingInfo();
}

void AppDelegate::didFinishedSynchronizeReadingInfo(bool success) {
  // Only a successful exchange can have changed what the library shows, so a failed one skips the
  // reload.
  if (success && libraryViewController_) libraryViewController_->loadBookList();
  if (!messagesViewController_) return;
  messagesViewController_->setIsSynchronizing(false);
  messagesViewController_->reloadData();
}

// ---- Catalog tab -------------------------------------------------------------------------

void AppDelegate::pushViewController(std::unique_ptr<CatalogScreen> screen, bool animated) {
  if (!screen || !bookStoreNavController_) return;
  // The plain pointer is taken before the move empties screen. catalogScreens_ owns the screen,
  // and the navigation stack is given its view and a callback for the pop.
  CatalogScreen* pushed = screen.get();
  catalogScreens_.push_back(std::move(screen));
  bookStoreNavController_->push(pushed->view(), pushed->title(), pushed->barItem(), [this, pushed] {
    // Not from inside the screen's own handler that may have asked for the pop.
    Glib::signal_idle().connect_once(life_.guard([this, pushed] {
      // The pointer is only compared and never followed, so the erase does nothing if the screen
      // has already been released.
      std::erase_if(catalogScreens_, [pushed](const auto& screen) { return screen.get() == pushed; });
    }));
  });
}

void AppDelegate::popViewController(bool animated) {
  // The screen's release is not done here: the callback given at the push does it, as it does for
  // a pop made by the user.
  if (bookStoreNavController_) bookStoreNavController_->pop();
}

void AppDelegate::setNavigationBarHidden(bool hidden) {
  if (bookStoreNavController_) bookStoreNavController_->setBarHidden(hidden);
}

void AppDelegate::openBook(const std::string& bookId) {
  if (!libraryViewController_) return;
  // The first try can fail because the shown list is older than the library. One reload and one
  // more try cover a book added since; a second failure is ignored.
  if (!libraryViewController_->openBook(bookId)) {
    libraryViewController_->loadBookList();
    libraryViewController_->openBook(bookId);
  }
}

DbUtils& AppDelegate::library() { return DbUtils::forThisThread(); }

void AppDelegate::openOnDesktop(const std::string& url) {
  // A launcher that has been set replaces the desktop's, and nothing is then opened outside the
  // application.
  if (uriLauncher_) {
    uriLauncher_(url);
    return;
  }
  DesktopLauncher::open(url);
}

// ---- Screens ---------------------------------------------------------------------------

bool AppDelegate::selectTab(const std::string& name) { return tabBarController_ && tabBarController_->selectTab(name); }

bool AppDelegate::isShowingReader() const { return stage_ && stage_->isShowing(); }

LibraryViewController::ReaderOpening AppDelegate::openReader(const std::string& bookId) {
  // Busy lasts until the old reader is destroyed, which is later than the moment it leaves the
  // screen. openFromDesktop therefore waits for the release instead of opening at once.
  if (reader_ || !stage_) return LibraryViewController::ReaderOpening::Busy;
  std::unique_ptr<EPubViewController> reader = EPubViewController::initWithBookId(bookId);
  // A failed reader is dropped before reader_ is touched, so the next attempt is not answered with
  // Busy.
  if (!reader) return LibraryViewController::ReaderOpening::Failed;
  reader_ = std::move(reader);
  // Recorded once the book is on its way, outside the opening's own time (the settings file
  // is written through).
  Glib::signal_idle().connect_once(life_.guard([this, bookId] {
    // By the time this idle runs the user may have gone back or changed books, and only a book
    // still on screen is recorded.
    if (reader_ && isShowingReader() && reader_->loadedBookId() == bookId) LaunchPlan::readerOpened(bookId);
  }), Glib::PRIORITY_LOW);
  reader_->setReturnedToLibrary([this](const Bookmark& progress) {
    LaunchPlan::readerReturnedToLibrary();
    // The library gets the reading progress before the transition starts, while the reader still
    // exists.
    if (libraryViewController_) libraryViewController_->readerDidClose(progress);
    dismissViewController(life_.guard([this] {
      // Not from inside the reader's own handler that brought us here.
      Glib::signal_idle().connect_once(life_.guard([this] {
        reader_.reset();
        // std::exchange empties the member before the next book opens, so the same book is not
        // opened again when that reader closes in turn.
        if (!bookAwaitingReader_.empty()) openFromDesktop(std::exchange(bookAwaitingReader_, ""));
      }));
    }));
  });
  reader_->setStartSynchronisation([this] { startSyncReadingInfo(); });
  Gtk::Widget& screen = reader_->view();
  // The view has to be in the window before it can get a width, so it is presented first and
  // viewWillAppear waits for the tick below.
  presentViewController(screen);
  // The reader sizes its pages from its own allocation, so it appears once it has one.
  screen.add_tick_callback([this, &screen](const Glib::RefPtr<Gdk::FrameClock>&) {
    // Compares addresses before it uses the screen, so a tick left over from an earlier reader
    // stops here.
    if (!reader_ || &reader_->view() != &screen) return false;
    // True keeps the callback for the next frame; once the width is above zero, viewWillAppear
    // runs and the callback ends.
    if (screen.get_width() <= 0) return true;
    reader_->viewWillAppear();
    return false;
  });
  return LibraryViewController::ReaderOpening::Opened;
}

void AppDelegate::presentViewController(Gtk::Widget& screen) {
  // The page's keys are the reader's own (ReaderKeys); Escape is caught on its way to the
  // web view.
  auto keys = Gtk::ShortcutController::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  // The action is the same app.escape as elsewhere, so a press closes the reader's topmost overlay
  // before it leaves the book.
  keys->add_shortcut(shortcut("Escape", "app.escape"));
  if (stage_) stage_->present(screen, keys);
}

void AppDelegate::dismissViewController(std::function<void()> done) {
  if (stage_) {
    stage_->dismiss(std::move(done));
  } else if (done) {
    // The reader's release hangs on this callback, so it has to run even when there is no stage to
    // animate.
    done();
  }
}

void AppDelegate::writeScreenshot(const std::string& path,
                                  std::function<void(bool ok, const std::string& error)> done) {
  if (!screenshot_) {
    // Answers at once through the same callback, so a caller waiting to finish a command is not
    // left without a result.
    done(false, "the window is not shown");
    return;
  }
  screenshot_->write(path, std::move(done));
}

// ---- Command line ----------------------------------------------------------------------

int AppDelegate::commandLine(const Glib::RefPtr<Gio::ApplicationCommandLine>& command) {
  GVariantDict* options = g_application_command_line_get_options_dict(command->gobj());
  const char* tab = nullptr;
  const char* bookId = nullptr;
  const char* screenshot = nullptr;
  const char** files = nullptr;
  g_variant_dict_lookup(options, "tab", "&s", &tab);
  g_variant_dict_lookup(options, "open", "&s", &bookId);
  g_variant_dict_lookup(options, "screenshot", "^&ay", &screenshot);
  g_variant_dict_lookup(options, G_OPTION_REMAINING, "^a&ay", &files);
  std::vector<std::string> paths;
  // Resolves a relative name against the directory the command was typed in, which differs from
  // this process's own when another instance sent the command.
  for (const char** file = files; file && *file; ++file) paths.push_back(command->create_file_for_arg(*file)->get_path());
  g_free(files);

  const bool firstLaunch = !launched_;
  // Tested before launch(), so a mistyped tab ends with status 2 and builds no window.
  if (tab && std::find(tabNames().begin(), tabNames().end(), tab) == tabNames().end()) {
    command->printerr(std::string("leafwright: unknown tab ") + tab + " (library, catalog or messages)\n");
    return 2;
  }
  // A picture of the screens as they settle, not halfway through a transition.
  if (screenshot && !command->is_remote())
    if (auto settings = Gtk::Settings::get_default()) settings->property_gtk_enable_animations() = false;
  if (!launch()) {
    command->printerr("leafwright: the window could not be built\n");
    return 1;
  }
  if (!paths.empty()) {
    // Each import's callback shares this object and passes its own index, which ties a result to
    // its path even if the imports finish in another order. The exit status comes back through a
    // guard, as the shell may be gone by then.
    auto handed = std::make_shared<HandedFiles>(command, paths, life_.guard([this](int status) { exitStatus_ = status; }));
    for (size_t i = 0; i < paths.size(); ++i)
      openURL(paths[i], true, [handed, i](const ImportResult& result) { handed->took(i, result); });
  }
  // Runs before --open is handled, so with both options the book's own switch to the library tab
  // comes last and wins.
  if (tab) selectTab(tab);
  window_->present();
  // The comma expression selects the library first and then takes openBook's answer as the
  // condition.
  if (bookId && !(selectTab("library"), libraryViewController_->openBook(bookId))) {
    finishCommand(command, 1, std::string("leafwright: no book ") + bookId + " in the library\n");
    return 1;
  }
  // An explicit --open has been dealt with above. Otherwise the plan decides, told whether files
  // were handed over or a tab was named.
  if (firstLaunch && !bookId)
    openAtLaunch(LaunchPlan::bookToOpen({"", !paths.empty(), tab != nullptr}, LaunchPlan::lastSessionBook()));
  if (screenshot) {
    // Copied into a string because the lambdas run long after this method has returned.
    std::string path = screenshot;
    // The lambdas hold on to the command. GIO keeps a remote caller waiting while the command
    // object lives, so that caller gets the final status and not the 0 returned below.
    whenReadyForScreenshot([this, command, path](bool ready) {
      if (!ready) {
        finishCommand(command, 1, "leafwright: the window did not finish painting\n");
        return;
      }
      writeScreenshot(path, [this, command](bool ok, const std::string& error) {
        finishCommand(command, ok ? 0 : 1, ok ? "" : "leafwright: " + error + "\n");
      });
    });
  }
  return 0;
}

void AppDelegate::finishCommand(const Glib::RefPtr<Gio::ApplicationCommandLine>& command, int status,
                                const std::string& message) {
  if (!message.empty()) command->printerr(message);
  command->set_exit_status(status);
  // For a remote caller the status travels with the command and this instance keeps running. For a
  // local one it is stored for run() to return, and the application quits.
  if (command->is_remote()) return;
  exitStatus_ = status;
  application_->quit();
}

// Looks every 50 ms and answers true when the window, or the page in an open reader, can be
// captured.
void AppDelegate::whenReadyForScreenshot(std::function<void(bool ready)> ready) {
  // The monotonic clock counts microseconds, so 30000 ms becomes 30000 x 1000 = 30000000, or 30
  // seconds from now.
  const gint64 deadline = g_get_monotonic_time() + kScreenshotTimeoutMs * 1000;
  auto poll = std::make_shared<sigc::connection>();
  *poll = Glib::signal_timeout().connect(
      life_.guard([this, ready, deadline, poll] {
        // Tested before the other conditions, so a window that never maps or a book that never
        // finishes loading ends in false instead of polling forever.
        if (g_get_monotonic_time() > deadline) {
          ready(false);
          return false;
        }
        if (!window_ || !window_->get_mapped()) return true;
        EPubViewController* reader =
            isShowingReader() ? reader_.get() : nullptr;
        // Without a reader there is no web page to wait for, and a mapped window is enough.
        if (!reader) {
          ready(true);
          return false;
        }
        if (reader->isLoading() || reader->isAnimating() || !reader->webView()) return true;
        // The page is loaded and at rest, but its pixels may not be drawn yet. The answer is left
        // to the web view, and the polling stops.
        reader->webView()->whenPainted([ready] { ready(true); });
        return false;
      }),
      50);
}
