#include "app/AppDelegate.h"

#include "app/HandedFiles.h"
#include "app/NotImportedNotice.h"
#include "app/UnzipFailureAlert.h"
#include "catalog/BookStoreViewController.h"
#include "catalog/CatalogLogin.h"
#include "platform/DesktopLauncher.h"
#include "platform/Lang.h"
#include "platform/Log.h"
#include "platform/Resources.h"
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

AppDelegate* sharedDelegate = nullptr;

// The importer's delegate for the whole process: a report that arrives after the shell is
// gone (a test that ended while an import ran) is dropped instead of reaching freed memory.
class ImportReport : public BookImporterDelegate {
 public:
  void didFinishImportBook(int count, const std::vector<ImportResult>& results, bool openImported) override {
    if (AppDelegate* app = AppDelegate::shared()) app->didFinishImportBook(count, results, openImported);
  }
};
ImportReport importReport;

// The same for downloads: one still running when the shell goes (a quit that keeps its part
// for the next start) reports to nobody.
class DownloadReport : public BookDownloaderDelegate {
 public:
  void performUpdateDownloadProgress(std::shared_ptr<CatalogItem> item) override {
    if (AppDelegate* app = AppDelegate::shared()) app->performUpdateDownloadProgress(item);
  }
  void performBookDidDownload(std::shared_ptr<CatalogItem> item) override {
    if (AppDelegate* app = AppDelegate::shared()) app->performBookDidDownload(item);
  }
  void performBookCancelDownload(std::shared_ptr<CatalogItem> item) override {
    if (AppDelegate* app = AppDelegate::shared()) app->performBookCancelDownload(item);
  }
  void performBookDownloadError(std::shared_ptr<CatalogItem> item) override {
    if (AppDelegate* app = AppDelegate::shared()) app->performBookDownloadError(item);
  }
};
DownloadReport downloadReport;

constexpr int kScreenshotTimeoutMs = 30000;

Glib::RefPtr<Gtk::Shortcut> shortcut(const std::string& accelerators, const std::string& action) {
  return Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string(accelerators),
                               Gtk::NamedAction::create(action));
}

bool isEpubPath(const std::string& path) {
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.size() > 5 && lower.compare(lower.size() - 5, 5, ".epub") == 0;
}

}  // namespace

const std::vector<std::string>& AppDelegate::tabNames() {
  static const std::vector<std::string> names = {"library", "catalog", "messages"};
  return names;
}

AppDelegate::AppDelegate(bool unique) {
  sharedDelegate = this;
  auto flags = Gio::Application::Flags::HANDLES_OPEN | Gio::Application::Flags::HANDLES_COMMAND_LINE;
  if (!unique) flags |= Gio::Application::Flags::NON_UNIQUE;
  application = Gtk::Application::create(kApplicationId, flags);
  GApplication* app = G_APPLICATION(application->gobj());
  g_application_add_main_option(app, "open", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_STRING,
                                "Open the library's book BOOKID in the reader", "BOOKID");
  g_application_add_main_option(app, "tab", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_STRING,
                                "Show a tab: library, catalog or messages", "TAB");
  g_application_add_main_option(app, "screenshot", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_FILENAME,
                                "Write the window to FILE.png once it has painted, then quit", "FILE.png");
  g_application_add_main_option(app, G_OPTION_REMAINING, 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_FILENAME_ARRAY,
                                "", "[FILE.epub…]");

  application->signal_startup().connect([this] {
    adw_init();
    Resources::ensureRegistered();
    // The bundled images double as icons ("library" is images/library.png).
    if (auto display = Gdk::Display::get_default()) {
      auto theme = Gtk::IconTheme::get_for_display(display);
      theme->add_resource_path(Resources::resourcePath("images"));
      theme->add_resource_path(Resources::resourcePath("icons"));
    }
    installActions();
  });
  application->signal_activate().connect([this] {
    if (launch()) window->present();
  });
  application->signal_open().connect([this](const Gio::Application::type_vec_files& files, const Glib::ustring&) {
    if (!launch()) return;
    for (const Glib::RefPtr<Gio::File>& file : files) openURL(file->get_path(), true);
    window->present();
  });
  application->signal_command_line().connect(sigc::mem_fun(*this, &AppDelegate::commandLine), false);
}

AppDelegate::~AppDelegate() {
  // A window closed by its close button is gone already (its wrapper stays behind), and
  // its screens with it.
  if (window && window->gobj()) {
    saveWindowSize();
    takeDownScreens();
    application->remove_window(*window);
  }
  takeDownScreens();
  window.reset();
  if (sharedDelegate == this) sharedDelegate = nullptr;
}

void AppDelegate::takeDownScreens() {
  // The screens refer to the window's widgets: they go while the window still has them,
  // the reader first (it is shown over the others). An exchange still running reports to
  // nobody, and its login dialog closes.
  if (readerScreen_) {
    if (readerKeys_) readerScreen_->remove_controller(readerKeys_);
    readerKeys_.reset();
    if (readerScreen_->get_parent() == rootStack_) rootStack_->remove(*readerScreen_);
    readerScreen_ = nullptr;
  }
  if (reader_) {
    reader_->endReading();
    reader_.reset();
  }
  readingInfoSync.reset();
  catalogScreens_.clear();
  prestartWatch_.disconnect();
  EPubViewController::endPrestartedWebProcess();
  libraryViewController.reset();
  messagesViewController.reset();
  AppSettings::shared().flush();
}

AppDelegate* AppDelegate::shared() { return sharedDelegate; }

int AppDelegate::run(int argc, char** argv) {
  int status = application->run(argc, argv);
  return status != 0 ? status : exitStatus_;
}

bool AppDelegate::launchForTesting() {
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(application->gobj()), nullptr, &error)) {
    logLine("cannot register the application: %s", error ? error->message : "");
    g_clear_error(&error);
    return false;
  }
  application->activate();
  return window != nullptr;
}

// ---- Launch ----------------------------------------------------------------------------

bool AppDelegate::launch() {
  if (launched_) return window != nullptr;
  launched_ = true;
  messageCount = 0;
  // Values another process writes (leafwright-tool settings set) reach the screens.
  AppSettings::shared().watchFile();
  // Vertical pages convert their chapters by phrase: the dictionaries load while the
  // library shows, rather than when the first chapter waits for them.
  if (AppSettings::getBoolSetting("leafwrightVerticalMode"))
    PhraseConverter::preload(AppSettings::getStringSetting("leafwrightVerticalModeConversion"));

  window = std::make_unique<Gtk::ApplicationWindow>();
  window->set_title(Lang::get("CFBundleDisplayName"));
  window->set_icon_name(kApplicationId);
  int width = AppSettings::getIntSetting("leafwrightWindowWidth");
  int height = AppSettings::getIntSetting("leafwrightWindowHeight");
  window->set_default_size(width > 0 ? width : kDefaultWidth, height > 0 ? height : kDefaultHeight);

  libraryViewController = LibraryViewController::create(DbUtils::forThisThread());
  messagesViewController = MessagesViewController::initWithNibName();
  if (!libraryViewController || !messagesViewController) {
    logLine("the screens could not be built");
    window.reset();
    return false;
  }

  messagesNavController = Gtk::make_managed<NavigationStack>();
  messagesNavController->push(messagesViewController->view(), messagesViewController->title());
  messagesViewController->downloadsInProgress = [this] { return downloadsInProgress(); };
  messagesViewController->failedDownloads = [this] { return failedDownloads; };
  messagesViewController->cancelDownload = [this](const std::string& bookUrl) { cancelBookDownload(bookUrl); };
  messagesViewController->retryDownload = [this](const std::string& bookUrl) { retryBookDownload(bookUrl); };
  messagesViewController->removeFailedDownload = [this](const std::string& bookUrl) { removeFailedDownload(bookUrl); };
  messagesViewController->syncFailure = [this] {
    return readingInfoSync ? readingInfoSync->lastFailure() : std::nullopt;
  };
  messagesViewController->startSyncReadingInfo = [this] { startSyncReadingInfo(); };
  messagesViewController->showPreferences = [this] { PreferenceViewController::present(window.get(), {}); };

  bookStoreNavController = Gtk::make_managed<NavigationStack>();
  pushViewController(BookStoreViewController::create(*this), false);

  bookDownloadsInProgress.clear();
  bookDownloadQueue = std::make_unique<OperationQueue>(4);
  BookDownloader::removeStalePartialFiles(MiscUtils::getCurTimeStamp());

  tabBarController = std::make_unique<MyTabBarController>();
  tabBarController->addTab(libraryViewController->view(), "library", libraryViewController->title(), "library");
  tabBarController->addTab(*bookStoreNavController, "catalog", Lang::get("BookStore"), "bookstore");
  tabBarController->addTab(*messagesNavController, "messages", messagesViewController->title(), "message");
  tabBarController->setTitle(Lang::get("CFBundleDisplayName"));

  libraryViewController->setOpenReader([this](const std::string& bookId) { return openReader(bookId); });
  readingInfoSync = std::make_unique<ReadingInfoSyncCoordinator>(std::make_shared<CatalogSyncAccess>(window.get()));
  readingInfoSync->didStartSync = [this] {
    messagesViewController->setIsSynchronizing(true);
    messagesViewController->reloadData();
  };
  readingInfoSync->didEndSync = [this](bool success) { didFinishedSynchronizeReadingInfo(success); };

  headerBar_ = Gtk::make_managed<Gtk::HeaderBar>();
  readerBack_ = Gtk::make_managed<Gtk::Button>();
  rootStack_ = Gtk::make_managed<Gtk::Stack>();
  readerBack_->set_icon_name("go-previous-symbolic");
  readerBack_->set_action_name("app.escape");
  readerBack_->set_visible(false);
  headerBar_->pack_start(*readerBack_);
  headerBar_->set_title_widget(tabBarController->titleWidget());
  window->set_titlebar(*headerBar_);

  rootStack_->set_transition_type(Gtk::StackTransitionType::CROSSFADE);
  rootStack_->add(tabBarController->view(), "tabs");
  GtkWidget* toasts = adw_toast_overlay_new();
  toastOverlay_ = ADW_TOAST_OVERLAY(toasts);
  adw_toast_overlay_set_child(toastOverlay_, GTK_WIDGET(rootStack_->gobj()));
  window->set_child(*Glib::wrap(toasts));

  // Escape and Delete act only when the focused widget leaves them alone (a search entry
  // keeps both), so they sit in the window's bubble phase rather than among the accelerators.
  auto keys = Gtk::ShortcutController::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::BUBBLE);
  keys->add_shortcut(shortcut("Escape", "app.escape"));
  keys->add_shortcut(shortcut("Delete|KP_Delete", "app.delete"));
  window->add_controller(keys);

  auto drop = Gtk::DropTarget::create(GDK_TYPE_FILE_LIST, Gdk::DragAction::COPY);
  drop->signal_drop().connect([this](const Glib::ValueBase& value, double, double) { return didDropFiles(value); },
                              false);
  window->add_controller(drop);

  window->signal_map().connect([this] { prestartWebProcessAfterFirstFrame(); });
  window->property_is_active().signal_changed().connect([this] {
    if (window->is_active()) applicationDidBecomeActive();
  });
  // Closing the window (its button, Ctrl+Q, the quit action) ends the application: the
  // screens go first, while the widgets they refer to exist.
  window->signal_close_request().connect(
      [this] {
        if (QuitConfirmation::isNeeded(bookDownloadsInProgress.size(), quitConfirmed_)) {
          quitConfirmation_.ask(window.get(), [this] {
            quitConfirmed_ = true;
            quit();
          });
          return true;
        }
        saveWindowSize();
        takeDownScreens();
        return false;
      },
      false);
  application->add_window(*window);
  return true;
}

void AppDelegate::prestartWebProcessAfterFirstFrame() {
  Glib::RefPtr<Gdk::FrameClock> clock = window->get_frame_clock();
  if (prestartAsked_ || !clock) return;
  prestartAsked_ = true;
  // Started at once the process would compete with the library's first frame; after it,
  // at low priority, it takes only what the waiting library leaves.
  prestartWatch_ = clock->signal_paint().connect([this] {
    prestartWatch_.disconnect();
    prestartWatch_ = Glib::signal_idle().connect(
        life_.guard([this] {
          if (readerScreen_ || !libraryViewController) return false;
          const std::vector<LibraryRowRef>& rows = libraryViewController->shownRows();
          if (std::any_of(rows.begin(), rows.end(),
                          [](const LibraryRowRef& row) { return row.kind == LibraryRowRef::Kind::Book; }))
            EPubViewController::prestartWebProcess();
          return false;
        }),
        Glib::PRIORITY_LOW);
  });
}

void AppDelegate::saveWindowSize() {
  if (!window || !window->gobj() || window->is_maximized() || window->is_fullscreen()) return;
  int width = 0, height = 0;
  window->get_default_size(width, height);
  if (width <= 0 || height <= 0) return;
  if (width != AppSettings::getIntSetting("leafwrightWindowWidth"))
    AppSettings::setIntSetting("leafwrightWindowWidth", width);
  if (height != AppSettings::getIntSetting("leafwrightWindowHeight"))
    AppSettings::setIntSetting("leafwrightWindowHeight", height);
}

// ---- Actions ---------------------------------------------------------------------------

void AppDelegate::installActions() {
  auto add = [this](const std::string& name, std::function<void()> fn) {
    application->add_action(name, std::move(fn));
  };
  auto addWithText = [this](const std::string& name, std::function<void(const std::string&)> fn) {
    application->add_action_with_parameter(name, Glib::VARIANT_TYPE_STRING,
                                           [fn](const Glib::VariantBase& parameter) {
                                             fn(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(
                                                    parameter)
                                                    .get());
                                           });
  };
  add("quit", [this] { quit(); });
  add("add-books", [this] { addBooks(); });
  add("search", [this] {
    if (!libraryViewController || isShowingReader()) return;
    selectTab("library");
    libraryViewController->searchBtnClicked();
  });
  add("edit", [this] {
    if (!libraryViewController || isShowingReader()) return;
    selectTab("library");
    libraryViewController->enterEditMode();
  });
  add("delete", [this] {
    if (!libraryViewController || isShowingReader() || tabBarController->selectedTab() != "library") return;
    if (libraryViewController->isEditing())
      libraryViewController->deleteAction();
    else
      libraryViewController->deleteFocusedBook();
  });
  add("escape", [this] {
    if (!libraryViewController) return;
    if (isShowingReader()) {
      EPubViewController* reader = reader_.get();
      if (reader && !reader->closeTopmost()) reader->returnToLibrary();
    } else if (libraryViewController->isSearching()) {
      libraryViewController->endSearch();
    } else if (libraryViewController->isEditing()) {
      libraryViewController->exitEditMode();
    } else if (tabBarController && tabBarController->selectedTab() == "catalog") {
      bookStoreNavController->pop();
    } else if (tabBarController && tabBarController->selectedTab() == "messages") {
      messagesNavController->pop();
    }
  });
  add("sync", [this] { startSyncReadingInfo(); });
  addWithText("tab", [this](const std::string& name) {
    if (!isShowingReader()) selectTab(name);
  });
  addWithText("sort", [this](const std::string& text) {
    if (!libraryViewController) return;
    for (int32_t i = 0; i < LibraryViewController::kSortTypeCount; ++i)
      if (text == std::to_string(i)) libraryViewController->segmentAction(i);
  });
  addWithText("open-book", [this](const std::string& bookId) {
    if (!libraryViewController || isShowingReader()) return;
    selectTab("library");
    libraryViewController->openBook(bookId);
  });
  addWithText("screenshot", [this](const std::string& path) {
    writeScreenshot(path, [path](bool ok, const std::string& error) {
      if (!ok) logLine("screenshot %s: %s", path.c_str(), error.c_str());
    });
  });
  // The reader's commands; they do nothing while no book is open.
  for (const ReaderCommand& command : ReaderCommands::all()) {
    auto run = [this, &command](double argument) {
      if (reader_ && isShowingReader()) command.run(*reader_, argument);
    };
    if (command.parameter == ReaderCommand::Parameter::Double)
      application->add_action_with_parameter(command.name, Glib::VARIANT_TYPE_DOUBLE,
                                             [run](const Glib::VariantBase& parameter) {
                                               run(Glib::VariantBase::cast_dynamic<Glib::Variant<double>>(parameter)
                                                       .get());
                                             });
    else
      application->add_action(command.name, [run] { run(0); });
  }

  application->set_accels_for_action("app.quit", {"<Control>q"});
  application->set_accels_for_action("app.add-books", {"<Control>o"});
  application->set_accels_for_action("app.search", {"<Control>f"});
  application->set_accels_for_action("app.tab::library", {"<Control>1"});
  application->set_accels_for_action("app.tab::catalog", {"<Control>2"});
  application->set_accels_for_action("app.tab::messages", {"<Control>3"});
}

// ---- Life cycle and files --------------------------------------------------------------

void AppDelegate::applicationDidBecomeActive() {
  auto queue = std::make_unique<OperationQueue>();
  queue->addOperation(std::make_shared<BookImporter>(&importReport));
}

bool AppDelegate::openURL(const std::string& fileUrl, bool openInReader,
                          std::function<void(const ImportResult&)> finished) {
  auto importer = std::make_shared<BookImporter>(&importReport, fileUrl);
  importer->keepSource = true;
  importer->openImported = openInReader;
  if (finished)
    importer->finished = [finished](const std::vector<ImportResult>& results) {
      finished(results.empty() ? ImportResult::refused(ImportResult::Failure::FileUnreadable) : results.front());
    };
  auto queue = std::make_unique<OperationQueue>();
  queue->addOperation(importer);
  return true;
}

void AppDelegate::didFinishImportBook(int count, const std::vector<ImportResult>& results, bool openImported) {
  ++importRunsFinished_;
  if (count > 0 && libraryViewController) libraryViewController->loadBookList();
  for (const ImportResult& result : results) {
    if (result.unpackedPartly) UnzipFailureAlert::show();
    if (!result.ok()) tellNotImported(result);
  }
  if (openImported && results.size() == 1 && results.front().ok()) openFromDesktop(results.front().bookId);
  if (readingInfoSync) readingInfoSync->startAutoSyncReadingInfo();
}

void AppDelegate::openFromDesktop(const std::string& bookId) {
  if (reader_) {
    if (isShowingReader() && reader_->loadedBookId() == bookId) return;
    bookAwaitingReader_ = bookId;
    // Leaving the book stores its place and reading time as the way back does; the next
    // book then takes the reader's place at once, not after a cross-fade to the library.
    if (isShowingReader()) {
      const Gtk::StackTransitionType transition = rootStack_->get_transition_type();
      rootStack_->set_transition_type(Gtk::StackTransitionType::NONE);
      reader_->returnToLibrary();
      rootStack_->set_transition_type(transition);
    }
    return;
  }
  selectTab("library");
  openBook(bookId);
}

void AppDelegate::tellNotImported(const ImportResult& result) {
  std::string detail = result.reason();
  if (!result.keptAt.empty()) detail += " " + Lang::get("NotImportedKeptAt") + " " + result.keptAt;
  if (messagesViewController) messagesViewController->addNotice(NotImportedNotice::title(result.fileName), detail);
  showToast(NotImportedNotice::toastText(result.fileName, result.reason()));
}

void AppDelegate::addBooks() {
  if (!window) return;
  auto chooser = Gtk::FileChooserNative::create(Lang::get("AddBooks"), *window, Gtk::FileChooser::Action::OPEN,
                                                Lang::get("AddBooks"), Lang::get("Cancel"));
  chooser->set_select_multiple(true);
  auto filter = Gtk::FileFilter::create();
  filter->set_name(Lang::get("EpubBooks"));
  filter->add_mime_type("application/epub+zip");
  filter->add_suffix("epub");
  chooser->add_filter(filter);
  chooser_ = chooser;
  chooser->signal_response().connect([this](int response) {
    Glib::RefPtr<Gtk::FileChooserNative> chooser = std::move(chooser_);
    if (chooser) didChooseBooks(response, chooser->get_files());
  });
  chooser->show();
}

bool AppDelegate::didDropFiles(const Glib::ValueBase& value) {
  if (!G_VALUE_HOLDS(value.gobj(), GDK_TYPE_FILE_LIST)) return false;
  auto* files = static_cast<GdkFileList*>(g_value_get_boxed(value.gobj()));
  GSList* list = files ? gdk_file_list_get_files(files) : nullptr;
  bool any = false;
  for (GSList* item = list; item; item = item->next) {
    char* path = g_file_get_path(G_FILE(item->data));
    if (path && isEpubPath(path)) any = openURL(path) || any;
    g_free(path);
  }
  g_slist_free(list);
  return any;
}

void AppDelegate::didChooseBooks(int response, const Glib::RefPtr<Gio::ListModel>& files) {
  if (response != Gtk::ResponseType::ACCEPT || !files) return;
  // Through the C interface: the list holds GLocalFile objects, whose class glibmm cannot
  // wrap as a Glib::Object ("Failed to wrap object of type 'GLocalFile'"), only as the
  // Gio::File interface.
  GListModel* list = G_LIST_MODEL(files->gobj());
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    GObject* item = G_OBJECT(g_list_model_get_item(list, i));
    if (G_IS_FILE(item)) {
      char* path = g_file_get_path(G_FILE(item));
      if (path) openURL(path);
      g_free(path);
    }
    g_object_unref(item);
  }
}

// ---- Downloads and badge ---------------------------------------------------------------

void AppDelegate::updateMessageCount() {
  if (messageCount < 0) messageCount = 0;
  if (messagesViewController) messagesViewController->reloadData();
  if (tabBarController) tabBarController->setBadge("messages", messageCount);
}

void AppDelegate::quit() {
  if (QuitConfirmation::isNeeded(bookDownloadsInProgress.size(), quitConfirmed_)) {
    quitConfirmation_.ask(window.get(), [this] {
      quitConfirmed_ = true;
      quit();
    });
    return;
  }
  if (window) window->close();
  application->quit();
}

void AppDelegate::startBookDownload(std::shared_ptr<CatalogItem> item) {
  if (!item) return;
  std::string bookUrl = item->bookUrl.value_or("");
  if (bookDownloadsInProgress.count(bookUrl)) return;
  std::erase_if(failedDownloads, [&bookUrl](const DownloadFailure& failure) {
    return failure.item && failure.item->bookUrl.value_or("") == bookUrl;
  });
  auto download = std::make_shared<BookDownloader>(
      item, &downloadReport, [](const HttpResponse& failureResponse, std::function<void(bool)> answer) {
        CatalogLogin::askForLogin(failureResponse, std::move(answer));
      });
  bookDownloadsInProgress[bookUrl] = download;
  bookDownloadQueue->addOperation(download);
  ++messageCount;
  updateMessageCount();
}

std::shared_ptr<BookDownloader> AppDelegate::bookDownloadInProgress(const std::string& bookUrl) {
  auto found = bookDownloadsInProgress.find(bookUrl);
  return found == bookDownloadsInProgress.end() ? nullptr : found->second;
}

void AppDelegate::performUpdateDownloadProgress(std::shared_ptr<CatalogItem> item) {
  if (bookDownloadsInProgress.count(item->bookUrl.value_or("")) && messagesViewController)
    messagesViewController->refreshDownloadProgress();
}

void AppDelegate::performBookDidDownload(std::shared_ptr<CatalogItem> item) {
  auto found = bookDownloadsInProgress.find(item->bookUrl.value_or(""));
  if (found != bookDownloadsInProgress.end()) {
    std::shared_ptr<BookDownloader> download = found->second;
    if (libraryViewController) libraryViewController->loadBookList();
    bookDownloadsInProgress.erase(found);
    messageCount = std::max(0, messageCount - 1);
    download->setIsDownloaded(true);
    if (download->importResult.unpackedPartly) UnzipFailureAlert::show();
    MiscUtils::skipBackupLocalData();
    if (AppSettings::getBoolSetting("leafwrightCommonAutoSync")) startSyncReadingInfo();
  }
  updateMessageCount();
}

void AppDelegate::performBookCancelDownload(std::shared_ptr<CatalogItem> item) {
  auto found = bookDownloadsInProgress.find(item->bookUrl.value_or(""));
  if (found != bookDownloadsInProgress.end()) {
    std::shared_ptr<BookDownloader> download = found->second;
    bookDownloadsInProgress.erase(found);
    messageCount = std::max(0, messageCount - 1);
    download->setIsCanceled(true);
  }
  updateMessageCount();
}

void AppDelegate::performBookDownloadError(std::shared_ptr<CatalogItem> item) {
  auto found = bookDownloadsInProgress.find(item->bookUrl.value_or(""));
  if (found != bookDownloadsInProgress.end()) {
    DownloadFailure failure{item, found->second->failureReason(), MiscUtils::getCurTimeStamp()};
    if (failure.reason.empty()) failure.reason = Lang::get("RequestFailed");
    failedDownloads.push_back(failure);
    // The downloader has logged what failed; the person is told here.
    const std::string name = MiscUtils::stringIsEmpty(item->title) ? item->bookUrl.value_or("") : *item->title;
    if (tabBarController && toastsDownloadFailure(isShowingReader(), tabBarController->selectedTab()))
      showToast(Lang::get("DownloadFailedToast") + name + ": " + failure.reason);
  }
  performBookCancelDownload(item);
}

void AppDelegate::cancelBookDownload(const std::string& bookUrl) {
  std::shared_ptr<BookDownloader> download = bookDownloadInProgress(bookUrl);
  if (!download) return;
  download->cancelDownload();
  performBookCancelDownload(download->catalogItem);
}

void AppDelegate::retryBookDownload(const std::string& bookUrl) {
  auto found = std::find_if(failedDownloads.begin(), failedDownloads.end(), [&bookUrl](const DownloadFailure& failure) {
    return failure.item && failure.item->bookUrl.value_or("") == bookUrl;
  });
  if (found == failedDownloads.end()) return;
  std::shared_ptr<CatalogItem> item = found->item;
  item->downloadProgress = 0;
  item->downloadedSize = 0;
  item->totalSize = 0;
  startBookDownload(item);
}

void AppDelegate::removeFailedDownload(const std::string& bookUrl) {
  std::erase_if(failedDownloads, [&bookUrl](const DownloadFailure& failure) {
    return failure.item && failure.item->bookUrl.value_or("") == bookUrl;
  });
  // What a cut-off transfer kept is of no use once its row is gone.
  std::string packagePath = MiscUtils::getBookFileById(MiscUtils::getIdFromUrl(bookUrl));
  if (!packagePath.empty() && !bookDownloadsInProgress.count(bookUrl))
    MiscUtils::myDeleteFile(BookDownloader::partialFilePath(packagePath));
  updateMessageCount();
}

bool AppDelegate::toastsDownloadFailure(bool showingReader, const std::string& selectedTab) {
  return showingReader || selectedTab != "messages";
}

void AppDelegate::showToast(const std::string& text) {
  lastToast_ = text;
  if (!toastOverlay_) return;
  // A toast's title is markup: a book or file may be named "Tom & Jerry".
  gchar* title = g_markup_escape_text(text.c_str(), -1);
  AdwToast* toast = adw_toast_new(title);
  g_free(title);
  adw_toast_set_button_label(toast, Lang::get("ShowMessages").c_str());
  adw_toast_set_action_name(toast, "app.tab");
  adw_toast_set_action_target_value(toast, g_variant_new_string("messages"));
  adw_toast_set_timeout(toast, 8);
  adw_toast_overlay_add_toast(toastOverlay_, toast);
}

std::vector<std::shared_ptr<CatalogItem>> AppDelegate::downloadsInProgress() const {
  std::vector<std::shared_ptr<CatalogItem>> items;
  for (const auto& [url, download] : bookDownloadsInProgress) items.push_back(download->catalogItem);
  return items;
}

// ---- Synchronisation -------------------------------------------------------------------

void AppDelegate::startSyncReadingInfo() {
  if (readingInfoSync) readingInfoSync->startSyncReadingInfo();
}

void AppDelegate::didFinishedSynchronizeReadingInfo(bool success) {
  if (success && libraryViewController) libraryViewController->loadBookList();
  if (!messagesViewController) return;
  messagesViewController->setIsSynchronizing(false);
  messagesViewController->reloadData();
}

// ---- Catalog tab -------------------------------------------------------------------------

void AppDelegate::pushViewController(std::unique_ptr<CatalogScreen> screen, bool animated) {
  if (!screen || !bookStoreNavController) return;
  CatalogScreen* pushed = screen.get();
  catalogScreens_.push_back(std::move(screen));
  bookStoreNavController->push(pushed->view(), pushed->title(), pushed->barItem(), [this, pushed] {
    // Not from inside the screen's own handler that may have asked for the pop.
    Glib::signal_idle().connect_once(life_.guard([this, pushed] {
      std::erase_if(catalogScreens_, [pushed](const auto& screen) { return screen.get() == pushed; });
    }));
  });
}

void AppDelegate::popViewController(bool animated) {
  if (bookStoreNavController) bookStoreNavController->pop();
}

void AppDelegate::setNavigationBarHidden(bool hidden) {
  if (bookStoreNavController) bookStoreNavController->setBarHidden(hidden);
}

void AppDelegate::openBook(const std::string& bookId) {
  if (!libraryViewController) return;
  if (!libraryViewController->openBook(bookId)) {
    libraryViewController->loadBookList();
    libraryViewController->openBook(bookId);
  }
}

void AppDelegate::openOnDesktop(const std::string& url) {
  if (uriLauncher_) {
    uriLauncher_(url);
    return;
  }
  DesktopLauncher::open(url);
}

// ---- Screens ---------------------------------------------------------------------------

bool AppDelegate::selectTab(const std::string& name) { return tabBarController && tabBarController->selectTab(name); }

bool AppDelegate::isShowingReader() const { return readerScreen_ != nullptr; }

LibraryViewController::ReaderOpening AppDelegate::openReader(const std::string& bookId) {
  if (reader_ || !rootStack_) return LibraryViewController::ReaderOpening::Busy;
  std::unique_ptr<EPubViewController> reader = EPubViewController::initWithBookId(bookId);
  if (!reader) return LibraryViewController::ReaderOpening::Failed;
  reader_ = std::move(reader);
  reader_->setReturnedToLibrary([this](const Bookmark& progress) {
    if (libraryViewController) libraryViewController->readerDidClose(progress);
    dismissViewController(life_.guard([this] {
      // Not from inside the reader's own handler that brought us here.
      Glib::signal_idle().connect_once(life_.guard([this] {
        reader_.reset();
        if (!bookAwaitingReader_.empty()) openFromDesktop(std::exchange(bookAwaitingReader_, ""));
      }));
    }));
  });
  reader_->setStartSynchronisation([this] { startSyncReadingInfo(); });
  Gtk::Widget& screen = reader_->view();
  presentViewController(screen);
  // The reader sizes its pages from its own allocation, so it appears once it has one.
  screen.add_tick_callback([this, &screen](const Glib::RefPtr<Gdk::FrameClock>&) {
    if (!reader_ || &reader_->view() != &screen) return false;
    if (screen.get_width() <= 0) return true;
    reader_->viewWillAppear();
    return false;
  });
  return LibraryViewController::ReaderOpening::Opened;
}

void AppDelegate::presentViewController(Gtk::Widget& screen) {
  if (readerScreen_) return;
  readerScreen_ = &screen;
  rootStack_->add(screen, "reader");
  rootStack_->set_visible_child(screen);
  readerBack_->set_visible(true);
  // The reader shows the book's title itself; the header keeps only the way back.
  tabBarController->titleWidget().set_visible(false);
  // The web view takes the arrows and the space bar for scrolling, so the page keys are
  // caught on their way to it.
  auto keys = Gtk::ShortcutController::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  for (const ReaderCommand& command : ReaderCommands::all())
    if (!command.keys.empty() && command.parameter == ReaderCommand::Parameter::None)
      keys->add_shortcut(shortcut(command.keys, "app." + command.name));
  keys->add_shortcut(shortcut("Escape", "app.escape"));
  screen.add_controller(keys);
  readerKeys_ = keys;
  screen.set_focusable(true);
  screen.grab_focus();
}

void AppDelegate::dismissViewController(std::function<void()> done) {
  Gtk::Widget* screen = readerScreen_;
  if (!screen) {
    if (done) done();
    return;
  }
  readerScreen_ = nullptr;
  rootStack_->set_visible_child("tabs");
  readerBack_->set_visible(false);
  tabBarController->titleWidget().set_visible(true);
  if (readerKeys_) screen->remove_controller(readerKeys_);
  readerKeys_.reset();
  auto finish = [this, screen, done] {
    if (screen->get_parent() == rootStack_) rootStack_->remove(*screen);
    if (done) done();
  };
  if (!rootStack_->get_transition_running()) {
    finish();
    return;
  }
  auto connection = std::make_shared<sigc::connection>();
  *connection = rootStack_->property_transition_running().signal_changed().connect([this, finish, connection] {
    if (rootStack_->get_transition_running()) return;
    connection->disconnect();
    finish();
  });
}

void AppDelegate::writeScreenshot(const std::string& path,
                                  std::function<void(bool ok, const std::string& error)> done) {
  if (!window || !window->get_mapped()) {
    done(false, "the window is not shown");
    return;
  }
  auto clock = window->get_frame_clock();
  if (!clock) {
    done(false, "the window has no frame clock");
    return;
  }
  struct Pending {
    AppDelegate* self;
    std::string path;
    std::function<void(bool, const std::string&)> done;
    gulong handler = 0;
  };
  auto* pending = new Pending{this, path, std::move(done)};
  pending->handler = g_signal_connect_data(
      clock->gobj(), "after-paint", G_CALLBACK(+[](GdkFrameClock* frameClock, gpointer data) {
        Pending job = *static_cast<Pending*>(data);
        g_signal_handler_disconnect(frameClock, job.handler);  // frees data
        job.self->renderScreenshot(job.path, job.done);
      }),
      pending, +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
  clock->request_phase(Gdk::FrameClock::Phase::PAINT);
  window->queue_draw();
}

void AppDelegate::renderScreenshot(const std::string& path,
                                   const std::function<void(bool ok, const std::string& error)>& done) {
  GtkWidget* widget = GTK_WIDGET(window->gobj());
  int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
  GdkPaintable* paintable = gtk_widget_paintable_new(widget);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), width, height);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  g_object_unref(paintable);
  if (!node) {
    // GTK drops the window's drawing whenever something inside it changes after the frame
    // (a list row bound, a spinner): the picture then follows the next frame, which has it.
    if (++screenshotFramesWaited_ < kScreenshotFrameLimit) {
      writeScreenshot(path, done);
      return;
    }
    screenshotFramesWaited_ = 0;
    done(false, "cannot draw the window for " + path);
    return;
  }
  screenshotFramesWaited_ = 0;
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(widget));
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  GdkTexture* texture = renderer ? gsk_renderer_render_texture(renderer, node, &bounds) : nullptr;
  bool ok = texture && gdk_texture_save_to_png(texture, path.c_str());
  if (texture) g_object_unref(texture);
  gsk_render_node_unref(node);
  done(ok, ok ? "" : "cannot write " + path);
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
  for (const char** file = files; file && *file; ++file) paths.push_back(command->create_file_for_arg(*file)->get_path());
  g_free(files);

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
    auto handed = std::make_shared<HandedFiles>(command, paths, life_.guard([this](int status) { exitStatus_ = status; }));
    for (size_t i = 0; i < paths.size(); ++i)
      openURL(paths[i], true, [handed, i](const ImportResult& result) { handed->took(i, result); });
  }
  if (tab) selectTab(tab);
  window->present();
  if (bookId && !(selectTab("library"), libraryViewController->openBook(bookId))) {
    finishCommand(command, 1, std::string("leafwright: no book ") + bookId + " in the library\n");
    return 1;
  }
  if (screenshot) {
    std::string path = screenshot;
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
  if (command->is_remote()) return;
  exitStatus_ = status;
  application->quit();
}

void AppDelegate::whenReadyForScreenshot(std::function<void(bool ready)> ready) {
  const gint64 deadline = g_get_monotonic_time() + kScreenshotTimeoutMs * 1000;
  auto poll = std::make_shared<sigc::connection>();
  *poll = Glib::signal_timeout().connect(
      life_.guard([this, ready, deadline, poll] {
        if (g_get_monotonic_time() > deadline) {
          ready(false);
          return false;
        }
        if (!window || !window->get_mapped()) return true;
        EPubViewController* reader =
            isShowingReader() ? reader_.get() : nullptr;
        if (!reader) {
          ready(true);
          return false;
        }
        if (reader->isLoading() || reader->isAnimating() || !reader->webView()) return true;
        reader->webView()->whenPainted([ready] { ready(true); });
        return false;
      }),
      50);
}
