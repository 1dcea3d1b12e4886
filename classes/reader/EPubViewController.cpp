#include "reader/EPubViewController.h"

#include "platform/DesktopLauncher.h"
#include "platform/DocumentScheme.h"
#include "platform/Lang.h"
#include "platform/Log.h"
#include "platform/MyAlertView.h"
#include "platform/RequiredWidget.h"
#include "platform/ScreenResources.h"
#include "prefs/AppSettings.h"
#include "prefs/MyFont.h"
#include "prefs/Settings.h"
#include "prefs/PreferenceViewController.h"
#include "prefs/SettingKeys.h"
#include "reader/ChapterComposition.h"
#include "reader/ChapterListViewController.h"
#include "reader/DictionaryViewController.h"
#include "reader/ImageViewController.h"
#include "reader/PageScript.h"
#include "reader/PhraseConverter.h"
#include "reader/ReadingProgress.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/overlay.h>
#include <gtkmm/widgetpaintable.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/gesturezoom.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

// The spinner shown while a chapter loads is 32 points square, centred on the screen.
constexpr double kSpinnerSize = 32;
// Ctrl+wheel: the chapter reloads at the new text size once the wheel has rested this long.
constexpr guint kWheelSettleMilliseconds = 400;
// A touchpad's smooth scroll turns a page every 50 points of travel.
constexpr double kSmoothScrollPerPage = 50;
// The pulled bookmark slides back up in 0.3 s.
constexpr guint kBookmarkReturnMilliseconds = 300;
// A window being resized must rest this long before the chapter is laid out again.
constexpr guint kResizeSettleMilliseconds = 250;

// The bookmark image of a pull, at its natural size, centred on x and just above the top.
ViewFrame bookmarkFrame(const Gtk::Picture& image, double x) {
  auto paintable = image.get_paintable();
  const int32_t w = paintable ? paintable->get_intrinsic_width() : 0;
  const int32_t h = paintable ? paintable->get_intrinsic_height() : 0;
  return {static_cast<double>(static_cast<int32_t>(x) - w / 2), static_cast<double>(-h), static_cast<double>(w),
          static_cast<double>(h)};
}

// A chapter of several pages is snapshotted half a second after its load: by then the
// engine has painted it, and a snapshot taken earlier would show an empty page.
constexpr guint kSnapshotDelayMilliseconds = 500;

// The view whose web process a reader screen's pages share: it never shows and holds an
// empty page, which its first load has the engine start a process for.
std::unique_ptr<WebViewHost> startedKeeper() {
  auto keeper = std::make_unique<WebViewHost>(ViewFrame{}, nullptr, WebViewHost::Content::Document);
  // At an address of the scheme the chapters use: the engine keeps a view in its related
  // view's process only while both show the same scheme.
  keeper->loadHTMLString("", DocumentScheme::url("keeper", ""));
  return keeper;
}

// The reader's own fonts lie outside the book: the page reads each at a fixed path of the
// book's address (a book file of that path would only be hidden by it).
void serveFonts(WebViewHost& view, const std::string& host, TextStyle::Fonts& fonts) {
  int next = 0;
  auto serve = [&](std::string& path) {
    if (path.empty()) return;
    const std::string relative = ".leafwright-fonts/" + std::to_string(next++) + ".ttf";
    view.serveFile(relative, path);
    path = DocumentScheme::url(host, relative);
  };
  serve(fonts.fontFamilyUrl);
  for (TextStyle::StyleFont& font : fonts.externalFonts) serve(font.path);
}

// The keeper started before any screen, until the next screen takes it.
std::unique_ptr<WebViewHost>& prestartedKeeper() {
  static std::unique_ptr<WebViewHost> keeper;
  return keeper;
}

}  // namespace

// ---- Loading -----------------------------------------------------------------------------

std::unique_ptr<EPubViewController> EPubViewController::initWithBookId(const std::string& bookId) {
  Glib::RefPtr<Gtk::Builder> builder = ScreenResources::loadInterface("EPubViewController");
  if (!builder) return nullptr;
  std::unique_ptr<EPubViewController> controller(new EPubViewController(builder));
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
                            [this](int operation) { toolButtonTapped(operation); }});
  marks_ = PageMarks::create(
      builder, *readerView_,
      PageMarks::Host{[this] { return webView_.get(); }, [this]() -> DbUtils& { return *mydb_; },
                      [this] { return window(); }});
  installGestures();
  processKeeper_ = std::exchange(prestartedKeeper(), nullptr);
  // Without one started ahead, the process starts while the book is being opened.
  if (!processKeeper_) processKeeper_ = startedKeeper();
  setPopupBottomToolButtons();
  if (auto* sizeWatcher = builder->get_widget<Gtk::DrawingArea>("sizeWatcher"))
    sizeWatcherSlot_ =
        sizeWatcher->signal_resize().connect([this](int width, int height) { watchSize(width, height); });
}

void EPubViewController::prestartWebProcess() {
  if (!prestartedKeeper()) prestartedKeeper() = startedKeeper();
}

void EPubViewController::endPrestartedWebProcess() { prestartedKeeper().reset(); }

EPubViewController::~EPubViewController() {
  // The turns, the dialogs and the page view go first: nothing of theirs may call back
  // into a screen that is half gone.
  // The widgets may outlive the screen: none of their events may reach it any more.
  sizeWatcherSlot_.disconnect();
  for (const auto& controller : controllers_) view_->remove_controller(controller);
  wheelZoomTimer_.disconnect();
  resizeTimer_.disconnect();
  pendingTap_.disconnect();
  fullScreenWatch_.disconnect();
  allowSleep();
  bookmarkAnimation_.reset();
  animations_.clear();
  dictionary_.reset();
  chapterList_.reset();
  imageViewer_.reset();
  webView_.reset();
  processKeeper_.reset();
}

void EPubViewController::setReturnedToLibrary(std::function<void(const Bookmark&)> handler) {
  returnedToLibrary_ = std::move(handler);
}

void EPubViewController::setStartSynchronisation(std::function<void()> handler) {
  startSynchronisation_ = std::move(handler);
}

void EPubViewController::setUriLauncher(std::function<void(const std::string&)> launcher) {
  uriLauncher_ = std::move(launcher);
}

Gtk::Window* EPubViewController::window() { return dynamic_cast<Gtk::Window*>(root_->get_root()); }

void EPubViewController::viewDidLoad() {
  mydb_ = &DbUtils::forThisThread();
  currentChapterPercent_ = 0;
  currentAnchorInSpineIndex_.clear();
  getSizeVars();
}

void EPubViewController::viewWillAppear() {
  if (AppSettings::getBoolSetting("leafwrightCommonDisableSleep"))
    keepAwake();
  else
    allowSleep();
  if (AppSettings::getBoolSetting("leafwrightFullScreenMode")) fitWindowToFullScreenMode();
  Gtk::Window* shown = window();
  if (shown && !fullScreenWatch_.connected())
    // A window the desktop takes out of full screen (its own key, a maximise) takes the
    // reader's full-screen layout with it.
    fullScreenWatch_ = shown->property_fullscreened().signal_changed().connect([this, shown] {
      if (!shown->is_fullscreen() && AppSettings::getBoolSetting("leafwrightFullScreenMode")) toggleFullScreenMode();
    });
  getSizeVars();
  if (!loadedBook_) loadEpubFile(loadedBookId_);
}

void EPubViewController::getSizeVars() {
  const bool defaultVertical = AppSettings::getBoolSetting("leafwrightVerticalMode");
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

void EPubViewController::layoutPage() {
  const SizeVars& s = sizeVars_;
  placeAtFrame(*view_, *readerView_, {readerViewX_, 0, s.viewWidth, s.viewHeight});
  placeAtFrame(*view_, *pageImageView_, {pageImageX_, 0, s.viewWidth, s.viewHeight});
  chrome_->layout(s);
  marks_->layout(s);
}

void EPubViewController::loadEpubFile(const std::string& bookId) {
  currentSpineIndex_ = 0;
  currentPageInSpineIndex_ = 0;
  pageCountInCurrentChapter_ = 0;
  loadedBook_ = std::make_unique<Book>(Book::initWithBookId(bookId));
  contents_ = loadedBook_->tableOfContents();
  contentsPlaces_.clear();
  isVerticalMode_ = loadedBook_->opensInVerticalMode(AppSettings::getBoolSetting("leafwrightVerticalMode"));
  lastReadingProgress_ = mydb_->getReadingProgress(bookId);
  currentSpineIndex_ = lastReadingProgress_.chapterIndex;
  currentChapterPercent_ = lastReadingProgress_.chapterPercent;
  chrome_->showBook(loadedBook_->title, loadedBook_->author);
  chrome_->setHeaderText(loadedBook_->title);
  if (!openingPlace_) {
    updatePagination();
    return;
  }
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
      dynamic_cast<Gtk::Window*>(root_->get_root()), [this] { updatePagination(); }, processKeeper_.get());
}

void EPubViewController::openAt(const Place& place) { openingPlace_ = place; }

void EPubViewController::updatePagination() {
  // Taken from the page as it is still laid out, before the new layout replaces it. A load
  // under way keeps the place it was started for, and the page that holds the place keeps
  // it: taken again there, the top of a page the place was moved onto could be the bottom
  // of the page before it once the change is undone.
  // A re-layout asked for already reads everything this one would once it starts.
  if (relayoutAsked_) return;
  if (webView_ && !isLoading_) {
    const auto extent = static_cast<int32_t>(webView_->pageExtent());
    // The page on screen: a preview shows another page than the current one, and a spread
    // shows the current page beside the one before it.
    int32_t shown = extent > 0 ? webView_->getWebviewCurOffset() / extent : 0;
    if (currentPageInSpineIndex_ >= shown && currentPageInSpineIndex_ < shown + sizeVars_.pagesAcross)
      shown = currentPageInSpineIndex_;
    const bool placeShown = relayoutPlace_ && relayoutPlace_->spineIndex == currentSpineIndex_ &&
                            relayoutPlace_->pageIndex == shown;
    if (!placeShown) {
      // The page stands still meanwhile: the reader counts as loading from here on.
      relayoutAsked_ = true;
      isLoading_ = true;
      PageScript(*webView_).pageTextPlace(
          webView_->isVerticalMode, shown * extent, extent, life_.guard([this, shown](int32_t place) {
            relayoutAsked_ = false;
            isLoading_ = false;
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

void EPubViewController::loadSpine(int32_t spineIndex, int32_t pageIndex) {
  relayoutPlace_.reset();
  currentChapterPercent_ = 0;
  loadSpine(spineIndex, pageIndex, 0.0f, "");
}

void EPubViewController::loadSpine(int32_t spineIndex, float pagePercent) {
  relayoutPlace_.reset();
  currentChapterPercent_ = 0;
  loadSpine(spineIndex, 0, pagePercent, "");
}

void EPubViewController::loadSpine(int32_t spineIndex, const std::string& anchor) {
  relayoutPlace_.reset();
  loadSpine(spineIndex, 0, 0.0f, anchor);
}

void EPubViewController::loadSpine(int32_t spineIndex, int32_t pageIndex, float pagePercent,
                                   const std::string& anchor) {
  if (!loadedBook_ || spineIndex < 0 || spineIndex >= static_cast<int32_t>(loadedBook_->spineArray.size())) {
    logLine("loadSpine: no chapter %d in book %s", spineIndex, loadedBookId_.c_str());
    return;
  }
  const Chapter& chapter = loadedBook_->spineArray[static_cast<size_t>(spineIndex)];
  ++chapterLoadCount_;
  // This load is the re-layout one asked for, if one was.
  relayoutAsked_ = false;
  nextChapterStart_ = {};

  chrome_->clearPageLines();

  if (activityIndicatorView_) readerView_->remove(*activityIndicatorView_);
  activityIndicatorView_ = Gtk::make_managed<Gtk::Spinner>();
  activityIndicatorView_->set_size_request(static_cast<int>(kSpinnerSize), static_cast<int>(kSpinnerSize));
  activityIndicatorView_->set_visible(false);
  readerView_->put(*activityIndicatorView_, 0, 0);

  setPopupBottomToolButtons();

  Settings settings = AppSettings::getAllSettings();
  currentTextSize_ = settings.AppearanceTextSize;
  setBackground();
  chrome_->showBook(loadedBook_->title, loadedBook_->author);

  isLoading_ = true;
  getSizeVars();
  layoutPage();

  webView_.reset();
  snapshotTimer_.disconnect();
  webView_ = std::make_unique<MyWebView>(sizeVars_.webViewFrame(), this, processKeeper_.get());
  chrome_->insertPageView(webView_->widget());
  webView_->setFrame(sizeVars_.webViewFrame());
  const std::array<double, 3>& backdrop = chrome_->pageBackdrop();
  webView_->setBackgroundColor(settings.NightMode ? 0 : backdrop[0], settings.NightMode ? 0 : backdrop[1],
                               settings.NightMode ? 0 : backdrop[2], 1);
  webView_->setTextZoom(currentTextSize_ / 100.0);
  webView_->isVerticalMode = isVerticalMode_;
  webView_->pagesAcross = sizeVars_.pagesAcross;
  webView_->currentChapterIndex = spineIndex;
  webView_->bookId = loadedBookId_;
  webView_->setHidden(true);
  webView_->setUserScrollingEnabled(false);
  webView_->webViewDidStartLoad = [this] { webViewDidStartLoad(); };
  webView_->webViewDidFinishLoad = [this] { webViewDidFinishLoad(); };
  webView_->didFailLoadWithError = [this](const std::string& description) { didFailLoadWithError(description); };
  webView_->webProcessDidTerminate = [this] { chapterViewEnded(); };
  webView_->shouldStartLoadWithRequest = [this](const std::string& url, const std::string& scheme,
                                                WebViewHost::NavigationType type) {
    return shouldStartLoad(url, scheme, type);
  };

  // The page reads the book's folder and nothing else, by addresses that do not show where
  // it lies; a chapter file outside it is not read at all.
  const std::string file = chapter.filePath();
  const std::string bookFolder = MiscUtils::getExtractedBookFilePathById(loadedBookId_);
  const std::string host = DocumentScheme::hostFor(loadedBookId_);
  webView_->serveFolder(host, bookFolder);
  webView_->setDocumentScripts({PageScript::resourceText(), PageScript::anchorScript(isVerticalMode_),
                                PageScript::sheetChoiceScript(isVerticalMode_)});
  const std::optional<std::string> inBook = DocumentScheme::relativeTo(bookFolder, file);
  if (!inBook) logLine("loadSpine: chapter %s lies outside its book", file.c_str());
  const std::string baseUrl = DocumentScheme::url(host, inBook.value_or(""));
  std::string text = inBook ? ChapterComposition::readChapterText(file) : "";
  const std::string chapterLanguage = ChapterComposition::chapterLanguage(text);
  const std::string language = chapterLanguage.empty() ? loadedBook_->language : chapterLanguage;
  // Vertical forms of quotation marks are Chinese: in an English or a Japanese book they
  // would be wrong characters.
  if (isVerticalMode_ && ChapterComposition::isChinese(language, text))
    text = ChapterComposition::verticalText(
        text, PhraseConverter::shared(AppSettings::getStringSetting("leafwrightVerticalModeConversion")),
        ChapterComposition::convertsToTraditional(language));

  ChapterComposition::StyleInputs style;
  style.pageWidth = sizeVars_.pageWidth;
  style.pageHeight = sizeVars_.pageHeight;
  style.pageInset = sizeVars_.pageInset;
  style.verticalMode = isVerticalMode_;
  static_cast<TextStyle::Fonts&>(style) = TextStyle::storedFonts();
  serveFonts(*webView_, host, style);
  style.language = language;
  composedText_ = ChapterComposition::insertStyleBlock(text, ChapterComposition::composeStyleBlock(settings, style));

  currentSpineIndex_ = spineIndex;
  currentPageInSpineIndex_ = pageIndex;
  if (pagePercent > 0) currentChapterPercent_ = pagePercent;
  if (!anchor.empty()) currentAnchorInSpineIndex_ = anchor;
  // A chapter that starts inside its file opens at that start unless told another place.
  else if (pageIndex == 0 && currentChapterPercent_ <= 0 && !chapter.anchor().empty())
    currentAnchorInSpineIndex_ = chapter.anchor();

  previousChaptersSize_ = 0;
  for (int32_t i = 0; i < spineIndex; ++i)
    previousChaptersSize_ += loadedBook_->spineArray[static_cast<size_t>(i)].chapterFileSize;

  // The page's size is in the composed style, so the load need not wait for GTK to size the
  // view; it is measured once that is done (webViewDidFinishLoad).
  webView_->loadHTMLString(composedText_, baseUrl);
}

bool EPubViewController::shouldStartLoad(const std::string& url, const std::string& scheme,
                                         WebViewHost::NavigationType type) {
  // Links are the tap handler's, inside the book and out: a click the engine reports may
  // be the page's own (element.click()), and that must never reach the desktop.
  if (type == WebViewHost::NavigationType::LinkClicked) return false;
  return !PageScript::isPageReport(url);
}

bool EPubViewController::isDesktopScheme(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

void EPubViewController::openOnDesktop(const std::string& url) {
  if (uriLauncher_) {
    uriLauncher_(url);
    return;
  }
  DesktopLauncher::open(url);
}

void EPubViewController::webViewDidStartLoad() {
  if (!activityIndicatorView_) return;
  readerView_->move(*activityIndicatorView_, sizeVars_.viewWidth / 2 - kSpinnerSize / 2,
                    sizeVars_.viewHeight / 2 - kSpinnerSize / 2);
  activityIndicatorView_->set_visible(true);
  activityIndicatorView_->start();
}

void EPubViewController::didFailLoadWithError(const std::string& description) {
  alertView_ = std::make_unique<MyAlertView>("", description, nullptr, Lang::get("OK"));
  alertView_->showAlert(window());
  // A chapter that failed to load leaves no load under way: the panel must still open.
  isLoading_ = false;
}

void EPubViewController::chapterViewEnded() {
  if (activityIndicatorView_) {
    activityIndicatorView_->stop();
    readerView_->remove(*activityIndicatorView_);
    activityIndicatorView_ = nullptr;
  }
  alertView_ = std::make_unique<MyAlertView>("", Lang::get("ChapterCouldNotBeShown"), nullptr, Lang::get("OK"));
  alertView_->showAlert(window());
  // The reader stays usable: the panel opens, and the next chapter starts a new process.
  isLoading_ = false;
}

void EPubViewController::setBackground() { chrome_->setBackground(); }

void EPubViewController::saveTextSizeConfig(int32_t textSize) {
  AppSettings::setIntSetting("leafwrightAppearanceTextSize", textSize);
}

// ---- Pagination --------------------------------------------------------------------------

void EPubViewController::webViewDidFinishLoad() {
  if (!webView_) return;
  // A view in a running web process can finish its load within a frame, before GTK has
  // given it its frame's size: measured at another size, its pages would be cut wrong.
  webView_->whenAllocated([this] { paginateLoadedChapter(); });
}

void EPubViewController::paginateLoadedChapter() {
  // One pass of calls, in order: each answer finds those before it in, and the last one
  // positions the page.
  const bool vertical = isVerticalMode_;
  const double extent = webView_->pageExtent();
  MyWebView& page = *webView_;
  PageScript script(page);
  // Blocks and images over a page edge are fitted first: where they end is part of the page count.
  script.fitBlocks(vertical);
  script.fitImages(vertical);
  page.measureContentEnd();
  page.scrollView().measure(life_.guard([this, extent] {
    pageCountInCurrentChapter_ = PageGeometry::pagesIn(webView_->getWebviewTotalWidth(), extent);
  }));
  std::vector<std::string> anchors;
  for (const ContentsEntry& entry : contents_)
    if (entry.chapterIndex == currentSpineIndex_ && !entry.anchor.empty()) anchors.push_back(entry.anchor);
  if (!anchors.empty())
    script.anchorOffsets(anchors, vertical, life_.guard([this, anchors, vertical, extent](std::vector<int32_t> offsets) {
      contentsPlaces_ = ContentsPlaces::placesInChapter(contents_, currentSpineIndex_, [&](const std::string& anchor) {
        const auto at = std::find(anchors.begin(), anchors.end(), anchor);
        const int32_t offset = offsets[static_cast<size_t>(at - anchors.begin())];
        return offset < 0 ? -1
                          : PageGeometry::pageForAnchorOffset(offset, static_cast<int32_t>(extent),
                                                              pageCountInCurrentChapter_, vertical);
      });
    }));
  else
    contentsPlaces_ = ContentsPlaces::placesInChapter(contents_, currentSpineIndex_, [](const std::string&) { return -1; });
  measureNextChapterStart();

  restoredChapterFraction_ = currentChapterPercent_ > 0 ? currentChapterPercent_ : -1;
  if (!currentAnchorInSpineIndex_.empty()) {
    pageOfAnchor(currentAnchorInSpineIndex_, life_.guard([this](int32_t pageIndex) { anchorPage_ = pageIndex; }));
    currentAnchorInSpineIndex_.clear();
  } else {
    anchorPage_.reset();
  }
  // Laid out again in place: the page is the one with the text, which a fraction of the
  // chapter only comes near (lines of another length break elsewhere).
  textPlacePage_ = -1;
  if (relayoutPlace_ && relayoutPlace_->spineIndex == currentSpineIndex_)
    script.pageOfTextPlace(relayoutPlace_->textPlace, vertical, static_cast<int32_t>(extent),
                           life_.guard([this](int32_t pageIndex) { textPlacePage_ = pageIndex; }));
  page.whenAnswered(life_.guard([this] { positionLoadedChapter(); }));
}

void EPubViewController::positionLoadedChapter() {
  if (currentChapterPercent_ > 0) {
    currentPageInSpineIndex_ = PageGeometry::pageForPercent(currentChapterPercent_, pageCountInCurrentChapter_);
    currentChapterPercent_ = 0;
  }
  if (anchorPage_) currentPageInSpineIndex_ = *std::exchange(anchorPage_, std::nullopt);
  if (relayoutPlace_ && relayoutPlace_->spineIndex == currentSpineIndex_) {
    const int32_t page = std::exchange(textPlacePage_, -1);
    if (page >= 0) currentPageInSpineIndex_ = std::min(page, std::max(0, pageCountInCurrentChapter_ - 1));
    relayoutPlace_->pageIndex = currentPageInSpineIndex_;
  }
  gotoPageInCurrentSpine(currentPageInSpineIndex_, 0);

  if (activityIndicatorView_) {
    activityIndicatorView_->stop();
    readerView_->remove(*activityIndicatorView_);
    activityIndicatorView_ = nullptr;
  }
  webView_->setHidden(false);
  isLoading_ = false;
  setReadingProgress();

  // The page view drops its paint callbacks when it goes, and this screen owns it.
  if (pageCountInCurrentChapter_ == 1) {
    webView_->whenPainted([this] { setPageImage(); });
  } else {
    auto snapshot = [this] {
      setPageImage();
      return false;
    };
    snapshotTimer_ = Glib::signal_timeout().connect(life_.guard(snapshot), kSnapshotDelayMilliseconds);
  }
}

void EPubViewController::measureNextChapterStart() {
  const std::vector<Chapter>& spine = loadedBook_->spineArray;
  const size_t next = static_cast<size_t>(currentSpineIndex_) + 1;
  if (currentSpineIndex_ < 0 || next >= spine.size()) return;
  const Chapter& following = spine[next];
  if (following.anchor().empty() || following.filePath() != spine[next - 1].filePath()) return;
  PageScript script(*webView_);
  script.anchorOffset(following.anchor(), isVerticalMode_,
                      life_.guard([this](int32_t offset) { nextChapterStart_.offset = offset; }));
  script.anchorOpensPage(following.anchor(), isVerticalMode_,
                         life_.guard([this](bool opens) { nextChapterStart_.opensPage = opens; }));
}

void EPubViewController::getTotalPageNumberOfCurrentChapter() {
  if (!webView_) return;
  int32_t count = PageGeometry::pagesIn(webView_->getWebviewTotalWidth(), webView_->pageExtent());
  if (count != pageCountInCurrentChapter_) pageCountInCurrentChapter_ = count;
}

void EPubViewController::recountCurrentPageIndex() {
  if (!webView_) return;
  ScrollPoint offset = webView_->scrollView().contentOffset();
  currentPageInSpineIndex_ = PageGeometry::pagesIn(isVerticalMode_ ? offset.y : offset.x, webView_->pageExtent());
}

// ---- Turning pages -----------------------------------------------------------------------

void EPubViewController::gotoPageInCurrentSpine(int32_t pageIndex, int direction) {
  if (!webView_) return;
  int32_t index = pageIndex;
  if (index >= pageCountInCurrentChapter_) {
    currentPageInSpineIndex_ = pageCountInCurrentChapter_ - 1;
    index = currentPageInSpineIndex_;
  }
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
    if (count != pageCountInCurrentChapter_ && !isLoading_) setReadingProgress();
  });
  if (isVerticalMode_)
    webView_->scrollView().setContentOffset({0, index * webView_->pageExtent()}, measured);
  else
    webView_->scrollView().setContentOffset({index * webView_->pageExtent(), 0}, measured);

  if (direction != 0) {
    if (AppSettings::getBoolSetting("leafwrightCommonPagingAnimate")) {
      pageImageView_->set_visible(true);
      animateTurn(PageGeometry::turnTargetX(direction, isVerticalMode_, sizeVars_.viewWidth));
    } else {
      placeReaderView(0);
      placePageImageView(0);
      pageImageView_->set_visible(false);
      pageImageView_->set_opacity(1);
      // Taken once the new offset is on screen: at once it would still show the old page.
      webView_->whenPainted([this] { setPageImage(); });
    }
  }
  setReadingProgress();
  saveReadingProgress();
  marks_->showhideBookmarkFlag(currentPageInSpineIndex_);
}

void EPubViewController::showPage(int32_t pageIndex, int direction) {
  currentPageInSpineIndex_ = std::clamp(pageIndex, 0, std::max(0, pageCountInCurrentChapter_ - 1));
  gotoPageInCurrentSpine(currentPageInSpineIndex_, direction);
}

void EPubViewController::animateTurn(double targetX) {
  const double startImage = pageImageX_;
  const double startReader = readerViewX_;
  const double duration = PageGeometry::turnDuration(targetX, startImage, sizeVars_.pageWidth);
  auto step = [this, startImage, targetX, startReader](double value) {
    placePageImageView(startImage + (targetX - startImage) * value);
    placeReaderView(startReader * (1 - value));
  };
  auto done = [this] {
    pageImageView_->set_visible(false);
    placeReaderView(0);
    setPageImage();
    std::erase_if(animations_, [](const std::unique_ptr<TimedAnimation>& turn) { return turn->isFinished(); });
  };
  animations_.push_back(std::make_unique<TimedAnimation>(*view_, 0, 1, static_cast<unsigned>(duration * 1000), step,
                                                         done, TimedAnimation::Easing::EaseInOutCubic));
  animations_.back()->play();
}

void EPubViewController::placeReaderView(double x) {
  readerViewX_ = x;
  view_->move(*readerView_, x, 0);
}

void EPubViewController::placePageImageView(double x) {
  pageImageX_ = x;
  view_->move(*pageImageView_, x, 0);
}

double EPubViewController::readerViewX() const {
  GskTransform* placement = gtk_fixed_get_child_transform(GTK_FIXED(view_->gobj()), GTK_WIDGET(readerView_->gobj()));
  float x = 0, y = 0;
  if (placement) gsk_transform_to_translate(placement, &x, &y);
  return x;
}

void EPubViewController::gotoNextPage(bool slideIn) {
  chrome_->hideArrows();
  const int32_t step = sizeVars_.pagesAcross;
  if (currentPageInSpineIndex_ + step >= pageCountInCurrentChapter_ && !gestures_.isPageDragging())
    recountCurrentPageIndex();
  if (currentPageInSpineIndex_ + step < pageCountInCurrentChapter_) {
    if (slideIn) placeReaderView(isVerticalMode_ ? -sizeVars_.viewWidth : sizeVars_.viewWidth);
    currentPageInSpineIndex_ += step;
    currentPageInSpineIndex_ -= currentPageInSpineIndex_ % step;
    gotoPageInCurrentSpine(currentPageInSpineIndex_, 1);
    return;
  }
  pageImageView_->set_visible(false);
  gotoNextSpine();
}

void EPubViewController::gotoPrevPage(bool slideIn) {
  chrome_->hideArrows();
  const int32_t step = sizeVars_.pagesAcross;
  if (currentPageInSpineIndex_ >= step) {
    if (slideIn) placeReaderView(isVerticalMode_ ? sizeVars_.viewWidth : -sizeVars_.viewWidth);
    currentPageInSpineIndex_ -= step;
    currentPageInSpineIndex_ -= currentPageInSpineIndex_ % step;
    gotoPageInCurrentSpine(currentPageInSpineIndex_, -1);
    return;
  }
  if (currentSpineIndex_ != 0) {
    pageImageView_->set_visible(false);
    --currentSpineIndex_;
    loadSpine(currentSpineIndex_, 1.0f);
    return;
  }
  showEdgeAlert("BeginOfTheBook");
}

void EPubViewController::gotoNextSpine() {
  if (loadedBook_ && currentSpineIndex_ + 1 < static_cast<int32_t>(loadedBook_->spineArray.size())) {
    ++currentSpineIndex_;
    loadSpine(currentSpineIndex_, 0.0f);
    return;
  }
  showEdgeAlert("EndOfTheBook");
}

void EPubViewController::showEdgeAlert(const std::string& messageKey) {
  edgeAlertMessage_ = messageKey;
  alertView_ = std::make_unique<MyAlertView>("", Lang::get(messageKey), nullptr, Lang::get("Ok"));
  alertView_->showAlert(window());
}

bool EPubViewController::isFirstPageOfBook() const { return currentSpineIndex_ == 0 && currentPageInSpineIndex_ == 0; }

bool EPubViewController::isLastPageOfBook() const {
  return loadedBook_ && currentSpineIndex_ == static_cast<int32_t>(loadedBook_->spineArray.size()) - 1 &&
         currentPageInSpineIndex_ + sizeVars_.pagesAcross >= pageCountInCurrentChapter_;
}

void EPubViewController::setPageImage() {
  int width = static_cast<int>(sizeVars_.viewWidth);
  int height = static_cast<int>(sizeVars_.viewHeight);
  GtkNative* native = gtk_widget_get_native(GTK_WIDGET(readerView_->gobj()));
  GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
  if (!renderer || width <= 0 || height <= 0) return;
  // A widget paintable copies the drawing GTK made of readerView in its last frame. Before
  // the first layout there is none, and any change inside it since (the engine's frame of a
  // new offset, a label) drops it until the next frame: then the snapshot follows that frame,
  // which shows the change, instead of giving nothing or an older page.
  auto paintable = Gtk::WidgetPaintable::create(*readerView_);
  GdkPaintable* image = gdk_paintable_get_current_image(GDK_PAINTABLE(paintable->gobj()));
  int scale = readerView_->get_scale_factor();
  GskRenderNode* node = nullptr;
  if (gdk_paintable_get_intrinsic_width(image) > 0) {
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gtk_snapshot_scale(snapshot, static_cast<float>(scale), static_cast<float>(scale));
    gdk_paintable_snapshot(image, snapshot, width, height);
    node = gtk_snapshot_free_to_node(snapshot);
  }
  g_object_unref(image);
  if (!node) {
    if (!readerView_->get_mapped() || snapshotAfterPaint_.connected()) return;
    auto clock = readerView_->get_frame_clock();
    if (!clock) return;
    auto afterPaint = [this] {
      snapshotAfterPaint_.disconnect();
      setPageImage();
    };
    snapshotAfterPaint_ = clock->signal_paint().connect(sigc::track_obj(afterPaint, *this), true);
    clock->request_phase(Gdk::FrameClock::Phase::LAYOUT);
    return;
  }
  graphene_rect_t bounds =
      GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width * scale), static_cast<float>(height * scale));
  GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
  gsk_render_node_unref(node);
  pageImageView_->set_paintable(Glib::wrap(GDK_PAINTABLE(texture)));
  pageImageView_->set_visible(false);
  pageImageView_->set_opacity(1);
  pageImageX_ = 0;
  placeAtFrame(*view_, *pageImageView_, {0, 0, static_cast<double>(width), static_cast<double>(height)});
}

Glib::RefPtr<Gdk::Texture> EPubViewController::pageImage() const {
  return std::dynamic_pointer_cast<Gdk::Texture>(pageImageView_->get_paintable());
}

bool EPubViewController::isPageImageShown() const { return pageImageView_->get_visible(); }

void EPubViewController::setReadingProgress() {
  if (!loadedBook_ || !webView_) return;
  const Chapter& chapter = loadedBook_->spineArray[static_cast<size_t>(currentSpineIndex_)];
  int32_t pageIndex = currentPageInSpineIndex_;
  int32_t countForBytes = pageCountInCurrentChapter_;
  getTotalPageNumberOfCurrentChapter();
  ReadingProgress::Shown progress =
      ReadingProgress::shownProgress(pageIndex, countForBytes, pageCountInCurrentChapter_, chapter.chapterFileSize,
                                     previousChaptersSize_, loadedBook_->totalSize);
  chrome_->showPageLines(sizeVars_, headerTitle(pageIndex, chapter), progress);
  chrome_->showPanelProgress(progress.percentText, chapter.title(), progress.sliderValue);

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
  currentChapterPercent_ = chapterFraction;
  float total = ReadingProgress::storedTotalFraction(chapterFraction, chapter.chapterFileSize, previousChaptersSize_,
                                                     loadedBook_->totalSize);
  mydb_->saveReadingProgress(loadedBookId_, currentSpineIndex_, currentPageInSpineIndex_, total, chapterFraction,
                             chapter.title(), MiscUtils::getCurTimeStamp());
}

void EPubViewController::tempGotoNextPage() {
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
  if (target == tempPageIndex_) return;
  gotoPageInCurrentSpine(target, 0);
  tempPageIndex_ = target;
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
  allowSleep();
  // The library is never full screen; the setting stays for the next book.
  fullScreenWatch_.disconnect();
  if (Gtk::Window* shown = window()) shown->unfullscreen();
  Bookmark progress = mydb_->getReadingProgress(loadedBookId_);
  mydb_->updateLastReadingTime(loadedBookId_, MiscUtils::getCurTimeStamp());
  if (AppSettings::getBoolSetting("leafwrightCommonAutoSync") && startSynchronisation_) startSynchronisation_();
  if (webView_) webView_->setEditMenuItems({});
  if (returnedToLibrary_) returnedToLibrary_(progress);
}

void EPubViewController::endReading() {
  allowSleep();
  fullScreenWatch_.disconnect();
  if (loadedBook_) mydb_->updateLastReadingTime(loadedBookId_, MiscUtils::getCurTimeStamp());
}

// ---- Screens over the reader -------------------------------------------------------------

void EPubViewController::showChapterList(int32_t viewType) {
  auto* overlay = dynamic_cast<Gtk::Overlay*>(root_);
  if (!overlay || imageViewer_) return;
  if (!chapterList_) {
    chapterList_ = ChapterListViewController::create(*this);
    if (!chapterList_) return;
    chapterList_->closed = [this] { chapterList_.reset(); };
    chapterList_->presentOver(*overlay);
  }
  if (chapterList_->curViewType != viewType) chapterList_->segmentAction(viewType);
}

void EPubViewController::shouldShowDictionaryView(const std::string& term) {
  dictionary_ = DictionaryViewController::initWithTerm(term);
  if (!dictionary_) return;
  dictionary_->closed = [this] { dictionary_.reset(); };
  dictionary_->present(window());
}

void EPubViewController::showImageViewController(const std::string& imagePath) {
  auto* overlay = dynamic_cast<Gtk::Overlay*>(root_);
  if (imageViewer_ || !overlay) return;
  imageViewer_ = ImageViewController::create(*this, imagePath);
  if (!imageViewer_) return;
  isLoading_ = true;
  imageViewer_->closing = [this] { isLoading_ = false; };
  imageViewer_->closed = [this] { imageViewer_.reset(); };
  imageViewer_->presentOver(*overlay);
}

void EPubViewController::shouldAddReadingNote() { marks_->AddReadingNote(); }

// ---- Gestures on the page ----------------------------------------------------------------

void EPubViewController::installGestures() {
  auto tap = Gtk::GestureClick::create();
  tap->set_button(GDK_BUTTON_PRIMARY);
  // Seen before the page's own handlers, and never claimed: a link click still reaches the
  // web view and its navigation decision.
  tap->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  tap->signal_pressed().connect([this](int presses, double, double) {
    if (presses > 1) pendingTap_.disconnect();
  });
  tap->signal_released().connect([this](int presses, double x, double y) {
    if (presses != 1) return;
    // A press may still become a double or triple click, which selects a word or a line:
    // it is a tap only once the double-click time has passed without another press, and
    // when it has left nothing selected.
    pendingTap_.disconnect();
    auto settled = [this, x, y] {
      if (!webView_) {
        handleSingleTapOnWebView(x, y);
        return false;
      }
      PageScript(*webView_).selectedText(life_.guard([this, x, y](const std::string& selected) {
        if (selected.empty()) handleSingleTapOnWebView(x, y);
      }));
      return false;
    };
    pendingTap_ = Glib::signal_timeout().connect(life_.guard(settled), doubleClickMilliseconds());
  });
  view_->add_controller(tap);
  controllers_.push_back(tap);

  // A mouse drag selects text; the pan is for fingers.
  auto pan = Gtk::GestureDrag::create();
  pan->set_touch_only(true);
  pan->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  pan->signal_drag_begin().connect([this](double x, double y) { handlePan(ReaderGestures::Phase::Began, x, y); });
  pan->signal_drag_update().connect([this, pan = pan.get()](double dx, double dy) {
    double x = 0, y = 0;
    pan->get_start_point(x, y);
    handlePan(ReaderGestures::Phase::Changed, x + dx, y + dy);
  });
  pan->signal_drag_end().connect([this, pan = pan.get()](double dx, double dy) {
    double x = 0, y = 0;
    pan->get_start_point(x, y);
    handlePan(ReaderGestures::Phase::Ended, x + dx, y + dy);
  });
  pan->signal_cancel().connect([this](Gdk::EventSequence*) { handlePan(ReaderGestures::Phase::Cancelled, 0, 0); });
  view_->add_controller(pan);
  controllers_.push_back(pan);

  auto zoom = Gtk::GestureZoom::create();
  zoom->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  zoom->signal_begin().connect([this, zoom = zoom.get()](Gdk::EventSequence*) {
    zoom->set_state(Gtk::EventSequenceState::CLAIMED);
    handleScale(ReaderGestures::Phase::Began, 1);
  });
  zoom->signal_scale_changed().connect([this](double scale) { handleScale(ReaderGestures::Phase::Changed, scale); });
  zoom->signal_end().connect([this, zoom = zoom.get()](Gdk::EventSequence*) {
    handleScale(ReaderGestures::Phase::Ended, zoom->get_scale_delta());
  });
  view_->add_controller(zoom);
  controllers_.push_back(zoom);

  auto scroll = Gtk::EventControllerScroll::create();
  scroll->set_flags(Gtk::EventControllerScroll::Flags::BOTH_AXES);
  scroll->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  scroll->signal_scroll().connect(
      [this, scroll = scroll.get()](double dx, double dy) {
        scrollTurn(dx, dy, scroll->get_unit(), scroll->get_current_event_state());
        return true;
      },
      false);
  view_->add_controller(scroll);
  controllers_.push_back(scroll);
}

guint EPubViewController::doubleClickMilliseconds() {
  int time = 400;
  if (GtkSettings* settings = gtk_settings_get_default()) g_object_get(settings, "gtk-double-click-time", &time, nullptr);
  return static_cast<guint>(std::max(0, time));
}

bool EPubViewController::takesTaps() const {
  // The panel takes its own taps.
  return !isLoading_ && !gestures_.isPageDragging() && !gestures_.isBrightnessSwiping() && !chrome_->isPopupShown();
}

void EPubViewController::handleSingleTapOnWebView(double x, double y) {
  if (!takesTaps()) return;
  if (!webView_ || !loadedBook_) {
    followTapZone(x);
    return;
  }
  const ViewFrame& frame = webView_->frame();
  // What the tap finds once the page has answered, if the reader still takes taps then.
  PageScript(*webView_).getLinkAtPoint(x - readerViewX_ - frame.x, y - frame.y,
                                       life_.guard([this, x](const PageScript::LinkAtPoint& link) {
                                         if (takesTaps()) followTap(x, link);
                                       }));
}

void EPubViewController::followTap(double x, const PageScript::LinkAtPoint& link) {
  switch (link.kind) {
    case PageScript::LinkAtPoint::Kind::Note:
      marks_->EditReadingNote(std::atoi(link.value.c_str()));
      return;
    case PageScript::LinkAtPoint::Kind::Link: {
      ReaderGestures::LinkTarget target = ReaderGestures::linkTarget(
          ReaderGestures::fileUrlFor(link.value, DocumentScheme::hostFor(loadedBookId_),
                                     MiscUtils::getExtractedBookFilePathById(loadedBookId_)),
          loadedBook_->spineArray);
      if (target.chapterIndex < 0) {
        // The one way out of the book: a tap the gesture handler saw, never the page.
        const char* scheme = g_uri_peek_scheme(link.value.c_str());
        if (scheme && isDesktopScheme(scheme)) openOnDesktop(link.value);
        break;
      }
      if (target.chapterIndex == currentSpineIndex_ && target.anchor.empty()) {
        currentPageInSpineIndex_ = 0;
        gotoPageInCurrentSpine(0, 0);
      } else if (target.chapterIndex == currentSpineIndex_) {
        pageOfAnchor(target.anchor, [this](int32_t pageIndex) {
          currentPageInSpineIndex_ = pageIndex;
          gotoPageInCurrentSpine(currentPageInSpineIndex_, 0);
          setPageImage();
        });
      } else if (target.anchor.empty()) {
        isLoading_ = true;
        loadSpine(target.chapterIndex, 0);
      } else {
        loadSpine(target.chapterIndex, target.anchor);
      }
      return;
    }
    case PageScript::LinkAtPoint::Kind::Image:
      showImageViewController(link.value);
      return;
    case PageScript::LinkAtPoint::Kind::Nothing:
      break;
  }
  followTapZone(x);
}

void EPubViewController::followTapZone(double x) {
  // The zones are thirds of the page, which a capped line length centres in the view.
  switch (ReaderGestures::tapZoneAction(x - (sizeVars_.pageX - sizeVars_.pageMargin),
                                        sizeVars_.pageWidth * static_cast<float>(sizeVars_.pagesAcross),
                                        isVerticalMode_)) {
    case ReaderGestures::TapAction::PreviousPage:
      gotoPrevPage(true);
      break;
    case ReaderGestures::TapAction::NextPage:
      gotoNextPage(true);
      break;
    case ReaderGestures::TapAction::ShowPanel:
      chrome_->showPopupView();
      break;
  }
}

int32_t EPubViewController::lastPageOfChapter() const {
  const int32_t last = std::max(0, pageCountInCurrentChapter_ - 1);
  if (!webView_ || nextChapterStart_.offset < 0) return last;
  int32_t end = PageGeometry::pagesIn(nextChapterStart_.offset, webView_->pageExtent());
  if (nextChapterStart_.opensPage) --end;
  return std::clamp(end, std::min(currentPageInSpineIndex_, last), last);
}

std::string EPubViewController::headerTitle(int32_t pageIndex, const Chapter& chapter) const {
  if (pageIndex == 0) return loadedBook_->title;
  const int32_t entry = ContentsPlaces::entryForPage(contentsPlaces_, pageIndex);
  return entry >= 0 ? contents_[static_cast<size_t>(entry)].title : chapter.title();
}

int32_t EPubViewController::currentContentsEntry() const {
  return ContentsPlaces::currentEntry(contents_, contentsPlaces_, currentSpineIndex_, currentPageInSpineIndex_);
}

void EPubViewController::pageOfAnchor(const std::string& anchor, std::function<void(int32_t)> done) {
  const bool vertical = isVerticalMode_;
  const auto extent = static_cast<int32_t>(webView_->pageExtent());
  PageScript script(*webView_);
  auto page = [this, vertical, extent, done](int32_t offset) {
    done(PageGeometry::pageForAnchorOffset(offset, extent, pageCountInCurrentChapter_, vertical));
  };
  if (!vertical) {
    script.jumpToAnchor(anchor, life_.guard(page));
    return;
  }
  // In vertical columns the engine's scroll to the target lands up to a page away from it.
  auto jumped = std::make_shared<int32_t>(0);
  script.jumpToAnchor(anchor, [jumped](int32_t offset) { *jumped = offset; });
  script.anchorOffset(anchor, true, life_.guard([jumped, page](int32_t start) { page(start >= 0 ? start : *jumped); }));
}

void EPubViewController::handleScale(ReaderGestures::Phase phase, double scale) {
  if (!AppSettings::getBoolSetting("leafwrightCommonPinchToAdjustTextSize") || isLoading_ || !webView_) return;
  if (phase == ReaderGestures::Phase::Began) {
    gestures_.lastScale = 1;
    return;
  }
  if (phase == ReaderGestures::Phase::Cancelled) {
    pinchFactor_ = 1;
    showPinchFactor();
    return;
  }
  const double factor = pinchFactor_;
  pinchFactor_ = factor * ReaderGestures::pinchStep(gestures_.lastScale, scale, factor);
  showPinchFactor();
  if (phase == ReaderGestures::Phase::Ended) {
    currentTextSize_ = ReaderGestures::textSizeAfterPinch(currentTextSize_, factor);
    saveTextSizeConfig(currentTextSize_);
    pinchFactor_ = 1;
    updatePagination();
  }
  gestures_.lastScale = scale;
}

void EPubViewController::showPinchFactor() {
  const ViewFrame& frame = webView_->frame();
  graphene_point_t origin = GRAPHENE_POINT_INIT(static_cast<float>(frame.x + frame.width / 2),
                                                static_cast<float>(frame.y + frame.height / 2));
  graphene_point_t back = GRAPHENE_POINT_INIT(static_cast<float>(-frame.width / 2), static_cast<float>(-frame.height / 2));
  GskTransform* transform = gsk_transform_translate(nullptr, &origin);
  transform = gsk_transform_scale(transform, static_cast<float>(pinchFactor_), static_cast<float>(pinchFactor_));
  transform = gsk_transform_translate(transform, &back);
  gtk_fixed_set_child_transform(GTK_FIXED(readerView_->gobj()), GTK_WIDGET(webView_->widget().gobj()), transform);
  gsk_transform_unref(transform);
}

void EPubViewController::stepTextSize(int steps) {
  if (!AppSettings::getBoolSetting("leafwrightCommonPinchToAdjustTextSize") || isLoading_ || !webView_) return;
  const int32_t size = ReaderGestures::textSizeAfterSteps(currentTextSize_, steps);
  if (size == currentTextSize_) return;
  currentTextSize_ = size;
  saveTextSizeConfig(size);
  updatePagination();
}

void EPubViewController::resetTextSize() {
  if (!AppSettings::getBoolSetting("leafwrightCommonPinchToAdjustTextSize") || isLoading_ || !webView_) return;
  const SettingKey* key = SettingKeys::find("leafwrightAppearanceTextSize");
  const int32_t size = key ? std::get<int32_t>(key->defaultValue) : currentTextSize_;
  if (size == currentTextSize_) return;
  currentTextSize_ = size;
  saveTextSizeConfig(size);
  updatePagination();
}

void EPubViewController::scrollTurn(double dx, double dy, Gdk::ScrollUnit unit, Gdk::ModifierType state) {
  if ((state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK) {
    if (!AppSettings::getBoolSetting("leafwrightCommonPinchToAdjustTextSize") || isLoading_ || !webView_) return;
    // Notches are text-size steps: the page follows every one at the size it will have,
    // and the chapter reloads once, when the wheel has rested.
    wheelTravel_ -= unit == Gdk::ScrollUnit::WHEEL ? dy : dy / kSmoothScrollPerPage;
    const int whole = static_cast<int>(wheelTravel_);
    wheelTravel_ -= whole;
    wheelSteps_ += whole;
    const int32_t size = ReaderGestures::textSizeAfterSteps(currentTextSize_, wheelSteps_);
    wheelSteps_ = (size - currentTextSize_) / ReaderGestures::kTextSizeStep;
    pinchFactor_ = static_cast<double>(size) / currentTextSize_;
    showPinchFactor();
    wheelZoomTimer_.disconnect();
    auto settled = [this] {
      const int steps = std::exchange(wheelSteps_, 0);
      wheelTravel_ = 0;
      pinchFactor_ = 1;
      showPinchFactor();
      if (steps != 0) stepTextSize(steps);
      return false;
    };
    wheelZoomTimer_ = Glib::signal_timeout().connect(life_.guard(settled), kWheelSettleMilliseconds);
    return;
  }
  if (isLoading_ || isAnimating() || gestures_.panMode() != ReaderGestures::PanMode::None) return;
  const double step = unit == Gdk::ScrollUnit::WHEEL ? 1 : kSmoothScrollPerPage;
  scrollAccumulated_ += std::fabs(dy) >= std::fabs(dx) ? dy : dx;
  if (scrollAccumulated_ >= step) {
    scrollAccumulated_ = 0;
    gotoNextPage(true);
  } else if (scrollAccumulated_ <= -step) {
    scrollAccumulated_ = 0;
    gotoPrevPage(true);
  }
}

double EPubViewController::maskOpacity() const { return chrome_->brightness(); }

void EPubViewController::handlePan(ReaderGestures::Phase phase, double x, double y) {
  using Phase = ReaderGestures::Phase;
  using Mode = ReaderGestures::PanMode;
  if (phase == Phase::Began) {
    gestures_.panBegan(x, y);
    return;
  }
  if (phase == Phase::Cancelled) {
    // Nothing of a cancelled pan stays: the page returns to where it was. The dimming a
    // swipe reached is kept, as at its end.
    Mode mode = gestures_.panMode();
    gestures_.setPanMode(Mode::None);
    if (mode == Mode::BrightnessSwipe) AppSettings::shared().flush();
    if (mode == Mode::BookmarkPull) bookmarkPullEnded(false);
    if (mode == Mode::PageDrag) {
      placeReaderView(0);
      pageImageView_->set_visible(false);
      gotoPageInCurrentSpine(currentPageInSpineIndex_, 0);
      if (webView_) webView_->setHidden(false);
    }
    return;
  }
  ReaderGestures::Movement movement = gestures_.panMoved(x, y);
  if (gestures_.panMode() == Mode::None) {
    if (isLoading_ || (phase == Phase::Changed && movement.dx == 0 && movement.dy == 0)) return;
    gestures_.setPanMode(ReaderGestures::choosePanMode(movement.dx, movement.dy, gestures_.startX(), sizeVars_.pageWidth));
  }
  const bool ended = phase == Phase::Ended;
  switch (gestures_.panMode()) {
    case Mode::BrightnessSwipe: {
      const bool swipe = AppSettings::getBoolSetting("leafwrightCommonVerticalSwipeToAdjustBrightness");
      if (swipe) {
        float brightness = ReaderGestures::brightnessAfterSwipe(
            AppSettings::getFloatSetting("leafwrightScreenBrightness"), movement.dy, sizeVars_.viewHeight);
        chrome_->setBrightness(brightness);
        // Every step is seen at once; the file is written once, at the swipe's end.
        AppSettings::shared().set(Keys::ScreenBrightness, brightness, AppSettings::Write::Later);
        gestures_.takeCurrentPoint();
      }
      if (ended) {
        gestures_.setPanMode(Mode::None);
        AppSettings::shared().flush();
        if (swipe) setPageImage();
      }
      break;
    }
    case Mode::BookmarkPull:
      if (!ended) {
        gestures_.takeCurrentPoint();
        bookmarkPullMoved();
      } else {
        gestures_.setPanMode(Mode::None);
        bookmarkPullEnded(gestures_.currentY() >= gestures_.pullMark());
      }
      break;
    case Mode::PageDrag:
      pageImageView_->set_visible(true);
      pageImageView_->set_opacity(1);
      if (!ended) {
        gestures_.takeCurrentPoint();
        pageDragMoved(movement);
        break;
      }
      {
        const bool leftward = gestures_.currentX() < gestures_.startX();
        gestures_.setPanMode(Mode::None);
        if (leftward != isVerticalMode_)
          gotoNextPage(false);
        else
          gotoPrevPage(false);
        if (!isAnimating()) placeReaderView(0);
        if (webView_) webView_->setHidden(false);
      }
      break;
    case Mode::None:
      break;
  }
}

void EPubViewController::pageDragMoved(const ReaderGestures::Movement& movement) {
  const double width = sizeVars_.viewWidth;
  const bool leftward = gestures_.currentX() < gestures_.startX();
  // Leftward shows what follows in horizontal mode, what precedes in vertical mode.
  const bool forward = leftward != isVerticalMode_;
  if (forward ? isLastPageOfBook() : isFirstPageOfBook()) {
    gestures_.setPanMode(ReaderGestures::PanMode::None);
    return;
  }
  if (forward)
    tempGotoNextPage();
  else
    tempGotoPrevPage();
  placePageImageView(movement.dragDistance);
  placeReaderView(leftward ? movement.dragDistance + width : movement.dragDistance - width);
}

void EPubViewController::bookmarkPullMoved() {
  if (!bookmarkImageView_) {
    if (bookmarkAnimation_) bookmarkAnimation_->skip();
    auto texture = ScreenResources::loadTexture("images/bookmark-large.png");
    if (!texture) return;
    bookmarkImageView_ = Gtk::make_managed<Gtk::Picture>(texture);
    bookmarkImageView_->set_can_target(false);
    readerView_->put(*bookmarkImageView_, 0, 0);
  }
  ViewFrame frame = bookmarkFrame(*bookmarkImageView_, gestures_.startX());
  frame.y = std::min(0.0, static_cast<double>(static_cast<int32_t>(gestures_.currentY() - gestures_.startY() - frame.height)));
  placeAtFrame(*readerView_, *bookmarkImageView_, frame);
}

void EPubViewController::bookmarkPullEnded(bool toggle) {
  if (toggle) marks_->toggleBookmark();
  if (!bookmarkImageView_) return;
  if (bookmarkAnimation_) bookmarkAnimation_->skip();
  const ViewFrame frame = bookmarkFrame(*bookmarkImageView_, gestures_.startX());
  returningBookmarkView_ = bookmarkImageView_;
  bookmarkImageView_ = nullptr;
  GskTransform* placement =
      gtk_fixed_get_child_transform(GTK_FIXED(readerView_->gobj()), GTK_WIDGET(returningBookmarkView_->gobj()));
  float startX = 0, startY = 0;
  if (placement) gsk_transform_to_translate(placement, &startX, &startY);
  auto step = [this, frame](double y) {
    if (!returningBookmarkView_) return;
    ViewFrame at = frame;
    at.y = y;
    placeAtFrame(*readerView_, *returningBookmarkView_, at);
  };
  auto done = [this] {
    if (returningBookmarkView_) readerView_->remove(*returningBookmarkView_);
    returningBookmarkView_ = nullptr;
    setPageImage();
  };
  bookmarkAnimation_ = std::make_unique<TimedAnimation>(*readerView_, startY, -frame.height,
                                                        kBookmarkReturnMilliseconds, step, done);
  bookmarkAnimation_->play();
}

// ---- Chrome: switches, doors, rotation and sleep ----------------------------------------

void EPubViewController::setPopupBottomToolButtons() {
  chrome_->setToolButtons(ReaderChrome::bottomToolButtons(
      AppSettings::getBoolSetting("leafwrightCommonDisableAutoRotation"),
      AppSettings::getBoolSetting("leafwrightLockOrientation"), AppSettings::getBoolSetting("leafwrightFullScreenMode"),
      isVerticalMode_));
}

void EPubViewController::toolButtonTapped(int operation) {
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
  marks_->toggleBookmark(life_.guard([this] { setPageImage(); }));
}

void EPubViewController::showPanel() {
  if (!chrome_->isPopupShown() && !imageViewer_ && !chapterList_) chrome_->showPopupView();
}

bool EPubViewController::closeTopmost() {
  if (imageViewer_) {
    imageViewer_->backToReading();
    return true;
  }
  if (chapterList_) {
    chapterList_->backToReading();
    return true;
  }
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
  AppSettings::setBoolSetting("leafwrightFullScreenMode", !AppSettings::getBoolSetting("leafwrightFullScreenMode"));
  fitWindowToFullScreenMode();
  // Laid out at once: a window manager may keep the window's size (then no resize follows).
  updatePagination();
  setPopupBottomToolButtons();
}

void EPubViewController::fitWindowToFullScreenMode() {
  Gtk::Window* shown = window();
  if (!shown) return;
  if (AppSettings::getBoolSetting("leafwrightFullScreenMode"))
    shown->fullscreen();
  else
    shown->unfullscreen();
}

void EPubViewController::toggleDayNightMode() {
  AppSettings::setBoolSetting("leafwrightNightMode", !AppSettings::getBoolSetting("leafwrightNightMode"));
  updatePagination();
}

void EPubViewController::toggleHorzVertReadingMode() {
  // The choice is this book's (it wins over what the package declares) and also the mode
  // other books open in when they declare none.
  isVerticalMode_ = !isVerticalMode_;
  AppSettings::setBoolSetting("leafwrightVerticalMode", isVerticalMode_);
  if (loadedBook_) {
    loadedBook_->verticalModeChoice = isVerticalMode_;
    mydb_->setBookVerticalMode(loadedBook_->bookid, isVerticalMode_);
  }
  setPopupBottomToolButtons();
  updatePagination();
}

int32_t EPubViewController::orientationForSize(double width, double height) {
  return height > width ? kOrientationPortrait : kOrientationLandscapeRight;
}

bool EPubViewController::isOrientationAllowed(int32_t orientation, bool disableAutoRotation, bool lockOrientation,
                                              int32_t lockedOrientation) {
  if (disableAutoRotation) return orientation == kOrientationPortrait;
  if (lockOrientation) return orientation == lockedOrientation;
  return orientation >= kOrientationPortrait && orientation <= kOrientationLandscapeLeft;
}

void EPubViewController::watchSize(int width, int height) {
  if (width == seenWidth_ && height == seenHeight_) return;
  seenWidth_ = width;
  seenHeight_ = height;
  resizeTimer_.disconnect();
  if (!loadedBook_ || width <= 0 || height <= 0) return;
  if (width == static_cast<int>(sizeVars_.viewWidth) && height == static_cast<int>(sizeVars_.viewHeight)) return;
  // A drag-resize reports many sizes: the chapter reloads once, for the size it settles on.
  resizeTimer_ = Glib::signal_timeout().connect(
      life_.guard([this] {
        viewDidResize();
        return false;
      }),
      kResizeSettleMilliseconds);
}

void EPubViewController::viewDidResize() {
  if (!loadedBook_) return;
  const int32_t orientation = orientationForSize(root_->get_width(), root_->get_height());
  if (!AppSettings::getBoolSetting("leafwrightLockOrientation") &&
      isOrientationAllowed(orientation, AppSettings::getBoolSetting("leafwrightCommonDisableAutoRotation"), false, 0))
    AppSettings::setIntSetting("leafwrightLockedOrientationsStatus", orientation);
  getSizeVars();
  setBackground();
  updatePagination();
}

void EPubViewController::keepAwake() {
  Gtk::Window* shown = window();
  auto application = shown ? shown->get_application() : Glib::RefPtr<Gtk::Application>();
  if (inhibitCookie_ || !application) return;
  inhibitCookie_ = application->inhibit(*shown, Gtk::Application::InhibitFlags::IDLE, Lang::get("Reading"));
  inhibitingApplication_ = application;
}

void EPubViewController::allowSleep() {
  if (inhibitCookie_ && inhibitingApplication_) inhibitingApplication_->uninhibit(inhibitCookie_);
  inhibitCookie_ = 0;
  inhibitingApplication_.reset();
}
