// AppDelegate: the application itself ("org.leafwright.Leafwright"). It builds the one
// window with its three tabs (library, catalog, messages) and owns its screens, the reader
// and what outlives any screen; scans the documents folder for new books each time the
// window becomes active, takes files handed over (command line, a second invocation, drag
// and drop, the Add books chooser) and runs the command line.
//
// Its collaborators own their own state: DownloadCenter (the downloads and the badge's
// count), ReaderStage (the tabs or the reader in the window), WindowScreenshot (pictures of
// the window); AppActions installs the application's actions.
//
// There is one instance per process, reachable through shared(). Everything here runs on
// the main thread; the imports, downloads and exchanges it starts report back there.
#pragma once

#include "app/CatalogSyncAccess.h"
#include "app/DownloadCenter.h"
#include "app/LibraryViewController.h"
#include "app/MessagesViewController.h"
#include "app/MyTabBarController.h"
#include "app/QuitConfirmation.h"
#include "catalog/CatalogHost.h"
#include "catalog/CatalogItem.h"
#include "ingest/BookImporter.h"
#include "platform/LifeToken.h"
#include "platform/NavigationStack.h"
#include "platform/OperationQueue.h"
#include "sync/ReadingInfoSyncCoordinator.h"

#include <adwaita.h>
#include <giomm/applicationcommandline.h>
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/label.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class EPubViewController;
class BookPicker;
class ReaderStage;
class WindowScreenshot;

class AppDelegate : public BookImporterDelegate, public CatalogHost {
 public:
  static constexpr const char* kApplicationId = "org.leafwright.Leafwright";
  static constexpr int kDefaultWidth = 400;
  static constexpr int kDefaultHeight = 760;

  // The tab names, in order; --tab and app.tab take them.
  static const std::vector<std::string>& tabNames();

  // unique false: this process never hands its work to another instance (tests).
  explicit AppDelegate(bool unique = true);
  ~AppDelegate() override;
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;
  static AppDelegate* shared();

  // The program entry: runs the application's main loop; the exit status.
  int run(int argc, char** argv);
  // Registers the application and builds the window without a main loop of its own, for
  // callers that serve the main context themselves (tests); true when the window exists.
  // It shows the library, never the book the last session ended in.
  bool launchForTesting();

  // ---- Life cycle and files --------------------------------------------------------------
  void applicationDidBecomeActive();
  // The open handler: imports a copy of the file in the background; true at once. With
  // openInReader (a file opened from the desktop) the book then opens in the reader, also
  // when it was in the library already (openFromDesktop). finished, when given, gets what
  // came of the file, after the shell has acted on it.
  bool openURL(const std::string& fileUrl, bool openInReader = false,
               std::function<void(const ImportResult& result)> finished = {});
  // Shows a library book opened from the desktop: in place of another book open in the
  // reader (whose place stays stored, as when leaving it for the library), or nothing new
  // when it is the book open there.
  void openFromDesktop(const std::string& bookId);
  // Reloads the list when files were found, shows the unpacking alert for a book that was
  // unpacked in part, tells of each file that was not imported (message center and a
  // toast) and opens the one imported book when asked to.
  void didFinishImportBook(int count, const std::vector<ImportResult>& results, bool openImported) override;
  // Imports finished since start, for callers that wait for one.
  int32_t importRunsFinished() const { return importRunsFinished_; }
  // Shows the chooser of the Add books button.
  void addBooks();
  // The chooser while it is shown; empty otherwise.
  const Glib::RefPtr<Gtk::FileChooserNative>& bookChooser() const;
  // The chooser's answer: on ACCEPT every chosen file is imported as a handed-over one.
  void didChooseBooks(int response, const Glib::RefPtr<Gio::ListModel>& files);
  // The window's drop target: imports the .epub files among those dropped (a GdkFileList);
  // true when it took one.
  bool didDropFiles(const Glib::ValueBase& value);

  // ---- Downloads and badge ---------------------------------------------------------------
  // The downloads (DownloadCenter); nullptr before the window is built.
  DownloadCenter* downloads() const { return downloads_.get(); }
  void startBookDownload(std::shared_ptr<CatalogItem> item) override;
  void cancelBookDownload(const std::string& bookUrl) override;
  std::shared_ptr<BookDownloader> bookDownloadInProgress(const std::string& bookUrl) override;
  // Redraws the message center and shows the downloads' count on the messages tab (none at 0).
  void updateMessageCount();
  // Whether a failed download is also told in a toast: when the message center, which lists
  // it, is not what the window shows.
  static bool toastsDownloadFailure(bool showingReader, const std::string& selectedTab);
  // Shows a toast over the window with a button to the message center.
  void showToast(const std::string& text);
  const std::string& lastToast() const { return lastToast_; }

  // ---- Quitting --------------------------------------------------------------------------
  // Closes the window and ends the application; while books download, only after the user
  // has said so (QuitConfirmation).
  void quit();
  const QuitConfirmation& quitConfirmation() const { return quitConfirmation_; }

  // ---- Synchronisation -------------------------------------------------------------------
  // Starts a reading-info exchange unless one runs: the message center shows its indicator.
  void startSyncReadingInfo();
  // An exchange has ended ("leafwrightLatestSyncTime" is written by then): after a success
  // the library reloads; the message center stops its indicator and redraws.
  void didFinishedSynchronizeReadingInfo(bool success);

  // ---- Catalog tab -------------------------------------------------------------------------
  // The catalog's home level is the root of the tab from start-up; it loads when first shown.
  void pushViewController(std::unique_ptr<CatalogScreen> screen, bool animated) override;
  void popViewController(bool animated) override;
  void setNavigationBarHidden(bool hidden) override;
  DbUtils& library() override;
  // Opens a book of the library in the reader, as the library's own row does.
  void openBook(const std::string& bookId) override;
  Gtk::Window* alertParent() override { return window_.get(); }
  // Through the launcher when one is set, else the desktop's handler for the address.
  void openOnDesktop(const std::string& url) override;
  void setUriLauncher(std::function<void(const std::string& url)> launcher) { uriLauncher_ = std::move(launcher); }
  // The catalog tab's screens, the home level first.
  const std::vector<std::unique_ptr<CatalogScreen>>& catalogScreens() const { return catalogScreens_; }

  // ---- Screens ---------------------------------------------------------------------------
  bool selectTab(const std::string& name);
  // Shows screen in place of the tabs (cross-fade) and back; done runs once it is gone.
  void presentViewController(Gtk::Widget& screen);
  void dismissViewController(std::function<void()> done);
  bool isShowingReader() const;
  // Opens the book in the reader, shown in place of the tabs until it returns to the library
  // (whose row then takes the position back); Busy when a reader is open already, Failed
  // when the book's reader cannot be built.
  LibraryViewController::ReaderOpening openReader(const std::string& bookId);
  // The open reader; nullptr while none is.
  EPubViewController* reader() const { return reader_.get(); }
  // Writes the window, as the next frame shows it, to a PNG; done gets the outcome.
  void writeScreenshot(const std::string& path, std::function<void(bool ok, const std::string& error)> done);

  // The application, its window and the screens it holds; nullptr before launch (the
  // window, the screens) and after the window has closed (the screens).
  const Glib::RefPtr<Gtk::Application>& application() const { return application_; }
  Gtk::ApplicationWindow* window() const { return window_.get(); }
  MyTabBarController* tabBarController() const { return tabBarController_.get(); }
  LibraryViewController* libraryViewController() const { return libraryViewController_.get(); }
  NavigationStack* bookStoreNavController() const { return bookStoreNavController_; }
  NavigationStack* messagesNavController() const { return messagesNavController_; }
  MessagesViewController* messagesViewController() const { return messagesViewController_.get(); }
  // One exchange at a time; its login dialog belongs to the window.
  ReadingInfoSyncCoordinator* readingInfoSync() const { return readingInfoSync_.get(); }

 private:
  Glib::RefPtr<Gtk::Application> application_;
  std::unique_ptr<Gtk::ApplicationWindow> window_;
  std::unique_ptr<MyTabBarController> tabBarController_;
  std::unique_ptr<LibraryViewController> libraryViewController_;
  NavigationStack* bookStoreNavController_ = nullptr;
  NavigationStack* messagesNavController_ = nullptr;
  std::unique_ptr<MessagesViewController> messagesViewController_;
  std::unique_ptr<DownloadCenter> downloads_;
  std::unique_ptr<ReadingInfoSyncCoordinator> readingInfoSync_;
  std::unique_ptr<WindowScreenshot> screenshot_;
  std::unique_ptr<ReaderStage> stage_;

  bool launch();
  void saveWindowSize();
  // Ends the reader (its reading stored) and releases every screen, before the window goes.
  void takeDownScreens();
  int commandLine(const Glib::RefPtr<Gio::ApplicationCommandLine>& command);
  void whenReadyForScreenshot(std::function<void(bool ready)> ready);
  void finishCommand(const Glib::RefPtr<Gio::ApplicationCommandLine>& command, int status,
                     const std::string& message);
  // Opens the book a launch shows (LaunchPlan) in the reader; nothing for an empty id.
  void openAtLaunch(const std::string& bookId);
  // Once the window has painted its first frame, starts the web process of the first book
  // to be opened when the library lists a book and no reader is open yet.
  void prestartWebProcessAfterFirstFrame();
  sigc::connection prestartWatch_;
  // Set before start-up: this launch shows a book (--open, files handed over, or the book
  // the last session ended in), so the web process starts at start-up.
  bool opensBookAtLaunch_ = false;

  void tellNotImported(const ImportResult& result);
  // The downloads' news for the screens: a book that arrived, a download that failed.
  void bookArrived(const ImportResult& result);
  void downloadFailed(const std::string& name, const std::string& reason);

  std::unique_ptr<BookPicker> picker_;
  struct _AdwToastOverlay* toastOverlay_ = nullptr;  // owned by the window
  std::string lastToast_;
  QuitConfirmation quitConfirmation_;
  bool quitConfirmed_ = false;
  std::vector<std::unique_ptr<CatalogScreen>> catalogScreens_;
  std::function<void(const std::string&)> uriLauncher_;
  std::unique_ptr<EPubViewController> reader_;
  // A book opened from the desktop while another one's reader was closing: opened once
  // that reader is released.
  std::string bookAwaitingReader_;
  int32_t importRunsFinished_ = 0;
  int exitStatus_ = 0;
  bool launched_ = false;
  // launchForTesting clears it: tests and benchmarks start where they ask.
  bool reopensLastBook_ = true;
  // Declared last: it ends first, before anything its guarded callbacks touch.
  LifeToken life_;
};
