#include "reader/ChapterLoader.h"

#include "platform/DocumentScheme.h"
#include "platform/Log.h"
#include "prefs/AppSettings.h"
#include "prefs/Settings.h"
#include "reader/ChapterComposition.h"
#include "reader/PageScript.h"
#include "reader/PhraseConverter.h"
#include "storage/Book.h"
#include "storage/MiscUtils.h"

#include <optional>
#include <utility>

namespace {

// The spinner shown while a chapter loads is 32 points square, centred on the screen.
constexpr double kSpinnerSize = 32;

// The view whose web process a reader screen's pages share: it never shows and holds an
// empty page, which its first load has the engine start a process for.
std::unique_ptr<WebViewHost> startedKeeper() {
  auto keeper = std::make_unique<WebViewHost>(ViewFrame{}, nullptr, WebViewHost::Content::Document);
  // At an address of the scheme the chapters use: the engine keeps a view in its related
  // view's process only while both show the same scheme.
  keeper->loadHTMLString("", DocumentScheme::url("keeper", ""));
  return keeper;
}

// The keeper started before any screen, until the next screen takes it.
std::unique_ptr<WebViewHost>& prestartedKeeper() {
  static std::unique_ptr<WebViewHost> keeper;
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

}  // namespace

void ChapterLoader::prestartWebProcess() {
  if (!prestartedKeeper()) prestartedKeeper() = startedKeeper();
}

void ChapterLoader::endPrestartedWebProcess() { prestartedKeeper().reset(); }

ChapterLoader::ChapterLoader(Gtk::Fixed& readerView)
    : keeper_(std::exchange(prestartedKeeper(), nullptr)), readerView_(readerView) {
  // Without one started ahead, the process starts while the book is being opened.
  if (!keeper_) keeper_ = startedKeeper();
}

ChapterLoader::~ChapterLoader() = default;

void ChapterLoader::prepareSpinner() {
  if (spinner_) readerView_.remove(*spinner_);
  spinner_ = Gtk::make_managed<Gtk::Spinner>();
  spinner_->set_size_request(static_cast<int>(kSpinnerSize), static_cast<int>(kSpinnerSize));
  spinner_->set_visible(false);
  readerView_.put(*spinner_, 0, 0);
}

void ChapterLoader::startSpinner(const SizeVars& sizeVars) {
  if (!spinner_) return;
  readerView_.move(*spinner_, sizeVars.viewWidth / 2 - kSpinnerSize / 2, sizeVars.viewHeight / 2 - kSpinnerSize / 2);
  spinner_->set_visible(true);
  spinner_->start();
}

void ChapterLoader::endSpinner() {
  if (!spinner_) return;
  spinner_->stop();
  readerView_.remove(*spinner_);
  spinner_ = nullptr;
}

std::unique_ptr<MyWebView> ChapterLoader::makePageView(const SizeVars& sizeVars, MyWebViewDelegate* delegate) const {
  auto view = std::make_unique<MyWebView>(sizeVars.webViewFrame(), delegate, keeper_.get());
  view->pagesAcross = sizeVars.pagesAcross;
  view->setHidden(true);
  view->setUserScrollingEnabled(false);
  return view;
}

std::string ChapterLoader::load(MyWebView& view, const Book& book, const Chapter& chapter, const Settings& settings,
                                const SizeVars& sizeVars, bool vertical) {
  // The page reads the book's folder and nothing else, by addresses that do not show where
  // it lies; a chapter file outside it is not read at all.
  const std::string file = chapter.filePath();
  const std::string bookFolder = MiscUtils::getExtractedBookFilePathById(book.bookid);
  const std::string host = DocumentScheme::hostFor(book.bookid);
  view.serveFolder(host, bookFolder);
  view.setDocumentScripts(
      {PageScript::resourceText(), PageScript::anchorScript(vertical), PageScript::sheetChoiceScript(vertical)});
  const std::optional<std::string> inBook = DocumentScheme::relativeTo(bookFolder, file);
  if (!inBook) logLine("loadSpine: chapter %s lies outside its book", file.c_str());
  const std::string baseUrl = DocumentScheme::url(host, inBook.value_or(""));
  std::string text = inBook ? ChapterComposition::readChapterText(file) : "";
  const std::string chapterLanguage = ChapterComposition::chapterLanguage(text);
  const std::string language = chapterLanguage.empty() ? book.language : chapterLanguage;
  // Vertical forms of quotation marks are Chinese: in an English or a Japanese book they
  // would be wrong characters.
  if (vertical && ChapterComposition::isChinese(language, text))
    text = ChapterComposition::verticalText(
        text, PhraseConverter::shared(AppSettings::getStringSetting("leafwrightVerticalModeConversion")),
        ChapterComposition::convertsToTraditional(language));

  ChapterComposition::StyleInputs style;
  style.pageWidth = sizeVars.pageWidth;
  style.pageHeight = sizeVars.pageHeight;
  style.pageInset = sizeVars.pageInset;
  style.verticalMode = vertical;
  static_cast<TextStyle::Fonts&>(style) = TextStyle::storedFonts();
  serveFonts(view, host, style);
  style.language = language;
  std::string composed =
      ChapterComposition::insertStyleBlock(text, ChapterComposition::composeStyleBlock(settings, style));
  // The page's size is in the composed style, so the load need not wait for GTK to size the
  // view; it is measured once that is done (webViewDidFinishLoad).
  view.loadHTMLString(composed, baseUrl);
  return composed;
}
