// The reader's commands driven as application actions in the application's real window,
// with the page read back from the engine and the window's pixels: every in-place
// re-layout must leave the page exactly as large as the space it has.
#include "ScriptAnswers.h"
#include "app/AppDelegate.h"

#include "EpubFixture.h"
#include "PageText.h"
#include "WidgetPixels.h"
#include "XTestInput.h"
#include "ingest/ExternalImport.h"
#include "prefs/AppSettings.h"
#include "reader/ChapterListViewController.h"
#include "reader/EPubViewController.h"
#include "reader/ImageViewController.h"
#include "reader/ReaderCommands.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <adwaita.h>
#include <gdkmm/pixbuf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>

namespace {

// What the page shows and where, read back from the engine and from GTK.
struct PageFit {
  int screenWidth = 0, screenHeight = 0;  // the reader screen's allocation
  graphene_rect_t page{};                 // the web view in the screen's coordinates
  int layoutWidth = 0, layoutHeight = 0;  // the size the page laid out at (the engine's viewport)
  int length = 0;                         // the document's scroll length along the paging direction
  int pageCount = 0;
  std::string footer;
  bool footerWhole = false;  // the footer's text fits in its line
};

class ReaderRelayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Written before the application is built and launched, so that it starts from these values.
    AppSettings::setIntSetting("leafwrightWindowWidth", 400);
    AppSettings::setIntSetting("leafwrightWindowHeight", 760);
    AppSettings::setBoolSetting("leafwrightCommonAutoSync", false);
    AppSettings::setBoolSetting("leafwrightCommonPagingAnimate", false);
    // Nothing here is about idling, and the session bus is shared with other binaries.
    AppSettings::setBoolSetting("leafwrightCommonDisableSleep", false);
    app = std::make_unique<AppDelegate>(false);
    ASSERT_TRUE(app->launchForTesting());
    // Borrowed from the application, like the reader later on; both pointers are dead once
    // TearDown has released it.
    library = app->libraryViewController();
    ASSERT_TRUE(spinMainLoopUntil([&] { return app->window()->get_mapped() && library->view().get_width() > 0; }));
  }
  void TearDown() override { app.reset(); }

  // Opens a book of two long chapters of plain, left-aligned lines and turns one page (the
  // arrows of a newly opened book go with the first turn).
  void openBook(const std::string& extraBody = "") {
    // The extra text goes in front of the ninety lines, in both chapters. They stay the same
    // length that way, and the jump to 75 percent of the book relies on it.
    std::string body = extraBody;
    for (int i = 0; i < 90; ++i)
      body += "<div>Line " + std::to_string(i) + " of a chapter with words enough to wrap on a narrow page.</div>";
    EpubFixture book;
    book.chapter("one", "one.html", body).chapter("two", "two.html", body);
    // The picture is put beside the chapters and named in the manifest, so a page can show it by
    // its bare file name.
    book.files.push_back({"OEBPS/picture.png", pngBytes(200, 120)});
    book.manifest.push_back({"picture", "picture.png", "image/png"});
    std::string path = home.path() + "/book.epub";
    ASSERT_TRUE(book.write(path));
    bookId = ExternalImport::importMovedFile(path).bookId;
    library->loadBookList();
    ASSERT_TRUE(library->openBook(bookId));
    reader = app->reader();
    ASSERT_NE(reader, nullptr);
    settle();
    act("next-page");
  }

  void settle() {
    ASSERT_TRUE(spinMainLoopUntil(
        [&] { return reader->webView() && !reader->isLoading() && !reader->isAnimating(); }, 30000));
    // A window resize reloads once the size has rested; the footer follows the load.
    spinMainLoopUntil([] { return false; }, 600);
    // A reload that began during the pause is waited for here; the first wait could not see it,
    // since nothing was loading yet.
    ASSERT_TRUE(spinMainLoopUntil([&] { return !reader->isLoading(); }, 30000));
  }

  // Runs a command as an application action, the way a menu would, and waits for the reader to
  // rest. It isn't for a command that leaves the reader, because the wait asks the reader about
  // its state; such steps activate the action directly.
  void act(const std::string& name) {
    app->application()->activate_action(name);
    settle();
  }

  PageFit measure() {
    PageFit fit;
    Gtk::Widget& screen = reader->view();
    fit.screenWidth = screen.get_width();
    fit.screenHeight = screen.get_height();
    MyWebView& view = *reader->webView();
    EXPECT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(view.widget().gobj()), GTK_WIDGET(screen.gobj()), &fit.page));
    // The script returns four numbers parted by spaces, read below in the same order.
    std::istringstream answer(evaluated(view,
        "innerWidth+' '+innerHeight+' '+document.documentElement.scrollWidth+' '+"
        "document.documentElement.scrollHeight"));
    int scrollWidth = 0, scrollHeight = 0;
    answer >> fit.layoutWidth >> fit.layoutHeight >> scrollWidth >> scrollHeight;
    // Vertical mode pages downwards, so the height of the document is its length there, and
    // otherwise the width.
    fit.length = reader->isVerticalMode() ? scrollHeight : scrollWidth;
    fit.pageCount = reader->pageCountInCurrentChapter();
    fit.footer = reader->chrome().pageLeftText();
    Gtk::Label& line = reader->chrome().pageLeftLabel();
    int minimum = 0, natural = 0, baseline = 0, naturalBaseline = 0;
    // The natural width is what the text needs without being cut short. The footer is whole when
    // its label has at least that much and does not reach past the screen's right edge.
    line.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, baseline, naturalBaseline);
    graphene_rect_t at;
    EXPECT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(line.gobj()), GTK_WIDGET(screen.gobj()), &at));
    fit.footerWhole = natural <= line.get_width() && at.origin.x + at.size.width <= fit.screenWidth;
    return fit;
  }

  // The page fills the space the settings leave it inside the screen, and lays out at
  // exactly the size it is shown at, in whole pages.
  void expectFits(const std::string& after) {
    SCOPED_TRACE(after);
    PageFit fit = measure();
    // Full screen has a fixed margin of 8 and neither the header's 25 pixels nor the footer's 20.
    // In a window the margin comes from the settings.
    const bool full = AppSettings::getBoolSetting("leafwrightFullScreenMode");
    const double margin = full ? 8 : AppSettings::getIntSetting("leafwrightLayoutMargings");
    const double header = full ? 0 : 25, footer = full ? 0 : 20;
    // Lines of some 70 characters at most (35 em of the 16-point font), centred; two such
    // pages with their gutter side by side where they fit.
    double width = fit.screenWidth - 2 * margin;
    if (!reader->isVerticalMode()) {
      // At text size 80 a line is 35 * 16 * 0.8 = 448 pixels, at size 100 it is 560.
      const double line = std::floor(35 * 16 * reader->currentTextSize() / 100.0);
      const double gutter = std::max(30.0, 2 * margin);
      // With lines of 448 and a gutter of 30, two pages need 2 * 478 = 956 pixels. From that width
      // on the view is exactly 956 wide; below it one page of 448 is shown, or less when the space
      // itself is narrower.
      width = width >= 2 * (line + gutter) ? 2 * (line + gutter) : std::min(width, line);
    }
    // The space left over is shared by both sides and rounded down to a whole pixel: a page of 448
    // on a screen of 700 starts at 126.
    EXPECT_EQ(fit.page.origin.x, std::floor((fit.screenWidth - width) / 2));
    EXPECT_EQ(fit.page.origin.y, margin + header);
    EXPECT_EQ(fit.page.size.width, width);
    EXPECT_EQ(fit.page.size.height, fit.screenHeight - 2 * margin - header - footer);
    // Compared exactly, not nearly: one pixel between the size laid out and the size shown would
    // add up from page to page and push later pages out of place.
    EXPECT_EQ(fit.layoutWidth, fit.page.size.width);
    EXPECT_EQ(fit.layoutHeight, fit.page.size.height);
    // The length of one page along the paging direction. A spread of 956 holds two pages, so it is
    // 478 there and not the whole width.
    const int extent = static_cast<int>(reader->isVerticalMode() ? fit.page.size.height
                                                                 : fit.page.size.width / reader->sizeVars().pagesAcross);
    // Stops before the division below when there is no page at all.
    ASSERT_GT(extent, 0);
    EXPECT_EQ(fit.length % extent, 0) << fit.length << " over pages of " << extent;
    // Follows from whole pages: a document 4780 long over pages of 478 has to count 10.
    EXPECT_EQ(fit.pageCount, fit.length / extent);
    // The footer takes no space in full screen, so its text is checked in a window alone.
    if (!full) {
      EXPECT_TRUE(std::regex_match(fit.footer, std::regex("[0-9]+/[0-9]+"))) << fit.footer;
      EXPECT_TRUE(fit.footerWhole) << fit.footer;
    }
    expectNoInkOutsideThePage(margin, fit.page);
  }

  // The reader screen as GTK paints it: nothing dark (light at night) on its margins
  // around the page and its header and footer lines.
  void expectNoInkOutsideThePage(double margin, const graphene_rect_t& page) {
    Glib::RefPtr<Gdk::Pixbuf> image = paintedWidget(reader->view());
    ASSERT_TRUE(image);
    const bool night = AppSettings::getBoolSetting("leafwrightNightMode");
    const int w = image->get_width(), h = image->get_height();
    // One pixel of tolerance on each edge, here and for the sides, for text edges that are
    // smoothed across a boundary.
    const int inset = static_cast<int>(margin) - 1;
    const int left = static_cast<int>(page.origin.x) - 1, right = static_cast<int>(page.origin.x + page.size.width) + 1;
    int ink = 0;
    std::string first;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Skips the page's columns from the top margin to the bottom one. The header and footer
        // lines stand in that band as well, so what remains to be examined is the bare margin.
        if (x >= left && x < right && y >= inset && y < h - inset) continue;
        const uint32_t p = pixelAt(image, x, y);
        const int luminance = (((p >> 16) & 0xff) * 3 + ((p >> 8) & 0xff) * 6 + (p & 0xff)) / 10;
        // At night the paper is dark, so light pixels are the ink. The counter goes up for inked
        // pixels alone, and its old value of 0 lets the first of them leave its position for the
        // message.
        if ((night ? luminance > 128 : luminance < 128) && !ink++)
          first = std::to_string(x) + "," + std::to_string(y);
      }
    EXPECT_EQ(ink, 0) << "ink outside the page, first at " << first;
  }

  TempHome home;
  std::unique_ptr<AppDelegate> app;
  LibraryViewController* library = nullptr;
  // Set by openBook and null before it, so the helpers that measure or wait must come after it.
  EPubViewController* reader = nullptr;
  std::string bookId;
};

}  // namespace

TEST_F(ReaderRelayoutTest, EveryRelayoutInPlaceKeepsThePageInsideTheView) {
  openBook();
  // The state as opened is checked first, so a later failure points to the command named in its
  // trace and not to the opening.
  expectFits("opening");
  // The panel's toolbars once widened the screen by their margins at every re-layout.
  act("show-panel");
  // Stands in for a drag: the slider is set to a value and then told that the hand let go, which
  // is when the reader moves.
  reader->chrome().setSliderValue(40);
  reader->slidingEnded();
  settle();
  expectFits("the slider's release");
  // The number of pages before any command, which the commands below have to lead back to.
  const int32_t count = reader->pageCountInCurrentChapter();
  act("toggle-night");
  expectFits("night");
  EXPECT_EQ(reader->pageCountInCurrentChapter(), count) << "a pure theme change";
  act("toggle-night");
  EXPECT_EQ(reader->pageCountInCurrentChapter(), count);
  act("show-panel");
  act("escape");
  spinMainLoopUntil([] { return false; }, 600);
  // Each toggle comes twice and the text goes up two steps and down two, so the layout ends where
  // it began. The fit is checked after each single command too, because a growing error could
  // cancel out by the end.
  for (const char* name : {"toggle-fullscreen", "toggle-fullscreen", "toggle-vertical", "toggle-vertical",
                           "text-larger", "text-larger", "text-smaller", "text-smaller", "text-reset"}) {
    act(name);
    expectFits(name);
  }
  EXPECT_EQ(reader->pageCountInCurrentChapter(), count) << "sizes up and as many down";
  // The default size of a window already shown resizes it. The reader loads again once the size
  // has rested, which settle allows for.
  app->window()->set_default_size(1200, 800);
  settle();
  expectFits("widened");
  app->window()->set_default_size(400, 760);
  settle();
  expectFits("narrowed");
}

TEST_F(ReaderRelayoutTest, HomeAndEndShowStoreAndTurnOnFromTheirPage) {
  openBook();
  act("last-page");
  const int32_t count = reader->pageCountInCurrentChapter();
  ASSERT_GT(count, 3);
  // Pages count from 0, so the last of count pages has the index count - 1 and the footer shows
  // count twice.
  EXPECT_EQ(reader->currentPageInSpineIndex(), count - 1);
  EXPECT_EQ(reader->chrome().pageLeftText(), std::to_string(count) + "/" + std::to_string(count));
  DbUtils db;
  // The position is read back from the database right after the command, so it must be stored on
  // arrival and not on leaving the book.
  EXPECT_EQ(db.getReadingProgress(bookId).chapterPageIndex, count - 1);
  act("next-page");
  EXPECT_EQ(reader->currentSpineIndex(), 1) << "the page after the last is the next chapter's first";
  EXPECT_EQ(reader->currentPageInSpineIndex(), 0);
  // Goes to the third page of the second chapter, so that the way back to the first page is a real
  // move.
  act("next-page");
  act("next-page");
  act("first-page");
  EXPECT_EQ(reader->currentPageInSpineIndex(), 0);
  EXPECT_EQ(reader->chrome().pageLeftText().substr(0, 2), "1/");
  EXPECT_EQ(db.getReadingProgress(bookId).chapterPageIndex, 0);
  EXPECT_EQ(db.getReadingProgress(bookId).chapterPercent, 0);
  // Turning on has to count from the page just reached; a position kept from before the jump would
  // lead to the fourth page.
  act("next-page");
  EXPECT_EQ(reader->currentPageInSpineIndex(), 1);
}

TEST_F(ReaderRelayoutTest, ControlWheelUpThenDownComesBackToTheSameSize) {
  std::string reason;
  // The wheel is sent through the display, so without XTest there is nothing to check. Asked
  // before the book is built.
  if (!XTestInput::available(&reason)) GTEST_SKIP() << reason;
  openBook();
  const int32_t size = reader->currentTextSize();
  const int32_t count = reader->pageCountInCurrentChapter();
  // False is up and true is down, so the size goes to +10, +20, +10 and back to where it was.
  for (bool down : {false, false, true, true}) {
    ASSERT_TRUE(XTestInput::wheel(reader->view(), 200, 300, down, true));
    settle();
    expectFits(down ? "Ctrl+wheel down" : "Ctrl+wheel up");
  }
  EXPECT_EQ(reader->currentTextSize(), size);
  // The setting has to match the reader, or the next book would open at another size.
  EXPECT_EQ(AppSettings::getIntSetting("leafwrightAppearanceTextSize"), size);
  EXPECT_EQ(reader->pageCountInCurrentChapter(), count);
  ASSERT_TRUE(XTestInput::wheel(reader->view(), 200, 300, false, true));
  settle();
  EXPECT_EQ(reader->currentTextSize(), size + 10);
  // The reset lands on the size the test began with, since the fixture leaves the text size at its
  // default.
  act("text-reset");
  EXPECT_EQ(reader->currentTextSize(), size);
}

TEST_F(ReaderRelayoutTest, EscapeClosesWhatLiesOverThePageBeforeLeavingTheReader) {
  // The picture stands at the start of the chapter, and openBook turns one page, so the test goes
  // back to the first page before it looks for the picture.
  openBook("<p><img id='picture' src='picture.png'/></p>");
  act("first-page");
  // Closing takes a moment, so the condition is tried for up to five seconds instead of once.
  auto wait = [&](const std::function<bool()>& done) { EXPECT_TRUE(spinMainLoopUntil(done, 5000)); };
  // The picture, tapped.
  std::string at = evaluated(*reader->webView(),
      "(function(){var r=document.getElementById('picture').getBoundingClientRect();"
      "return (r.left+r.width/2)+' '+(r.top+r.height/2);})()");
  // The script gives the picture's centre within the page. Adding the frame's origin turns it into
  // the reader's coordinates, which the tap is given in.
  const ViewFrame& frame = reader->webView()->frame();
  // The answer is two numbers parted by a space. Reading the first stops at the space, and the
  // second is read from the character after it.
  reader->handleSingleTapOnWebView(frame.x + std::stod(at), frame.y + std::stod(at.substr(at.find(' ') + 1)));
  // The tap is resolved by a script in the page, so the page has to answer before the picture's
  // view can be expected.
  readerAnswered(*reader);
  ASSERT_NE(reader->imageViewController(), nullptr);
  app->application()->activate_action("escape");
  wait([&] { return reader->imageViewController() == nullptr; });
  EXPECT_TRUE(app->isShowingReader());
  EXPECT_FALSE(reader->isLoading()) << "taps reach the page again";

  act("show-bookmarks");
  ASSERT_NE(reader->chapterListViewController(), nullptr);
  EXPECT_EQ(reader->chapterListViewController()->curViewType, ChapterListViewController::kBookmarks);
  // Asking for the notes while the bookmarks are open changes the list that is shown and does not
  // close it.
  act("show-notes");
  EXPECT_EQ(reader->chapterListViewController()->curViewType, ChapterListViewController::kNotes);
  app->application()->activate_action("escape");
  wait([&] { return reader->chapterListViewController() == nullptr; });
  EXPECT_TRUE(app->isShowingReader());

  act("show-panel");
  EXPECT_TRUE(reader->chrome().isPopupShown());
  app->application()->activate_action("escape");
  // The panel is gone as soon as the action returns, so this check needs no wait.
  EXPECT_FALSE(reader->chrome().isPopupShown());

  act("toggle-fullscreen");
  EXPECT_TRUE(AppSettings::getBoolSetting("leafwrightFullScreenMode"));
  app->application()->activate_action("escape");
  // Leaving full screen gives the page another size and lays it out again, so the reader has to
  // come to rest first.
  settle();
  EXPECT_FALSE(AppSettings::getBoolSetting("leafwrightFullScreenMode"));
  EXPECT_TRUE(app->isShowingReader());

  // Nothing lies over the page any more, so this Escape leaves the reader. It does not go through
  // act, whose wait would ask a reader that is being closed.
  app->application()->activate_action("escape");
  wait([&] { return !app->isShowingReader(); });
}

TEST_F(ReaderRelayoutTest, AddBookmarkTogglesTheShownPagesBookmark) {
  openBook();
  DbUtils db;
  act("add-bookmark");
  EXPECT_TRUE(reader->marks().isBookmarkFlagShown());
  EXPECT_EQ(libraryScalar("SELECT COUNT(*) FROM bookmarks WHERE bookid='" + bookId + "' AND bookmarktype=1 AND status=0"), "1");
  act("add-bookmark");
  EXPECT_FALSE(reader->marks().isBookmarkFlagShown());
  // The second command has to take the mark out of the database as well as off the page.
  EXPECT_EQ(libraryScalar("SELECT COUNT(*) FROM bookmarks WHERE bookid='" + bookId + "' AND bookmarktype=1 AND status=0"), "0");
  // Two chapters of one size: three quarters of the book is the second's middle.
  app->application()->activate_action("goto-percent", Glib::Variant<double>::create(75.0));
  settle();
  EXPECT_EQ(reader->currentSpineIndex(), 1);
  // 75 percent of two equal chapters is 1.5 chapters: chapter index 1 and half of its pages. The
  // division drops the remainder, so of 11 pages it is index 5.
  EXPECT_EQ(reader->currentPageInSpineIndex(), reader->pageCountInCurrentChapter() / 2);
}

TEST(ReaderCommandsTable, TheReadmeListsEveryCommandWithItsKeys) {
  const std::string readme = readFile(std::string(LW_SOURCE_DIR) + "/README.md");
  for (const ReaderCommand& command : ReaderCommands::all()) {
    SCOPED_TRACE(command.name);
    // The name is searched with its opening bar and backticks, so a mention in running text or a
    // longer name that contains it is not taken for its row.
    const size_t row = readme.find("| `" + command.name + "`");
    ASSERT_NE(row, std::string::npos);
    std::vector<std::string> cells;
    // Takes the rest of the line. On a last line without a line break the length becomes huge, and
    // substr stops at the end of the text.
    std::istringstream line(readme.substr(row, readme.find('\n', row) - row));
    for (std::string cell; std::getline(line, cell, '|');) cells.push_back(cell);
    ASSERT_GE(cells.size(), 4u);
    // The row begins with a bar, so cell 0 is empty, cell 1 is the name and cell 2 the keys. That
    // cell has to be blank exactly when the command has no keys.
    EXPECT_EQ(cells[2].find_first_not_of(' ') == std::string::npos, command.keys.empty()) << cells[2];
  }
}

TEST_F(ReaderRelayoutTest, AWideWindowShowsTwoPagesOfTheOnePageLayoutAndTurnsTwoAtATime) {
  // Set before the book is opened. At size 80 a line is 448 pixels, so 700 has room for one page
  // and 1300 for two.
  AppSettings::setIntSetting("leafwrightAppearanceTextSize", 80);
  app->window()->set_default_size(700, 800);
  std::string more;
  for (int i = 0; i < 400; ++i) more += "<div>More words, line " + std::to_string(i) + ", for a chapter of many pages.</div>";
  openBook(more);
  act("first-page");
  expectFits("one page");
  ASSERT_EQ(reader->sizeVars().pagesAcross, 1);
  const int32_t onePageCount = reader->pageCountInCurrentChapter();
  ASSERT_GT(onePageCount, 5);
  act("next-page");
  ASSERT_EQ(reader->currentPageInSpineIndex(), 1);
  // The stored position of page index 1, against which the step back from the spread is compared
  // later.
  const float position = DbUtils().getReadingProgress(bookId).chapterPercent;

  // Right after the resize nothing is loading yet, so waiting for the end of a load alone would
  // succeed at once. A higher count proves that the reload took place.
  const int32_t loads = reader->debugState().chapterLoadCount;
  app->window()->set_default_size(1300, 800);
  ASSERT_TRUE(spinMainLoopUntil([&] { return reader->debugState().chapterLoadCount > loads && !reader->isLoading(); }, 10000));
  settle();
  expectFits("a spread");
  ASSERT_EQ(reader->sizeVars().pagesAcross, 2);
  EXPECT_EQ(reader->webView()->frame().width, 2 * reader->sizeVars().pageWidth);
  // Each half of the spread is as wide as the page shown alone, so the breaks fall in the same
  // places and page numbers keep their meaning in both layouts.
  EXPECT_EQ(reader->pageCountInCurrentChapter(), onePageCount) << "the pages are those of one page at a time";
  EXPECT_EQ(reader->currentPageInSpineIndex(), 1) << "page 2 is shown on the right of the first spread";
  act("next-page");
  // Spreads begin at even indexes. The first holds 0 and 1, so a turn from index 1 leads to 2, not
  // to 3.
  EXPECT_EQ(reader->currentPageInSpineIndex(), 2);
  EXPECT_NEAR(DbUtils().getReadingProgress(bookId).chapterPercent, 2.0 / onePageCount, 1e-6);
  act("previous-page");
  // Going back shows the spread of 0 and 1 and stands on its first page, although the test came
  // from index 1.
  EXPECT_EQ(reader->currentPageInSpineIndex(), 0);
  EXPECT_LT(DbUtils().getReadingProgress(bookId).chapterPercent, position);
  // A bookmark is of the spread's first page, as in the one-page layout.
  act("add-bookmark");
  EXPECT_EQ(libraryScalar("SELECT chapterpageindex FROM bookmarks WHERE bookmarktype=1 AND status=0"), "0");
  // A fraction below 1 / onePageCount lies within the first page, whichever of its lines the mark
  // took.
  EXPECT_LT(std::stod(libraryScalar("SELECT chapterpercent FROM bookmarks WHERE bookmarktype=1 AND status=0")),
            1.0 / onePageCount);
  // Takes the mark off again before the pixels are read.
  act("add-bookmark");

  // Both pages of the spread show text, the gutter none.
  Glib::RefPtr<Gdk::Pixbuf> image = paintedWidget(reader->view());
  ASSERT_TRUE(image);
  const ViewFrame frame = reader->webView()->frame();
  // Looks at every other row, so the counts are about half of the dark pixels there. It measures
  // between two columns over the frame's full height.
  auto inkIn = [&](double from, double to) {
    int ink = 0;
    for (int y = static_cast<int>(frame.y); y < static_cast<int>(frame.y + frame.height); y += 2)
      for (int x = static_cast<int>(from); x < static_cast<int>(to); ++x) {
        const uint32_t p = pixelAt(image, x, y);
        if ((((p >> 16) & 0xff) * 3 + ((p >> 8) & 0xff) * 6 + (p & 0xff)) / 10 < 128) ++ink;
      }
    return ink;
  };
  // A page's width includes an inset on either side of its text. Two insets meet at the middle of
  // the spread and form the gutter, which must be empty but for two pixels left out at each edge.
  const double page = reader->sizeVars().pageWidth, inset = reader->sizeVars().pageInset;
  EXPECT_GT(inkIn(frame.x + inset, frame.x + page - inset), 1000);
  EXPECT_GT(inkIn(frame.x + page + inset, frame.x + 2 * page - inset), 1000);
  EXPECT_EQ(inkIn(frame.x + page - inset + 2, frame.x + page + inset - 2), 0);
}

TEST_F(ReaderRelayoutTest, InADarkStyleThePageLinesAreDarkOnThePaper) {
  AdwStyleManager* style = adw_style_manager_get_default();
  adw_style_manager_set_color_scheme(style, ADW_COLOR_SCHEME_FORCE_DARK);
  // Day chosen in the reader: without a choice the dark style opens the page at night.
  AppSettings::setBoolSetting("leafwrightNightModeChosen", true);
  openBook();
  Glib::RefPtr<Gdk::Pixbuf> image = paintedWidget(reader->view());
  // Put back before the first check that can end the test, since the style manager is shared by
  // the whole process and a failure must not leave it dark.
  adw_style_manager_set_color_scheme(style, ADW_COLOR_SCHEME_DEFAULT);
  ASSERT_TRUE(image);
  graphene_rect_t line;
  ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(reader->chrome().pageLeftLabel().gobj()),
                                        GTK_WIDGET(reader->view().gobj()), &line));
  // The footer's text has to be darker than the middle grey of 128; light text meant for a dark
  // window would leave this count near 0.
  int dark = 0;
  for (int y = static_cast<int>(line.origin.y); y < static_cast<int>(line.origin.y + line.size.height); ++y)
    for (int x = static_cast<int>(line.origin.x); x < static_cast<int>(line.origin.x + line.size.width); ++x) {
      const uint32_t p = pixelAt(image, x, y);
      if ((((p >> 16) & 0xff) * 3 + ((p >> 8) & 0xff) * 6 + (p & 0xff)) / 10 < 128) ++dark;
    }
  EXPECT_GT(dark, 10) << "the footer's page text reads on the light background";
}

TEST_F(ReaderRelayoutTest, EveryRelayoutKeepsThePagesTextAndAToggleAndItsUndoTheSamePage) {
  std::string varied;
  for (int i = 0; i < 60; ++i)
    varied += "<p>Paragraph " + std::to_string(i) + (i % 3 ? " short." : " runs on over several lines of words, "
              "so that the lines of one page size and another do not break at the same places in the chapter.") +
              "</p>";
  openBook(varied);
  const int32_t count = reader->pageCountInCurrentChapter();
  ASSERT_GT(count, 6);
  // Some way into the chapter, where a fraction of it rounded a page's worth matters most.
  while (reader->currentPageInSpineIndex() < count * 2 / 3) act("next-page");
  // Read anew at each call, both for the checks and for the message when one fails.
  auto firstText = [&] { return pageFirstText(*reader->webView()); };
  const int32_t page = reader->currentPageInSpineIndex();
  const std::string text = firstText();
  ASSERT_FALSE(text.empty());
  // Each pair leads away from the layout and back to it. The text steps come in both orders, so
  // larger and smaller are each tried as the change and as the undo.
  const std::vector<std::pair<std::string, std::string>> pairs = {{"toggle-night", "toggle-night"},
                                                                  {"toggle-fullscreen", "toggle-fullscreen"},
                                                                  {"text-larger", "text-smaller"},
                                                                  {"text-smaller", "text-larger"},
                                                                  {"toggle-vertical", "toggle-vertical"}};
  // The second round starts from what the first one left, so a position that slips a little at
  // each change has twice as many changes to show it.
  for (int round = 0; round < 2; ++round)
    for (const auto& [change, undo] : pairs) {
      SCOPED_TRACE(change + " then " + undo + ", round " + std::to_string(round + 1));
      act(change);
      // Another page size breaks the text elsewhere, so the old first words may stand anywhere on
      // the new page. After the undo the same page has to begin with them again.
      EXPECT_TRUE(pageHolds(*reader->webView(), text))
          << "the page after " << change << " holds the old page's first text " << text << "; it starts at "
          << firstText() << " (page " << reader->currentPageInSpineIndex() + 1 << "/"
          << reader->pageCountInCurrentChapter() << ")";
      act(undo);
      EXPECT_EQ(reader->currentPageInSpineIndex(), page);
      EXPECT_EQ(reader->pageCountInCurrentChapter(), count);
      EXPECT_EQ(firstText(), text);
    }
}
