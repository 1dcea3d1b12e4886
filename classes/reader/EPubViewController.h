// EPubViewController: the reader screen. It shows one chapter of one book at a time in a
// MyWebView, cut into pages by CSS columns one page wide and one page high, turns pages
// by moving the web view's scroll offset (with a sliding snapshot of the old page), and
// stores the reading position every time a page is shown.
//
// The screen owns its widgets (built from the interface description "EPubViewController"),
// its web view and the Book record (the database is the thread's store), and collaborators
// that own their own state: ReaderChrome (header, footer, background, toolbar panel),
// PageMarks (the bookmark flag and note marks), PageTurner (the turn animation and the page
// snapshot), ReaderInput (the tap, pan, pinch and wheel dispatcher), ReaderWindow (idle
// inhibition, full screen, size and orientation, outside links) and ChapterLoader (the
// page views and their web process); ChapterMeasure asks a loaded chapter's pagination
// questions. The rules it applies are pure functions of their own: PageGeometry,
// ChapterComposition and ReadingProgress; the page's scripts are reached through
// PageScript, whose answers come later (a handler never waits for the page).
//
// Other screens read the reader through its const accessors and change it only through
// its operations; tests read what they observe through debugState(). Everything runs on
// the main thread.
#pragma once

#include <gdkmm/texture.h>
#include <gtkmm/builder.h>
#include <gtkmm/fixed.h>
#include <gtkmm/picture.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/LifeToken.h"
#include "reader/ChapterLoader.h"
#include "reader/ChapterMeasure.h"
#include "reader/ContentsPlaces.h"
#include "reader/MyWebView.h"
#include "reader/NightStyle.h"
#include "reader/PageGeometry.h"
#include "reader/PageMarks.h"
#include "reader/PageScript.h"
#include "reader/PageTurner.h"
#include "reader/ReaderChrome.h"
#include "reader/ReaderGestures.h"
#include "reader/ReaderInput.h"
#include "reader/ReaderKeys.h"
#include "reader/ReaderOverlays.h"
#include "reader/ReaderWindow.h"
#include "storage/Book.h"
#include "storage/Bookmark.h"

class ChapterListViewController;
class DbUtils;
class DictionaryViewController;
class ImageViewController;
class MyAlertView;
class PreferenceViewController;

class EPubViewController : public MyWebViewDelegate, public sigc::trackable {
 public:
  // The screen for a book, built from its interface description; nullptr (and a log line)
  // when the description cannot be loaded.
  static std::unique_ptr<EPubViewController> initWithBookId(const std::string& bookId);
  // Starts, before any reader screen exists, the web process that the next one's pages will
  // share, so that its first chapter need not wait for a process to launch. The next screen
  // takes it over; a call while one is waiting does nothing. Main thread.
  static void prestartWebProcess() { ChapterLoader::prestartWebProcess(); }
  // Ends a pre-started process that no screen has taken, while the display is still open.
  static void endPrestartedWebProcess() { ChapterLoader::endPrestartedWebProcess(); }
  ~EPubViewController() override;
  EPubViewController(const EPubViewController&) = delete;
  EPubViewController& operator=(const EPubViewController&) = delete;

  // The screen's own widget, to be put into a window.
  Gtk::Widget& view() { return *root_; }

  // ---- Loading and pagination ----------------------------------------------------------

  // Screen loaded (once) and screen shown (every time it comes on screen).
  void viewDidLoad();
  void viewWillAppear();

  void loadEpubFile(const std::string& bookId);
  // Where the book opens instead of its stored reading position: a chapter at a page index,
  // or at a fraction of it when percent is set. Given before the screen is first shown, the
  // first chapter load goes straight there.
  struct Place {
    int32_t spineIndex = 0;
    int32_t pageIndex = 0;
    std::optional<float> percent;
  };
  void openAt(const Place& place) { openingPlace_ = place; }
  void getSizeVars();
  // Lays the shown chapter out again in place (a new size, theme, text size or mode): the
  // page shown after it holds the text that began the page shown before it.
  void updatePagination();
  // The four forms: a page index, a page percent, an anchor, and the full form. Composes
  // the chapter and starts loading it into a new web view; the page is chosen when the load
  // has finished. A spine index outside the book logs a line and changes nothing.
  void loadSpine(int32_t spineIndex, int32_t pageIndex);
  void loadSpine(int32_t spineIndex, float pagePercent);
  void loadSpine(int32_t spineIndex, const std::string& anchor);
  void loadSpine(int32_t spineIndex, int32_t pageIndex, float pagePercent, const std::string& anchor);

  void webViewDidStartLoad();
  void webViewDidFinishLoad();
  void didFailLoadWithError(const std::string& description);
  // The page's web process has ended (a crash, or past its memory limits): the alert
  // "ChapterCouldNotBeShown", and the reader takes taps again.
  void chapterViewEnded();
  void getTotalPageNumberOfCurrentChapter();
  void recountCurrentPageIndex();
  void setBackground() { chrome_->setBackground(); }
  // Stores the text size in "leafwrightAppearanceTextSize", written through at once.
  void saveTextSizeConfig(int32_t textSize);
  // The text at size: stored, and the chapter laid out again at once.
  void setTextSize(int32_t size);

  // ---- Turning -------------------------------------------------------------------------

  // Shows a page of the chapter (direction -1, 0 or 1), refreshes the progress and stores
  // the position. The turns below cross chapter ends and show the book-edge alerts.
  void gotoPageInCurrentSpine(int32_t pageIndex, int direction);
  // Makes pageIndex (clamped to the chapter) the current page and shows it as above: the
  // chapter's first and last page keys.
  void showPage(int32_t pageIndex, int direction);
  void gotoNextPage(bool slideIn);
  void gotoPrevPage(bool slideIn);
  void gotoNextSpine();
  // Renders readerView into pageImageView. Asked for while the page's layout is pending, it
  // is taken right after the next frame.
  void setPageImage() { turner_->setPageImage(); }
  void setReadingProgress();
  void saveReadingProgress();
  void tempGotoNextPage();
  void tempGotoPrevPage();
  void setTempReadingProgress();
  bool isFirstPageOfBook() const { return currentSpineIndex_ == 0 && currentPageInSpineIndex_ == 0; }
  bool isLastPageOfBook() const;
  // True while a page-turn animation runs.
  bool isAnimating() const { return turner_->isAnimating(); }
  // The last page snapshot; empty before the first.
  Glib::RefPtr<Gdk::Texture> pageImage() const { return turner_->pageImage(); }
  void slidingStarted();
  void slidingEnded();
  void returnToLibrary();
  // The application quits with the book open: the book counts as read now (the position is
  // stored already, at every page shown; a chapter still loading keeps the last page
  // shown), and the session may sleep again. Nothing is reported to the library.
  void endReading();
  // Opens the preferences over the reader; closing them after a change composes the page
  // again (updatePagination). The screen, valid until it is closed; nullptr when it cannot
  // be built.
  PreferenceViewController* showPreferences();

  // The library side of returnToLibrary: receives the reading position as now stored.
  void setReturnedToLibrary(std::function<void(const Bookmark& readingProgress)> handler) {
    returnedToLibrary_ = std::move(handler);
  }
  // Starts a reading-info synchronisation (the application's).
  void setStartSynchronisation(std::function<void()> handler) { startSynchronisation_ = std::move(handler); }
  // Opens the outside addresses (web, mail, telephone) of links the user taps; unset, the
  // desktop's handler for each opens them.
  void setUriLauncher(std::function<void(const std::string& url)> launcher) {
    window_->setUriLauncher(std::move(launcher));
  }

  // ---- What the screen shows -----------------------------------------------------------

  const std::string& loadedBookId() const { return loadedBookId_; }
  // nullptr until loadEpubFile.
  const Book* loadedBook() const { return loadedBook_.get(); }
  const Bookmark& lastReadingProgress() const { return lastReadingProgress_; }
  // The current page view; nullptr before the first chapter load.
  MyWebView* webView() const { return webView_.get(); }
  int32_t currentSpineIndex() const { return currentSpineIndex_; }
  int32_t currentPageInSpineIndex() const { return currentPageInSpineIndex_; }
  // The shown chapter's last page: where the next chapter begins when that is a place in
  // the same file (the page before, when the next one opens its page; a page they share
  // belongs to both), else the file's last page; never before the current page.
  int32_t lastPageOfChapter() const;
  // The book's contents list (Book::tableOfContents) and the entry of the page on screen
  // (-1 when none); empty until loadEpubFile.
  const std::vector<ContentsEntry>& contents() const { return contents_; }
  int32_t currentContentsEntry() const;
  int32_t pageCountInCurrentChapter() const { return pageCountInCurrentChapter_; }
  float currentChapterPercent() const { return currentChapterPercent_; }
  const std::string& currentAnchorInSpineIndex() const { return currentAnchorInSpineIndex_; }
  int32_t currentTextSize() const { return currentTextSize_; }
  bool isVerticalMode() const { return isVerticalMode_; }
  bool isLoading() const { return isLoading_; }
  int32_t previousChaptersSize() const { return previousChaptersSize_; }
  const SizeVars& sizeVars() const { return sizeVars_; }

  // What the tests observe, read at once.
  struct DebugState {
    // How many chapter loads this screen has started.
    int32_t chapterLoadCount = 0;
    // The composed text of the last chapter load, as it went to the web view.
    std::string composedText;
    // The message key of the book-edge alert last shown ("BeginOfTheBook", "EndOfTheBook").
    std::string edgeAlertMessage;
    // The page last previewed during a drag; -1 before the first.
    int32_t tempPageIndex = -1;
    // The snapshot is on screen (during a turn or a drag).
    bool pageImageShown = false;
    // The x at which readerView stands in the screen's view. (Its allocation lags: a layout
    // pass can run in the middle of a turn and keep an in-between place.)
    double readerViewX = 0;
    // The scale the live page is shown at during a pinch; 1 otherwise.
    double pinchFactor = 1;
    // The dimming layer's opacity.
    double maskOpacity = 0;
    // The bookmark image of a pull; nullptr when no pull is under way or returning.
    const Gtk::Picture* bookmarkImage = nullptr;
    ReaderGestures::PanMode panMode = ReaderGestures::PanMode::None;
    // The reader keeps the session from idling.
    bool keepingAwake = false;
  };
  DebugState debugState() const {
    DebugState state;
    state.chapterLoadCount = chapterLoadCount_;
    state.composedText = composedText_;
    state.edgeAlertMessage = edgeAlertMessage_;
    state.tempPageIndex = tempPageIndex_;
    state.pageImageShown = turner_->isPageImageShown();
    state.readerViewX = turner_->readerViewX();
    state.pinchFactor = input_->pinchFactor();
    state.maskOpacity = chrome_->brightness();
    state.bookmarkImage = input_->bookmarkImageView();
    state.panMode = input_->gestures().panMode();
    state.keepingAwake = window_->isKeepingAwake();
    return state;
  }

  const ReaderChrome& chrome() const { return *chrome_; }
  ReaderChrome& chrome() { return *chrome_; }
  const PageMarks& marks() const { return *marks_; }
  PageMarks& marks() { return *marks_; }

  // ---- Commands of keys and actions ------------------------------------------------------

  // A place in the book as a percent of its bytes (0 to 100), as the page slider takes it.
  void gotoPercent(double percent);
  // Adds a bookmark on the shown page, or removes the one it has.
  void toggleBookmark();
  // The toolbar panel, its first control focused.
  void showPanel();
  // Escape: closes what lies over the page (the dictionary, the picture viewer, the lists,
  // the panel) or leaves full screen, the first of these there is; false when there was
  // none, and the caller leaves the reader. The screen takes the focus back.
  bool closeTopmost();

  // ---- Chrome ----------------------------------------------------------------------------

  // Rebuilds the panel's bottom toolbar for the present settings.
  void setPopupBottomToolButtons();
  // The switches: each negates its setting and reloads or rebuilds what it changes; the
  // reloads keep the chapter's fraction.
  void lockOrientation();
  void toggleFullScreenMode();
  void toggleHorzVertReadingMode();
  // Night mode: the other of what is shown (NightStyle), chosen from then on.
  void toggleDayNightMode();
  // The orientations as settings number them (ReaderWindow's).
  static constexpr int32_t kOrientationPortrait = ReaderWindow::kOrientationPortrait;
  static constexpr int32_t kOrientationLandscapeRight = ReaderWindow::kOrientationLandscapeRight;
  static constexpr int32_t kOrientationLandscapeLeft = ReaderWindow::kOrientationLandscapeLeft;
  // A window taller than wide is in portrait, any other in landscape.
  static int32_t orientationForSize(double width, double height) {
    return ReaderWindow::orientationForSize(width, height);
  }
  static bool isOrientationAllowed(int32_t orientation, bool disableAutoRotation, bool lockOrientation,
                                   int32_t lockedOrientation) {
    return ReaderWindow::isOrientationAllowed(orientation, disableAutoRotation, lockOrientation, lockedOrientation);
  }
  // The window's new size, once it has settled: geometry, background and chapter again.
  void viewDidResize();

  // ---- Screens over the reader ---------------------------------------------------------

  // The contents button's screen: the contents, bookmark and note lists, faded in over the
  // page at one of them (ChapterListViewController's view types); the reader keeps it
  // until it has closed itself. Asked for another list while open, it shows that one.
  void showChapterList(int32_t viewType = 0) { overlays_->showChapterList(viewType); }
  // The open list screen; nullptr when none is open.
  ChapterListViewController* chapterListViewController() const { return overlays_->chapterList(); }
  // The page's dictionary: the definitions of term in a dialog over the reader.
  void shouldShowDictionaryView(const std::string& term) override { overlays_->showDictionary(term); }
  void shouldAddReadingNote() override { marks_->AddReadingNote(); }
  // The open dictionary; nullptr when none is open.
  DictionaryViewController* dictionaryViewController() const { return overlays_->dictionary(); }
  // A tapped picture, faded in over the page; the reader ignores taps until it goes back to
  // reading. Nothing when the viewer cannot be built or one is open.
  void showImageViewController(const std::string& imagePath) { overlays_->showImage(imagePath); }
  // The open picture viewer; nullptr when none is open.
  ImageViewController* imageViewController() const { return overlays_->imageViewer(); }

  // ---- Gestures on the page ------------------------------------------------------------

  // A single tap at (x, y) in the screen's view: follows a note, a link inside the book or
  // an image under it, else turns the page or opens the toolbar panel by its zone.
  void handleSingleTapOnWebView(double x, double y) { input_->handleTap(x, y); }
  // A pinch with the fingers' scale since it began: scales the live page between half and
  // twice its size, and at its end stores the text size and reloads the chapter.
  void handleScale(ReaderGestures::Phase phase, double scale) { input_->handleScale(phase, scale); }
  // A one-finger pan at (x, y) in the screen's view: a page drag, a brightness swipe, or
  // the bookmark pull from the page's right third, chosen at its first movement.
  void handlePan(ReaderGestures::Phase phase, double x, double y) { input_->handlePan(phase, x, y); }
  // The desktop's text size (Ctrl+plus, Ctrl+minus, Ctrl+0): steps of
  // ReaderGestures::kTextSizeStep up, or down for a negative count, stored and laid out at
  // once; reset goes back to the default size. Like the pinch, off with its setting.
  void stepTextSize(int steps);
  void resetTextSize();

 private:
  explicit EPubViewController(const Glib::RefPtr<Gtk::Builder>& builder);
  void layoutPage();
  // The end of a load: the pagination questions to the page.
  void paginateLoadedChapter();
  // Once they are answered: the page to show, the progress, the snapshot.
  void positionLoadedChapter(const ChapterMeasure::Layout& layout);
  void showEdgeAlert(const std::string& messageKey);
  // The drag preview of page target; inChapter false: past the chapter's edge.
  void previewPage(int32_t target, bool inChapter);
  // The navigation decision: the engine follows no link (the tap handler follows links
  // inside the book and opens outside ones on the desktop), and the page script's "myweb:"
  // reports go nowhere.
  bool shouldStartLoad(const std::string& url, const std::string& scheme, WebViewHost::NavigationType type);
  Gtk::Window* window() { return window_->window(); }
  void toolButtonTapped(int operation);
  // What the header says on pageIndex of chapter: the book's title on the first page, else
  // the title of the contents entry the page belongs to, else the chapter's.
  std::string headerTitle(int32_t pageIndex, const Chapter& chapter) const;

  std::string loadedBookId_;
  std::unique_ptr<Book> loadedBook_;
  std::vector<ContentsEntry> contents_;
  // The contents entries of the chapter shown, at their pages; made when it is paginated.
  std::vector<ContentsPlaces::Place> contentsPlaces_;
  Bookmark lastReadingProgress_;
  // The thread's store (DbUtils::forThisThread).
  DbUtils* mydb_ = nullptr;
  std::unique_ptr<MyWebView> webView_;
  std::optional<Place> openingPlace_;
  int32_t chapterLoadCount_ = 0;
  int32_t currentSpineIndex_ = 0;
  int32_t currentPageInSpineIndex_ = 0;
  int32_t pageCountInCurrentChapter_ = 0;
  float currentChapterPercent_ = 0;
  // The fraction the shown chapter was opened at, kept while its page is shown; -1 for none.
  float restoredChapterFraction_ = -1;
  // The text that an in-place re-layout keeps on the page: the first text of the page shown
  // before it (PageScript::pageTextPlace), and the page that holds it since. It is kept
  // while that page is shown, so that a change and its undo come back to the first page and
  // not to the one holding the top of the page in between; any other load drops it.
  struct RelayoutPlace {
    int32_t spineIndex = 0;
    int32_t pageIndex = 0;
    int32_t textPlace = 0;
  };
  std::optional<RelayoutPlace> relayoutPlace_;
  // A re-layout waits for the page's text place; the next chapter load is that re-layout.
  bool relayoutAsked_ = false;
  // Where the next chapter starts in the shown chapter's file, for lastPageOfChapter.
  ChapterMeasure::NextChapterStart nextChapterStart_;
  std::string currentAnchorInSpineIndex_;
  int32_t currentTextSize_ = 0;
  bool isVerticalMode_ = false;
  bool isLoading_ = false;
  int32_t previousChaptersSize_ = 0;
  int32_t tempPageIndex_ = -1;
  SizeVars sizeVars_;
  std::string composedText_;
  std::string edgeAlertMessage_;
  std::function<void(const Bookmark&)> returnedToLibrary_;
  std::function<void()> startSynchronisation_;

  Glib::RefPtr<Gtk::Builder> builder_;
  Gtk::Widget* root_ = nullptr;
  Gtk::Fixed* view_ = nullptr;
  Gtk::Fixed* readerView_ = nullptr;
  Gtk::Picture* pageImageView_ = nullptr;
  std::unique_ptr<ReaderChrome> chrome_;
  std::unique_ptr<PageMarks> marks_;
  std::unique_ptr<ReaderWindow> window_;
  std::unique_ptr<PageTurner> turner_;
  std::unique_ptr<ReaderInput> input_;
  std::unique_ptr<ChapterLoader> loader_;
  std::unique_ptr<ReaderOverlays> overlays_;
  std::unique_ptr<ReaderKeys> keys_;
  std::unique_ptr<NightStyle> nightStyle_;
  // Declared last: it ends first, before anything its guarded callbacks touch.
  LifeToken life_;
};
