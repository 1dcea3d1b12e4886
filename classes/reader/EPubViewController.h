// EPubViewController: the reader screen. It shows one chapter of one book at a time in a
// MyWebView, cut into pages by CSS columns one page wide and one page high, turns pages
// by moving the web view's scroll offset (with a sliding snapshot of the old page), keeps
// the header, footer and toolbar panel's progress up to date and stores the reading
// position every time a page is shown.
//
// The screen owns its widgets (built from the interface description "EPubViewController"),
// its web view, its database connection and the Book record. Everything runs on the main
// thread. The decisions (page geometry, composed style, which page, progress texts, slider
// targets, turn durations) are static functions over plain values that tests call
// directly; the member operations apply them to the widgets.
#pragma once

#include "platform/WebViewHost.h"
#include "prefs/Settings.h"
#include "reader/MyWebView.h"
#include "storage/Book.h"
#include "storage/Bookmark.h"

#include <gdkmm/texture.h>
#include <gtkmm/builder.h>
#include <gtkmm/fixed.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/picture.h>
#include <gtkmm/scale.h>
#include <gtkmm/spinner.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DbUtils;
class MyAlertView;
class PhraseConverter;
typedef struct _AdwAnimation AdwAnimation;

class EPubViewController {
 public:
  // ---- Plain values and decisions --------------------------------------------------------

  // What the page geometry is computed from.
  struct SizeInputs {
    bool showHeader = true;
    bool showFooter = true;
    bool fullScreen = false;
    int32_t layoutMargin = 15;  // "leafwrightLayoutMargings"
    float viewWidth = 0;
    float viewHeight = 0;
  };

  struct SizeVars {
    bool showHeader = true;
    bool showFooter = true;
    bool fullScreen = false;
    float headerHeight = 0;
    float footerHeight = 0;
    float pageMargin = 0;
    float viewWidth = 0;
    float viewHeight = 0;
    float pageWidth = 0;
    float pageHeight = 0;
    // The web view's frame inside readerView.
    ViewFrame webViewFrame() const;
  };
  static SizeVars computeSizeVars(const SizeInputs& inputs);

  // An external font as the style block declares it.
  struct StyleFont {
    std::string familyName;
    std::string path;
  };

  // What the style block is composed from besides the Settings snapshot.
  struct StyleInputs {
    float pageWidth = 0;
    float pageHeight = 0;
    bool verticalMode = false;
    std::string fontFamily = "default";  // "leafwrightAppearanceFontfamily"
    std::string fontFamilyUrl;           // "leafwrightAppearanceFontfamilyUrl"
    bool useMultiFontFamily = false;     // "leafwrightAppearanceUseMultiFontfamily"
    std::vector<StyleFont> externalFonts;
    std::string pageScript;  // the page script resource, verbatim
  };
  // The style element, the page script and the anchor script, to go before "</head>".
  static std::string composeStyleBlock(const Settings& settings, const StyleInputs& inputs);
  // text with block inserted before the first exact "</head>"; unchanged without one.
  static std::string insertStyleBlock(const std::string& text, const std::string& block);
  // Vertical-mode text: the four curly quotation marks in their vertical forms, then
  // simplified characters in their traditional forms by converter (text only, never markup).
  static std::string verticalText(const std::string& text, const PhraseConverter& converter);
  // The chapter file as UTF-8 text; empty when it is missing or not valid UTF-8.
  static std::string readChapterText(const std::string& path);

  // The page a restored fraction of the chapter opens.
  static int32_t pageForPercent(float percent, int32_t pageCount);
  // The page that holds an anchor at offset (from "JumpToAnchor") with the page extent.
  static int32_t pageForAnchorOffset(int32_t offset, int32_t extent, int32_t pageCount, bool verticalMode);
  // Truncated length ÷ truncated extent, divided in floating point and truncated.
  static int32_t pagesIn(double length, double extent);

  struct Progress {
    float totalFraction = 0;  // shown: the current page counts as read
    std::string percentText;  // "%.1f%%", or "error！" without a size
    std::string pageText;     // "%d/%d"
    float sliderValue = 0;
  };
  static Progress shownProgress(int32_t pageIndex, int32_t pageCountForBytes, int32_t pageCountForText,
                                int32_t chapterFileSize, int32_t previousChaptersSize, int32_t totalSize);
  // The stored total fraction of a chapter fraction (the current page not yet read).
  static float storedTotalFraction(float chapterFraction, int32_t chapterFileSize, int32_t previousChaptersSize,
                                   int32_t totalSize);

  struct SliderTarget {
    int32_t chapterIndex = 0;
    float fraction = 0;  // of that chapter, for slidingEnded
  };
  static SliderTarget sliderTarget(float sliderValue, const std::vector<Chapter>& chapters, int32_t totalSize);

  // Seconds a turn takes to move the snapshot from currentX to targetX.
  static double turnDuration(double targetX, double currentX, double pageWidth);
  // Where the old page's snapshot goes at the end of a turn in direction (-1 or 1).
  static double turnTargetX(int direction, bool verticalMode, double viewWidth);

  // ---- The screen ----------------------------------------------------------------------

  // The screen for a book, built from its interface description; nullptr (and a log line)
  // when the description cannot be loaded.
  static std::unique_ptr<EPubViewController> initWithBookId(const std::string& bookId);
  ~EPubViewController();
  EPubViewController(const EPubViewController&) = delete;
  EPubViewController& operator=(const EPubViewController&) = delete;

  // The screen's own widget, to be put into a window.
  Gtk::Widget& view() { return *root_; }

  // Screen loaded (once) and screen shown (every time it comes on screen).
  void viewDidLoad();
  void viewWillAppear();

  void loadEpubFile(const std::string& bookId);
  void getSizeVars();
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
  void getTotalPageNumberOfCurrentChapter();
  void recountCurrentPageIndex();
  void setBackground();

  // Shows a page of the chapter (direction -1, 0 or 1), refreshes the progress and stores
  // the position. The turns below cross chapter ends and show the book-edge alerts.
  void gotoPageInCurrentSpine(int32_t pageIndex, int direction);
  void gotoNextPage(bool slideIn);
  void gotoPrevPage(bool slideIn);
  void gotoNextSpine();
  // Renders readerView into pageImageView. Asked for while the page's layout is pending, it
  // is taken right after the next frame.
  void setPageImage();
  void setReadingProgress();
  void saveReadingProgress();
  void tempGotoNextPage();
  void tempGotoPrevPage();
  void setTempReadingProgress();
  bool isFirstPageOfBook() const;
  bool isLastPageOfBook() const;
  // The x of readerView and of pageImageView in the screen's view (y 0, the view's size);
  // a page drag moves them, and the next turn animates from where they are.
  void placeReaderView(double x);
  void placePageImageView(double x);
  // True while a page-turn animation runs.
  bool isAnimating() const { return !animations_.empty(); }
  // The last page snapshot; empty before the first.
  Glib::RefPtr<Gdk::Texture> pageImage() const;
  void slidingStarted();
  void slidingEnded();
  void returnToLibrary();

  // ---- State (named as the reader's companions use it) ---------------------------------

  std::string loadedBookId;
  std::unique_ptr<Book> loadedBook;
  Bookmark lastReadingProgress;
  std::unique_ptr<DbUtils> mydb;
  std::unique_ptr<MyWebView> webView;
  int32_t currentSpineIndex = 0;
  int32_t currentPageInSpineIndex = 0;
  int32_t pageCountInCurrentChapter = 0;
  float currentChapterPercent = 0;
  std::string currentAnchorInSpineIndex;
  int32_t currentTextSize = 0;
  bool isVerticalMode = false;
  bool isLoading = false;
  int32_t previousChaptersSize = 0;
  int32_t tempPageIndex = -1;
  // Set while the drag-to-turn gesture moves the page.
  bool isPageDragging = false;
  SizeVars sizeVars;
  // The composed text of the last chapter load, as it went to the web view.
  std::string composedText;
  // The message key of the book-edge alert last shown ("BeginOfTheBook", "EndOfTheBook").
  std::string edgeAlertMessage;

  // Widgets of the interface description.
  Gtk::Fixed* readerView = nullptr;
  Gtk::Label* topLabel = nullptr;
  Gtk::Label* totalProgLabel = nullptr;
  Gtk::Label* pageLeftLabel = nullptr;
  Gtk::Widget* popupView = nullptr;
  Gtk::Label* popupTitleLabel = nullptr;
  Gtk::Label* popupAuthorLabel = nullptr;
  Gtk::Label* currentPageLabel = nullptr;
  Gtk::Label* curChapterTitleLabel = nullptr;
  Gtk::Scale* pageSlider = nullptr;
  Gtk::Picture* pageImageView = nullptr;
  Gtk::Image* leftarrowImageView = nullptr;
  Gtk::Image* righarrowImageView = nullptr;
  Gtk::Widget* bookmarkFlagView = nullptr;
  Gtk::Spinner* activityIndicatorView = nullptr;

  // The library side of returnToLibrary: receives the reading position as now stored.
  std::function<void(const Bookmark& readingProgress)> returnedToLibrary;
  // Starts a reading-info synchronisation (the application's).
  std::function<void()> startSynchronisation;

 private:
  explicit EPubViewController(const Glib::RefPtr<Gtk::Builder>& builder);
  void layoutChrome();
  void showEdgeAlert(const std::string& messageKey);
  void animateTurn(double targetX);
  // Slides the page slider to value; its value-change action does not run meanwhile.
  void moveSlider(double value);
  // The drag preview of page target; inChapter false: past the chapter's edge.
  void previewPage(int32_t target, bool inChapter);
  // The navigation decision: links inside the book are followed by the reader itself, web
  // links open in the desktop's browser, and the page script's "myweb:" reports go nowhere.
  static bool shouldStartLoad(const std::string& url, const std::string& scheme, WebViewHost::NavigationType type);
  Gtk::Window* window();

  Glib::RefPtr<Gtk::Builder> builder_;
  Gtk::Widget* root_ = nullptr;
  Gtk::Fixed* view_ = nullptr;
  Gtk::Picture* backgroundView_ = nullptr;
  std::unique_ptr<MyAlertView> alertView_;
  std::vector<AdwAnimation*> animations_;
  std::array<double, 3> pageBackdrop_{1, 1, 1};
  double pageImageX_ = 0;
  double readerViewX_ = 0;
  unsigned snapshotTimer_ = 0;
  sigc::connection snapshotAfterPaint_;
  std::shared_ptr<bool> alive_;
  bool sliderFromCode_ = false;
  AdwAnimation* sliderAnimation_ = nullptr;
};
