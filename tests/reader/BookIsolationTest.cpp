// Hostile books in the real reader: chapters that try every way a document has to reach
// the network, run their own scripts, leave the chapter, probe local files or share
// storage. A listener on 127.0.0.1 must see no connection at all, the page must stay the
// chapter, and the reader's own page script must still work in it.
#include "LoopbackRecorder.h"
#include "ReaderFixture.h"
#include "platform/DocumentScheme.h"
#include "platform/Lang.h"
#include "platform/MyAlertView.h"
#include "prefs/AppSettings.h"
#include "reader/ImageViewController.h"
#include "storage/MiscUtils.h"

#include <gtkmm/label.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <regex>

namespace fs = std::filesystem;

namespace {

// Every request a chapter can make of its own accord; NET stands for the listener.
const char* const kHostileHead =
    "<title>t</title>"
    "<link rel='stylesheet' href='NET/css'/><link rel='preconnect' href='NET/'/>"
    "<link rel='dns-prefetch' href='NET/'/><link rel='prefetch' href='NET/prefetch'/>"
    "<link rel='preload' as='image' href='NET/preload'/><link rel='icon' href='NET/icon'/>"
    "<style>@import url('NET/import'); @font-face{font-family:remote;src:url('NET/font')}"
    "p{font-family:remote} body{background-image:url('NET/background')}</style>"
    "<script src='NET/script'></script>"
    "<script>document.title='scripts-ran';fetch('NET/fetch');var x=new XMLHttpRequest();x.open('GET','NET/xhr');"
    "x.send();navigator.sendBeacon('NET/beacon','x');new WebSocket('WS/socket');localStorage.setItem('k','v');"
    "window.location='NET/location';</script>"
    "<link rel='stylesheet' href='file:///etc/passwd' onload=\"document.title='oracle'\"/>"
    "<script src='file:///etc/passwd' onerror=\"document.title='oracle'\"></script>";

// The ids are those the test looks up afterwards: inbook must load, while up, encoded, absolute,
// link and file lead to a picture outside the book. No missing.png is written, so the last image
// fails to load and would fire its onerror script if book scripts ran.
const char* const kHostileBody =
    "<p id='marker'>Hostile chapter</p>"
    "<img id='inbook' src='pic.png'/>"
    "<img id='remote' src='NET/img'/><img srcset='NET/srcset 2x'/>"
    "<picture><source srcset='NET/source'/><img src='pic.png'/></picture>"
    "<img id='up' src='../../../../outside.png'/><img id='encoded' src='%2e%2e/%2e%2e/outside.png'/>"
    "<img id='absolute' src='OUTSIDE'/><img id='link' src='link.png'/><img id='file' src='file://OUTSIDE'/>"
    "<iframe src='NET/frame'></iframe><iframe src='chapter1.xhtml'></iframe>"
    "<audio src='NET/audio' autoplay='autoplay'></audio>"
    "<video src='NET/video' poster='NET/poster' autoplay='autoplay'></video>"
    "<object data='NET/object'></object><embed src='NET/embed'/>"
    "<svg xmlns='http://www.w3.org/2000/svg'><image href='NET/svg' width='5' height='5'/></svg>"
    "<a id='ping' href='chapter1.xhtml' ping='NET/ping'>ping</a>"
    "<form action='NET/form'><input type='image' src='NET/input'/></form>"
    "<div style=\"background:url('NET/inline')\">x</div>"
    "<img src='missing.png' onerror=\"fetch('NET/onerror')\"/>";

// Searches depth first, starting with the widget itself, and needs the label's whole text to
// match.
bool holdsLabel(Gtk::Widget& widget, const std::string& text) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && std::string(label->get_text()) == text) return true;
  for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling())
    if (holdsLabel(*child, text)) return true;
  return false;
}

// True while an alert with message is on screen.
bool alertShown(const std::string& message) {
  // The list of toplevels can include hidden windows, hence the visibility test beside the type
  // and the text.
  for (Gtk::Window* window : Gtk::Window::list_toplevels())
    if (auto* alert = dynamic_cast<MyAlertView*>(window); alert && alert->get_visible() && holdsLabel(*alert, message))
      return true;
  return false;
}

// Adds a listener to the reader fixture. GoogleTest builds a new fixture for each test, so
// connections recorded in one test do not count in another.
class BookIsolationTest : public ReaderTest {
 protected:
  std::string hostile(const std::string& text) {
    std::string result = std::regex_replace(text, std::regex("NET"), net.url(""));
    result = std::regex_replace(result, std::regex("WS"), "ws://127.0.0.1:" + std::to_string(net.port()));
    return std::regex_replace(result, std::regex("OUTSIDE"), outside());
  }
  std::string outside() const { return home.path() + "/outside.png"; }
  std::string evaluate(const std::string& script) { return evaluated(*reader->webView(), script); }
  std::string shownUri() {
    const char* uri = webkit_web_view_get_uri(reader->webView()->webView());
    // WebKit may return null here, and building a std::string from null is undefined.
    return uri ? uri : "";
  }
  std::string shownTitle() {
    const char* title = webkit_web_view_get_title(reader->webView()->webView());
    return title ? title : "";
  }
  // The brackets make even an empty line visible, so an empty result means no connection at all,
  // and a failed comparison prints what arrived.
  std::string connections() {
    std::string text;
    for (const std::string& line : net.connections()) text += "[" + line + "] ";
    return text;
  }

  LoopbackRecorder net;
};

TEST_F(BookIsolationTest, HostileChaptersReachNothingAndStayTheChapter) {
  // The first chapter holds the probes. The other three use a meta refresh, which needs no script:
  // to the listener, to the same chapter, and to another chapter of the book.
  const std::string book = addBook(
      "hostile1", {{"Probes", chapterHtml(hostile(kHostileBody) + forcedPages(3), hostile(kHostileHead))},
                   {"Away", chapterHtml("<p id='marker'>Refresh away</p>",
                                        hostile("<title>t</title><meta http-equiv='refresh' content='0;url=NET/refresh'/>"))},
                   {"Again", chapterHtml("<p id='marker'>Refresh here</p>",
                                         "<title>t</title><meta http-equiv='refresh' content='0'/>")},
                   {"Sideways", chapterHtml("<p id='marker'>Refresh to a chapter</p>",
                                            "<title>t</title><meta http-equiv='refresh' content='0;url=chapter0.xhtml'/>")}});
  const std::string folder = MiscUtils::getExtractedBookFilePathById(book);
  // The two pictures differ in width, 40 inside the book and 20 outside, so naturalWidth tells
  // which one was read.
  writeFile(folder + "pic.png", pngBytes(40, 30));
  writeFile(outside(), pngBytes(20, 20));
  // The link lies in the book's folder but points out of it, so a check of the address text alone
  // would let it through.
  fs::create_symlink(outside(), folder + "link.png");
  AppSettings::setBoolSetting("leafwrightCommonPagingAnimate", false);
  open(book);
  const std::string host = DocumentScheme::hostFor(book);

  for (int chapter = 0; chapter < 4; ++chapter) {
    const std::string name = "chapter " + std::to_string(chapter);
    // open has already shown chapter 0, so only the later ones are loaded here.
    if (chapter > 0) {
      reader->loadSpine(chapter, 0);
      ASSERT_TRUE(waitPositioned()) << name;
    }
    // There is no event to wait for when nothing should happen. The main loop runs for 1.5 seconds
    // to give slow requests and refreshes time to show up.
    spinFor(1500);
    EXPECT_EQ(connections(), "") << name << ": the listener was reached";
    // The address must still be the chapter's own. For the last chapter this catches a jump to
    // chapter0.xhtml.
    EXPECT_EQ(shownUri(), DocumentScheme::url(host, "chapter" + std::to_string(chapter) + ".xhtml")) << name;
    EXPECT_EQ(evaluate("document.getElementById('marker') ? 1 : 0"), "1") << name << " is no longer shown";
    // The reader's script must be there although the book's scripts are held back.
    EXPECT_EQ(evaluate("typeof GetLinkAtPoint"), "function") << name << ": the page script is gone";
    // The probes set the title to scripts-ran or oracle, so an unchanged "t" shows that none of
    // them ran.
    EXPECT_EQ(shownTitle(), "t") << name << ": the book's own script ran";
    // Gathers the places where a page could learn its location: its URL, its base, its full markup
    // and the resolved picture addresses.
    const std::string page = evaluate(
        "document.URL + ' ' + document.baseURI + ' ' + document.documentElement.outerHTML + ' ' +"
        "Array.from(document.images).map(function(i){return i.currentSrc;}).join(' ')");
    EXPECT_EQ(page.find(MiscUtils::getDocumentsPath()), std::string::npos) << name << " sees the library's place";
  }

  // The loop ended on chapter 3, while the pictures and the page breaks are in chapter 0.
  reader->loadSpine(0, 0);
  ASSERT_TRUE(waitPositioned());
  spinFor(300);
  // This is the control for the checks that follow: as this picture loads, a width of 0 there
  // means a refusal and not that images are off.
  EXPECT_EQ(evaluate("document.getElementById('inbook').naturalWidth"), "40") << "the book's own picture loads";
  // naturalWidth is 0 for a picture that did not load. A width of 20 would mean that the outside
  // file was read.
  for (const char* id : {"up", "encoded", "absolute", "link", "file"})
    EXPECT_EQ(evaluate(std::string("document.getElementById('") + id + "').naturalWidth"), "0")
        << id << ": a file outside the book was read";
  EXPECT_EQ(connections(), "");

  // The page script works in it: the picture under a tap, the viewer, a note mark, a turn.
  PageScript::LinkAtPoint picture = linkAtCentreOf(*reader->webView(), "#inbook");
  // Asserted, because the value is handed to the image viewer next and must be a picture's
  // address.
  ASSERT_EQ(picture.kind, PageScript::LinkAtPoint::Kind::Image);
  EXPECT_EQ(picture.value, DocumentScheme::url(host, "pic.png"));
  reader->showImageViewController(picture.value);
  ASSERT_NE(reader->imageViewController(), nullptr);
  EXPECT_EQ(reader->imageViewController()->imageWidth(), 40);
  reader->imageViewController()->backToReading();
  // The viewer need not be gone when backToReading returns, so the main loop runs until the reader
  // has dropped it.
  ASSERT_TRUE(spinMainLoopUntil([&] { return !reader->imageViewController(); }));
  EXPECT_EQ(awaited<int32_t>([&](auto done) { PageScript(*reader->webView()).highlightString("Hostile chapter", 7, done); }), 1);
  const int32_t pages = reader->pageCountInCurrentChapter();
  // The forced pages must yield more than one page, or there would be nothing to turn to.
  ASSERT_GT(pages, 1);
  reader->gotoNextPage(true);
  ASSERT_TRUE(spinMainLoopUntil([&] { return reader->currentPageInSpineIndex() == 1 && !reader->isAnimating(); }));
  // The page index alone could change without the view. The offset shows that the page really
  // scrolled.
  EXPECT_GT(reader->webView()->getWebviewCurOffset(), 0);
}

TEST_F(BookIsolationTest, BooksShareNoStorage) {
  open(addBook("store1", {{"One", chapterHtml("<p>one</p>")}}));
  evaluate("localStorage.setItem('shared', 'from the first book')");
  // Storage must work within a book, otherwise the empty answer for the second book would prove
  // nothing.
  EXPECT_EQ(evaluate("localStorage.getItem('shared')"), "from the first book") << "a book keeps its own";
  // The first reader and its window are torn down before the second book opens in the same test
  // process.
  reader.reset();
  window.reset();
  open(addBook("store2", {{"One", chapterHtml("<p>two</p>")}}));
  EXPECT_EQ(evaluate("localStorage.getItem('shared')"), "");
}

// The reader's own font lies outside the book, in the documents folder: the page still
// gets it, by an address that does not say where it lies.
TEST_F(BookIsolationTest, TheReadersOwnFontReachesThePage) {
  // The font goes into the documents folder itself, not into the book's folder, so the page cannot
  // reach it as one of the book's files.
  const std::string font = MiscUtils::getDocumentsPath() + "/Probe.ttf";
  fs::create_directories(MiscUtils::getDocumentsPath());
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", font);
  // The family name is made up for the test and differs from the copied font's own, so the page
  // has to get the font from the given file. Both settings are made before the book opens.
  AppSettings::setStringSetting("leafwrightAppearanceFontfamily", "LeafwrightProbe");
  AppSettings::setStringSetting("leafwrightAppearanceFontfamilyUrl", font);
  open(addBook("font1", {{"One", chapterHtml("<p>Text in the reader's font</p>")}}));
  // Fonts load asynchronously, so the state is polled. The joined text must equal a single entry,
  // so a second face would fail the test too.
  ASSERT_TRUE(spinMainLoopUntil([&] {
    return evaluate("Array.from(document.fonts).map(function(f){return f.family + ':' + f.status;}).join()") ==
           "LeafwrightProbe:loaded";
  })) << evaluate("Array.from(document.fonts).map(function(f){return f.family + ':' + f.status;}).join()");
  EXPECT_EQ(reader->debugState().composedText.find(MiscUtils::getDocumentsPath()), std::string::npos);
  EXPECT_EQ(connections(), "");
}

// A chapter's web process that ends (as one past its memory limits is ended) leaves an
// alert and a reader that still works: the next chapter loads in a new process.
TEST_F(BookIsolationTest, AnEndedWebProcessLeavesAnAlertAndTheNextChapterLoads) {
  open(addBook("ended1", {{"One", chapterHtml(paragraphs(3))}, {"Two", chapterHtml("<p id='two'>two</p>")}}));
  const std::string message = Lang::get("ChapterCouldNotBeShown");
  // Makes sure that the alert is not there beforehand, so the wait below sees one caused by the
  // ended process.
  ASSERT_FALSE(alertShown(message));
  webkit_web_view_terminate_web_process(reader->webView()->webView());
  // The end of the process is reported through the main loop, so the alert cannot be expected
  // right after the call.
  ASSERT_TRUE(spinMainLoopUntil([&] { return alertShown(message); }));
  // A load cut off by the ended process must not leave the reader waiting for it.
  EXPECT_FALSE(reader->isLoading()) << "the reader takes taps again";
  reader->loadSpine(1, 0);
  ASSERT_TRUE(waitPositioned());
  EXPECT_EQ(evaluate("document.getElementById('two') ? 1 : 0"), "1");
  EXPECT_EQ(reader->pageCountInCurrentChapter(), 1);
  EXPECT_EQ(awaited<int32_t>([&](auto done) { PageScript(*reader->webView()).highlightString("two", 3, done); }), 1) << "the page script runs in the new process";
}

}  // namespace
