// ChapterLoader: puts a chapter of a book into a page view. It owns the reader's process
// keeper (a view never shown, whose web process every chapter's view shares, so that a
// chapter load need not start one) and makes each chapter's MyWebView: related to the
// keeper, hidden, without user scrolling, serving the book's folder and the reader's own
// fonts and nothing else, with the page scripts. It composes the chapter's text with the
// reader's style block (vertical forms and conversion for a Chinese vertical page) and
// starts the load; it shows the spinner of a load under way. The reader decides which
// chapter, and reacts to the load's callbacks.
//
// Main thread only.
#pragma once

#include "reader/MyWebView.h"
#include "reader/PageGeometry.h"

#include <gtkmm/fixed.h>
#include <gtkmm/spinner.h>

#include <memory>
#include <string>

class Book;
class Chapter;
struct Settings;

class ChapterLoader {
 public:
  // Starts, before any reader screen exists, the web process that the next one's pages will
  // share; the next loader takes it over. A call while one is waiting does nothing.
  static void prestartWebProcess();
  // Ends a pre-started process that no loader has taken, while the display is still open.
  static void endPrestartedWebProcess();

  // Takes the pre-started process, or starts one. The spinner goes into readerView.
  explicit ChapterLoader(Gtk::Fixed& readerView);
  ~ChapterLoader();
  ChapterLoader(const ChapterLoader&) = delete;
  ChapterLoader& operator=(const ChapterLoader&) = delete;

  // The view every page view is related to (the preferences' preview shares it too).
  const WebViewHost* processKeeper() const { return keeper_.get(); }

  // The spinner of a new load, put in place hidden; shown centred on the screen once the
  // load has started; taken away once it has ended.
  void prepareSpinner();
  void startSpinner(const SizeVars& sizeVars);
  void endSpinner();

  // A new page view at the frame of sizeVars, reporting to delegate, not loading yet.
  std::unique_ptr<MyWebView> makePageView(const SizeVars& sizeVars, MyWebViewDelegate* delegate) const;
  // Composes chapter of book for view (laid out at sizeVars, in vertical mode or not, with
  // settings) and starts its load; the composed text as it went to the view. A chapter
  // file outside the book's folder is not read (an empty page, and a log line).
  static std::string load(MyWebView& view, const Book& book, const Chapter& chapter, const Settings& settings,
                          const SizeVars& sizeVars, bool vertical);

 private:
  std::unique_ptr<WebViewHost> keeper_;
  Gtk::Fixed& readerView_;
  Gtk::Spinner* spinner_ = nullptr;
};
