#include "reader/EPubViewController.h"

#include "platform/Lang.h"
#include "platform/Log.h"
#include "platform/MyAlertView.h"
#include "platform/RequiredWidget.h"
#include "platform/Resources.h"
#include "prefs/MyFont.h"
#include "prefs/Settings.h"
#include "prefs/PreferenceViewController.h"
#include "reader/ChapterComposition.h"
#include "reader/ChapterListViewController.h"
#include "reader/DictionaryViewController.h"
#include "reader/PageScript.h"
#include "reader/PhraseConverter.h"
#include "reader/ReadingProgress.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/overlay.h>
#include <gtkmm/widgetpaintable.h>
#include <gtkmm/window.h>

#include <cstdlib>

namespace {

// The spinner shown while a chapter loads is 32 points square, centred on the screen.
constexpr double kSpinnerSize = 32;
// A chapter of several pages is snapshotted half a second after its load: by then the
// engine has painted it, and a snapshot taken earlier would show an empty page.
constexpr guint kSnapshotDelayMilliseconds = 500;

}  // namespace

// ---- Loading -----------------------------------------------------------------------------

std::unique_ptr<EPubViewController> EPubViewController::initWithBookId(const std::string& bookId) {
  Resources::ensureRegistered();
  Glib::RefPtr<Gtk::Builder> builder;
  try {
    builder = Gtk::Builder::create_from_resource(Resources::resourcePath("ui/EPubViewController.ui"));
  } catch (const Glib::Error& error) {
    logLine("load EPubViewController error: %s", error.what());
    return nullptr;
  }
  std::unique_ptr<EPubViewController> controller(new EPubViewController(builder));
  if (!controller->chrome_ || !controller->marks_) return nullptr;
  controller->loadedBookId_ = bookId;
  controller->viewDidLoad();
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
      ReaderChrome::Actions{[this] { slidingStarted(); }, [this] { slidingEnded(); }, [this] { returnToLibrary(); }});
  marks_ = PageMarks::create(
      builder, *readerView_,
      PageMarks::Host{[this] { return webView_.get(); }, [this]() -> DbUtils& { return *mydb_; },
                      [this] { return window(); }});
}

EPubViewController::~EPubViewController() {
  // The turns, the dialogs and the page view go first: nothing of theirs may call back
  // into a screen that is half gone.
  animations_.clear();
  dictionary_.reset();
  chapterList_.reset();
  webView_.reset();
}

void EPubViewController::setReturnedToLibrary(std::function<void(const Bookmark&)> handler) {
  returnedToLibrary_ = std::move(handler);
}

void EPubViewController::setStartSynchronisation(std::function<void()> handler) {
  startSynchronisation_ = std::move(handler);
}

Gtk::Window* EPubViewController::window() { return dynamic_cast<Gtk::Window*>(root_->get_root()); }

void EPubViewController::viewDidLoad() {
  mydb_ = std::make_unique<DbUtils>();
  currentChapterPercent_ = 0;
  currentAnchorInSpineIndex_.clear();
  getSizeVars();
}

void EPubViewController::viewWillAppear() {
  getSizeVars();
  if (!loadedBook_) loadEpubFile(loadedBookId_);
}

void EPubViewController::getSizeVars() {
  isVerticalMode_ = MiscUtils::getBoolSetting("leafwrightVerticalMode");
  SizeInputs inputs;
  inputs.showHeader = MiscUtils::getBoolSetting("leafwrightAppearanceShowHeader");
  inputs.showFooter = MiscUtils::getBoolSetting("leafwrightAppearanceShowFooter");
  inputs.fullScreen = MiscUtils::getBoolSetting("leafwrightFullScreenMode");
  inputs.layoutMargin = MiscUtils::getIntSetting("leafwrightLayoutMargings");
  inputs.viewWidth = static_cast<float>(view_->get_width());
  inputs.viewHeight = static_cast<float>(view_->get_height());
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
  lastReadingProgress_ = mydb_->getReadingProgress(bookId);
  currentSpineIndex_ = lastReadingProgress_.chapterIndex;
  currentChapterPercent_ = lastReadingProgress_.chapterPercent;
  chrome_->showBook(loadedBook_->title, loadedBook_->author);
  chrome_->setHeaderText(loadedBook_->title);
  updatePagination();
}

void EPubViewController::showPreferences() {
  // The window is modal over the reader, so the reader outlives it.
  PreferenceViewController::present(dynamic_cast<Gtk::Window*>(root_->get_root()), [this] { updatePagination(); });
}

void EPubViewController::updatePagination() { loadSpine(currentSpineIndex_, currentChapterPercent_); }

void EPubViewController::loadSpine(int32_t spineIndex, int32_t pageIndex) {
  currentChapterPercent_ = 0;
  loadSpine(spineIndex, pageIndex, 0.0f, "");
}

void EPubViewController::loadSpine(int32_t spineIndex, float pagePercent) {
  currentChapterPercent_ = 0;
  loadSpine(spineIndex, 0, pagePercent, "");
}

void EPubViewController::loadSpine(int32_t spineIndex, const std::string& anchor) {
  loadSpine(spineIndex, 0, 0.0f, anchor);
}

void EPubViewController::loadSpine(int32_t spineIndex, int32_t pageIndex, float pagePercent,
                                   const std::string& anchor) {
  if (!loadedBook_ || spineIndex < 0 || spineIndex >= static_cast<int32_t>(loadedBook_->spineArray.size())) {
    logLine("loadSpine: no chapter %d in book %s", spineIndex, loadedBookId_.c_str());
    return;
  }
  const Chapter& chapter = loadedBook_->spineArray[static_cast<size_t>(spineIndex)];

  chrome_->clearPageLines();

  if (activityIndicatorView_) readerView_->remove(*activityIndicatorView_);
  activityIndicatorView_ = Gtk::make_managed<Gtk::Spinner>();
  activityIndicatorView_->set_size_request(static_cast<int>(kSpinnerSize), static_cast<int>(kSpinnerSize));
  activityIndicatorView_->set_visible(false);
  readerView_->put(*activityIndicatorView_, 0, 0);

  Settings settings = MiscUtils::getAllSettings();
  currentTextSize_ = settings.AppearanceTextSize;
  setBackground();
  chrome_->showBook(loadedBook_->title, loadedBook_->author);

  isLoading_ = true;
  getSizeVars();
  layoutPage();

  webView_.reset();
  snapshotTimer_.disconnect();
  webView_ = std::make_unique<MyWebView>(sizeVars_.webViewFrame(), this);
  chrome_->insertPageView(webView_->widget());
  webView_->setFrame(sizeVars_.webViewFrame());
  const std::array<double, 3>& backdrop = chrome_->pageBackdrop();
  webView_->setBackgroundColor(settings.NightMode ? 0 : backdrop[0], settings.NightMode ? 0 : backdrop[1],
                               settings.NightMode ? 0 : backdrop[2], 1);
  webView_->setTextZoom(currentTextSize_ / 100.0);
  webView_->isVerticalMode = isVerticalMode_;
  webView_->currentChapterIndex = spineIndex;
  webView_->bookId = loadedBookId_;
  webView_->setHidden(true);
  webView_->setUserScrollingEnabled(false);
  webView_->webViewDidStartLoad = [this] { webViewDidStartLoad(); };
  webView_->webViewDidFinishLoad = [this] { webViewDidFinishLoad(); };
  webView_->didFailLoadWithError = [this](const std::string& description) { didFailLoadWithError(description); };
  webView_->shouldStartLoadWithRequest = [](const std::string& url, const std::string& scheme,
                                            WebViewHost::NavigationType type) {
    return shouldStartLoad(url, scheme, type);
  };

  const std::string file = chapter.filePath();
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  std::string baseUrl = uri ? uri : "";
  g_free(uri);
  std::string text = ChapterComposition::readChapterText(file);
  if (isVerticalMode_)
    text = ChapterComposition::verticalText(
        text, PhraseConverter::shared(MiscUtils::getStringSetting("leafwrightVerticalModeConversion")));

  ChapterComposition::StyleInputs style;
  style.pageWidth = sizeVars_.pageWidth;
  style.pageHeight = sizeVars_.pageHeight;
  style.verticalMode = isVerticalMode_;
  static_cast<TextStyle::Fonts&>(style) = TextStyle::storedFonts();
  style.pageScript = PageScript::resourceText();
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

  webView_->loadHTMLString(composedText_, baseUrl);
}

bool EPubViewController::shouldStartLoad(const std::string& url, const std::string& scheme,
                                         WebViewHost::NavigationType type) {
  bool linkClicked = type == WebViewHost::NavigationType::LinkClicked;
  if (scheme == "file" && linkClicked) return false;
  if ((scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel") && linkClicked) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      logLine("open %s error: %s", url.c_str(), error ? error->message : "");
      g_clear_error(&error);
    }
    return false;
  }
  return !PageScript::isPageReport(url);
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
}

void EPubViewController::setBackground() { chrome_->setBackground(); }

// ---- Pagination --------------------------------------------------------------------------

void EPubViewController::webViewDidFinishLoad() {
  if (!webView_) return;
  const bool vertical = isVerticalMode_;
  const double extent = vertical ? webView_->frame().height : webView_->frame().width;
  pageCountInCurrentChapter_ = PageGeometry::pagesIn(webView_->getWebviewTotalWidth(), extent);

  if (currentChapterPercent_ > 0) {
    currentPageInSpineIndex_ = PageGeometry::pageForPercent(currentChapterPercent_, pageCountInCurrentChapter_);
    currentChapterPercent_ = 0;
  }
  if (currentAnchorInSpineIndex_.empty()) {
    gotoPageInCurrentSpine(currentPageInSpineIndex_, 0);
  } else {
    PageScript script(*webView_);
    int32_t offset = script.jumpToAnchor(currentAnchorInSpineIndex_);
    if (vertical) {
      // In vertical columns the engine's scroll to the target lands up to a page away from it.
      int32_t start = script.anchorOffset(currentAnchorInSpineIndex_, true);
      if (start >= 0) offset = start;
    }
    currentPageInSpineIndex_ =
        PageGeometry::pageForAnchorOffset(offset, static_cast<int32_t>(extent), pageCountInCurrentChapter_, vertical);
    gotoPageInCurrentSpine(currentPageInSpineIndex_, 0);
    currentAnchorInSpineIndex_.clear();
  }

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
    snapshotTimer_ = Glib::signal_timeout().connect(sigc::track_obj(snapshot, *this), kSnapshotDelayMilliseconds);
  }
}

void EPubViewController::getTotalPageNumberOfCurrentChapter() {
  if (!webView_) return;
  ScrollPoint size = webView_->scrollView().contentSize();
  int32_t count = isVerticalMode_ ? PageGeometry::pagesIn(size.y, webView_->frame().height)
                                  : PageGeometry::pagesIn(size.x, webView_->frame().width);
  if (count != pageCountInCurrentChapter_) pageCountInCurrentChapter_ = count;
}

void EPubViewController::recountCurrentPageIndex() {
  if (!webView_) return;
  ScrollPoint offset = webView_->scrollView().contentOffset();
  currentPageInSpineIndex_ = isVerticalMode_ ? PageGeometry::pagesIn(offset.y, webView_->frame().height)
                                             : PageGeometry::pagesIn(offset.x, webView_->frame().width);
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
  const ViewFrame& frame = webView_->frame();
  if (isVerticalMode_)
    webView_->scrollView().setContentOffset({0, index * frame.height});
  else
    webView_->scrollView().setContentOffset({index * frame.width, 0});

  if (direction != 0) {
    if (MiscUtils::getBoolSetting("leafwrightCommonPagingAnimate")) {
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
  if (currentPageInSpineIndex_ + 1 == pageCountInCurrentChapter_ && !gestures_.isPageDragging())
    recountCurrentPageIndex();
  if (currentPageInSpineIndex_ + 1 < pageCountInCurrentChapter_) {
    if (slideIn) placeReaderView(isVerticalMode_ ? -sizeVars_.viewWidth : sizeVars_.viewWidth);
    ++currentPageInSpineIndex_;
    gotoPageInCurrentSpine(currentPageInSpineIndex_, 1);
    return;
  }
  pageImageView_->set_visible(false);
  gotoNextSpine();
}

void EPubViewController::gotoPrevPage(bool slideIn) {
  chrome_->hideArrows();
  if (currentPageInSpineIndex_ >= 1) {
    if (slideIn) placeReaderView(isVerticalMode_ ? sizeVars_.viewWidth : -sizeVars_.viewWidth);
    --currentPageInSpineIndex_;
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
         currentPageInSpineIndex_ + 1 == pageCountInCurrentChapter_;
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
  chrome_->showPageLines(sizeVars_, pageIndex == 0 ? loadedBook_->title : chapter.title(), progress);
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
  float chapterFraction = webView_->getChapterPercent();
  currentChapterPercent_ = chapterFraction;
  float total = ReadingProgress::storedTotalFraction(chapterFraction, chapter.chapterFileSize, previousChaptersSize_,
                                                     loadedBook_->totalSize);
  mydb_->saveReadingProgress(loadedBookId_, currentSpineIndex_, currentPageInSpineIndex_, total, chapterFraction,
                             chapter.title(), MiscUtils::getCurTimeStamp());
}

void EPubViewController::tempGotoNextPage() {
  previewPage(currentPageInSpineIndex_ + 1, currentPageInSpineIndex_ + 1 < pageCountInCurrentChapter_);
}

void EPubViewController::tempGotoPrevPage() {
  previewPage(currentPageInSpineIndex_ - 1, currentPageInSpineIndex_ >= 1);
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
  chrome_->showPageLines(sizeVars_, tempPageIndex_ == 0 ? loadedBook_->title : chapter.title(), progress);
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
  Bookmark progress = mydb_->getReadingProgress(loadedBookId_);
  mydb_->updateLastReadingTime(loadedBookId_, MiscUtils::getCurTimeStamp());
  if (MiscUtils::getBoolSetting("leafwrightCommonAutoSync") && startSynchronisation_) startSynchronisation_();
  if (webView_) webView_->setEditMenuItems({});
  if (returnedToLibrary_) returnedToLibrary_(progress);
}

// ---- Screens over the reader -------------------------------------------------------------

void EPubViewController::showChapterList() {
  auto* overlay = dynamic_cast<Gtk::Overlay*>(root_);
  if (chapterList_ || !overlay) return;
  chapterList_ = ChapterListViewController::create(*this);
  if (!chapterList_) return;
  chapterList_->closed = [this] { chapterList_.reset(); };
  chapterList_->presentOver(*overlay);
}

void EPubViewController::shouldShowDictionaryView(const std::string& term) {
  dictionary_ = DictionaryViewController::initWithTerm(term);
  if (!dictionary_) return;
  dictionary_->closed = [this] { dictionary_.reset(); };
  dictionary_->present(window());
}

void EPubViewController::shouldAddReadingNote() { marks_->AddReadingNote(); }
