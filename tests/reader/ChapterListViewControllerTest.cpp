// The contents, bookmark and note lists over a reader under the real engine: the rows of
// each list, the check mark and the scroll to the current chapter, choosing and deleting.
#include "ReaderFixture.h"
#include "platform/Lang.h"
#include "prefs/AppSettings.h"
#include "reader/ChapterListViewController.h"
#include "reader/PageGeometry.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

namespace {

using Row = ChapterListViewController::Row;

// Two chapters are irregular. Chapter 3 has no title, for the fallback to its index, and chapter 1
// has 30 paragraphs instead of 2, so that a place in its middle lies beyond its first page.
std::vector<FixtureChapter> chapters(int count) {
  std::vector<FixtureChapter> result;
  for (int i = 0; i < count; ++i)
    result.push_back({i == 3 ? "" : "Chapter " + std::to_string(i), chapterHtml(paragraphs(i == 1 ? 30 : 2))});
  return result;
}

}  // namespace

// A title that is empty, blank or "(NULL)" is replaced by the index. The indentation is twice the
// level, so level 2 gives 4, and a negative level is held at 0.
TEST(ChapterListRows, ContentsRows) {
  const struct {
    std::string title;
    int32_t index;
    int32_t level;
    int32_t current;
    std::string shownTitle;
    int32_t indentation;
    bool checked;
  } cases[] = {
      {"Opening", 0, 0, 0, "Opening", 0, true},
      {"", 3, 1, 0, "3", 2, false},
      {"(NULL)", 7, 2, 7, "7", 4, true},
      {"  ", 2, -1, 0, "2", 0, false},
  };
  for (const auto& c : cases) {
    const Row row = ChapterListViewController::contentsRow(ContentsEntry{c.title, c.level, c.index, ""}, c.index, c.current);
    EXPECT_EQ(row.title, c.shownTitle) << c.index;
    EXPECT_EQ(row.subtitle, "");
    EXPECT_EQ(row.indentationLevel, c.indentation) << c.index;
    EXPECT_EQ(row.checked, c.checked) << c.index;
    EXPECT_FALSE(row.hasPie);
    EXPECT_FALSE(row.deletable);
  }
}

// One bookmark makes a row in either list. The list type picks the subtitle, the marked words or
// the note, and the pie shows the percent of the whole book, here 0.25.
TEST(ChapterListRows, BookmarkAndNoteRows) {
  Bookmark mark;
  mark.chapterTitle = "Chapter 2";
  mark.bookmarkText = "marked words";
  mark.noteText = "my note";
  mark.totalPercent = 0.25f;
  mark.chapterIndex = 2;
  const Row bookmark = ChapterListViewController::bookmarkRow(mark, ChapterListViewController::kBookmarks);
  const Row note = ChapterListViewController::bookmarkRow(mark, ChapterListViewController::kNotes);
  EXPECT_EQ(bookmark.title, "Chapter 2");
  EXPECT_EQ(bookmark.subtitle, "marked words");
  EXPECT_EQ(note.subtitle, "my note");
  for (const Row& row : {bookmark, note}) {
    EXPECT_EQ(row.indentationLevel, 0) << "never indented";
    EXPECT_FALSE(row.checked);
    EXPECT_TRUE(row.hasPie);
    EXPECT_FLOAT_EQ(row.pieProgress, 0.25f);
    EXPECT_TRUE(row.deletable);
  }
}

TEST(ChapterListRows, TitlesAndScrollOffsets) {
  EXPECT_EQ(ChapterListViewController::titleKey(0), "TOC");
  EXPECT_EQ(ChapterListViewController::titleKey(1), "Bookmarks");
  EXPECT_EQ(ChapterListViewController::titleKey(2), "Notes");
  // A type outside the three lists gives an empty key instead of failing.
  EXPECT_EQ(ChapterListViewController::titleKey(3), "");
  // The row's middle is put in the middle of the view, then the offset is held between 0 and the
  // content's end. With rows of 64 in a view of 400, row 4 gives 4.5 * 64 - 200 = 88. Row 0 would
  // give -168 and becomes 0, row 99 would give 6168 and stops at 6400 - 400 = 6000. Content of 300
  // fits the view and never scrolls.
  const struct {
    int32_t index;
    double content;
    double offset;
  } cases[] = {{4, 6400, 4.5 * 64 - 200}, {0, 6400, 0}, {99, 6400, 6000}, {50, 6400, 50.5 * 64 - 200}, {3, 300, 0}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(ChapterListViewController::centeredScrollOffset(c.index, 64, 400, c.content), c.offset) << c.index;
}

class ChapterListTest : public ReaderTest {
 protected:
  void SetUp() override { AppSettings::setBoolSetting("leafwrightCommonPagingAnimate", false); }
  // Opens the list over the reader and waits until it has scrolled.
  ChapterListViewController& openList() {
    reader->showChapterList();
    ChapterListViewController* list = reader->chapterListViewController();
    EXPECT_NE(list, nullptr);
    EXPECT_TRUE(spinMainLoopUntil([&] { return list->view().get_height() > 0; }, 5000));
    // A height above 0 only shows that the list is laid out. The extra time lets the scroll to the
    // current row happen before a test reads the adjustment.
    spinFor(100);
    return *list;
  }
  // The reader gives up its controller once the list has closed, so a null pointer marks the end.
  // References obtained from openList must not be used after that.
  bool waitClosed() {
    return spinMainLoopUntil([&] { return reader->chapterListViewController() == nullptr; }, 5000);
  }
  // Writes a mark straight into the database. It needs an open book for loadedBookId, and the
  // tests call it before openList. The age in seconds is taken off the present time, which sets
  // the order in the list. The percent of the whole book follows from the chapter, so chapter 4
  // gives 0.1 * 5 = 0.5, and only type 2 gets a note text.
  void addMark(int32_t type, int32_t chapter, float chapterPercent, const std::string& text, int32_t age) {
    const int32_t time = MiscUtils::getCurTimeStamp() - age;
    DbUtils().addBookmark(type, reader->loadedBookId(), chapter, 0, 0.1 * (chapter + 1), chapterPercent,
                          "Chapter " + std::to_string(chapter), text, type == 2 ? "note on " + text : "", time, 0,
                          time);
  }
};

TEST_F(ChapterListTest, OpensAtTheContentsScrolledToTheCurrentChapter) {
  // Forty rows make the list longer than its view, and chapter 20 is far enough from both ends for
  // its row to be centred without running into a limit.
  open(addBook("b1", chapters(40)));
  reader->loadSpine(20, int32_t{0});
  ASSERT_TRUE(waitPositioned());
  ChapterListViewController& list = openList();
  EXPECT_EQ(list.curViewType, ChapterListViewController::kContents);
  EXPECT_EQ(std::string(list.navTitle->get_text()), Lang::get("TOC"));
  EXPECT_EQ(std::string(list.viewTypeController[0]->get_label()), Lang::get("TOC"));
  EXPECT_EQ(std::string(list.viewTypeController[1]->get_label()), Lang::get("Bookmarks"));
  EXPECT_EQ(std::string(list.viewTypeController[2]->get_label()), Lang::get("Notes"));
  ASSERT_EQ(list.rowCount(), 40);
  EXPECT_EQ(list.rowAt(3).title, "3") << "a chapter without a title shows its index";
  EXPECT_TRUE(list.rowAt(20).checked);
  EXPECT_FALSE(list.rowAt(19).checked);
  Glib::RefPtr<Gtk::Adjustment> scroll = list.scrollAdjustment();
  // The adjustment's upper bound is the height of the whole list, so a fortieth of it is one row,
  // the rows being equally high. The middle of row 20 then lies at 20.5 rows.
  const double rowHeight = scroll->get_upper() / 40;
  // The current row's middle stands in the middle of the list.
  EXPECT_NEAR(scroll->get_value() + scroll->get_page_size() / 2, 20.5 * rowHeight, 1.0);
  list.backToReading();
  EXPECT_TRUE(waitClosed());
  EXPECT_EQ(reader->currentSpineIndex(), 20) << "back leaves the reader where it was";
}

TEST_F(ChapterListTest, ChoosingAContentsRowOpensItsChapter) {
  open(addBook("b1", chapters(6)));
  ChapterListViewController& list = openList();
  list.didSelectRow(4);
  // Choosing a row starts the closing within the same call, before the main loop has run, while
  // the chapter loads afterwards.
  EXPECT_TRUE(list.isClosing());
  ASSERT_TRUE(waitPositioned());
  EXPECT_TRUE(waitClosed());
  EXPECT_EQ(reader->currentSpineIndex(), 4);
  EXPECT_EQ(reader->currentPageInSpineIndex(), 0);
}

TEST_F(ChapterListTest, BookmarkAndNoteListsAndChoosingANote) {
  open(addBook("b1", chapters(6)));
  // The older bookmark is added first, so the order of insertion differs from the newest-first
  // order expected below.
  addMark(1, 2, 0.0f, "older bookmark", 60);
  addMark(1, 4, 0.0f, "newer bookmark", 0);
  addMark(2, 1, 0.5f, "noted words", 0);
  ChapterListViewController& list = openList();
  list.segmentAction(1);
  EXPECT_EQ(std::string(list.navTitle->get_text()), Lang::get("Bookmarks"));
  EXPECT_TRUE(list.viewTypeController[1]->get_active());
  ASSERT_EQ(list.rowCount(), 2);
  EXPECT_EQ(list.rowAt(0).subtitle, "newer bookmark") << "newest first";
  EXPECT_EQ(list.rowAt(0).title, "Chapter 4");
  EXPECT_FLOAT_EQ(list.rowAt(0).pieProgress, 0.5f);
  list.segmentAction(2);
  EXPECT_EQ(std::string(list.navTitle->get_text()), Lang::get("Notes"));
  ASSERT_EQ(list.rowCount(), 1);
  EXPECT_EQ(list.rowAt(0).subtitle, "note on noted words");
  list.didSelectRow(0);
  ASSERT_TRUE(waitPositioned());
  EXPECT_TRUE(waitClosed());
  EXPECT_EQ(reader->currentSpineIndex(), 1);
  ASSERT_GT(reader->pageCountInCurrentChapter(), 2);
  // The page is worked out from the present page count, because the same percent falls on another
  // page when the chapter is laid out differently. The assertion above keeps the chapter long
  // enough for its middle to be told apart from page 0.
  EXPECT_EQ(reader->currentPageInSpineIndex(), PageGeometry::pageForPercent(0.5f, reader->pageCountInCurrentChapter()))
      << "a note opens at its chapter percent, not its page index";
}

TEST_F(ChapterListTest, DeletingRowsLeavesTheScreenOpen) {
  open(addBook("b1", chapters(3)));
  addMark(1, 0, 0.0f, "first", 60);
  addMark(1, 1, 0.0f, "second", 0);
  ChapterListViewController& list = openList();
  list.commitDeleteRow(0);
  EXPECT_EQ(list.rowCount(), 3) << "the contents list deletes nothing";
  list.segmentAction(1);
  // The list is newest first, so position 1 holds the older mark. It is fetched before the
  // deletions because its id and time are needed to look it up once it has left the list.
  const Bookmark first = DbUtils().getBookmarkList(1, reader->loadedBookId()).at(1);
  list.commitDeleteRow(0);
  ASSERT_EQ(list.rowCount(), 1);
  EXPECT_EQ(list.rowAt(0).subtitle, "first");
  list.commitDeleteRow(0);
  EXPECT_EQ(list.rowCount(), 0);
  EXPECT_FALSE(list.isClosing());
  EXPECT_NE(reader->chapterListViewController(), nullptr);
  // This lookup goes by book, type and time of adding, the one after it by id. Both must still
  // find the mark although the list no longer shows it.
  Bookmark deleted;
  deleted.bookId = reader->loadedBookId();
  deleted.bookmarkType = 1;
  deleted.addTime = first.addTime;
  EXPECT_TRUE(DbUtils().isBookmarkExists(deleted)) << "marked deleted, kept for the synchronisation";
  EXPECT_EQ(DbUtils().getBookmark(first.bookmarkId).bookmarkId, first.bookmarkId);
}

// A chapter whose contents entries point inside it: each entry is a row at its level,
// choosing one opens the chapter at its anchor, the header names the entry on the pages
// from its anchor on, and the list marks the entry of the page shown.
TEST_F(ChapterListTest, EntriesInsideAChapterAreRowsOfTheirOwn) {
  // Pages count from 0: the anchor s2 stands on page 2, the third, and s4 on page 4, the fifth.
  // The book's title, Anchored, comes back as the header of the first page.
  std::string id = addBook("b1", {{"Whole", chapterHtml(forcedPages(6))}, {"Next", chapterHtml(paragraphs(3))}}, "Anchored");
  {
    // The scope ends this database object before the reader opens the book. The entries have to be
    // stored by then, since the reader works from them.
    DbUtils db;
    const ContentsEntry entries[] = {
        {"Opening", 0, 0, ""}, {"Third page", 1, 0, "s2"}, {"Fifth page", 1, 0, "s4"}, {"Next", 0, 1, ""}};
    for (int32_t i = 0; i < 4; ++i) ASSERT_TRUE(db.addContentsEntry(id, i, entries[i]));
  }
  open(id);
  ChapterListViewController& list = openList();
  ASSERT_EQ(list.rowCount(), 4);
  EXPECT_EQ(list.rowAt(2).title, "Fifth page");
  EXPECT_EQ(list.rowAt(2).indentationLevel, 2);
  EXPECT_TRUE(list.rowAt(0).checked);
  list.didSelectRow(2);
  ASSERT_TRUE(waitClosed());
  ASSERT_TRUE(waitPositioned());
  EXPECT_EQ(reader->currentSpineIndex(), 0);
  EXPECT_EQ(reader->currentPageInSpineIndex(), 4);
  EXPECT_EQ(reader->chrome().headerText(), "Fifth page");
  EXPECT_EQ(reader->currentContentsEntry(), 2);

  // A page without an entry of its own takes the last one before it: page 3 still belongs to the
  // entry at page 2, and page 5 to the one at page 4.
  const std::pair<int32_t, const char*> headers[] = {{1, "Opening"}, {2, "Third page"}, {3, "Third page"}, {5, "Fifth page"}};
  for (const auto& [page, header] : headers) {
    reader->showPage(page, 1);
    spinFor(50);
    EXPECT_EQ(reader->chrome().headerText(), header) << page;
  }
  reader->showPage(0, -1);
  spinFor(50);
  EXPECT_EQ(reader->chrome().headerText(), "Anchored") << "the first page names the book";
}
