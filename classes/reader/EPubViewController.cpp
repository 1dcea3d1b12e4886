/*
 * Runs the reading screen of one book: it loads a chapter into a new page view, has it cut into
 * pages, turns between them and stores the reading place. The place is a chapter index and a page
 * index; while a chapter loads, a fraction, an anchor or a text place may decide the page instead.
 * loadSpine() records that wish and starts the load, paginateLoadedChapter() has the result
 * measured, and positionLoadedChapter() turns the measurements into a page. Changed settings and
 * sizes go through updatePagination(), which reloads the chapter at the text that was on screen.
 * isLoading_ marks the time in which the page on screen must not be asked for its place.
 */
#include "reader/EPubViewController.h"

#include "platform/Lang.h"
#include "platform/Log.h"
#include "platform/RequiredWidget.h"
#include "platform/ScreenResources.h"
#include "prefs/AppSettings.h"
#include "prefs/PreferenceViewController.h"
#include "prefs/SettingKeys.h"
#include "prefs/Settings.h"
#include "reader/PageScript.h"
#include "reader/ReadingProgress.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <gtkmm/drawingarea.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <utility>

// ---- Loading -----------------------------------------------------------------------------

std::unique_ptr<EPubViewController> EPubViewController::initWithBookId(const std::string& bookId) {
  Glib::RefPtr<Gtk::Builder> builder = ScreenResources::loadInterface("EPubViewController");
  if (!builder) return nullptr;
  std::unique_ptr<EPubViewController> controller(new EPubViewController(builder));
  // The constructor cannot report failure: it returns early when a widget is missing, which leaves
  // chrome_ and marks_ empty. They are tested before viewDidLoad() relies on the rest.
  if (!controller->chrome_ || !controller->marks_) return nullptr;
  controller->loadedBookId_ = bookId;
  controller->viewDidLoad();
  // A book without chapters (one imported before such packages were refused) has no page
  // to show: no reader rather than an empty one.
  if (controller->mydb_->getBookChapterList(bookId).empty()) {
    logLine("book %s has no chapter to show", bookId.c_str());
    return nullptr;
  }
  return controller;
}

EPubViewController::EPubViewController(const Glib::RefPtr<Gtk::Builder>& builder) : builder_(builder) {
  root_ = requiredWidget<Gtk::Overlay>(builder, "EPubViewController");
  view_ = requiredWidget<Gtk::Fixed>(builder, "view");
  readerView_ = requiredWidget<Gtk::Fixed>(builder, "readerView");
  pageImageView_ = requiredWidget<Gtk::Picture>(builder, "pageImageView");
  if (!allWidgetsFound(root_, view_, readerView_, pageImageView_)) return;
  chrome_ = ReaderChrome::create(
      builder, *view_, *readerView_,
      ReaderChrome::Actions{[this] { slidingStarted(); }, [this] { slidingEnded(); }, [this] { returnToLibrary(); },
                            [this](int operation) { toolButtonTapped(operation); },
                            [this] { gotoPercent(chrome_->sliderValue()); }});
  // The host reaches the page view and the database through callbacks because neither is set yet,
  // and because loadSpine() replaces the view with each load.
  marks_ = PageMarks::create(
      builder, *readerView_,
      PageMarks::Host{[this] { return webView_.get(); }, [this]() -> DbUtils& { return *mydb_; },
                      [this] { return window(); }});
  window_ = std::make_unique<ReaderWindow>(
      *root_, ReaderWindow::Actions{[this] { toggleFullScreenMode(); },
                                    [this](int width, int height) {
                                      // Compared with the size in sizeVars_, so an allocation that
                                      // repeats it starts no new pagination. Before a book is
                                      // loaded there is nothing to lay out again.
                                      return loadedBook_ && (width != static_cast<int>(sizeVars_.viewWidth) ||
                                                             height != static_cast<int>(sizeVars_.viewHeight));
                                    },
                                    [this] { viewDidResize(); }});
  turner_ = std::make_unique<PageTurner>(*view_, *readerView_, *pageImageView_, sizeVars_);
  input_ = std::make_unique<ReaderInput>(*this, *view_, *readerView_, *turner_, *window_);
  loader_ = std::make_unique<ChapterLoader>(*readerView_);
  // The covered state is written to isLoading_, the flag a chapter load uses as well. Text size
  // steps and bookmark toggling test it, so they are ignored while the reader is covered.
  overlays_ = std::make_unique<ReaderOverlays>(*this, dynamic_cast<Gtk::Overlay*>(root_), [this] { return window(); },
                                               [this](bool covered) { isLoading_ = covered; });
  keys_ = std::make_unique<ReaderKeys>(*root_, *this);
  // Without a book there is no chapter to reload, so a style change that comes earlier has no
  // effect here.
  nightStyle_ = std::make_unique<NightStyle>([this] { if (loadedBook_) updatePagination(); });
  setPopupBottomToolButtons();
  if (auto* sizeWatcher = builder->get_widget<Gtk::DrawingArea>("sizeWatcher")) window_->watchSize(*sizeWatcher);
}

EPubViewController::~EPubViewController() {
  // The input, the window's watches, the turns, the dialogs and the page view go first:
  // nothing of theirs may call back into a screen that is half gone. The widgets may
  // outlive the screen: none of their events may reach it any more.
  input_.reset();
  window_.reset();
  turner_.reset();
  overlays_.reset();
  webView_.reset();
  loader_.reset();
}

// Sets mydb_, which initWithBookId() reads right afterwards. The sizes taken here know no book
// yet; viewWillAppear() and each loadSpine() take them again.
void EPubViewController::viewDidLoad() {
  mydb_ = &DbUtils::forThisThread();
  currentChapterPercent_ = 0;
  currentAnchorInSpineIndex_.clear();
  getSizeVars();
}

void EPubViewController::viewWillAppear() {
  if (AppSettings::getBoolSetting("leafwrightCommonDisableSleep"))
    window_->keepAwake();
  else
    window_->allowSleep();
  if (AppSettings::getBoolSetting("leafwrightFullScreenMode")) window_->fitToFullScreenMode();
  window_->watchFullScreen();
  getSizeVars();
  // The book is loaded on the first appearance only. Appearing again keeps the open chapter and
  // page.
  if (!loadedBook_) loadEpubFile(loadedBookId_);
}

void EPubViewController::getSizeVars() {
  const bool defaultVertical = AppSettings::getBoolSetting("leafwrightVerticalMode");
  // Until a book is loaded the setting alone decides the direction. Afterwards it is just the
  // default handed to the book, whose answer replaces isVerticalMode_ on each call.
  isVerticalMode_ = loadedBook_ ? loadedBook_->opensInVerticalMode(defaultVertical) : defaultVertical;
  SizeInputs inputs;
  inputs.showHeader = AppSettings::getBoolSetting("leafwrightAppearanceShowHeader");
  inputs.showFooter = AppSettings::getBoolSetting("leafwrightAppearanceShowFooter");
  inputs.fullScreen = AppSettings::getBoolSetting("leafwrightFullScreenMode");
  inputs.layoutMargin = AppSettings::getIntSetting("leafwrightLayoutMargings");
  // The screen's own allocation, which the window gives it. "view" would not do: its size
  // is at least that of the children placed in it, so a child one pixel too wide would
  // widen the next page, and that page the next, and a narrowed window would keep its page.
  inputs.viewWidth = static_cast<float>(root_->get_width());
  inputs.viewHeight = static_cast<float>(root_->get_height());
  // Vertical lines run down the page, whose height the window sets.
  if (!isVerticalMode_)
    inputs.maxLineWidth = PageGeometry::lineLengthCap(AppSettings::getIntSetting("leafwrightAppearanceTextSize"));
  sizeVars_ = PageGeometry::computeSizeVars(inputs);
}

// Turner, chrome and marks are placed from the same sizes, so getSizeVars() has to run before
// this.
void EPubViewController::layoutPage() {
  turner_->layout();
  chrome_->layout(sizeVars_);
  marks_->layout(sizeVars_);
}

void EPubViewController::loadEpubFile(const std::string& bookId) {
  currentSpineIndex_ = 0;
  currentPageInSpineIndex_ = 0;
  pageCountInCurrentChapter_ = 0;
  loadedBook_ = std::make_unique<Book>(Book::initWithBookId(bookId));
  contents_ = loadedBook_->tableOfContents();
  contentsPlaces_.clear();
  isVerticalMode_ = loadedBook_->opensInVerticalMode(AppSettings::getBoolSetting("leafwrightVerticalMode"));
  // The stored place is set even when an opening place is about to replace it. The stored page
  // number is not used: the fraction finds the page again in a layout that may have another number
  // of pages.
  lastReadingProgress_ = mydb_->getReadingProgress(bookId);
  currentSpineIndex_ = lastReadingProgress_.chapterIndex;
  currentChapterPercent_ = lastReadingProgress_.chapterPercent;
  chrome_->showBook(loadedBook_->title, loadedBook_->author);
  chrome_->setHeaderText(loadedBook_->title);
  // There is no page view yet on a first load, so updatePagination() goes straight to loadSpine()
  // with the stored chapter and fraction.
  if (!openingPlace_) {
    updatePagination();
    return;
  }
  // Copied and cleared before the load, so that it decides one opening and not a later one. The
  // overloads below also clear the stored fraction, which would otherwise win over the requested
  // page.
  Place place = *openingPlace_;
  openingPlace_.reset();
  if (place.percent)
    loadSpine(place.spineIndex, *place.percent);
  else
    loadSpine(place.spineIndex, place.pageIndex);
}

PreferenceViewController* EPubViewController::showPreferences() {
  // The window is modal over the reader, so the reader outlives it.
  return PreferenceViewController::present(
      dynamic_cast<Gtk::Window*>(root_->get_root()), [this] { updatePagination(); }, loader_->processKeeper());
}

void EPubViewController::updatePagination() {
  // Taken from the page as it is still laid out, before the new layout replaces it. A load
  // under way keeps the place it was started for, and the page that holds the place keeps
  // it: taken again there, the top of a page the place was moved onto could be the bottom
  // of the page before it once the change is undone.
  // A re-layout asked for already reads everything this one would once it starts.
  if (relayoutAsked_) return;
  // The page can be asked for its text only when one is laid out. With no view, or with a load
  // under way, the code falls through to the plain reload at the end and leaves relayoutPlace_ as
  // it is.
  if (webView_ && !isLoading_) {
    const auto extent = static_cast<int32_t>(webView_->pageExtent());
    // The page on screen: a preview shows another page than the current one, and a spread
    // shows the current page beside the one before it.
    int32_t shown = extent > 0 ? webView_->getWebviewCurOffset() / extent : 0;
    // A spread is scrolled to its even page while the current page may be the odd one. With two
    // pages across and the offset at page 4, shown is 4; a current page of 5 lies in the range 4
    // to 5, so shown becomes 5.
    if (currentPageInSpineIndex_ >= shown && currentPageInSpineIndex_ < shown + sizeVars_.pagesAcross)
      shown = currentPageInSpineIndex_;
    // The page still holds the place that the last re-layout was made for. That place is used
    // again, so enlarging the text and then reducing it comes back to the same words instead of
    // drifting by a page.
    const bool placeShown = relayoutPlace_ && relayoutPlace_->spineIndex == currentSpineIndex_ &&
                            relayoutPlace_->pageIndex == shown;
    if (!placeShown) {
      // The page stands still meanwhile: the reader counts as loading from here on.
      relayoutAsked_ = true;
      isLoading_ = true;
      // The view's own direction is passed, not isVerticalMode_: toggleHorzVertReadingMode() has
      // already flipped the latter while the page is still laid out the old way. The reload waits
      // for the answer, and the guard drops the answer if the screen has gone by then.
      PageScript(*webView_).pageTextPlace(
          webView_->isVerticalMode, shown * extent, extent, life_.guard([this, shown](int32_t place) {
            relayoutAsked_ = false;
            isLoading_ = false;
            // A negative answer means no text place was found. The old place is dropped too, and
            // the fraction or the page index decides instead.
            if (place >= 0)
              relayoutPlace_ = RelayoutPlace{currentSpineIndex_, shown, place};
            else
              relayoutPlace_.reset();
            loadSpine(currentSpineIndex_, currentPageInSpineIndex_, currentChapterPercent_, "");
          }));
      return;
    }
  }
  loadSpine(currentSpineIndex_, currentPageInSpineIndex_, currentChapterPercent_, "");
}

// A new destination drops the re-layout place and the pending fraction. positionLoadedChapter()
// would let either of them override the requested page.
void EPubViewController::loadSpine(int32_t spineIndex, int32_t pageIndex) {
  relayoutPlace_.reset();
  currentChapterPercent_ = 0;
  loadSpine(spineIndex, pageIndex, 0.0f, "");
}

// The fraction can become a page only once the loaded chapter has been counted, so it travels with
// page 0 until then. A fraction of 0 opens the chapter's start.
void EPubViewController::loadSpine(int32_t spineIndex, float pagePercent) {
  relayoutPlace_.reset();
  currentChapterPercent_ = 0;
  loadSpine(spineIndex, 0, pagePercent, "");
}

// Which page holds the anchor is known only after the chapter is measured; until then the page
// index is 0.
void EPubViewController::loadSpine(int32_t spineIndex, const std::string& anchor) {
  relayoutPlace_.reset();
  loadSpine(spineIndex, 0, 0.0f, anchor);
}

// Every load ends here. It leaves relayoutPlace_ alone, since updatePagination() calls it directly
// and needs that place kept; the three shorter overloads clear it first.
void EPubViewController::loadSpine(int32_t spineIndex, int32_t pageIndex, float pagePercent,
                                   const std::string& anchor) {
  // A bad index, or a call without a book, returns before anything is changed here, so the page on
  // screen stays.
  if (!loadedBook_ || spineIndex < 0 || spineIndex >= static_cast<int32_t>(loadedBook_->spineArray.size())) {
    logLine("loadSpine: no chapter %d in book %s", spineIndex, loadedBookId_.c_str());
    return;
  }
  const Chapter& chapter = loadedBook_->spineArray[static_cast<size_t>(spineIndex)];
  ++chapterLoadCount_;
  // This load is the re-layout one asked for, if one was.
  relayoutAsked_ = false;
  // This belongs to the chapter being left. lastPageOfChapter() would measure the new one against
  // it until the new layout is known.
  nextChapterStart_ = {};

  chrome_->clearPageLines();

  loader_->prepareSpinner();

  setPopupBottomToolButtons();

  Settings settings = NightStyle::shownSettings();
  currentTextSize_ = settings.AppearanceTextSize;
  setBackground();
  chrome_->showBook(loadedBook_->title, loadedBook_->author);

  // Stays set until positionLoadedChapter() or one of the failure callbacks clears it. While it is
  // set, updatePagination() does not ask the page for a text place.
  isLoading_ = true;
  getSizeVars();
  layoutPage();

  // The callbacks are members of the old view and go with it, so a late report about the previous
  // chapter cannot be taken for one about the new chapter.
  webView_.reset();
  turner_->cancelSnapshot();
  webView_ = loader_->makePageView(sizeVars_, this);
  chrome_->insertPageView(webView_->widget());
  webView_->setFrame(sizeVars_.webViewFrame());
  const std::array<double, 3>& backdrop = chrome_->pageBackdrop();
  // Night mode puts black behind the page; otherwise the colour is the chrome's backdrop, so the
  // page and its surroundings match.
  webView_->setBackgroundColor(settings.NightMode ? 0 : backdrop[0], settings.NightMode ? 0 : backdrop[1],
                               settings.NightMode ? 0 : backdrop[2], 1);
  // The size is a percentage and the zoom a factor: 150 becomes 1.5.
  webView_->setTextZoom(currentTextSize_ / 100.0);
  webView_->isVerticalMode = isVerticalMode_;
  webView_->currentChapterIndex = spineIndex;
  webView_->bookId = loadedBookId_;
  // All callbacks are set before ChapterLoader::load() below, because a running web process may
  // report back almost at once.
  webView_->webViewDidStartLoad = [this] { webViewDidStartLoad(); };
  webView_->webViewDidFinishLoad = [this] { webViewDidFinishLoad(); };
  webView_->didFailLoadWithError = [this](const std::string& description) { didFailLoadWithError(description); };
  webView_->webProcessDidTerminate = [this] { chapterViewEnded(); };
  webView_->shouldStartLoadWithRequest = [this](const std::string& url, const std::string& scheme,
                                                WebViewHost::NavigationType type) {
    return shouldStartLoad(url, scheme, type);
  };

  currentSpineIndex_ = spineIndex;
  currentPageInSpineIndex_ = pageIndex;
  // A fraction of 0 leaves currentChapterPercent_ as it stands. The overloads for a page and for a
  // fraction have already cleared it.
  if (pagePercent > 0) currentChapterPercent_ = pagePercent;
  if (!anchor.empty()) currentAnchorInSpineIndex_ = anchor;
  // A chapter that starts inside its file opens at that start unless told another place.
  else if (pageIndex == 0 && currentChapterPercent_ <= 0 && !chapter.anchor().empty())
    currentAnchorInSpineIndex_ = chapter.anchor();

  // Counts the bytes of the chapters before this one, the base for the place in the whole book.
  // With file sizes 100, 250 and 400, the chapter at index 2 starts at 350.
  previousChaptersSize_ = 0;
  for (int32_t i = 0; i < spineIndex; ++i)
    previousChaptersSize_ += loadedBook_->spineArray[static_cast<size_t>(i)].chapterFileSize;

  // Started last: the finish report reads the chapter index, page, fraction and anchor set above.
  composedText_ = ChapterLoader::load(*webView_, *loadedBook_, chapter, settings, sizeVars_, isVerticalMode_);
}

bool EPubViewController::shouldStartLoad(const std::string& url, const std::string& scheme,
                                         WebViewHost::NavigationType type) {
  // Links are the tap handler's, inside the book and out: a click the engine reports may
  // be the page's own (element.click()), and that must never reach the desktop.
  if (type == WebViewHost::NavigationType::LinkClicked) return false;
  // False keeps the engine where it is. An address that carries a report from the page's script is
  // refused as well, so that the report does not replace the chapter.
  return !PageScript::isPageReport(url);
}

void EPubViewController::webViewDidStartLoad() {
  loader_->startSpinner(sizeVars_);
}

void EPubViewController::didFailLoadWithError(const std::string& description) {
  overlays_->showAlert(description, Lang::get("OK"));
  // A chapter that failed to load leaves no load under way: the panel must still open.
  isLoading_ = false;
}

// The web process is gone, so no finish report will follow. The spinner and the loading state have
// to be ended here.
void EPubViewController::chapterViewEnded() {
  loader_->endSpinner();
  overlays_->showAlert(Lang::get("ChapterCouldNotBeShown"), Lang::get("OK"));
  // The reader stays usable: the panel opens, and the next chapter starts a new process.
  isLoading_ = false;
}

void EPubViewController::saveTextSizeConfig(int32_t textSize) {
  AppSettings::setIntSetting("leafwrightAppearanceTextSize", textSize);
}

// ---- Pagination --------------------------------------------------------------------------

void EPubViewController::webViewDidFinishLoad() {
  // The view may have been taken away by the time the report is handled.
  if (!webView_) return;
  // A view in a running web process can finish its load within a frame, before GTK has
  // given it its frame's size: measured at another size, its pages would be cut wrong.
  webView_->whenAllocated([this] { paginateLoadedChapter(); });
}

void EPubViewController::paginateLoadedChapter() {
  ChapterMeasure::Questions questions;
  questions.vertical = isVerticalMode_;
  questions.chapterIndex = currentSpineIndex_;
  questions.contents = &contents_;
  // Taken and cleared in one step, so the anchor counts for this load only. A later change of text
  // size must not jump back to it.
  questions.anchor = std::exchange(currentAnchorInSpineIndex_, "");
  // Laid out again in place: the page is the one with the text, which a fraction of the
  // chapter only comes near (lines of another length break elsewhere).
  if (relayoutPlace_ && relayoutPlace_->spineIndex == currentSpineIndex_) questions.textPlace = relayoutPlace_->textPlace;
  // A following chapter may begin inside the same file. Where it starts comes back in the layout,
  // and lastPageOfChapter() uses it.
  questions.nextChapterAnchor = ChapterMeasure::nextChapterAnchor(loadedBook_->spineArray, currentSpineIndex_);
  // Kept apart, with -1 for none, because positionLoadedChapter() clears currentChapterPercent_
  // before saveReadingProgress() asks for the restored fraction.
  restoredChapterFraction_ = currentChapterPercent_ > 0 ? currentChapterPercent_ : -1;
  ChapterMeasure::measure(*webView_, questions,
                          life_.guard([this](const ChapterMeasure::Layout& layout) { positionLoadedChapter(layout); }));
}

// The page wishes are applied from weakest to strongest: page index, fraction, anchor, text place.
// The page count has to be stored first, as the fraction and the limits depend on it.
void EPubViewController::positionLoadedChapter(const ChapterMeasure::Layout& layout) {
  pageCountInCurrentChapter_ = layout.pageCount;
  contentsPlaces_ = layout.contentsPlaces;
  nextChapterStart_ = layout.nextChapterStart;
  if (currentChapterPercent_ > 0) {
    currentPageInSpineIndex_ = PageGeometry::pageForPercent(currentChapterPercent_, pageCountInCurrentChapter_);
    // Cleared once used; gotoPageInCurrentSpine() below sets it again through
    // saveReadingProgress(), for the page actually reached.
    currentChapterPercent_ = 0;
  }
  if (layout.anchorPage) currentPageInSpineIndex_ = *layout.anchorPage;
  if (relayoutPlace_ && relayoutPlace_->spineIndex == currentSpineIndex_) {
    // A negative page means the text was not found, and the page chosen above stands. Otherwise
    // the page is limited to the last one: with 12 pages, an answer of 12 becomes 11.
    if (layout.textPlacePage >= 0)
      currentPageInSpineIndex_ = std::min(layout.textPlacePage, std::max(0, pageCountInCurrentChapter_ - 1));
    // Records which page now holds the place, so the next updatePagination() sees that it is still
    // shown and keeps it.
    relayoutPlace_->pageIndex = currentPageInSpineIndex_;
  }
  gotoPageInCurrentSpine(currentPageInSpineIndex_, 0);

  loader_->endSpinner();
  // The view is uncovered only after the scroll above, so the chapter does not first show its
  // beginning when it opens at another page.
  webView_->setHidden(false);
  isLoading_ = false;
  setReadingProgress();
  turner_->setPageImageAfterLoad(*webView_, pageCountInCurrentChapter_ == 1);
}

void EPubViewController::getTotalPageNumberOfCurrentChapter() {
  if (!webView_) return;
  // Counted from the width the view has now, which may differ from the width at load time once
  // pictures and fonts have arrived.
  int32_t count = PageGeometry::pagesIn(webView_->getWebviewTotalWidth(), webView_->pageExtent());
  if (count != pageCountInCurrentChapter_) pageCountInCurrentChapter_ = count;
}

void EPubViewController::recountCurrentPageIndex() {
  if (!webView_) return;
  ScrollPoint offset = webView_->scrollView().contentOffset();
  // The number of pages that lie before the scroll offset is the index of the page standing there.
  // Vertical chapters scroll along y, the others along x.
  currentPageInSpineIndex_ = PageGeometry::pagesIn(isVerticalMode_ ? offset.y : offset.x, webView_->pageExtent());
}

// ---- Turning pages -----------------------------------------------------------------------

void EPubViewController::gotoPageInCurrentSpine(int32_t pageIndex, int direction) {
  if (!webView_) return;
  int32_t index = pageIndex;
  // Only an index out of range moves currentPageInSpineIndex_. A valid one leaves it alone, which
  // lets previewPage() scroll to another page without changing the reader's place.
  if (index >= pageCountInCurrentChapter_) {
    currentPageInSpineIndex_ = pageCountInCurrentChapter_ - 1;
    index = currentPageInSpineIndex_;
  }
  // Also catches a chapter counted as 0 pages: the limit above then gives -1, and this makes it 0.
  if (index < 0) {
    currentPageInSpineIndex_ = 0;
    index = 0;
  }
  // A spread shows a page and the one after it: it starts at an even page.
  index -= index % sizeVars_.pagesAcross;
  // The offset counts at once; the engine's answer may find the chapter grown or shrunk
  // since it was counted (pictures and fonts arrive late), and the page lines follow.
  auto measured = life_.guard([this] {
    const int32_t count = pageCountInCurrentChapter_;
    getTotalPageNumberOfCurrentChapter();
    // During a load the count may still change, and positionLoadedChapter() writes the page lines
    // itself when it is done.
    if (count != pageCountInCurrentChapter_ && !isLoading_) setReadingProgress();
  });
  if (isVerticalMode_)
    webView_->scrollView().setContentOffset({0, index * webView_->pageExtent()}, measured);
  else
    webView_->scrollView().setContentOffset({index * webView_->pageExtent(), 0}, measured);

  // 1 shows a turn forward, -1 a turn back, and 0 moves without one, as after a load or in a
  // preview.
  if (direction != 0) turner_->showTurn(direction, isVerticalMode_, *webView_);
  setReadingProgress();
  // Stored on each move, so the place survives without a separate save when the reader closes.
  saveReadingProgress();
  marks_->showhideBookmarkFlag(currentPageInSpineIndex_);
  const auto extent = static_cast<int32_t>(webView_->pageExtent());
  // The range covers the whole spread: page 4 with an extent of 800 and two pages across starts at
  // 3200 and is 1600 long.
  chrome_->describePage(*webView_, isVerticalMode_, index * extent, extent * sizeVars_.pagesAcross);
}

void EPubViewController::showPage(int32_t pageIndex, int direction) {
  // The inner max keeps the upper limit at 0 for an empty chapter; std::clamp needs a lower limit
  // that is not above the upper one.
  currentPageInSpineIndex_ = std::clamp(pageIndex, 0, std::max(0, pageCountInCurrentChapter_ - 1));
  gotoPageInCurrentSpine(currentPageInSpineIndex_, direction);
}

void EPubViewController::gotoNextPage(bool slideIn) {
  chrome_->hideArrows();
  const int32_t step = sizeVars_.pagesAcross;
  // Near the end the page is read again from the scroll offset before the chapter is left. Not
  // during a drag: the preview has then scrolled the view to another page than the current one.
  if (currentPageInSpineIndex_ + step >= pageCountInCurrentChapter_ && !input_->gestures().isPageDragging())
    recountCurrentPageIndex();
  if (currentPageInSpineIndex_ + step < pageCountInCurrentChapter_) {
    // The view starts one width to the side and slides in. Vertical books turn the other way,
    // hence the opposite sign.
    if (slideIn) turner_->placeReaderView(isVerticalMode_ ? -sizeVars_.viewWidth : sizeVars_.viewWidth);
    currentPageInSpineIndex_ += step;
    // Puts the page back on the start of a spread: from page 5 with a step of 2, 7 becomes 6.
    currentPageInSpineIndex_ -= currentPageInSpineIndex_ % step;
    gotoPageInCurrentSpine(currentPageInSpineIndex_, 1);
    return;
  }
  turner_->hidePageImage();
  gotoNextSpine();
}

void EPubViewController::gotoPrevPage(bool slideIn) {
  chrome_->hideArrows();
  const int32_t step = sizeVars_.pagesAcross;
  // Less than one step from the start means the first spread is already shown. With two pages
  // across, page 1 stands beside page 0, so the previous chapter is next.
  if (currentPageInSpineIndex_ >= step) {
    if (slideIn) turner_->placeReaderView(isVerticalMode_ ? sizeVars_.viewWidth : -sizeVars_.viewWidth);
    currentPageInSpineIndex_ -= step;
    currentPageInSpineIndex_ -= currentPageInSpineIndex_ % step;
    gotoPageInCurrentSpine(currentPageInSpineIndex_, -1);
    return;
  }
  if (currentSpineIndex_ != 0) {
    turner_->hidePageImage();
    --currentSpineIndex_;
    // A fraction of 1 asks for the chapter's end, as its page count is unknown until it has
    // loaded.
    loadSpine(currentSpineIndex_, 1.0f);
    return;
  }
  showEdgeAlert("BeginOfTheBook");
}

void EPubViewController::gotoNextSpine() {
  if (loadedBook_ && currentSpineIndex_ + 1 < static_cast<int32_t>(loadedBook_->spineArray.size())) {
    ++currentSpineIndex_;
    // The float picks the overload for a fraction. With 0 the chapter opens at its first page, or
    // at its own anchor when it starts inside a file.
    loadSpine(currentSpineIndex_, 0.0f);
    return;
  }
  showEdgeAlert("EndOfTheBook");
}

void EPubViewController::showEdgeAlert(const std::string& messageKey) {
  // Keeps the key and not the translated message, so the alert can be recognised in any language.
  edgeAlertMessage_ = messageKey;
  overlays_->showAlert(Lang::get(messageKey), Lang::get("Ok"));
}

bool EPubViewController::isLastPageOfBook() const {
  // The last spread counts as a whole: with 10 pages and two across, page 8 is already the end
  // because 8 + 2 reaches 10.
  return loadedBook_ && currentSpineIndex_ == static_cast<int32_t>(loadedBook_->spineArray.size()) - 1 &&
         currentPageInSpineIndex_ + sizeVars_.pagesAcross >= pageCountInCurrentChapter_;
}

void EPubViewController::setReadingProgress() {
  if (!loadedBook_ || !webView_) return;
  const Chapter& chapter = loadedBook_->spineArray[static_cast<size_t>(currentSpineIndex_)];
  int32_t pageIndex = currentPageInSpineIndex_;
  // Taken before the recount, because the page index was chosen under this count. shownProgress()
  // gets both the old count and the new one.
  int32_t countForBytes = pageCountInCurrentChapter_;
  getTotalPageNumberOfCurrentChapter();
  ReadingProgress::Shown progress =
      ReadingProgress::shownProgress(pageIndex, countForBytes, pageCountInCurrentChapter_, chapter.chapterFileSize,
                                     previousChaptersSize_, loadedBook_->totalSize);
  chrome_->showPageLines(sizeVars_, headerTitle(pageIndex, chapter), progress);
  chrome_->showPanelProgress(progress.percentText, chapter.title(), progress.sliderValue);

  // The place is copied onto the view. Each load makes a new view, so the copy has to be written
  // again here.
  webView_->chapterTitle = chapter.title();
  webView_->chapterIndex = currentSpineIndex_;
  webView_->chapterPageIndex = currentPageInSpineIndex_;
  webView_->totalPercent = progress.totalFraction;
  webView_->chapterPercent = webView_->getChapterPercent();
  webView_->isVerticalMode = isVerticalMode_;
  webView_->currentChapterIndex = currentSpineIndex_;
  webView_->pageCountInCurrentChapter = pageCountInCurrentChapter_;
}

void EPubViewController::saveReadingProgress() {
  if (!loadedBook_ || !webView_) return;
  const Chapter& chapter = loadedBook_->spineArray[static_cast<size_t>(currentSpineIndex_)];
  float chapterFraction = ReadingProgress::storedChapterFraction(
      webView_->getChapterPercent(), restoredChapterFraction_, currentPageInSpineIndex_, pageCountInCurrentChapter_);
  // Remembered for the next updatePagination(), which falls back on this fraction when no text
  // place is known.
  currentChapterPercent_ = chapterFraction;
  float total = ReadingProgress::storedTotalFraction(chapterFraction, chapter.chapterFileSize, previousChaptersSize_,
                                                     loadedBook_->totalSize);
  mydb_->saveReadingProgress(loadedBookId_, currentSpineIndex_, currentPageInSpineIndex_, total, chapterFraction,
                             chapter.title(), MiscUtils::getCurTimeStamp());
}

void EPubViewController::tempGotoNextPage() {
  // A preview shows the neighbouring page but leaves currentPageInSpineIndex_ as it is, so an
  // abandoned turn has no index to restore.
  const int32_t step = sizeVars_.pagesAcross;
  previewPage(currentPageInSpineIndex_ + step, currentPageInSpineIndex_ + step < pageCountInCurrentChapter_);
}

void EPubViewController::tempGotoPrevPage() {
  const int32_t step = sizeVars_.pagesAcross;
  previewPage(currentPageInSpineIndex_ - step, currentPageInSpineIndex_ >= step);
}

void EPubViewController::previewPage(int32_t target, bool inChapter) {
  if (!webView_) return;
  if (!inChapter) {
    // Past the chapter's edge the uncovered area stays empty.
    tempPageIndex_ = target;
    marks_->hideBookmarkFlag();
    webView_->setHidden(true);
    return;
  }
  webView_->setHidden(false);
  // Repeated calls for the same target do nothing more. The view is made visible before this test,
  // since it may have been hidden at the chapter's edge.
  if (target == tempPageIndex_) return;
  gotoPageInCurrentSpine(target, 0);
  tempPageIndex_ = target;
  // Has to follow the scroll: gotoPageInCurrentSpine() has just written the page lines for the
  // current page, and this replaces them with those of the previewed one.
  setTempReadingProgress();
}

void EPubViewController::setTempReadingProgress() {
  if (!loadedBook_) return;
  const Chapter& chapter = loadedBook_->spineArray[static_cast<size_t>(currentSpineIndex_)];
  ReadingProgress::Shown progress =
      ReadingProgress::shownProgress(tempPageIndex_, pageCountInCurrentChapter_, pageCountInCurrentChapter_,
                                     chapter.chapterFileSize, previousChaptersSize_, loadedBook_->totalSize);
  chrome_->showPageLines(sizeVars_, headerTitle(tempPageIndex_, chapter), progress);
}

void EPubViewController::slidingStarted() {
  if (!loadedBook_ || loadedBook_->spineArray.empty()) return;
  float value = chrome_->sliderValue();
  ReadingProgress::SliderTarget target =
      ReadingProgress::sliderTarget(value, loadedBook_->spineArray, loadedBook_->totalSize);
  // While the slider moves only the chapter's title is shown; loading waits for slidingEnded().
  chrome_->showSliderTarget(loadedBook_->spineArray[static_cast<size_t>(target.chapterIndex)].title(), value);
}

void EPubViewController::slidingEnded() {
  if (!loadedBook_ || loadedBook_->spineArray.empty()) return;
  ReadingProgress::SliderTarget target =
      ReadingProgress::sliderTarget(chrome_->sliderValue(), loadedBook_->spineArray, loadedBook_->totalSize);
  loadSpine(target.chapterIndex, target.fraction);
  chrome_->hidePoupView();
}

void EPubViewController::returnToLibrary() {
  window_->allowSleep();
  // The library is never full screen; the setting stays for the next book.
  window_->leaveFullScreen();
  // Read back from the database, where each page move has stored it, and handed to the callback
  // below.
  Bookmark progress = mydb_->getReadingProgress(loadedBookId_);
  mydb_->updateLastReadingTime(loadedBookId_, MiscUtils::getCurTimeStamp());
  if (AppSettings::getBoolSetting("leafwrightCommonAutoSync") && startSynchronisation_) startSynchronisation_();
  if (webView_) webView_->setEditMenuItems({});
  // Comes last, so the reading time is stored and any synchronisation has been asked for when the
  // owner hears of the return.
  if (returnedToLibrary_) returnedToLibrary_(progress);
}

void EPubViewController::endReading() {
  // Unlike returnToLibrary() this neither calls the owner nor starts a synchronisation; it ends
  // the window's watches and stores the time if a book was open.
  window_->endWatching();
  if (loadedBook_) mydb_->updateLastReadingTime(loadedBookId_, MiscUtils::getCurTimeStamp());
}

// ---- Screens over the reader -------------------------------------------------------------

// ---- Gestures on the page ----------------------------------------------------------------

int32_t EPubViewController::lastPageOfChapter() const {
  // Without a view there is no page extent to measure with, so the last counted page is the
  // answer, or 0 for an empty chapter.
  if (!webView_) return std::max(0, pageCountInCurrentChapter_ - 1);
  return ChapterMeasure::lastPage(nextChapterStart_, webView_->pageExtent(), pageCountInCurrentChapter_,
                                  currentPageInSpineIndex_);
}

std::string EPubViewController::headerTitle(int32_t pageIndex, const Chapter& chapter) const {
  // The chapter's first page carries the book's title. Later pages carry the contents entry that
  // covers them, or the chapter's title when the entry is negative, meaning none does.
  if (pageIndex == 0) return loadedBook_->title;
  const int32_t entry = ContentsPlaces::entryForPage(contentsPlaces_, pageIndex);
  return entry >= 0 ? contents_[static_cast<size_t>(entry)].title : chapter.title();
}

int32_t EPubViewController::currentContentsEntry() const {
  return ContentsPlaces::currentEntry(contents_, contentsPlaces_, currentSpineIndex_, currentPageInSpineIndex_);
}

void EPubViewController::stepTextSize(int steps) {
  if (!AppSettings::getBoolSetting("leafwrightCommonPinchToAdjustTextSize") || isLoading_ || !webView_) return;
  const int32_t size = ReaderGestures::textSizeAfterSteps(currentTextSize_, steps);
  // Steps that leave the size unchanged cause no reload.
  if (size != currentTextSize_) setTextSize(size);
}

void EPubViewController::setTextSize(int32_t size) {
  currentTextSize_ = size;
  // Stored before the re-layout, because loadSpine() takes the text size from the settings again.
  saveTextSizeConfig(size);
  updatePagination();
}

void EPubViewController::resetTextSize() {
  if (!AppSettings::getBoolSetting("leafwrightCommonPinchToAdjustTextSize") || isLoading_ || !webView_) return;
  const SettingKey* key = SettingKeys::find("leafwrightAppearanceTextSize");
  // An unknown key gives the current size, so nothing changes. The default must hold an int32_t,
  // or std::get throws.
  const int32_t size = key ? std::get<int32_t>(key->defaultValue) : currentTextSize_;
  if (size != currentTextSize_) setTextSize(size);
}

// ---- Chrome: switches, doors, rotation and sleep ----------------------------------------

void EPubViewController::setPopupBottomToolButtons() {
  // The buttons are built from stored settings and isVerticalMode_, so callers change those first
  // and call this afterwards.
  chrome_->setToolButtons(ReaderChrome::bottomToolButtons(
      AppSettings::getBoolSetting("leafwrightCommonDisableAutoRotation"),
      AppSettings::getBoolSetting("leafwrightLockOrientation"), AppSettings::getBoolSetting("leafwrightFullScreenMode"),
      isVerticalMode_));
}

void EPubViewController::toolButtonTapped(int operation) {
  // An operation without a case is ignored.
  switch (operation) {
    case ReaderChrome::LockOrientation:
      lockOrientation();
      break;
    case ReaderChrome::ToggleFullScreen:
      toggleFullScreenMode();
      break;
    case ReaderChrome::ToggleReadingMode:
      toggleHorzVertReadingMode();
      break;
    case ReaderChrome::ToggleDayNight:
      toggleDayNightMode();
      break;
    case ReaderChrome::ShowChapterIndex:
      showChapterList();
      break;
    case ReaderChrome::ShowPreferences:
      showPreferences();
      break;
  }
}

// ---- Commands of keys and actions --------------------------------------------------------

void EPubViewController::gotoPercent(double percent) {
  if (!loadedBook_ || loadedBook_->spineArray.empty()) return;
  ReadingProgress::SliderTarget target = ReadingProgress::sliderTarget(
      static_cast<float>(std::clamp(percent, 0.0, 100.0)), loadedBook_->spineArray, loadedBook_->totalSize);
  loadSpine(target.chapterIndex, target.fraction);
}

void EPubViewController::toggleBookmark() {
  if (!webView_ || isLoading_) return;
  // The page picture is renewed when the toggle reports back; the guard drops that step if the
  // screen has gone by then.
  marks_->toggleBookmark(life_.guard([this] { setPageImage(); }));
}

void EPubViewController::showPanel() {
  if (!chrome_->isPopupShown() && !overlays_->coversReader()) chrome_->showPopupView();
  // Also done when the panel is already open or an overlay keeps it shut.
  chrome_->showFocusRing();
}

bool EPubViewController::closeTopmost() {
  keys_->focusScreen();
  // One call closes one layer: an overlay first, then the panel, then full screen. False tells the
  // caller that nothing was left to close.
  if (overlays_->closeTopmost()) return true;
  if (chrome_->isPopupShown()) {
    chrome_->hidePoupView();
    return true;
  }
  if (AppSettings::getBoolSetting("leafwrightFullScreenMode")) {
    toggleFullScreenMode();
    return true;
  }
  return false;
}

void EPubViewController::lockOrientation() {
  AppSettings::setBoolSetting("leafwrightLockOrientation", !AppSettings::getBoolSetting("leafwrightLockOrientation"));
  setPopupBottomToolButtons();
}

void EPubViewController::toggleFullScreenMode() {
  // Written first, because getSizeVars() reads this setting during the re-layout.
  AppSettings::setBoolSetting("leafwrightFullScreenMode", !AppSettings::getBoolSetting("leafwrightFullScreenMode"));
  window_->fitToFullScreenMode();
  // Laid out at once: a window manager may keep the window's size (then no resize follows).
  updatePagination();
  // loadSpine() refreshes the buttons too, but updatePagination() may first wait for the page's
  // answer; this shows the new state at once.
  setPopupBottomToolButtons();
}

void EPubViewController::toggleDayNightMode() {
  NightStyle::toggle();
  updatePagination();
}

void EPubViewController::toggleHorzVertReadingMode() {
  // The choice is this book's (it wins over what the package declares) and also the mode
  // other books open in when they declare none.
  isVerticalMode_ = !isVerticalMode_;
  AppSettings::setBoolSetting("leafwrightVerticalMode", isVerticalMode_);
  // The choice has to be on the book before the reload: getSizeVars() asks the book for its
  // direction and would otherwise overwrite the flipped isVerticalMode_.
  if (loadedBook_) {
    loadedBook_->verticalModeChoice = isVerticalMode_;
    mydb_->setBookVerticalMode(loadedBook_->bookid, isVerticalMode_);
  }
  setPopupBottomToolButtons();
  updatePagination();
}

void EPubViewController::viewDidResize() {
  if (!loadedBook_) return;
  ReaderWindow::storeOrientation(root_->get_width(), root_->get_height());
  getSizeVars();
  setBackground();
  // Resizes can arrive in quick succession. Those that come while the page is being asked for its
  // place are dropped there, and the one reload reads the latest size.
  updatePagination();
}
