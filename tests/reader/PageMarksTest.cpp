// Bookmarks and notes on the reader's page under the real engine: the selection menu, the
// clipboard, the note dialog, the note marks, the bookmark flag and its pull.
#include "ReaderFixture.h"
#include "platform/Lang.h"
#include "TestDictServer.h"
#include "prefs/AppSettings.h"
#include "reader/DictionaryViewController.h"
#include "reader/PageMarks.h"
#include "reader/PageScript.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <gdkmm/clipboard.h>
#include <gtkmm/textview.h>
#include <sqlite3.h>
#include <webkit/webkit.h>

#include <cmath>
#include <cstring>
#include <optional>

namespace {

using Kind = PageScript::LinkAtPoint::Kind;

// With the fonts the tests install: 35 paragraphs make 10 pages at text size 120, 14 at 130.
constexpr int kParagraphs = 35;
// The test that uses these sizes asserts the page count after each layout, so a change of fonts or
// styles shows up there before the mark checks run.
constexpr int kTextSizeForTenPages = 120;
constexpr int kTextSizeForFourteenPages = 130;

// Selects the text of the first element that matches selector.
void select(MyWebView& view, const std::string& selector) {
  // The selector is pasted into a single-quoted script string, so it must hold no single quote,
  // and it must match an element. Old ranges are removed first because a selection that already
  // has a range ignores a further one.
  evaluated(view, "(function(){var r=document.createRange();r.selectNodeContents("
                                              "document.querySelector('" +
                                              selector +
                                              "'));var s=window.getSelection();s.removeAllRanges();s.addRange(r);})()");
}

std::string selectedText(MyWebView& view) {
  return evaluated(view, "window.getSelection().toString()");
}

// Types text into the open note dialog and answers it with button.
void answerNoteDialog(PageMarks& marks, const std::string& text, int button) {
  // The assertions end only this helper, not the calling test, which runs on with the dialog
  // unanswered. Button 0 cancels and button 1 confirms.
  MyAlertView* dialog = marks.noteDialog();
  ASSERT_NE(dialog, nullptr);
  auto* textView = dynamic_cast<Gtk::TextView*>(dialog->viewWithTag(PageMarks::kNoteTextViewTag));
  ASSERT_NE(textView, nullptr);
  // The text has to be in the buffer before the dialog is dismissed, because the answer is what
  // stores it.
  textView->get_buffer()->set_text(text);
  dialog->dismissWithClickedButtonIndex(button);
}

}  // namespace

// The same fraction names another page when the count changes: 0.35 * 10 = 3.5 gives page 3 and
// 0.35 * 14 = 4.9 gives page 4. Unlike the restored reading position, a fraction of 1.0 is not
// held to the last page but gives 10 of 10. A count of 0 gives page 0.
TEST(PageMarksRules, PageOfAMarkFollowsThePageCount) {
  const struct {
    float percent;
    int32_t pageCount;
    int32_t page;
  } cases[] = {{0.35f, 10, 3}, {0.35f, 14, 4}, {0.0f, 10, 0}, {0.999f, 10, 9}, {1.0f, 10, 10}, {0.5f, 0, 0}};
  for (const auto& c : cases) EXPECT_EQ(PageMarks::pageOfMark(c.percent, c.pageCount), c.page) << c.percent;
}

// The lookup returns the first match in list order, so "newest" holds only while the list is
// sorted newest first. Fractions 0.31 and 0.36 both fall on page 3 of 10, and id 9 wins by its
// position. An id of 0 means that the page has no mark.
TEST(PageMarksRules, FirstMarkOnThePageIsTheNewest) {
  std::vector<Bookmark> marks(3);
  marks[0].bookmarkId = 9;  // newest first, as the store lists them
  marks[0].chapterPercent = 0.31f;
  marks[1].bookmarkId = 5;
  marks[1].chapterPercent = 0.36f;
  marks[2].bookmarkId = 2;
  marks[2].chapterPercent = 0.05f;
  EXPECT_EQ(PageMarks::markIdOnPage(marks, 3, 10), 9);
  EXPECT_EQ(PageMarks::markIdOnPage(marks, 0, 10), 2);
  EXPECT_EQ(PageMarks::markIdOnPage(marks, 4, 10), 0);
  // Moving the first mark to another chapter shows that the note list filters by chapter: only id
  // 5 is left on page 3 of chapter 0.
  marks[0].chapterIndex = 1;
  EXPECT_EQ(PageMarks::notesOnPage(marks, 0, 3, 10).size(), 1u);
  EXPECT_EQ(PageMarks::notesOnPage(marks, 0, 3, 10)[0].bookmarkId, 5);
}

TEST(PageMarksRules, BookmarkPointAndPlace) {
  // The point is the middle of the page in whole numbers, so 291 / 2 gives 145 and 405 / 2 gives
  // 202. Vertical mode swaps the two axes.
  const PageMarks::ElementPoint h = PageMarks::bookmarkElementPoint(291, 405, false);
  EXPECT_EQ(std::vector<int32_t>({h.a, h.b, h.c, h.vertical}), std::vector<int32_t>({145, 202, 202, 0}));
  const PageMarks::ElementPoint v = PageMarks::bookmarkElementPoint(291, 405, true);
  EXPECT_EQ(std::vector<int32_t>({v.a, v.b, v.c, v.vertical}), std::vector<int32_t>({202, 145, 145, 1}));
  // Page 3 of 10 pages 290 wide, in a view taller than wide: the middle of page 3.
  EXPECT_FLOAT_EQ(PageMarks::bookmarkChapterPercent(870, 290, 405, false, 2900), 1015.0f / 2900);
  EXPECT_FLOAT_EQ(PageMarks::bookmarkChapterPercent(2610, 290, 405, false, 2900), 2755.0f / 2900);
  // Vertical pages advance by the height, so half of 405 is added to the offset: 810 + 202 = 1012.
  EXPECT_FLOAT_EQ(PageMarks::bookmarkChapterPercent(810, 290, 405, true, 4050), 1012.0f / 4050);
  EXPECT_FLOAT_EQ(PageMarks::bookmarkChapterPercent(0, 290, 405, false, 100), 1.0f) << "at most the length";
  // A length of 0 gives 0 rather than a division by zero.
  EXPECT_FLOAT_EQ(PageMarks::bookmarkChapterPercent(0, 290, 405, false, 0), 0.0f);
  // A selection's place is its position in the view plus the scroll offset, 40 + 580 = 620, over
  // the chapter length.
  EXPECT_FLOAT_EQ(PageMarks::selectionChapterPercent(40, 580, 2900), 620.0f / 2900);
  EXPECT_FLOAT_EQ(PageMarks::selectionChapterPercent(40, 0, 0), 0.0f);
}

// Fixture for tests that drive marks through an open reader. Turn animation is off, so a page turn
// does not have to be waited out. The accessors look the reader up on each call, since some tests
// drop it and open another; they must be called only while a reader is open.
class PageMarksTest : public ReaderTest {
 protected:
  void SetUp() override { AppSettings::setBoolSetting("leafwrightCommonPagingAnimate", false); }
  PageMarks& marks() { return reader->marks(); }
  MyWebView& page() { return *reader->webView(); }
  // Reads the store afresh, so tests see what was really written and not the reader's own state.
  // Type 1 lists bookmarks and type 2 lists notes.
  std::vector<Bookmark> stored(int32_t type) {
    DbUtils db;
    return db.getBookmarkList(type, reader->loadedBookId());
  }
  // Turns page by page to pageIndex of the chapter, as the reader's turns do.
  void showPage(int32_t pageIndex) {
    while (reader->currentPageInSpineIndex() < pageIndex) reader->gotoNextPage(false);
    while (reader->currentPageInSpineIndex() > pageIndex) reader->gotoPrevPage(false);
    // This runs even when the page is already showing and the loops above do nothing. Tests rely
    // on it to bring the bookmark flag up to date after they write to the store directly.
    reader->gotoPageInCurrentSpine(pageIndex, 0);
    spinFor(50);
  }
};

// Emits the engine's own context-menu signal with a hand-made menu, so the reader's handler runs
// without a real click. The two stock items put in first must be gone afterwards.
TEST_F(PageMarksTest, SelectionMenuHoldsExactlyTheThreeCommands) {
  open(addBook("b1", {{"One", chapterHtml("<p id=\"w\">words to look at</p>")}}));
  select(page(), "#w");
  WebKitContextMenu* menu = webkit_context_menu_new();
  webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_COPY));
  webkit_context_menu_append(menu,
                             webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT));
  // The hit result has to claim a selection, as a click on selected text would.
  GObject* hit = G_OBJECT(g_object_new(WEBKIT_TYPE_HIT_TEST_RESULT, "context",
                                       WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT | WEBKIT_HIT_TEST_RESULT_CONTEXT_SELECTION,
                                       nullptr));
  gboolean handled = FALSE;
  // The handler's return value lands in handled; FALSE lets the engine go on to show the menu that
  // the handler has changed.
  g_signal_emit_by_name(page().webView(), "context-menu", menu, hit, &handled);
  EXPECT_FALSE(handled) << "the menu shows";
  std::vector<std::string> titles, actions;
  for (guint i = 0; i < webkit_context_menu_get_n_items(menu); ++i) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    GAction* action = webkit_context_menu_item_get_gaction(item);
    ASSERT_NE(action, nullptr) << "an item of the engine's own";
    actions.push_back(g_action_get_name(action));
  }
  EXPECT_EQ(actions, std::vector<std::string>({"CopySelectedText", "ShowDictionary", "AddReadingNote"}));
  EXPECT_EQ(page().editMenuItems().size(), 3u);
  EXPECT_EQ(page().editMenuItems()[0].title, Lang::get("Copy"));
  EXPECT_EQ(page().editMenuItems()[1].title, Lang::get("Dictionary"));
  EXPECT_EQ(page().editMenuItems()[2].title, Lang::get("AddReadingNote"));
  for (const char* other : {"copy", "paste", "selectAll", "cut"}) EXPECT_FALSE(page().canPerformAction(other));
  // The test created both objects and owns them; the menu items belong to the menu.
  g_object_unref(hit);
  g_object_unref(menu);
  reader->returnToLibrary();
  EXPECT_TRUE(page().editMenuItems().empty()) << "the reader takes its items away when it closes";
}

TEST_F(PageMarksTest, CopyPutsTheSelectionOnTheClipboard) {
  open(addBook("b1", {{"One", chapterHtml("<p id=\"w\">copied words</p>")}}));
  select(page(), "#w");
  page().performAction("CopySelectedText");
  answered(page());
  // The optional keeps "no answer yet" apart from an empty clipboard. A failed read sets an empty
  // string, so the wait ends at once and the comparison below reports it.
  std::optional<std::string> pasted;
  Glib::RefPtr<Gdk::Clipboard> clipboard = page().widget().get_clipboard();
  clipboard->read_text_async([&](Glib::RefPtr<Gio::AsyncResult>& result) {
    try {
      pasted = clipboard->read_text_finish(result);
    } catch (const Glib::Error&) {
      pasted = "";
    }
  });
  ASSERT_TRUE(spinMainLoopUntil([&] { return pasted.has_value(); }, 5000));
  EXPECT_EQ(*pasted, "copied words");
}

TEST_F(PageMarksTest, NoteIsStoredWithItsTextPlaceAndTimesThenMarked) {
  // The second text holds an apostrophe and a backslash, which would break a script or a query
  // that pasted it in without escaping. The texts differ in length, 11 and 17, so each round gets
  // its own book id.
  for (const std::string& text : {std::string("noted words"), std::string("it's a back\\slash")}) {
    SCOPED_TRACE(text);
    open(addBook("b" + std::to_string(text.size()),
                 {{"One", chapterHtml("<p>Before the note.</p><p><span id=\"n\">" + text + "</span> after</p>")}}));
    select(page(), "#n");
    // The place is measured while the selection still stands, to be compared with the stored
    // fraction below.
    const float place = awaited<float>([&](auto done) { marks().getSelectionPosPercentInCurrentChapter(done); });
    // Taken before the command, so that this time and the one read after storing enclose the
    // note's add time.
    const int32_t before = MiscUtils::getCurTimeStamp();
    page().performAction("AddReadingNote");
    answered(page());
    ASSERT_NE(marks().noteDialog(), nullptr);
    EXPECT_EQ(marks().noteDialog()->tag(), PageMarks::kNewNoteTag);
    EXPECT_EQ(marks().noteDialog()->buttonTitleAtIndex(0), Lang::get("Cancel"));
    EXPECT_EQ(marks().noteDialog()->buttonTitleAtIndex(1), Lang::get("Ok"));
    answerNoteDialog(marks(), "my thoughts", 1);
    spinFor(50);
    EXPECT_EQ(marks().noteDialog(), nullptr);

    std::vector<Bookmark> notes = stored(2);
    ASSERT_EQ(notes.size(), 1u);
    // The note is read again by its id, so the lookup of a single mark is checked along with the
    // list.
    const Bookmark note = DbUtils().getBookmark(notes[0].bookmarkId);
    EXPECT_EQ(note.bookmarkText, text);
    EXPECT_EQ(note.noteText, "my thoughts");
    EXPECT_EQ(note.chapterTitle, "One");
    EXPECT_EQ(note.chapterIndex, 0);
    EXPECT_NEAR(note.chapterPercent, place, 1e-6) << "stored with six decimals";
    EXPECT_GE(notes[0].addTime, before);
    EXPECT_LE(notes[0].addTime, MiscUtils::getCurTimeStamp());

    PageScript::LinkAtPoint link = linkAtCentreOf(page(), "highlight");
    EXPECT_EQ(link.kind, Kind::Note);
    EXPECT_EQ(link.value, std::to_string(note.bookmarkId));
    // The pieces are joined because one note may be marked with several highlight elements.
    EXPECT_EQ(evaluated(page(),
                  "Array.from(document.querySelectorAll('highlight')).map(function(h){return h.textContent;}).join('')"),
              text);
    // The next round opens a new reader and window, so this pair is taken down first, the reader
    // before the window it was shown in.
    reader.reset();
    window->destroy();
    window.reset();
  }
}

TEST_F(PageMarksTest, CancelledNoteStoresNothingAndEndsTheSelection) {
  open(addBook("b1", {{"One", chapterHtml("<p id=\"n\">noted words</p>")}}));
  select(page(), "#n");
  page().performAction("AddReadingNote");
  answered(page());
  // Text is typed before cancelling, so an empty store proves that the button decides and not an
  // empty dialog.
  answerNoteDialog(marks(), "never kept", 0);
  spinFor(50);
  EXPECT_TRUE(stored(2).empty());
  EXPECT_EQ(selectedText(page()), "");
  EXPECT_EQ(evaluated(page(), "document.querySelectorAll('highlight').length"), "0");
}

TEST_F(PageMarksTest, EditedNoteKeepsItsTextEvenEmpty) {
  open(addBook("b1", {{"One", chapterHtml("<p id=\"n\">noted words</p>")}}));
  select(page(), "#n");
  page().performAction("AddReadingNote");
  answered(page());
  answerNoteDialog(marks(), "first", 1);
  spinFor(50);
  const int32_t id = stored(2).at(0).bookmarkId;
  marks().EditReadingNote(0);
  EXPECT_EQ(marks().noteDialog(), nullptr) << "an id below 1 does nothing";
  marks().EditReadingNote(id);
  ASSERT_NE(marks().noteDialog(), nullptr);
  EXPECT_EQ(marks().noteDialog()->tag(), PageMarks::kEditedNoteTag);
  EXPECT_EQ(marks().noteDialog()->idValue(), id);
  EXPECT_EQ(marks().noteDialog()->textOfViewWithTag(PageMarks::kNoteTextViewTag), "first");
  // Cancelling an edit drops the typed text and leaves the stored note as it was.
  answerNoteDialog(marks(), "second", 0);
  spinFor(50);
  EXPECT_EQ(DbUtils().getBookmark(id).noteText, "first");
  marks().EditReadingNote(id);
  // Confirming an empty text is a real edit: the note stays in the store with its text cleared,
  // and is neither deleted nor left at "first".
  answerNoteDialog(marks(), "", 1);
  spinFor(50);
  EXPECT_EQ(DbUtils().getBookmark(id).noteText, "");
}

TEST_F(PageMarksTest, TwoBookmarksOnAPageArePulledOneAtATime) {
  open(addBook("b1", {{"One", chapterHtml(forcedPages(10))}}));
  showPage(3);
  EXPECT_FALSE(marks().isBookmarkFlagShown());
  // An older bookmark on the same page, as another device would have left it.
  DbUtils().addBookmark(1, reader->loadedBookId(), 0, 3, 0.3, 0.32, std::string("One"), std::string("older"),
                        std::string(), MiscUtils::getCurTimeStamp() - 60, 0, MiscUtils::getCurTimeStamp() - 60);
  // The older bookmark went straight into the store, so the page has to be shown again before the
  // flag can know of it.
  showPage(3);
  EXPECT_TRUE(marks().isBookmarkFlagShown());
  ASSERT_TRUE(awaited<bool>([&](auto done) { marks().AddBookmark(done); }));
  const std::vector<Bookmark> both = stored(1);
  ASSERT_EQ(both.size(), 2u);
  // The list is newest first, so the bookmark just added comes before the one dated 60 seconds
  // back. Its text is taken from the page on show.
  EXPECT_EQ(both[0].bookmarkText, "Section 3");
  EXPECT_EQ(marks().hasBookmarkInPage(3), both[0].bookmarkId) << "the newer one";

  // With the flag showing, a toggle removes one bookmark, the newest on the page. The flag goes
  // only with the last one, and the next toggle adds a bookmark again.
  marks().toggleBookmark();

  answered(page());
  EXPECT_EQ(stored(1).size(), 1u);
  EXPECT_EQ(stored(1)[0].bookmarkText, "older");
  EXPECT_TRUE(marks().isBookmarkFlagShown()) << "the page still has a bookmark";
  marks().toggleBookmark();
  answered(page());
  EXPECT_TRUE(stored(1).empty());
  EXPECT_FALSE(marks().isBookmarkFlagShown());
  marks().toggleBookmark();
  answered(page());
  EXPECT_EQ(stored(1).size(), 1u);
  EXPECT_TRUE(marks().isBookmarkFlagShown());
  // The flag follows the page on show: it clears on a neighbour and returns with the marked page.
  showPage(4);
  EXPECT_FALSE(marks().isBookmarkFlagShown());
  showPage(3);
  EXPECT_TRUE(marks().isBookmarkFlagShown());
}

TEST_F(PageMarksTest, RefusedMarksAreNotShownAsStored) {
  open(addBook("b1", {{"One", chapterHtml("<p id=\"n\">noted words</p>" + forcedPages(4))}}));
  {
    // The trigger becomes part of the database itself, so it also stops the reader's later inserts
    // after this block ends. Its condition lets rows of type 0 through, so only bookmarks and
    // notes are refused.
    DbUtils db;
    // A store that refuses new bookmarks and notes, as a full disk would.
    ASSERT_TRUE(db.execSql("create trigger refuse before insert on bookmarks when new.bookmarktype>0 "
                           "begin select raise(abort, 'disk full'); end"));
  }
  select(page(), "#n");
  page().performAction("AddReadingNote");
  answered(page());
  answerNoteDialog(marks(), "lost", 1);
  spinFor(50);
  EXPECT_TRUE(stored(2).empty());
  // The highlight must follow a successful insert; a mark drawn for a refused note would vanish
  // the next time the chapter opens.
  EXPECT_EQ(evaluated(page(), "document.querySelectorAll('highlight').length"), "0");
  showPage(1);
  // The same rule for the flag: it shows what the store holds, not what the toggle asked for.
  marks().toggleBookmark();
  answered(page());
  EXPECT_TRUE(stored(1).empty());
  EXPECT_FALSE(marks().isBookmarkFlagShown());
}

TEST_F(PageMarksTest, DictionaryCommandLooksTheSelectionUp) {
  SilentServer silent;
  // Set before the command, so that the lookup goes to the test's own server.
  AppSettings::setStringSetting("leafwrightDictionaryServer", silent.address());
  open(addBook("b1", {{"One", chapterHtml("<p>a <span id=\"w\">leaf</span> falls</p>")}}));
  select(page(), "#w");
  page().performAction("ShowDictionary");
  answered(page());
  ASSERT_NE(reader->dictionaryViewController(), nullptr);
  EXPECT_EQ(reader->dictionaryViewController()->term(), "leaf");
  reader->dictionaryViewController()->dismiss();
  // The reader lets go of the dictionary only after the main loop has run, so the test waits for
  // the pointer to clear.
  EXPECT_TRUE(spinMainLoopUntil([&] { return reader->dictionaryViewController() == nullptr; }, 2000));
}

TEST_F(PageMarksTest, BookmarkKeepsToItsTextWhenTheTextSizeChangesThePageCount) {
  AppSettings::setIntSetting("leafwrightAppearanceTextSize", kTextSizeForTenPages);
  open(addBook("b1", {{"One", chapterHtml(paragraphs(kParagraphs))}}));
  ASSERT_EQ(reader->pageCountInCurrentChapter(), 10);
  showPage(3);
  ASSERT_TRUE(awaited<bool>([&](auto done) { marks().AddBookmark(done); }));
  // The fraction is that of the page's middle, about 0.35 for page 3 of 10. It is the only thing
  // carried over to the new layout.
  const float percent = stored(1).at(0).chapterPercent;
  EXPECT_EQ(PageMarks::pageOfMark(percent, 10), 3);

  AppSettings::setIntSetting("leafwrightAppearanceTextSize", kTextSizeForFourteenPages);
  // The new text size takes effect with this call, and the page count is valid only once the
  // reader is positioned again.
  reader->updatePagination();
  ASSERT_TRUE(waitPositioned());
  ASSERT_EQ(reader->pageCountInCurrentChapter(), 14);
  // 0.35 * 14 = 4.9, so the same text is now on page 4. Page 3 covers about 0.21 to 0.29 of the
  // chapter and must not show the flag, although the bookmark was made on a page with that number.
  const int32_t page = PageMarks::pageOfMark(percent, 14);
  EXPECT_EQ(page, 4);
  EXPECT_NE(marks().hasBookmarkInPage(page), 0);
  showPage(page);
  EXPECT_TRUE(marks().isBookmarkFlagShown());
  showPage(3);
  EXPECT_FALSE(marks().isBookmarkFlagShown());
}


TEST_F(PageMarksTest, NoteOverWrappedSourceAndParagraphsIsMarked) {
  // Books wrap their source lines and keep paragraphs apart without white space between
  // them; the selection reads as the page shows it, with one space or line breaks there.
  const struct {
    const char* body;
    const char* selector;
    const char* marked;
  } cases[] = {
      {"<p><span id=\"n\">wrapped\n      words</span> and more</p>", "#n", "wrapped\n      words"},
      {"<div id=\"n\"><p>first paragraph</p><p>second one</p></div>", "#n", "first paragraphsecond one"},
  };
  // The bodies differ in length, which gives each round its own book id.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    open(addBook(std::string("b") + std::to_string(std::strlen(c.body)), {{"One", chapterHtml(c.body)}}));
    select(page(), c.selector);
    page().performAction("AddReadingNote");
    answered(page());
    answerNoteDialog(marks(), "a thought", 1);
    spinFor(50);
    ASSERT_EQ(stored(2).size(), 1u);
    // The marked text is compared as the source holds it: the line break and its indent stay, and
    // the two paragraphs join without a space. A search for the selection's visible text alone
    // would match neither.
    ASSERT_EQ(evaluated(page(),
                  "Array.from(document.querySelectorAll('highlight')).map(function(h){return h.textContent;}).join('')"),
              c.marked);
    EXPECT_EQ(linkAtCentreOf(page(), "highlight").kind, Kind::Note);
    reader.reset();
    window->destroy();
    window.reset();
  }
}

TEST_F(PageMarksTest, NoteAtAPageStartIsMarkedOnItsPage) {
  // The place of a note that starts a page is a fraction of the chapter that six decimals
  // cannot hold for every page count: 3 / 7 is kept as 0.428571.
  open(addBook("b1", {{"One", chapterHtml(forcedPages(7))}}));
  ASSERT_EQ(reader->pageCountInCurrentChapter(), 7);
  showPage(3);
  // The element a3 opens page 3, so its fraction sits right at the page's lower edge. Read back,
  // 0.428571 * 7 = 2.999997, and plain truncation would place the note on page 2.
  select(page(), "#a3");
  page().performAction("AddReadingNote");
  answered(page());
  answerNoteDialog(marks(), "a thought", 1);
  spinFor(50);
  ASSERT_EQ(stored(2).size(), 1u);
  // The highlight has to appear on the page that is showing, without a turn or a reload.
  EXPECT_EQ(evaluated(page(), "document.querySelectorAll('highlight').length"), "1");
}
