// The reader screen under the real web engine: composing, counting and positioning
// chapters, turning pages and chapters, and the stored reading position.
#include "ReaderFixture.h"

#include "EpubFixture.h"
#include "ingest/EPub.h"
#include "prefs/AppSettings.h"
#include "prefs/LayoutPreferencesViewController.h"
#include "prefs/MyUISlider.h"
#include "prefs/PreferenceViewController.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <gdkmm/pixbuf.h>
#include <sqlite3.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace {

// Opens its own DbUtils for the read, so a test compares what the reader has put in the library
// and not a value the reader still holds in memory.
Bookmark storedPosition(const std::string& bookId) {
  DbUtils db;
  return db.getReadingProgress(bookId);
}

// Reads the column with plain SQL for the bookmark row of type 0. Without such a row the result is
// -1, which fails any comparison with the current time instead of passing unnoticed.
int32_t storedUpdateTime(const std::string& bookId) {
  DbUtils db;
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db.connection(), "select updatetime from bookmarks where bookid=? and bookmarktype=0", -1, &statement,
                     nullptr);
  sqlite3_bind_text(statement, 1, bookId.c_str(), -1, SQLITE_TRANSIENT);
  // The column must be read before sqlite3_finalize, which ends the statement and the row with it.
  int32_t time = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
  sqlite3_finalize(statement);
  return time;
}

// With the animation off, a page turn inside a chapter is finished when gotoNextPage returns, so
// tests can check page and offset on the next line. A turn into another chapter still loads it and
// needs waitPositioned.
void disableAnimation() { AppSettings::setBoolSetting("leafwrightCommonPagingAnimate", false); }

}  // namespace

TEST_F(ReaderTest, VerticalModeConvertsOnlyChineseBooks) {
  AppSettings::setBoolSetting("leafwrightVerticalMode", true);
  // A row holds the declared language, the text as written and the text expected on screen.
  // Simplified characters become traditional for zh-CN and for a book that declares no language;
  // Japanese text and a zh-TW book stay as written, even where the latter holds a simplified
  // character.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"ja", "利点", "利点"}, {"zh-CN", "说书", "說書"}, {"", "说书", "說書"}, {"zh-TW", "说", "说"}};
  for (const auto& [language, written, shown] : cases) {
    SCOPED_TRACE(language);
    EpubFixture book;
    // For the empty language the element is left out altogether, so that row tests a book without
    // a declaration and not one with an empty declaration.
    book.metadata = "<dc:title>Lang</dc:title>" +
                    (language.empty() ? std::string() : "<dc:language>" + language + "</dc:language>");
    book.chapter("one", "one.html", "<p id='word'>" + written + "</p>");
    std::filesystem::create_directories(home.path() + "/made");
    const std::string path = home.path() + "/made/lang-" + language + ".epub";
    ASSERT_TRUE(book.write(path));
    const std::string id = importFile(path);
    ASSERT_FALSE(id.empty());
    // The setting was switched on before the book opens, since the conversion is part of composing
    // the chapter; the check then reads the text from the live page.
    open(id);
    EXPECT_EQ(evaluated(*reader->webView(), "document.getElementById('word').textContent"),
              shown);
    // Ends this case's reader before the next book is made. The test framework calls TearDown once
    // more after the body, so it has to bear being run twice.
    TearDown();
  }
}

TEST_F(ReaderTest, CountsPagesAsContentLengthOverViewWidth) {
  open(addBook("b1", {{"One", chapterHtml(paragraphs(60))}}));
  ASSERT_TRUE(reader->webView());
  const ViewFrame frame = reader->webView()->frame();
  // The frame's width of 290 is the length of one page in horizontal mode and its height of 405
  // goes into the composed style; both numbers return in the checks below and in most offsets of
  // the other tests.
  EXPECT_EQ(frame, (ViewFrame{15, 40, 290, 405}));
  int32_t length = reader->webView()->getWebviewTotalWidth();
  // The text has to fill several pages, or the division below would hold for a single page without
  // proving much.
  EXPECT_GT(reader->pageCountInCurrentChapter(), 2);
  EXPECT_EQ(reader->pageCountInCurrentChapter(), static_cast<int32_t>(length / 290.0));
  // The content length is a whole number of pages, so the cast in the check above cuts off no
  // started page. Five pages, for instance, are 1450 long.
  EXPECT_EQ(length % 290, 0);
  EXPECT_FALSE(reader->webView()->isHidden());
  EXPECT_FALSE(reader->isLoading());
  EXPECT_EQ(reader->currentPageInSpineIndex(), 0);
  // The style is compared as exact text, spaces and six decimals included, so a change in how the
  // numbers are formatted breaks this check even when the layout stays the same.
  EXPECT_NE(reader->debugState().composedText.find("html{padding: 0px; height: 405.000000px; -webkit-column-gap: 0px; "
                                      "-webkit-column-width: 290.000000px;}"),
            std::string::npos);
}

TEST_F(ReaderTest, RestoresStoredFractionAtTheLastAndMiddlePage) {
  std::string id = addBook("b1", {{"One", chapterHtml(forcedPages(7))}});
  // Of seven pages, the fraction 1.0 must open the last index, 6, and not run on to 7; 0.5 must
  // open the middle index, 3.
  for (auto [fraction, page] : {std::pair{1.0f, 6}, std::pair{0.5f, 3}}) {
    {
      // The inner block destroys this DbUtils before the reader opens the book. The position has
      // to be stored by then, because the reader takes its starting page from it.
      DbUtils db;
      db.saveReadingProgress(id, 0, 0, 0, fraction, std::string("One"), 1);
    }
    open(id);
    EXPECT_EQ(reader->pageCountInCurrentChapter(), 7);
    EXPECT_EQ(reader->currentPageInSpineIndex(), page) << fraction;
    // The scroll offset has to agree with the page index: page 6 lies at 1740, page 3 at 870.
    EXPECT_EQ(reader->webView()->getWebviewCurOffset(), page * 290);
    TearDown();
  }
}

TEST_F(ReaderTest, AnchorsOpenTheirPage) {
  // The extra paragraph follows the seventh section and must still lie on its page, so the anchor
  // inside it is expected at index 6 and adds no eighth page.
  std::string body = forcedPages(7) + "<p>tail <span id=\"late\">late</span></p>";
  open(addBook("b1", {{"One", chapterHtml(body)}}));
  struct Row {
    std::string anchor;
    int32_t page;
  };
  // Sections and the elements inside them are both tried as targets. The last anchor holds an
  // apostrophe, which must not upset the lookup in the page; it leaves the reader on page 0.
  for (const Row& row :
       {Row{"s0", 0}, Row{"s3", 3}, Row{"a3", 3}, Row{"s6", 6}, Row{"a6", 6}, Row{"late", 6}, Row{"it's", 0}}) {
    reader->loadSpine(0, row.anchor);
    ASSERT_TRUE(waitPositioned());
    EXPECT_EQ(reader->currentPageInSpineIndex(), row.page) << row.anchor;
    // The anchor is used up by the positioning. If it stayed set, a later layout of the chapter
    // could jump back to it.
    EXPECT_TRUE(reader->currentAnchorInSpineIndex().empty());
  }
}

TEST_F(ReaderTest, ChapterLoadsShareOneWebProcess) {
  open(addBook("b1", {{"One", chapterHtml(forcedPages(2))}, {"Two", chapterHtml(forcedPages(2))}}));
  std::set<int> before = webProcesses();
  // An empty set would equal another empty set, and the comparison at the end would pass without
  // having seen a process.
  ASSERT_FALSE(before.empty());
  for (int32_t chapter : {1, 0}) {
    // The type of the second argument selects the overload: an integer is a page index, a float a
    // fraction of the chapter and a string an anchor. Changing a literal from 0 to 0.0f therefore
    // changes the kind of position asked for.
    reader->loadSpine(chapter, 0);
    ASSERT_TRUE(waitPositioned());
    EXPECT_EQ(reader->pageCountInCurrentChapter(), 2);
  }
  std::set<int> after = webProcesses();
  EXPECT_EQ(after, before) << "a chapter load started a web process";
  // Opening the book is the first load and the loop adds two, so nothing was loaded twice or taken
  // over without a load.
  EXPECT_EQ(reader->debugState().chapterLoadCount, 3);
}

TEST_F(ReaderTest, ChapterWithAFragmentHrefOpensAtItsAnchor) {
  EpubFixture book;
  // Both manifest items name the same file, the second with a fragment. Each is a chapter of its
  // own in the spine, and each shows the whole file with its seven pages.
  book.manifest = {{"whole", "c.xhtml"}, {"part", "c.xhtml#s3"}};
  book.spine = {"whole", "part"};
  book.files = {{"OEBPS/c.xhtml", chapterHtml(forcedPages(7))}};
  // This book is built by hand and not by addBook, so the order matters: the database is set up,
  // the package is written to the path that belongs to the id, and the import reads it from there.
  // The same id then opens it.
  DbUtils().initDb();
  std::string package = MiscUtils::getBookFileById("1700000000");
  ASSERT_TRUE(book.write(package));
  EPub::import(package);
  open("1700000000");
  EXPECT_EQ(reader->currentPageInSpineIndex(), 0);

  struct Row {
    // The loads are kept as functions because their arguments have different types and pick
    // different overloads, which one table of values could not express.
    std::function<void()> load;
    int32_t page;
  };
  // Asking for page 0 gives way to the href's fragment and opens page 3. A later page, a fraction
  // or an explicit anchor wins over the fragment: page 2, the last page 6, and page 5.
  const Row rows[] = {
      {[&] { reader->loadSpine(1, 0); }, 3},
      {[&] { reader->loadSpine(1, 2); }, 2},
      {[&] { reader->loadSpine(1, 1.0f); }, 6},
      {[&] { reader->loadSpine(1, std::string("s5")); }, 5},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    rows[i].load();
    ASSERT_TRUE(waitPositioned());
    EXPECT_EQ(reader->currentSpineIndex(), 1) << i;
    EXPECT_EQ(reader->pageCountInCurrentChapter(), 7) << i;
    EXPECT_EQ(reader->currentPageInSpineIndex(), rows[i].page) << i;
  }
}

TEST_F(ReaderTest, TurnsPagesAndChaptersBothWays) {
  disableAnimation();
  std::string id = addBook("b1", {{"One", chapterHtml(forcedPages(3))},
                                  {"Two", chapterHtml(forcedPages(3))},
                                  {"Three", chapterHtml(forcedPages(3))}});
  {
    DbUtils db;
    // The book starts on the first page of its last chapter, so the first step back has to cross
    // into the chapter before.
    db.saveReadingProgress(id, 2, 0, 0, 0, std::string("Three"), 1);
  }
  open(id);
  ASSERT_EQ(reader->currentSpineIndex(), 2);
  // Going back over a chapter's start lands on the last page of the previous chapter, index 2 of
  // three, while going forward again lands on index 0. Both steps load a chapter and have to be
  // waited for.
  reader->gotoPrevPage(true);
  ASSERT_TRUE(waitPositioned());
  EXPECT_EQ(reader->currentSpineIndex(), 1);
  EXPECT_EQ(reader->currentPageInSpineIndex(), 2);
  reader->gotoNextPage(true);
  ASSERT_TRUE(waitPositioned());
  EXPECT_EQ(reader->currentSpineIndex(), 2);
  EXPECT_EQ(reader->currentPageInSpineIndex(), 0);
  // This turn stays inside the chapter, so with the animation off its result can be checked
  // without waiting.
  reader->gotoNextPage(true);
  EXPECT_EQ(reader->currentPageInSpineIndex(), 1);
  EXPECT_EQ(reader->webView()->getWebviewCurOffset(), 290);
  EXPECT_EQ(reader->debugState().readerViewX, 0);
  EXPECT_FALSE(reader->debugState().pageImageShown);
}

TEST_F(ReaderTest, BookEdgesShowTheirAlertAndKeepThePosition) {
  disableAnimation();
  open(addBook("b1", {{"One", chapterHtml(forcedPages(2))}}));
  // On the book's first page a step back has nowhere to go: it sets the alert's message and starts
  // no load, which is why nothing is waited for here.
  reader->gotoPrevPage(true);
  EXPECT_EQ(reader->debugState().edgeAlertMessage, "BeginOfTheBook");
  EXPECT_TRUE(reader->isFirstPageOfBook());
  reader->gotoNextPage(true);
  EXPECT_TRUE(reader->isLastPageOfBook());
  // The first turn reached the second and last page; this one goes past the end. The index must
  // stay at 1 and the reader must not be left loading.
  reader->gotoNextPage(true);
  EXPECT_EQ(reader->debugState().edgeAlertMessage, "EndOfTheBook");
  EXPECT_EQ(reader->currentPageInSpineIndex(), 1);
  EXPECT_FALSE(reader->isLoading());
}

TEST_F(ReaderTest, AnimatedTurnEndsAtRestWithASnapshot) {
  open(addBook("b1", {{"One", chapterHtml(forcedPages(3))}}));
  // The animation is left on here, unlike in most paging tests. The snapshot is on screen as soon
  // as the call returns, and the end of the movement comes later from the main loop.
  reader->gotoNextPage(true);
  EXPECT_TRUE(reader->debugState().pageImageShown);
  ASSERT_TRUE(spinMainLoopUntil([&] { return !reader->isAnimating(); }));
  EXPECT_EQ(reader->debugState().readerViewX, 0);
  EXPECT_FALSE(reader->debugState().pageImageShown);
  // The snapshot is still held after the turn, but no longer shown. Its presence and its
  // visibility are separate states.
  EXPECT_TRUE(reader->pageImage());
  EXPECT_EQ(reader->currentPageInSpineIndex(), 1);
}

TEST_F(ReaderTest, EveryPageShownRewritesThePosition) {
  disableAnimation();
  std::string id = addBook("b1", {{"One", chapterHtml(forcedPages(4))}, {"Two", chapterHtml(forcedPages(4))}});
  {
    DbUtils db;
    db.saveReadingProgress(id, 0, 0, 0, 0, std::string("One"), 1);
  }
  open(id);
  reader->gotoNextPage(true);
  Bookmark stored = storedPosition(id);
  EXPECT_EQ(stored.chapterIndex, 0);
  EXPECT_EQ(stored.chapterPageIndex, 1);
  // The fraction is the page index over the page count: page 1 of 4 gives 0.25. The last page
  // therefore stores 0.75 and not 1.
  EXPECT_FLOAT_EQ(stored.chapterPercent, 0.25f);
  EXPECT_FLOAT_EQ(reader->currentChapterPercent(), 0.25f);
  // Five seconds of slack cover the time between the turn and this check; a missing row gives -1
  // and fails.
  EXPECT_GE(storedUpdateTime(id), MiscUtils::getCurTimeStamp() - 5);

  // A preview moves the view and stores the fraction of the page it shows, 2 of 4, but leaves the
  // current page index alone, in the reader as well as in the library.
  reader->tempGotoNextPage();
  stored = storedPosition(id);
  EXPECT_EQ(stored.chapterPageIndex, 1) << "the preview leaves the page index";
  EXPECT_FLOAT_EQ(stored.chapterPercent, 0.5f) << "but stores the previewed page's fraction";
  EXPECT_EQ(reader->debugState().tempPageIndex, 2);
  EXPECT_EQ(reader->currentPageInSpineIndex(), 1);

  // The reload places the chapter by the stored fraction and not by the current index: 0.5 of 4
  // pages is page 2, so the previewed page becomes the current one.
  reader->updatePagination();
  ASSERT_TRUE(waitPositioned());
  EXPECT_EQ(reader->currentPageInSpineIndex(), 2) << "a reload keeps the stored fraction";
}

TEST_F(ReaderTest, HeaderAndFooterFollowTheSettings) {
  disableAnimation();
  struct Row {
    bool header, footer, fullScreen;
  };
  // The third row switches header and footer on together with full screen, which must hide both
  // all the same.
  for (const Row& row : {Row{true, true, false}, Row{false, false, false}, Row{true, true, true}}) {
    AppSettings::setBoolSetting("leafwrightAppearanceShowHeader", row.header);
    AppSettings::setBoolSetting("leafwrightAppearanceShowFooter", row.footer);
    AppSettings::setBoolSetting("leafwrightFullScreenMode", row.fullScreen);
    // Each forced section has to be exactly as high as the page, and the page's height depends on
    // the settings: 464 in full screen, 405 with the header, 450 without it. A wrong height would
    // change the count of 4 that the checks rely on.
    int pageHeight = row.fullScreen ? 464 : row.header ? 405 : 450;
    open(addBook("b" + std::to_string(row.header) + std::to_string(row.fullScreen),
                 {{"First Chapter", chapterHtml(forcedPages(4, pageHeight))}}, "The Title"));
    bool shown = !row.fullScreen;
    // The header shows the book's title on the first page and the chapter's title on the page
    // after it.
    EXPECT_EQ(reader->chrome().headerText(), shown && row.header ? "The Title" : "");
    reader->gotoNextPage(true);
    EXPECT_EQ(reader->chrome().headerText(), shown && row.header ? "First Chapter" : "");
    int32_t size = reader->loadedBook()->totalSize;
    // The book has a single chapter, so the book's whole size also stands for the chapter's size,
    // with nothing before it. The expected texts come from the same function the reader's progress
    // is defined by, so this checks what is displayed and not the arithmetic.
    ReadingProgress::Shown expected = ReadingProgress::shownProgress(1, 4, 4, size, 0, size);
    EXPECT_EQ(reader->chrome().pageLeftText(), shown && row.footer ? "2/4" : "");
    EXPECT_EQ(reader->chrome().totalProgressText(), shown && row.footer ? expected.percentText : "");
    // These two texts are filled in whatever the settings say; header, footer and full screen have
    // no say in them.
    EXPECT_EQ(reader->chrome().currentPageText(), expected.percentText);
    EXPECT_EQ(reader->chrome().chapterTitleText(), "First Chapter");
    // The slider may reach its value later than the texts, so the main loop runs until it is close
    // enough.
    EXPECT_TRUE(spinMainLoopUntil([&] {
      return std::abs(reader->chrome().sliderValue() - expected.sliderValue) < 1e-4;
    })) << reader->chrome().sliderValue()
        << " " << expected.sliderValue;
    TearDown();
  }
}

TEST_F(ReaderTest, SliderOpensFirstLastAndInnerPages) {
  disableAnimation();
  std::string id = addBook("b1", {{"One", chapterHtml(forcedPages(4))},
                                  {"Two", chapterHtml(forcedPages(4))},
                                  {"Three", chapterHtml(forcedPages(4))}});
  open(id);
  struct Row {
    double value;
    int32_t chapter, page;
  };
  // The three chapters have the same content and so the same size. A value of 55 is 1.65 chapters
  // into the book: chapter 1, and 0.65 of its four pages is 2.6, which is page 2. A value of 100
  // must stay on the last page and not point past it.
  for (const Row& row : {Row{100, 2, 3}, Row{0, 0, 0}, Row{55, 1, 2}}) {
    // Moving the slider updates the percentage at once; the page is asked for by slidingEnded, as
    // when the user lets go.
    reader->chrome().setSliderValue(row.value);
    EXPECT_EQ(reader->chrome().currentPageText(), row.value == 100 ? "100.0%" : row.value == 0 ? "0.0%" : "55.0%");
    reader->slidingEnded();
    ASSERT_TRUE(waitPositioned());
    EXPECT_EQ(reader->currentSpineIndex(), row.chapter) << row.value;
    EXPECT_EQ(reader->currentPageInSpineIndex(), row.page) << row.value;
  }
}

TEST_F(ReaderTest, ChapterWithoutHeadEndIsOnePageWithoutStyle) {
  // There is no closing head tag to put the style in front of, so the chapter is shown as it is
  // written. Without the column style the text counts as one page however long it is, and an
  // anchor has no other page to go to.
  std::string html = "<html><body>" + paragraphs(40) + "</body></html>";
  open(addBook("b1", {{"One", html}}));
  EXPECT_EQ(reader->debugState().composedText, html);
  EXPECT_EQ(reader->pageCountInCurrentChapter(), 1);
  reader->loadSpine(0, std::string("s1"));
  ASSERT_TRUE(waitPositioned());
  EXPECT_EQ(reader->currentPageInSpineIndex(), 0);
}

TEST_F(ReaderTest, MissingOrBrokenChapterShowsOneEmptyPage) {
  // The bytes FF and FE never occur in UTF-8. The space after them is needed: the letter b is a
  // hexadecimal digit, and without the space it would be read as part of the escape.
  std::string id = addBook("b1", {{"One", chapterHtml(paragraphs(3))}, {"Two", "<p>\xff\xfe broken</p>"}});
  // The file is removed after the import, so the library still lists a chapter whose text is gone
  // when the reader asks for it.
  std::filesystem::remove(MiscUtils::getExtractedBookFilePathById(id) + "chapter0.xhtml");
  // The capture has to exist before the chapters load, or the message about the encoding would be
  // missed.
  LogCapture log;
  open(id);
  EXPECT_TRUE(reader->debugState().composedText.empty());
  EXPECT_EQ(reader->pageCountInCurrentChapter(), 1);
  EXPECT_EQ(reader->currentPageInSpineIndex(), 0);
  reader->gotoNextSpine();
  // Even a chapter that cannot be read ends up positioned. If it did not, the reader would stay
  // loading and could not be paged any further.
  ASSERT_TRUE(waitPositioned());
  EXPECT_EQ(reader->currentSpineIndex(), 1);
  EXPECT_TRUE(reader->debugState().composedText.empty());
  EXPECT_TRUE(log.contains("not UTF-8"));
}

TEST_F(ReaderTest, VerticalPagesFollowDownward) {
  disableAnimation();
  AppSettings::setBoolSetting("leafwrightVerticalMode", true);
  open(addBook("b1", {{"One", chapterHtml("<p>“书”</p>" + paragraphs(40))}}));
  EXPECT_TRUE(reader->isVerticalMode());
  // Vertical text takes vertical forms of the quotation marks along with the traditional
  // character.
  EXPECT_NE(reader->debugState().composedText.find("<p>﹃書﹄</p>"), std::string::npos);
  // In vertical mode the pages follow one another downward, so this length runs along the height
  // and a page is 405 long instead of 290, despite the word width in the method's name.
  int32_t length = reader->webView()->getWebviewTotalWidth();
  EXPECT_GT(reader->pageCountInCurrentChapter(), 1);
  EXPECT_EQ(length % 405, 0);
  EXPECT_EQ(reader->pageCountInCurrentChapter(), length / 405);
  reader->gotoNextPage(true);
  EXPECT_EQ(reader->webView()->scrollView().contentOffset().y, 405);
  EXPECT_EQ(reader->webView()->getWebviewCurOffset(), 405);
}

// A book that declares vertical reading opens in vertical mode while the global setting is
// off; the reader's toggle in that book is its own choice from then on, kept in the library.
TEST_F(ReaderTest, DeclaredVerticalBookOpensVerticalUntilToggled) {
  disableAnimation();
  AppSettings::setBoolSetting("leafwrightVerticalMode", false);
  std::string id = addBook("v1", {{"One", chapterHtml(paragraphs(20))}});
  {
    DbUtils db;
    // The facts are set on the stored book before it is opened, in place of a package that
    // declares them.
    ASSERT_TRUE(db.setBookPackageFacts(id, std::string("ja"), true));
  }
  std::string plain = addBook("v2", {{"One", chapterHtml(paragraphs(20))}});
  open(id);
  EXPECT_TRUE(reader->isVerticalMode());
  reader->toggleHorzVertReadingMode();
  ASSERT_TRUE(waitPositioned());
  EXPECT_FALSE(reader->isVerticalMode());
  // The choice is optional: a stored false means the reader was toggled to horizontal, which
  // differs from no choice at all, where the declaration decides.
  EXPECT_EQ(DbUtils().getBookInfo(id).verticalModeChoice, std::optional<bool>(false));

  open(id);
  EXPECT_FALSE(reader->isVerticalMode()) << "the book's own choice wins over its declaration";
  open(plain);
  EXPECT_FALSE(reader->isVerticalMode());
  // Toggling the second book must not touch the choice kept for the first, which is opened once
  // more at the end to show it.
  reader->toggleHorzVertReadingMode();
  ASSERT_TRUE(waitPositioned());
  EXPECT_TRUE(reader->isVerticalMode());
  open(id);
  EXPECT_FALSE(reader->isVerticalMode()) << "another book's toggle does not change this one";
}

TEST_F(ReaderTest, ReturnToLibraryHandsOverTheStoredPosition) {
  disableAnimation();
  std::string id = addBook("b1", {{"One", chapterHtml(forcedPages(3))}});
  open(id);
  reader->gotoNextPage(true);
  std::optional<Bookmark> handed;
  int syncs = 0;
  reader->setReturnedToLibrary([&](const Bookmark& progress) { handed = progress; });
  reader->setStartSynchronisation([&] { ++syncs; });
  // Returning hands over the position and starts a synchronisation, both before the call comes
  // back. The second return, with automatic synchronisation off, leaves the count at 1.
  reader->returnToLibrary();
  ASSERT_TRUE(handed);
  EXPECT_EQ(handed->chapterPageIndex, 1);
  EXPECT_EQ(syncs, 1);
  AppSettings::setBoolSetting("leafwrightCommonAutoSync", false);
  reader->returnToLibrary();
  EXPECT_EQ(syncs, 1);
}

TEST_F(ReaderTest, VerticalAnchorsOpenTheirPage) {
  AppSettings::setBoolSetting("leafwrightVerticalMode", true);
  std::string body;
  // In vertical-rl a section whose line is a page deep fills one page (a box's own width
  // counts for nothing there); the last keeps its own depth.
  for (int i = 0; i < 5; ++i)
    body += "<div id=\"s" + std::to_string(i) + "\" style=\"margin:0;overflow:hidden\"><span id=\"a" +
            std::to_string(i) + "\">Section</span>" + (i < 4 ? "<svg width=\"290\" height=\"1\"></svg>" : "") +
            "</div>";
  open(addBook("b1", {{"One", chapterHtml(body)}}));
  ASSERT_EQ(reader->pageCountInCurrentChapter(), 5);
  for (int i : {0, 1, 2, 4}) {
    for (std::string anchor : {"s" + std::to_string(i), "a" + std::to_string(i)}) {
      reader->loadSpine(0, anchor);
      ASSERT_TRUE(waitPositioned());
      EXPECT_EQ(reader->currentPageInSpineIndex(), i) << anchor;
    }
  }
  // For an anchor that does not exist no particular page is required, just that the chapter gets
  // positioned at a valid index.
  reader->loadSpine(0, std::string("missing"));
  ASSERT_TRUE(waitPositioned());
  EXPECT_GE(reader->currentPageInSpineIndex(), 0);
}

TEST_F(ReaderTest, SettingsShapeTheComposedPage) {
  struct Row {
    bool fullScreen, night;
    int32_t textSize;
    ViewFrame frame;
  };
  // Full screen changes the frame as well as the look: 304 by 464 from a corner at 8, 8 instead of
  // 290 by 405. The page count and the style have to follow the larger frame.
  for (const Row& row : {Row{false, false, 140, {15, 40, 290, 405}}, Row{true, true, 200, {8, 8, 304, 464}}}) {
    AppSettings::setBoolSetting("leafwrightFullScreenMode", row.fullScreen);
    AppSettings::setBoolSetting("leafwrightNightMode", row.night);
    AppSettings::setIntSetting("leafwrightAppearanceTextSize", row.textSize);
    open(addBook("b" + std::to_string(row.textSize), {{"One", chapterHtml(paragraphs(20))}}));
    EXPECT_EQ(reader->webView()->frame(), row.frame);
    EXPECT_EQ(reader->currentTextSize(), row.textSize);
    EXPECT_NE(reader->debugState().composedText.find("-webkit-text-size-adjust: " + std::to_string(row.textSize) + "%;color:" +
                                        (row.night ? "#FFF" : "default")),
              std::string::npos);
    EXPECT_EQ(reader->chrome().isNight(), row.night);
    // The text size is a percentage that reaches the page in two ways, as a style and as the
    // view's zoom level: 140 becomes 1.4.
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(reader->webView()->webView()), row.textSize / 100.0);
    EXPECT_EQ(reader->webView()->getWebviewTotalWidth() % static_cast<int>(row.frame.width), 0);
    TearDown();
  }
}

TEST_F(ReaderTest, DragPreviewShowsNeighboursAndNothingBeyondTheChapter) {
  disableAnimation();
  std::string id = addBook("b1", {{"One", chapterHtml(forcedPages(2))}});
  open(id);
  reader->tempGotoPrevPage();
  EXPECT_EQ(reader->debugState().tempPageIndex, -1);
  EXPECT_TRUE(reader->webView()->isHidden()) << "nothing before the chapter's first page";
  // A preview counts from the current page, not from the last preview: after -1 this gives 1 and
  // not 0. It also has to show the view again that the step before had hidden.
  reader->tempGotoNextPage();
  EXPECT_FALSE(reader->webView()->isHidden());
  EXPECT_EQ(reader->debugState().tempPageIndex, 1);
  EXPECT_EQ(reader->webView()->getWebviewCurOffset(), 290);
  EXPECT_EQ(reader->chrome().pageLeftText(), "2/2");
  EXPECT_EQ(reader->currentPageInSpineIndex(), 0);
  // This makes the next page current without animation. From here the preview forward leaves the
  // two-page chapter at index 2, and the preview back reaches index 0 again.
  reader->gotoNextPage(false);
  EXPECT_EQ(reader->currentPageInSpineIndex(), 1);
  reader->tempGotoNextPage();
  EXPECT_TRUE(reader->webView()->isHidden()) << "nothing after the chapter's last page";
  EXPECT_FALSE(reader->marks().isBookmarkFlagShown());
  EXPECT_EQ(reader->debugState().tempPageIndex, 2);
  reader->tempGotoPrevPage();
  EXPECT_FALSE(reader->webView()->isHidden());
  EXPECT_EQ(reader->webView()->getWebviewCurOffset(), 0);
  EXPECT_EQ(storedPosition(id).chapterPercent, 0) << "the previewed page's position is stored at once";
}

// Images a page high or wide, or pushed over a page's edge by what stands before them, each
// lie inside one page in both modes.
TEST_F(ReaderTest, ImagesLieInsideOnePageInBothModes) {
  struct Row {
    std::string name;
    int width, height;  // of the image file
    std::string body;
  };
  const Row rows[] = {
      {"taller than a page", 1000, 1500,
       "<p>before</p><p><img src=\"i.png\"/></p><p>after</p><img src=\"i.png\"/>"},
      {"wider than a page once a page high", 1000, 1200, "<p>before</p><p><img src=\"i.png\"/></p><p>after</p>"},
      {"pushed over the edge by a margin", 1000, 600,
       "<p style=\"text-align:right\"><span style=\"display:inline-block;margin-left:2em\"><img src=\"i.png\" "
       "style=\"max-width:100%\"/></span></p>" +
           paragraphs(3)},
      {"as high as the page in its own line", 520, 800, "<div><img src=\"i.png\" style=\"height:100%\"/></div>"},
  };
  int n = 0;
  for (bool vertical : {false, true}) {
    AppSettings::setBoolSetting("leafwrightVerticalMode", vertical);
    for (const Row& row : rows) {
      std::string id = "img" + std::to_string(n++);
      addBook(id, {{"One", chapterHtml(row.body)}});
      // The image file goes into the extracted book after the import and before opening, because
      // the chapter refers to it by a relative name.
      auto image = Gdk::Pixbuf::create(Gdk::Colorspace::RGB, false, 8, row.width, row.height);
      image->fill(0x336699ff);
      image->save(MiscUtils::getExtractedBookFilePathById(id) + "i.png", "png");
      open(id);
      const std::string where = row.name + (vertical ? " vertical" : " horizontal");
      // The boxes are final only when the images have loaded, which can be later than the
      // chapter's positioning.
      ASSERT_TRUE(spinMainLoopUntil([&] {
        return evaluated(*reader->webView(),
                   "Array.prototype.every.call(document.images,function(i){return i.complete;})") == "true";
      })) << where;
      std::string sizes = evaluated(*reader->webView(),
          "Array.prototype.map.call(document.images,function(i){var r=i.getBoundingClientRect();"
          "return Math.round(r.width)+'x'+Math.round(r.height);}).join(' ')");
      // The text is a list such as "200x300 200x300". Each round reads the pair at the current
      // place and moves behind the next space, from 0 to 8 here; when no space is left, the place
      // becomes the length and the loop ends.
      for (size_t at = 0; at < sizes.size();) {
        int width = 0, height = 0;
        ASSERT_EQ(sscanf(sizes.c_str() + at, "%dx%d", &width, &height), 2) << where << ": " << sizes;
        EXPECT_GT(width, 0) << where;
        EXPECT_LE(width, 290) << where;
        EXPECT_LE(height, 405) << where;
        at = sizes.find(' ', at);
        at = at == std::string::npos ? sizes.size() : at + 1;
      }
      const int32_t count = reader->pageCountInCurrentChapter();
      PageLayout layout = pageLayout(*reader->webView(), count);
      // The first fault is added to the message when there is one; front() on an empty list would
      // be undefined.
      EXPECT_EQ(layout.imagesOff, 0) << where << ": " << (layout.faults.empty() ? "" : layout.faults.front());
      EXPECT_TRUE(layout.blankPages.empty()) << where << ": " << layout.blankPages.size() << " of " << count;
      TearDown();
    }
  }
}

// A chapter ends on the page of its last text or image: a trailing margin taller than a
// page, the padding of the box around the last text, or the few pixels that a line holding
// an image a page high reaches past it add no blank page.
TEST_F(ReaderTest, ChapterEndsOnThePageOfItsLastTextOrImage) {
  disableAnimation();
  struct Row {
    std::string name, body;
  };
  // The margin and padding are given for the block's end, which is the bottom in horizontal and
  // the left side in vertical mode, so the same rows test the direction of the pages in both.
  const Row rows[] = {
      {"trailing margin taller than a page", paragraphs(20) + "<p style=\"margin-block-end:3000px\">last</p>"},
      {"trailing padding taller than a page", paragraphs(20) + "<div style=\"padding-block-end:900px\">last</div>"},
      {"a page-high image's line", "<div style=\"text-align:center;page-break-after:always\"><img src=\"i.png\" "
                                   "style=\"height:100%;max-width:100%\"/></div>"},
  };
  int n = 0;
  for (bool vertical : {false, true}) {
    AppSettings::setBoolSetting("leafwrightVerticalMode", vertical);
    for (const Row& row : rows) {
      std::string id = "end" + std::to_string(n++);
      // In standards mode, as books declare it: there the line's own text adds its descent
      // below an image that is alone in it.
      addBook(id, {{"One", "<!DOCTYPE html>" + chapterHtml(row.body)}});
      auto image = Gdk::Pixbuf::create(Gdk::Colorspace::RGB, false, 8, 520, 800);
      image->fill(0x336699ff);
      image->save(MiscUtils::getExtractedBookFilePathById(id) + "i.png", "png");
      open(id);
      const std::string where = row.name + (vertical ? " vertical" : " horizontal");
      const int32_t extent = vertical ? 405 : 290;
      const int32_t count = reader->pageCountInCurrentChapter();
      // The measured length must be exactly the counted pages, 290 or 405 each by mode, without a
      // remainder that would let the view scroll past the last page.
      EXPECT_EQ(reader->webView()->getWebviewTotalWidth(), count * extent) << where;
      EXPECT_TRUE(pageLayout(*reader->webView(), count).blankPages.empty()) << where << " of " << count;
      // The last page must really be reachable. With five pages its fraction is 0.8; the cast is
      // needed because a division of two integers would give 0.
      reader->gotoPageInCurrentSpine(count - 1, 0);
      EXPECT_FLOAT_EQ(reader->webView()->getChapterPercent(), static_cast<float>(count - 1) / count) << where;
      TearDown();
    }
  }
}

// Style sheets written for the other writing direction, or for one long page, that pages
// must survive in both modes without an empty page, a cut line or a line off the page.
TEST_F(ReaderTest, PagesSurviveStyleSheetsWrittenForOtherPages) {
  disableAnimation();
  std::string items;
  for (int i = 0; i < 40; ++i) items += "<li>名前 " + std::to_string(i) + "</li>";
  std::string pre = "<pre>";
  for (int i = 0; i < 30; ++i) pre += "\tA preformatted line of verse " + std::to_string(i) + ", longer than a page is wide\n";
  pre += "</pre>";
  const std::string word = "<p>" + std::string(80, 'w') + " and http://www.example.com/a/long/address/that/has/no/"
                           "break/in/it/anywhere/at/all</p>";
  struct Row {
    std::string name, style, body;
    // These say in which mode a row runs. A sheet for the other direction is tested where it
    // conflicts: the vertical root in horizontal mode, the horizontal body in vertical mode.
    bool horizontal, vertical;
  };
  const Row rows[] = {
      {"percentage list margins", "li{margin-left:10%;margin-right:10%}ul{margin-left:5%}", "<ul>" + items + "</ul>",
       false, true},
      {"percentage list padding", "li{padding:10%}", "<ul>" + items + "</ul>", false, true},
      {"floats with widths", "li{float:left;width:30%}", "<ul>" + items + "</ul>", false, true},
      {"page breaks", "p{page-break-after:always;break-after:page}", paragraphs(8), false, true},
      {"html margins auto with a maximum height", "html{margin:auto 1em;max-height:28em}body{margin:auto}",
       paragraphs(12), true, true},
      {"html margins auto with a maximum width", "html{margin:auto 1em;max-width:28em}", paragraphs(12), true, true},
      {"a root written in the other direction", "html{-epub-writing-mode:vertical-rl;writing-mode:vertical-rl}",
       paragraphs(12), true, false},
      {"a body written in the other direction", "body{writing-mode:horizontal-tb !important}", paragraphs(12),
       false, true},
      {"words longer than a line", "", word + paragraphs(2), true, true},
      {"preformatted lines longer than a line", "", pre, true, true},
  };
  int n = 0;
  for (bool vertical : {false, true}) {
    AppSettings::setBoolSetting("leafwrightVerticalMode", vertical);
    for (const Row& row : rows) {
      if (!(vertical ? row.vertical : row.horizontal)) continue;
      // The number grows with the books that are really opened and carries on over both modes, so
      // no id is used twice.
      std::string id = "css" + std::to_string(n++);
      open(addBook(id, {{"One", chapterHtml(row.body, "<title>t</title><style>" + row.style + "</style>")}}));
      const std::string where = row.name + (vertical ? " vertical" : " horizontal");
      const int32_t extent = vertical ? 405 : 290;
      const int32_t count = reader->pageCountInCurrentChapter();
      // The layout is measured page by page for the count the reader reports, so a wrong count
      // shows up here as blank pages or as lines outside.
      PageLayout layout = pageLayout(*reader->webView(), count);
      EXPECT_EQ(reader->webView()->getWebviewTotalWidth(), count * extent) << where;
      EXPECT_TRUE(layout.blankPages.empty()) << where << ": " << layout.blankPages.size() << " of " << count;
      EXPECT_EQ(layout.cutLines, 0) << where << ": " << (layout.faults.empty() ? "" : layout.faults.front());
      EXPECT_EQ(layout.linesOutside, 0) << where << ": " << (layout.faults.empty() ? "" : layout.faults.front());
      TearDown();
    }
  }
}

// A book that offers a style sheet for each writing direction (links with the classes
// "horizontal" and "vertical", one an alternate sheet) is shown with the one for the mode.
TEST_F(ReaderTest, TheBooksStyleSheetForTheModeIsTaken) {
  // The vertical sheet is the preferred one and the horizontal sheet the alternate, which an
  // engine leaves off by default. Horizontal mode therefore passes only when the reader switches
  // the two itself.
  const std::string head =
      "<title>t</title><link rel=\"alternate stylesheet\" type=\"text/css\" href=\"h.css\" class=\"horizontal\" "
      "title=\"h\"/><link rel=\"stylesheet\" type=\"text/css\" href=\"v.css\" class=\"vertical\" title=\"v\"/>";
  for (bool vertical : {false, true}) {
    AppSettings::setBoolSetting("leafwrightVerticalMode", vertical);
    std::string id = "sheets" + std::to_string(vertical);
    addBook(id, {{"One", chapterHtml("<p>text</p>", head)}});
    const std::string folder = MiscUtils::getExtractedBookFilePathById(id);
    writeFile(folder + "h.css", "p{color:rgb(1, 2, 3)}");
    writeFile(folder + "v.css", "html{-epub-writing-mode:vertical-rl}p{color:rgb(4, 5, 6)}");
    open(id);
    // Each sheet gives the paragraph its own colour, so the computed colour tells which one is in
    // force.
    EXPECT_EQ(evaluated(*reader->webView(),
                  "getComputedStyle(document.querySelector('p')).color"),
              vertical ? "rgb(4, 5, 6)" : "rgb(1, 2, 3)")
        << vertical;
    TearDown();
  }
}

TEST_F(ReaderTest, PreferencesClosedAfterALayoutChangeComposeThePageOnceWithTheNewValue) {
  open(addBook("b1", {{"One", chapterHtml(paragraphs(20))}}));
  // The count is taken after the book has opened, so the first load does not count as a
  // recomposition.
  int32_t loads = reader->debugState().chapterLoadCount;
  PreferenceViewController* preferences = reader->showPreferences();
  ASSERT_NE(preferences, nullptr);
  MyUISlider* spacing = preferences->layoutTab().sliderForKey("leafwrightLayoutLineSpacing");
  ASSERT_NE(spacing, nullptr);
  // Several changes in a row stand for dragging the slider. They must result in one load, made
  // with the last value, 180.
  for (int value : {150, 170, 180}) spacing->set_value(value);
  spinFor(100);
  EXPECT_EQ(reader->debugState().chapterLoadCount, loads) << "nothing recomposes while the preferences are open";
  preferences->returnToLastView();
  ASSERT_TRUE(spinMainLoopUntil([&] { return reader->debugState().chapterLoadCount > loads; }));
  ASSERT_TRUE(waitPositioned());
  // The extra time lets a second, unwanted load show itself; without it the check for exactly one
  // more load could pass too early.
  spinFor(200);
  EXPECT_EQ(reader->debugState().chapterLoadCount, loads + 1);
  EXPECT_NE(reader->debugState().composedText.find("line-height:180%"), std::string::npos);
}
