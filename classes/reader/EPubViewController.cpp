#include "reader/EPubViewController.h"

#include "platform/Lang.h"
#include "platform/Log.h"
#include "platform/MyAlertView.h"
#include "platform/Resources.h"
#include "prefs/MyFont.h"
#include "reader/PhraseConverter.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <adwaita.h>
#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/eventcontrollerlegacy.h>
#include <gtkmm/overlay.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/widgetpaintable.h>
#include <gtkmm/window.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

[[gnu::format(printf, 1, 2)]] std::string stringWithFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int length = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string result(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) vsnprintf(result.data(), result.size() + 1, format, args);
  va_end(args);
  return result;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A text put into a page-script call as a single-quoted literal.
std::string scriptLiteral(const std::string& text) { return replaceAll(replaceAll(text, "\\", "\\\\"), "'", "\\'"); }

const char* const kHorizontalAnchorScript =
    "<script language='javascript'>    function JumpToAnchor(anchor){    window.location.hash=anchor;    "
    "return window.pageXOffset;    }    </script>";
const char* const kVerticalAnchorScript =
    "<script language='javascript'>        function JumpToAnchor(anchor){        window.location.hash=anchor;        "
    "return window.pageYOffset;        }        </script>";

const char* const kReaderCss =
    ".lw-popup { background-color: rgba(0,0,0,0.5); }"
    ".lw-popup label { color: white; }"
    ".lw-night { background-color: black; }"
    ".lw-night .lw-reader-line { color: #bbbbbb; }"
    ".lw-reader-line { font-size: 11px; }";

void installReaderCss() {
  static bool installed = false;
  auto display = Gdk::Display::get_default();
  if (installed || !display) return;
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(kReaderCss);
  Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  installed = true;
}

void placeChild(Gtk::Fixed& fixed, Gtk::Widget& child, double x, double y, double width, double height) {
  child.set_size_request(static_cast<int>(width), static_cast<int>(height));
  fixed.move(child, x, y);
}

}  // namespace

// ---- Decisions ---------------------------------------------------------------------------

ViewFrame EPubViewController::SizeVars::webViewFrame() const {
  return {pageMargin, pageMargin + headerHeight, pageWidth, pageHeight};
}

EPubViewController::SizeVars EPubViewController::computeSizeVars(const SizeInputs& inputs) {
  SizeVars vars;
  vars.showHeader = inputs.showHeader;
  vars.showFooter = inputs.showFooter;
  vars.fullScreen = inputs.fullScreen;
  vars.headerHeight = inputs.showHeader && !inputs.fullScreen ? 25 : 0;
  vars.footerHeight = inputs.showFooter && !inputs.fullScreen ? 20 : 0;
  vars.pageMargin = inputs.fullScreen ? 8 : static_cast<float>(inputs.layoutMargin);
  vars.viewWidth = inputs.viewWidth;
  vars.viewHeight = inputs.viewHeight;
  vars.pageWidth = vars.viewWidth - 2 * vars.pageMargin;
  vars.pageHeight = vars.viewHeight - 2 * vars.pageMargin - vars.headerHeight - vars.footerHeight;
  return vars;
}

std::string EPubViewController::composeStyleBlock(const Settings& settings, const StyleInputs& inputs) {
  const bool isDefaultFamily = inputs.fontFamily == "default";
  std::string writingMode = inputs.verticalMode ? "-webkit-writing-mode: vertical-rl;" : "";
  std::string color = settings.NightMode ? "#FFF" : "default";
  std::string family = isDefaultFamily ? "" : stringWithFormat("font-family:'%s';", inputs.fontFamily.c_str());

  std::string fontFaces;
  if (inputs.useMultiFontFamily) {
    for (const StyleFont& font : inputs.externalFonts)
      fontFaces += stringWithFormat(
          "@font-face {font-family: '%s';font-style: normal;src:local('%s'), url('%s') format('truetype');}",
          font.familyName.c_str(), font.familyName.c_str(), font.path.c_str());
  } else if (!isDefaultFamily) {
    fontFaces = stringWithFormat("@font-face {font-family: '%s';font-style: normal;src: url('%s') format('truetype');}",
                                 inputs.fontFamily.c_str(), inputs.fontFamilyUrl.c_str());
  }

  // A vertical-rl page with a fixed height comes out as one strip growing leftward instead
  // of pages; a fixed width with columns one page high makes the pages follow downward.
  std::string pageRule =
      inputs.verticalMode
          ? stringWithFormat("html{padding: 0px; width: %fpx; -webkit-column-gap: 0px; -webkit-column-width: %fpx;%s}",
                             inputs.pageWidth, inputs.pageHeight, writingMode.c_str())
          : stringWithFormat("html{padding: 0px; height: %fpx; -webkit-column-gap: 0px; -webkit-column-width: %fpx;%s}",
                             inputs.pageHeight, inputs.pageWidth, writingMode.c_str());
  std::string bodyRule =
      stringWithFormat("%sbody{-webkit-text-size-adjust: %d%%;color:%s;margin:0;border:0;padding:0; %s}",
                       fontFaces.c_str(), settings.AppearanceTextSize, color.c_str(), family.c_str());
  std::string paragraphRule =
      stringWithFormat(
          "h1,h2,h3,h4,h5,h6,h7,div,span{line-height:100%%; %s } p { %s line-height:%d%%;text-align: "
          "justify;margin-top:0;",
          family.c_str(), family.c_str(), settings.LayoutLineSpacing) +
      stringWithFormat("margin-bottom:%dpx;", settings.LayoutParagraphSpacing) +
      stringWithFormat("text-indent:%dem} a{text-decoration:none;}", settings.LayoutParagraphIndention);
  std::string imageRule =
      stringWithFormat("img {max-width: 100%%;max-height:%fpx;width: auto; height: auto;}", inputs.pageHeight);
  std::string highlightRule = "highlight {background-color: yellow;}";
  // White night text over a book's own light page colour would be unreadable: at night the
  // page lets the reader's black show through whatever the book's style sheet says.
  if (settings.NightMode) highlightRule += "html,body{background-color:transparent !important;}";

  return stringWithFormat("<style type='text/css'>%s%s%s%s%s</style>%s%s", pageRule.c_str(), bodyRule.c_str(),
                          paragraphRule.c_str(), imageRule.c_str(), highlightRule.c_str(), inputs.pageScript.c_str(),
                          inputs.verticalMode ? kVerticalAnchorScript : kHorizontalAnchorScript);
}

std::string EPubViewController::insertStyleBlock(const std::string& text, const std::string& block) {
  size_t at = text.find("</head>");
  if (at == std::string::npos) return text;
  std::string result = text;
  result.insert(at, block);
  return result;
}

std::string EPubViewController::verticalText(const std::string& text, const PhraseConverter& converter) {
  std::string result = replaceAll(text, "“", "﹃");
  result = replaceAll(result, "”", "﹄");
  result = replaceAll(result, "‘", "﹁");
  result = replaceAll(result, "’", "﹂");
  return converter.convertMarkup(result);
}

std::string EPubViewController::readChapterText(const std::string& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, &length, &error)) {
    logLine("read chapter error: %s", error ? error->message : path.c_str());
    g_clear_error(&error);
    return "";
  }
  std::string text(contents, length);
  g_free(contents);
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    logLine("chapter is not UTF-8: %s", path.c_str());
    return "";
  }
  return text;
}

int32_t EPubViewController::pageForPercent(float percent, int32_t pageCount) {
  if (percent == 1.0f) return pageCount - 1;
  return static_cast<int32_t>(percent * static_cast<float>(pageCount));
}

int32_t EPubViewController::pageForAnchorOffset(int32_t offset, int32_t extent, int32_t pageCount, bool verticalMode) {
  if (extent <= 0) return 0;
  // The engine brings a small target into view some way past the offset, hence the added
  // extent; but a block that starts a page (a heading, a section) is scrolled to exactly
  // its page's start, and adding an extent to that would open the page after it.
  if (!verticalMode && offset > extent / 2 && offset % extent != 0) offset += extent;
  int32_t page = static_cast<int32_t>(static_cast<float>(offset) / static_cast<float>(extent));
  if (page >= pageCount) page = pageCount - 1;
  return page;
}

int32_t EPubViewController::pagesIn(double length, double extent) {
  int32_t whole = static_cast<int32_t>(extent);
  if (whole <= 0) return 0;
  return static_cast<int32_t>(static_cast<double>(static_cast<int32_t>(length)) / whole);
}

EPubViewController::Progress EPubViewController::shownProgress(int32_t pageIndex, int32_t pageCountForBytes,
                                                               int32_t pageCountForText, int32_t chapterFileSize,
                                                               int32_t previousChaptersSize, int32_t totalSize) {
  Progress progress;
  // A chapter without pages has read nothing of itself (the division would be by zero).
  int32_t bytesRead = pageCountForBytes > 0 ? static_cast<int32_t>(static_cast<float>(pageIndex + 1) /
                                                                   static_cast<float>(pageCountForBytes) *
                                                                   static_cast<float>(chapterFileSize))
                                            : 0;
  if (totalSize < 1) {
    progress.percentText = "error！";
    progress.totalFraction = 0;
    progress.sliderValue = 0;
  } else {
    progress.totalFraction = static_cast<float>(previousChaptersSize + bytesRead) / static_cast<float>(totalSize);
    progress.percentText = stringWithFormat("%.1f%%", progress.totalFraction * 100);
    progress.sliderValue = static_cast<float>(previousChaptersSize + bytesRead) * 100 / static_cast<float>(totalSize);
  }
  progress.pageText = stringWithFormat("%d/%d", pageIndex + 1, pageCountForText);
  return progress;
}

float EPubViewController::storedTotalFraction(float chapterFraction, int32_t chapterFileSize,
                                              int32_t previousChaptersSize, int32_t totalSize) {
  if (totalSize < 1) return 0;
  int32_t bytes = static_cast<int32_t>(static_cast<float>(previousChaptersSize) +
                                       chapterFraction * static_cast<float>(chapterFileSize));
  return static_cast<float>(bytes) / static_cast<float>(totalSize);
}

EPubViewController::SliderTarget EPubViewController::sliderTarget(float sliderValue,
                                                                  const std::vector<Chapter>& chapters,
                                                                  int32_t totalSize) {
  SliderTarget target;
  if (chapters.empty()) return target;
  int32_t targetByte = static_cast<int32_t>(sliderValue / 100 * static_cast<float>(totalSize));
  if (targetByte == 0) targetByte = 1;
  int64_t sum = 0;
  for (size_t i = 0; i < chapters.size(); ++i) {
    sum += chapters[i].chapterFileSize;
    if (sum >= targetByte) {
      target.chapterIndex = static_cast<int32_t>(i);
      float size = static_cast<float>(chapters[i].chapterFileSize);
      target.fraction = size > 0 ? 1 - static_cast<float>(sum - targetByte) / size : 0;
      return target;
    }
  }
  target.chapterIndex = static_cast<int32_t>(chapters.size()) - 1;
  target.fraction = 0;
  return target;
}

double EPubViewController::turnDuration(double targetX, double currentX, double pageWidth) {
  if (pageWidth <= 0) return 0;
  return std::abs(static_cast<int32_t>(targetX) - static_cast<int32_t>(currentX)) / pageWidth * 0.3;
}

double EPubViewController::turnTargetX(int direction, bool verticalMode, double viewWidth) {
  bool toRight = verticalMode ? direction == 1 : direction == -1;
  return toRight ? viewWidth : -viewWidth;
}

// ---- The screen --------------------------------------------------------------------------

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
  controller->loadedBookId = bookId;
  controller->viewDidLoad();
  return controller;
}

EPubViewController::EPubViewController(const Glib::RefPtr<Gtk::Builder>& builder)
    : builder_(builder), alive_(std::make_shared<bool>(true)) {
  installReaderCss();
  root_ = builder->get_widget<Gtk::Overlay>("EPubViewController");
  view_ = builder->get_widget<Gtk::Fixed>("view");
  readerView = builder->get_widget<Gtk::Fixed>("readerView");
  backgroundView_ = builder->get_widget<Gtk::Picture>("backgroundView");
  topLabel = builder->get_widget<Gtk::Label>("topLabel");
  totalProgLabel = builder->get_widget<Gtk::Label>("totalProgLabel");
  pageLeftLabel = builder->get_widget<Gtk::Label>("pageLeftLabel");
  bookmarkFlagView = builder->get_widget<Gtk::Image>("bookmarkFlagView");
  pageImageView = builder->get_widget<Gtk::Picture>("pageImageView");
  leftarrowImageView = builder->get_widget<Gtk::Image>("leftarrowImageView");
  righarrowImageView = builder->get_widget<Gtk::Image>("righarrowImageView");
  popupView = builder->get_widget<Gtk::Box>("popupView");
  popupTitleLabel = builder->get_widget<Gtk::Label>("popupTitleLabel");
  popupAuthorLabel = builder->get_widget<Gtk::Label>("popupAuthorLabel");
  currentPageLabel = builder->get_widget<Gtk::Label>("currentPageLabel");
  curChapterTitleLabel = builder->get_widget<Gtk::Label>("curChapterTitleLabel");
  pageSlider = builder->get_widget<Gtk::Scale>("pageSlider");

  pageSlider->signal_value_changed().connect([this] {
    if (!sliderFromCode_) slidingStarted();
  });
  auto release = Gtk::EventControllerLegacy::create();
  release->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  release->signal_event().connect(
      [this](const Glib::RefPtr<const Gdk::Event>& event) {
        Gdk::Event::Type type = event->get_event_type();
        if (type == Gdk::Event::Type::BUTTON_RELEASE || type == Gdk::Event::Type::TOUCH_END) {
          // After the slider's own handler has taken the last value.
          std::weak_ptr<bool> alive = alive_;
          Glib::signal_idle().connect_once([this, alive] {
            if (auto flag = alive.lock(); flag && *flag) slidingEnded();
          });
        }
        return false;
      },
      false);
  pageSlider->add_controller(release);
  if (auto* back = builder->get_widget<Gtk::Button>("popupBackButton"))
    back->signal_clicked().connect([this] { returnToLibrary(); });
}

EPubViewController::~EPubViewController() {
  *alive_ = false;
  snapshotAfterPaint_.disconnect();
  if (sliderAnimation_) {
    adw_animation_reset(sliderAnimation_);
    g_object_unref(sliderAnimation_);
  }
  if (snapshotTimer_) g_source_remove(snapshotTimer_);
  for (AdwAnimation* animation : animations_) {
    g_signal_handlers_disconnect_by_data(animation, this);
    adw_animation_reset(animation);
    g_object_unref(animation);
  }
  webView.reset();
}

Gtk::Window* EPubViewController::window() { return dynamic_cast<Gtk::Window*>(root_->get_root()); }

void EPubViewController::viewDidLoad() {
  mydb = std::make_unique<DbUtils>();
  currentChapterPercent = 0;
  currentAnchorInSpineIndex.clear();
  getSizeVars();
}

void EPubViewController::viewWillAppear() {
  getSizeVars();
  if (!loadedBook) loadEpubFile(loadedBookId);
}

void EPubViewController::getSizeVars() {
  isVerticalMode = MiscUtils::getBoolSetting("leafwrightVerticalMode");
  SizeInputs inputs;
  inputs.showHeader = MiscUtils::getBoolSetting("leafwrightAppearanceShowHeader");
  inputs.showFooter = MiscUtils::getBoolSetting("leafwrightAppearanceShowFooter");
  inputs.fullScreen = MiscUtils::getBoolSetting("leafwrightFullScreenMode");
  inputs.layoutMargin = MiscUtils::getIntSetting("leafwrightLayoutMargings");
  inputs.viewWidth = static_cast<float>(view_->get_width());
  inputs.viewHeight = static_cast<float>(view_->get_height());
  sizeVars = computeSizeVars(inputs);
}

void EPubViewController::layoutChrome() {
  const SizeVars& s = sizeVars;
  placeChild(*view_, *readerView, readerViewX_, 0, s.viewWidth, s.viewHeight);
  placeChild(*readerView, *backgroundView_, 0, 0, s.viewWidth, s.viewHeight);
  placeChild(*view_, *pageImageView, pageImageX_, 0, s.viewWidth, s.viewHeight);
  placeChild(*view_, *popupView, 0, 0, s.viewWidth, s.viewHeight);
  placeChild(*readerView, *topLabel, s.pageMargin, s.pageMargin, s.pageWidth, s.headerHeight);
  double footerY = s.pageMargin + s.headerHeight + s.pageHeight;
  placeChild(*readerView, *totalProgLabel, s.pageMargin, footerY, s.pageWidth / 2, s.footerHeight);
  placeChild(*readerView, *pageLeftLabel, s.pageMargin + s.pageWidth / 2, footerY, s.pageWidth / 2, s.footerHeight);
  placeChild(*readerView, *bookmarkFlagView, s.viewWidth - s.pageMargin - 24, 0, 24, 24);
  topLabel->set_visible(s.headerHeight > 0);
  totalProgLabel->set_visible(s.footerHeight > 0);
  pageLeftLabel->set_visible(s.footerHeight > 0);
  double arrowY = s.viewHeight / 2 - 12;
  placeChild(*view_, *leftarrowImageView, 0, arrowY, 24, 24);
  placeChild(*view_, *righarrowImageView, s.viewWidth - 24, arrowY, 24, 24);
}

void EPubViewController::placeReaderView(double x) {
  readerViewX_ = x;
  view_->move(*readerView, x, 0);
}

void EPubViewController::placePageImageView(double x) {
  pageImageX_ = x;
  view_->move(*pageImageView, x, 0);
}

void EPubViewController::loadEpubFile(const std::string& bookId) {
  currentSpineIndex = 0;
  currentPageInSpineIndex = 0;
  pageCountInCurrentChapter = 0;
  loadedBook = std::make_unique<Book>(Book::initWithBookId(bookId));
  lastReadingProgress = mydb->getReadingProgress(bookId);
  currentSpineIndex = lastReadingProgress.chapterIndex;
  currentChapterPercent = lastReadingProgress.chapterPercent;
  popupTitleLabel->set_text(loadedBook->title);
  popupAuthorLabel->set_text(loadedBook->author);
  topLabel->set_text(loadedBook->title);
  updatePagination();
}

void EPubViewController::updatePagination() { loadSpine(currentSpineIndex, currentChapterPercent); }

void EPubViewController::loadSpine(int32_t spineIndex, int32_t pageIndex) {
  currentChapterPercent = 0;
  loadSpine(spineIndex, pageIndex, 0.0f, "");
}

void EPubViewController::loadSpine(int32_t spineIndex, float pagePercent) {
  currentChapterPercent = 0;
  loadSpine(spineIndex, 0, pagePercent, "");
}

void EPubViewController::loadSpine(int32_t spineIndex, const std::string& anchor) {
  loadSpine(spineIndex, 0, 0.0f, anchor);
}

void EPubViewController::loadSpine(int32_t spineIndex, int32_t pageIndex, float pagePercent,
                                   const std::string& anchor) {
  if (!loadedBook || spineIndex < 0 || spineIndex >= static_cast<int32_t>(loadedBook->spineArray.size())) {
    logLine("loadSpine: no chapter %d in book %s", spineIndex, loadedBookId.c_str());
    return;
  }
  const Chapter& chapter = loadedBook->spineArray[static_cast<size_t>(spineIndex)];

  topLabel->set_text("");
  totalProgLabel->set_text("");
  pageLeftLabel->set_text("");

  if (activityIndicatorView) readerView->remove(*activityIndicatorView);
  activityIndicatorView = Gtk::make_managed<Gtk::Spinner>();
  activityIndicatorView->set_size_request(32, 32);
  activityIndicatorView->set_visible(false);
  readerView->put(*activityIndicatorView, 0, 0);

  Settings settings = MiscUtils::getAllSettings();
  currentTextSize = settings.AppearanceTextSize;
  setBackground();
  popupTitleLabel->set_text(loadedBook->title);
  popupAuthorLabel->set_text(loadedBook->author);

  isLoading = true;
  getSizeVars();
  layoutChrome();

  webView.reset();
  if (snapshotTimer_) {
    g_source_remove(snapshotTimer_);
    snapshotTimer_ = 0;
  }
  webView = std::make_unique<MyWebView>(sizeVars.webViewFrame(), nullptr);
  gtk_widget_insert_after(webView->widget().gobj(), GTK_WIDGET(readerView->gobj()),
                          GTK_WIDGET(backgroundView_->gobj()));
  webView->setFrame(sizeVars.webViewFrame());
  webView->setBackgroundColor(settings.NightMode ? 0 : pageBackdrop_[0], settings.NightMode ? 0 : pageBackdrop_[1],
                              settings.NightMode ? 0 : pageBackdrop_[2], 1);
  webView->setTextZoom(currentTextSize / 100.0);
  webView->isVerticalMode = isVerticalMode;
  webView->currentChapterIndex = spineIndex;
  webView->bookId = loadedBookId;
  webView->setHidden(true);
  webView->setUserScrollingEnabled(false);
  webView->webViewDidStartLoad = [this] { webViewDidStartLoad(); };
  webView->webViewDidFinishLoad = [this] { webViewDidFinishLoad(); };
  webView->didFailLoadWithError = [this](const std::string& description) { didFailLoadWithError(description); };
  webView->shouldStartLoadWithRequest = [](const std::string& url, const std::string& scheme,
                                           WebViewHost::NavigationType type) {
    return shouldStartLoad(url, scheme, type);
  };

  const std::string file = chapter.filePath();
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  std::string baseUrl = uri ? uri : "";
  g_free(uri);
  std::string text = readChapterText(file);
  if (isVerticalMode)
    text = verticalText(text, PhraseConverter::shared(MiscUtils::getStringSetting("leafwrightVerticalModeConversion")));

  StyleInputs style;
  style.pageWidth = sizeVars.pageWidth;
  style.pageHeight = sizeVars.pageHeight;
  style.verticalMode = isVerticalMode;
  style.fontFamily = MiscUtils::getStringSetting("leafwrightAppearanceFontfamily");
  style.fontFamilyUrl = MiscUtils::getStringSetting("leafwrightAppearanceFontfamilyUrl");
  style.useMultiFontFamily = MiscUtils::getBoolSetting("leafwrightAppearanceUseMultiFontfamily");
  if (style.useMultiFontFamily) {
    for (const MyFont& font : MiscUtils::getExternalFontList())
      style.externalFonts.push_back({font.font_family_name.value_or(""), font.font_filepath});
  }
  style.pageScript = Resources::load("Leafwright.js");
  composedText = insertStyleBlock(text, composeStyleBlock(settings, style));

  currentSpineIndex = spineIndex;
  currentPageInSpineIndex = pageIndex;
  if (pagePercent > 0) currentChapterPercent = pagePercent;
  if (!anchor.empty()) currentAnchorInSpineIndex = anchor;
  // A chapter that starts inside its file opens at that start unless told another place.
  else if (pageIndex == 0 && currentChapterPercent <= 0 && !chapter.anchor().empty())
    currentAnchorInSpineIndex = chapter.anchor();

  previousChaptersSize = 0;
  for (int32_t i = 0; i < spineIndex; ++i)
    previousChaptersSize += loadedBook->spineArray[static_cast<size_t>(i)].chapterFileSize;

  webView->loadHTMLString(composedText, baseUrl);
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
  size_t colon = url.find(':');
  if (colon == std::string::npos) return true;
  return url.substr(0, colon) != "myweb";
}

void EPubViewController::webViewDidStartLoad() {
  if (!activityIndicatorView) return;
  readerView->move(*activityIndicatorView, sizeVars.viewWidth / 2 - 16, sizeVars.viewHeight / 2 - 16);
  activityIndicatorView->set_visible(true);
  activityIndicatorView->start();
}

void EPubViewController::webViewDidFinishLoad() {
  if (!webView) return;
  const bool vertical = isVerticalMode;
  const double extent = vertical ? webView->frame().height : webView->frame().width;
  pageCountInCurrentChapter = pagesIn(webView->getWebviewTotalWidth(), extent);

  if (currentChapterPercent > 0) {
    currentPageInSpineIndex = pageForPercent(currentChapterPercent, pageCountInCurrentChapter);
    currentChapterPercent = 0;
  }
  if (currentAnchorInSpineIndex.empty()) {
    gotoPageInCurrentSpine(currentPageInSpineIndex, 0);
  } else {
    const std::string anchor = scriptLiteral(currentAnchorInSpineIndex);
    std::string result = webView->stringByEvaluatingJavaScriptFromString("JumpToAnchor('" + anchor + "')");
    int32_t offset = static_cast<int32_t>(strtol(result.c_str(), nullptr, 10));
    if (vertical) {
      // In vertical columns the engine's scroll to the target lands up to a page away from it.
      std::string place =
          webView->stringByEvaluatingJavaScriptFromString("Leafwright_AnchorOffset('" + anchor + "',1)");
      int32_t start = static_cast<int32_t>(strtol(place.c_str(), nullptr, 10));
      if (!place.empty() && start >= 0) offset = start;
    }
    currentPageInSpineIndex =
        pageForAnchorOffset(offset, static_cast<int32_t>(extent), pageCountInCurrentChapter, vertical);
    gotoPageInCurrentSpine(currentPageInSpineIndex, 0);
    currentAnchorInSpineIndex.clear();
  }

  if (activityIndicatorView) {
    activityIndicatorView->stop();
    readerView->remove(*activityIndicatorView);
    activityIndicatorView = nullptr;
  }
  webView->setHidden(false);
  isLoading = false;
  setReadingProgress();

  std::weak_ptr<bool> alive = alive_;
  if (pageCountInCurrentChapter == 1) {
    webView->whenPainted([this, alive] {
      if (auto flag = alive.lock(); flag && *flag) setPageImage();
    });
  } else {
    snapshotTimer_ = g_timeout_add_once(
        500,
        [](gpointer self) {
          auto* controller = static_cast<EPubViewController*>(self);
          controller->snapshotTimer_ = 0;
          controller->setPageImage();
        },
        this);
  }
}

void EPubViewController::didFailLoadWithError(const std::string& description) {
  alertView_ = std::make_unique<MyAlertView>("", description, nullptr, Lang::get("OK"));
  alertView_->showAlert(window());
}

void EPubViewController::getTotalPageNumberOfCurrentChapter() {
  if (!webView) return;
  ScrollPoint size = webView->scrollView().contentSize();
  int32_t count = isVerticalMode ? pagesIn(size.y, webView->frame().height) : pagesIn(size.x, webView->frame().width);
  if (count != pageCountInCurrentChapter) pageCountInCurrentChapter = count;
}

void EPubViewController::recountCurrentPageIndex() {
  if (!webView) return;
  ScrollPoint offset = webView->scrollView().contentOffset();
  currentPageInSpineIndex =
      isVerticalMode ? pagesIn(offset.y, webView->frame().height) : pagesIn(offset.x, webView->frame().width);
}

void EPubViewController::setBackground() {
  bool night = MiscUtils::getBoolSetting("leafwrightNightMode");
  if (night) {
    readerView->add_css_class("lw-night");
    backgroundView_->set_visible(false);
    return;
  }
  readerView->remove_css_class("lw-night");
  Glib::RefPtr<Gdk::Pixbuf> image = MiscUtils::getReadingBackground();
  backgroundView_->set_visible(static_cast<bool>(image));
  if (!image) {
    pageBackdrop_ = {1, 1, 1};
    return;
  }
  backgroundView_->set_pixbuf(image);
  // The page itself is opaque (see WebViewHost::setBackgroundColor): it takes the image's
  // mean colour so that it sits on the background as a plain sheet.
  Glib::RefPtr<Gdk::Pixbuf> mean = image->scale_simple(1, 1, Gdk::InterpType::TILES);
  const guint8* pixel = mean ? mean->get_pixels() : nullptr;
  if (pixel) pageBackdrop_ = {pixel[0] / 255.0, pixel[1] / 255.0, pixel[2] / 255.0};
}

// ---- Turning pages -----------------------------------------------------------------------

void EPubViewController::gotoPageInCurrentSpine(int32_t pageIndex, int direction) {
  if (!webView) return;
  int32_t index = pageIndex;
  if (index >= pageCountInCurrentChapter) {
    currentPageInSpineIndex = pageCountInCurrentChapter - 1;
    index = currentPageInSpineIndex;
  }
  if (index < 0) {
    currentPageInSpineIndex = 0;
    index = 0;
  }
  const ViewFrame& frame = webView->frame();
  if (isVerticalMode)
    webView->scrollView().setContentOffset({0, index * frame.height});
  else
    webView->scrollView().setContentOffset({index * frame.width, 0});

  if (direction != 0) {
    if (MiscUtils::getBoolSetting("leafwrightCommonPagingAnimate")) {
      pageImageView->set_visible(true);
      animateTurn(turnTargetX(direction, isVerticalMode, sizeVars.viewWidth));
    } else {
      placeReaderView(0);
      placePageImageView(0);
      pageImageView->set_visible(false);
      pageImageView->set_opacity(1);
      std::weak_ptr<bool> alive = alive_;
      // Taken once the new offset is on screen: at once it would still show the old page.
      webView->whenPainted([this, alive] {
        if (auto flag = alive.lock(); flag && *flag) setPageImage();
      });
    }
  }
  setReadingProgress();
  saveReadingProgress();
}

void EPubViewController::animateTurn(double targetX) {
  const double startImage = pageImageX_;
  const double startReader = readerViewX_;
  const double duration = turnDuration(targetX, startImage, sizeVars.pageWidth);
  struct Turn {
    EPubViewController* controller;
    double startImage, targetImage, startReader;
  };
  auto* turn = new Turn{this, startImage, targetX, startReader};
  AdwAnimationTarget* target = adw_callback_animation_target_new(
      [](double value, gpointer data) {
        auto* turn = static_cast<Turn*>(data);
        EPubViewController* self = turn->controller;
        self->placePageImageView(turn->startImage + (turn->targetImage - turn->startImage) * value);
        self->placeReaderView(turn->startReader * (1 - value));
      },
      turn, [](gpointer data) { delete static_cast<Turn*>(data); });
  AdwAnimation* animation =
      adw_timed_animation_new(GTK_WIDGET(view_->gobj()), 0, 1, static_cast<guint>(duration * 1000), target);
  adw_timed_animation_set_easing(ADW_TIMED_ANIMATION(animation), ADW_EASE_IN_OUT_CUBIC);
  animations_.push_back(animation);
  g_signal_connect(animation, "done", G_CALLBACK(+[](AdwAnimation* finished, gpointer data) {
                     auto* self = static_cast<EPubViewController*>(data);
                     self->pageImageView->set_visible(false);
                     self->placeReaderView(0);
                     self->setPageImage();
                     std::erase(self->animations_, finished);
                     g_idle_add_once([](gpointer object) { g_object_unref(object); }, finished);
                   }),
                   this);
  adw_animation_play(animation);
}

void EPubViewController::gotoNextPage(bool slideIn) {
  leftarrowImageView->set_visible(false);
  righarrowImageView->set_visible(false);
  if (currentPageInSpineIndex + 1 == pageCountInCurrentChapter && !isPageDragging) recountCurrentPageIndex();
  if (currentPageInSpineIndex + 1 < pageCountInCurrentChapter) {
    if (slideIn) placeReaderView(isVerticalMode ? -sizeVars.viewWidth : sizeVars.viewWidth);
    ++currentPageInSpineIndex;
    gotoPageInCurrentSpine(currentPageInSpineIndex, 1);
    return;
  }
  pageImageView->set_visible(false);
  gotoNextSpine();
}

void EPubViewController::gotoPrevPage(bool slideIn) {
  leftarrowImageView->set_visible(false);
  righarrowImageView->set_visible(false);
  if (currentPageInSpineIndex >= 1) {
    if (slideIn) placeReaderView(isVerticalMode ? sizeVars.viewWidth : -sizeVars.viewWidth);
    --currentPageInSpineIndex;
    gotoPageInCurrentSpine(currentPageInSpineIndex, -1);
    return;
  }
  if (currentSpineIndex != 0) {
    pageImageView->set_visible(false);
    --currentSpineIndex;
    loadSpine(currentSpineIndex, 1.0f);
    return;
  }
  showEdgeAlert("BeginOfTheBook");
}

void EPubViewController::gotoNextSpine() {
  if (loadedBook && currentSpineIndex + 1 < static_cast<int32_t>(loadedBook->spineArray.size())) {
    ++currentSpineIndex;
    loadSpine(currentSpineIndex, 0.0f);
    return;
  }
  showEdgeAlert("EndOfTheBook");
}

void EPubViewController::showEdgeAlert(const std::string& messageKey) {
  edgeAlertMessage = messageKey;
  alertView_ = std::make_unique<MyAlertView>("", Lang::get(messageKey), nullptr, Lang::get("Ok"));
  alertView_->showAlert(window());
}

bool EPubViewController::isFirstPageOfBook() const { return currentSpineIndex == 0 && currentPageInSpineIndex == 0; }

bool EPubViewController::isLastPageOfBook() const {
  return loadedBook && currentSpineIndex == static_cast<int32_t>(loadedBook->spineArray.size()) - 1 &&
         currentPageInSpineIndex + 1 == pageCountInCurrentChapter;
}

void EPubViewController::setPageImage() {
  int width = static_cast<int>(sizeVars.viewWidth);
  int height = static_cast<int>(sizeVars.viewHeight);
  GtkNative* native = gtk_widget_get_native(GTK_WIDGET(readerView->gobj()));
  GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
  if (!renderer || width <= 0 || height <= 0) return;
  // A widget paintable copies the drawing GTK made of readerView in its last frame. Before
  // the first layout there is none, and any change inside it since (the engine's frame of a
  // new offset, a label) drops it until the next frame: then the snapshot follows that frame,
  // which shows the change, instead of giving nothing or an older page.
  auto paintable = Gtk::WidgetPaintable::create(*readerView);
  GdkPaintable* image = gdk_paintable_get_current_image(GDK_PAINTABLE(paintable->gobj()));
  int scale = readerView->get_scale_factor();
  GskRenderNode* node = nullptr;
  if (gdk_paintable_get_intrinsic_width(image) > 0) {
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gtk_snapshot_scale(snapshot, static_cast<float>(scale), static_cast<float>(scale));
    gdk_paintable_snapshot(image, snapshot, width, height);
    node = gtk_snapshot_free_to_node(snapshot);
  }
  g_object_unref(image);
  if (!node) {
    if (!readerView->get_mapped() || snapshotAfterPaint_.connected()) return;
    auto clock = readerView->get_frame_clock();
    if (!clock) return;
    snapshotAfterPaint_ = clock->signal_paint().connect(
        [this] {
          snapshotAfterPaint_.disconnect();
          setPageImage();
        },
        true);
    clock->request_phase(Gdk::FrameClock::Phase::LAYOUT);
    return;
  }
  graphene_rect_t bounds =
      GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width * scale), static_cast<float>(height * scale));
  GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
  gsk_render_node_unref(node);
  pageImageView->set_paintable(Glib::wrap(GDK_PAINTABLE(texture)));
  pageImageView->set_visible(false);
  pageImageView->set_opacity(1);
  pageImageX_ = 0;
  placeChild(*view_, *pageImageView, 0, 0, width, height);
}

Glib::RefPtr<Gdk::Texture> EPubViewController::pageImage() const {
  return std::dynamic_pointer_cast<Gdk::Texture>(pageImageView->get_paintable());
}

void EPubViewController::setReadingProgress() {
  if (!loadedBook || !webView) return;
  const Chapter& chapter = loadedBook->spineArray[static_cast<size_t>(currentSpineIndex)];
  int32_t pageIndex = currentPageInSpineIndex;
  int32_t countForBytes = pageCountInCurrentChapter;
  getTotalPageNumberOfCurrentChapter();
  Progress progress = shownProgress(pageIndex, countForBytes, pageCountInCurrentChapter, chapter.chapterFileSize,
                                    previousChaptersSize, loadedBook->totalSize);
  if (sizeVars.showHeader && !sizeVars.fullScreen)
    topLabel->set_text(pageIndex == 0 ? loadedBook->title : chapter.title());
  if (sizeVars.showFooter && !sizeVars.fullScreen) {
    totalProgLabel->set_text(progress.percentText);
    pageLeftLabel->set_text(progress.pageText);
  }
  currentPageLabel->set_text(progress.percentText);
  curChapterTitleLabel->set_text(chapter.title());
  moveSlider(progress.sliderValue);

  webView->chapterTitle = chapter.title();
  webView->chapterIndex = currentSpineIndex;
  webView->chapterPageIndex = currentPageInSpineIndex;
  webView->totalPercent = progress.totalFraction;
  webView->chapterPercent = webView->getChapterPercent();
  webView->isVerticalMode = isVerticalMode;
  webView->currentChapterIndex = currentSpineIndex;
  webView->pageCountInCurrentChapter = pageCountInCurrentChapter;
}

void EPubViewController::moveSlider(double value) {
  if (sliderAnimation_) {
    adw_animation_skip(sliderAnimation_);
    g_clear_object(&sliderAnimation_);
  }
  AdwAnimationTarget* target = adw_callback_animation_target_new(
      [](double step, gpointer self) {
        auto* controller = static_cast<EPubViewController*>(self);
        controller->sliderFromCode_ = true;
        controller->pageSlider->set_value(step);
        controller->sliderFromCode_ = false;
      },
      this, nullptr);
  sliderAnimation_ =
      adw_timed_animation_new(GTK_WIDGET(pageSlider->gobj()), pageSlider->get_value(), value, 200, target);
  adw_animation_play(sliderAnimation_);
}

void EPubViewController::saveReadingProgress() {
  if (!loadedBook || !webView) return;
  const Chapter& chapter = loadedBook->spineArray[static_cast<size_t>(currentSpineIndex)];
  float chapterFraction = webView->getChapterPercent();
  currentChapterPercent = chapterFraction;
  float total =
      storedTotalFraction(chapterFraction, chapter.chapterFileSize, previousChaptersSize, loadedBook->totalSize);
  mydb->saveReadingProgress(loadedBookId, currentSpineIndex, currentPageInSpineIndex, total, chapterFraction,
                            chapter.title(), MiscUtils::getCurTimeStamp());
}

void EPubViewController::tempGotoNextPage() {
  previewPage(currentPageInSpineIndex + 1, currentPageInSpineIndex + 1 < pageCountInCurrentChapter);
}

void EPubViewController::tempGotoPrevPage() { previewPage(currentPageInSpineIndex - 1, currentPageInSpineIndex >= 1); }

void EPubViewController::previewPage(int32_t target, bool inChapter) {
  if (!webView) return;
  if (!inChapter) {
    // Past the chapter's edge the uncovered area stays empty.
    tempPageIndex = target;
    bookmarkFlagView->set_visible(false);
    webView->setHidden(true);
    return;
  }
  webView->setHidden(false);
  if (target == tempPageIndex) return;
  gotoPageInCurrentSpine(target, 0);
  tempPageIndex = target;
  setTempReadingProgress();
}

void EPubViewController::setTempReadingProgress() {
  if (!loadedBook) return;
  const Chapter& chapter = loadedBook->spineArray[static_cast<size_t>(currentSpineIndex)];
  Progress progress = shownProgress(tempPageIndex, pageCountInCurrentChapter, pageCountInCurrentChapter,
                                    chapter.chapterFileSize, previousChaptersSize, loadedBook->totalSize);
  if (sizeVars.showHeader && !sizeVars.fullScreen)
    topLabel->set_text(tempPageIndex == 0 ? loadedBook->title : chapter.title());
  if (sizeVars.showFooter && !sizeVars.fullScreen) {
    totalProgLabel->set_text(progress.percentText);
    pageLeftLabel->set_text(progress.pageText);
  }
}

void EPubViewController::slidingStarted() {
  if (!loadedBook || loadedBook->spineArray.empty()) return;
  float value = static_cast<float>(pageSlider->get_value());
  SliderTarget target = sliderTarget(value, loadedBook->spineArray, loadedBook->totalSize);
  curChapterTitleLabel->set_text(loadedBook->spineArray[static_cast<size_t>(target.chapterIndex)].title());
  currentPageLabel->set_text(stringWithFormat("%.1f%%", value));
}

void EPubViewController::slidingEnded() {
  if (!loadedBook || loadedBook->spineArray.empty()) return;
  SliderTarget target =
      sliderTarget(static_cast<float>(pageSlider->get_value()), loadedBook->spineArray, loadedBook->totalSize);
  loadSpine(target.chapterIndex, target.fraction);
  popupView->set_visible(false);
}

void EPubViewController::returnToLibrary() {
  Bookmark progress = mydb->getReadingProgress(loadedBookId);
  mydb->updateLastReadingTime(loadedBookId, MiscUtils::getCurTimeStamp());
  if (MiscUtils::getBoolSetting("leafwrightCommonAutoSync") && startSynchronisation) startSynchronisation();
  if (webView) webView->setEditMenuItems({});
  if (returnedToLibrary) returnedToLibrary(progress);
}
