// What the catalog screens need of the application around them: the catalog tab's
// navigation stack, the application's downloads, the library's store, the reader and the
// window. The
// application delegate implements it; the catalog screens never reach further up.
// Main thread only.
#pragma once

#include "catalog/BookDownloader.h"
#include "catalog/CatalogItem.h"

#include <gtkmm/widget.h>
#include <gtkmm/window.h>
#include <sigc++/trackable.h>

#include <memory>
#include <string>

class CatalogScreen;
class DbUtils;

class CatalogHost {
 public:
  virtual ~CatalogHost() = default;

  // Pushes screen on the catalog tab's navigation stack, which owns it from then on.
  virtual void pushViewController(std::unique_ptr<CatalogScreen> screen, bool animated) = 0;
  // Closes the top screen and shows the one below; nothing at the root.
  virtual void popViewController(bool animated) = 0;
  // Hides the stack's bar (title, back button, bar buttons) while a screen searches.
  virtual void setNavigationBarHidden(bool hidden) = 0;

  // startBookDownload: one download per book URL, however often it is asked for.
  virtual void startBookDownload(std::shared_ptr<CatalogItem> item) = 0;
  // Stops the download in progress under bookUrl and drops what it received; it ends as
  // cancelled (its isCanceled flag is set). Nothing when there is none.
  virtual void cancelBookDownload(const std::string& bookUrl) = 0;
  // The download in progress under bookUrl; null when there is none.
  virtual std::shared_ptr<BookDownloader> bookDownloadInProgress(const std::string& bookUrl) = 0;

  // The library's store the screens look their entries up in (the main thread's).
  virtual DbUtils& library() = 0;

  // Presents the reader for a book of the library, over the tabs.
  virtual void openBook(const std::string& bookId) = 0;

  // The window that alerts are modal over; may be null.
  virtual Gtk::Window* alertParent() = 0;

  // Hands an address the catalog does not show itself to the desktop's handler for it.
  virtual void openOnDesktop(const std::string& url) = 0;
};

// A screen of the catalog tab's navigation stack: its widget and its title. Screens connect
// their widgets' signals and their timers as slots tracked by the screen, so that nothing
// reaches a screen that is gone while its widget still lives (in the stack's transition).
class CatalogScreen : public sigc::trackable {
 public:
  virtual ~CatalogScreen() = default;
  virtual Gtk::Widget& view() = 0;
  virtual std::string title() const = 0;
  // The screen's own buttons, shown in the bar while it is on top; the screen owns the
  // widget and changes what it holds. Null: none.
  virtual Gtk::Widget* barItem() { return nullptr; }
  // The stack shows the screen (again) / is about to close it.
  virtual void viewDidAppear() {}
  virtual void viewWillDisappear() {}
};
