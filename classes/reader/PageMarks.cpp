/*
 * Keeps a mark's place as a fraction of the chapter and turns it back into a page with the page
 * count of the moment, so a mark survives a new layout. Storing waits for the web page: a script
 * is asked for the text or the selection, and the write follows in its callback or, for a note, in
 * the dialog's button handler. What is shown is then read back from the database. Callbacks that
 * need the page view ask host_ for it again, since another may have replaced it meanwhile.
 */
#include "reader/PageMarks.h"

#include "platform/Lang.h"
#include "platform/RequiredWidget.h"
#include "reader/MyWebView.h"
#include "reader/PageScript.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <glibmm/main.h>
#include <gtkmm/image.h>
#include <gtkmm/textview.h>

#include <algorithm>
#include <cmath>

namespace {

// The flag sits in a 24-point square, the size of its icon in the interface description.
constexpr double kFlagSize = 24;
// Stored with each mark and used to fetch it again, so marks already in the database depend on
// these two numbers.
constexpr int32_t kBookmarkType = 1;
constexpr int32_t kNoteType = 2;

}  // namespace

// ---- Rules -------------------------------------------------------------------------------

int32_t PageMarks::pageOfMark(float chapterPercent, int32_t pageCount) {
  // The same fraction moves with the layout: 0.25 is page 2 of 10 and page 5 of 20, pages counting
  // from 0.
  return PageGeometry::pageAtFraction(chapterPercent, pageCount);
}

int32_t PageMarks::markIdOnPage(const std::vector<Bookmark>& marks, int32_t pageIndex, int32_t pageCount) {
  for (const Bookmark& mark : marks)
    if (pageOfMark(mark.chapterPercent, pageCount) == pageIndex) return mark.bookmarkId;
  // 0 can stand for "none" only as long as no stored mark has that id; toggleBookmark adds a
  // bookmark on it.
  return 0;
}

std::vector<Bookmark> PageMarks::notesOnPage(const std::vector<Bookmark>& notes, int32_t chapterIndex,
                                             int32_t pageIndex, int32_t pageCount) {
  std::vector<Bookmark> shown;
  for (const Bookmark& note : notes)
    if (note.chapterIndex == chapterIndex && pageOfMark(note.chapterPercent, pageCount) == pageIndex)
      shown.push_back(note);
  return shown;
}

PageMarks::ElementPoint PageMarks::bookmarkElementPoint(double width, double height, bool vertical) {
  // For a page of 600 x 800 this gives {300, 400, 400, 0}, and {400, 300, 300, 1} in vertical
  // mode: the middle along the paging direction comes first, the middle across it twice.
  const int32_t hw = static_cast<int32_t>(width / 2);
  const int32_t hh = static_cast<int32_t>(height / 2);
  const int32_t a = vertical ? hh : hw;
  const int32_t b = vertical ? hw : hh;
  return {a, b, b, vertical ? 1 : 0};
}

float PageMarks::bookmarkChapterPercent(int32_t offset, double width, double height, bool vertical, int32_t total) {
  if (total <= 0) return 0;
  // The middle of the page along the paging direction: half the other extent, which a
  // page taller than wide would add, can reach past the page and file the bookmark
  // under the next one.
  const int32_t half = static_cast<int32_t>((vertical ? height : width) / 2);
  // Offset 1200 on a page 600 wide in a chapter of 6000 gives (1200 + 300) / 6000 = 0.25. With ten
  // pages that is 2.5, page 2, the one that starts at 1200; the half page keeps the place clear of
  // rounding at the page's edges.
  return static_cast<float>(std::min(offset + half, total)) / static_cast<float>(total);
}

float PageMarks::selectionChapterPercent(int32_t selectionCoord, int32_t offset, int32_t total) {
  if (total <= 0) return 0;
  // The coordinate counts from the visible edge, so the scroll offset is added to reach the
  // chapter's own measure: 150 at offset 1200 of 6000 is 0.225.
  return static_cast<float>(selectionCoord + offset) / static_cast<float>(total);
}

// ---- The marks ---------------------------------------------------------------------------

std::unique_ptr<PageMarks> PageMarks::create(const Glib::RefPtr<Gtk::Builder>& builder, Gtk::Fixed& readerView,
                                             Host host) {
  auto* flag = requiredWidget<Gtk::Image>(builder, "bookmarkFlagView");
  if (!flag) return nullptr;
  // The constructor is private, so make_unique could not call it.
  return std::unique_ptr<PageMarks>(new PageMarks(readerView, *flag, std::move(host)));
}

PageMarks::PageMarks(Gtk::Fixed& readerView, Gtk::Widget& bookmarkFlagView, Host host)
    : readerView_(readerView), bookmarkFlagView_(&bookmarkFlagView), host_(std::move(host)) {}

PageMarks::~PageMarks() = default;

void PageMarks::layout(const SizeVars& s) {
  // The right edge of the last page shown, less the inset and the flag's own width. A single page
  // at 15, 570 wide with no inset, puts the flag at 561; a spread at 100 with pages of 590 and an
  // inset of 15 puts it at 1241.
  placeAtFrame(readerView_, *bookmarkFlagView_, {s.pageX + s.pageWidth * static_cast<float>(s.pagesAcross) - s.pageInset - kFlagSize, 0, kFlagSize, kFlagSize});
}

void PageMarks::hideBookmarkFlag() { bookmarkFlagView_->set_visible(false); }

bool PageMarks::isBookmarkFlagShown() const { return bookmarkFlagView_->get_visible(); }

int32_t PageMarks::hasBookmarkInPage(int32_t pageIndex) {
  MyWebView* page = host_.page();
  if (!page) return 0;
  return markIdOnPage(host_.db().getBookmarkList(kBookmarkType, page->bookId, page->currentChapterIndex), pageIndex,
                      page->pageCountInCurrentChapter);
}

void PageMarks::showhideBookmarkFlag(int32_t pageIndex) {
  bookmarkFlagView_->set_visible(hasBookmarkInPage(pageIndex) != 0);
  updateBookMarkHighlight(pageIndex);
}

void PageMarks::updateBookMarkHighlight(int32_t pageIndex) {
  MyWebView* page = host_.page();
  if (!page) return;
  std::vector<Bookmark> notes;
  {
    DbUtils& db = host_.db();
    notes = db.getBookmarkList(kNoteType, page->bookId, page->chapterIndex);
  }
  PageScript script(*page);
  for (const Bookmark& note :
       notesOnPage(notes, page->currentChapterIndex, pageIndex, page->pageCountInCurrentChapter))
    script.highlightString(note.bookmarkText, note.bookmarkId);
}

void PageMarks::AddBookmark(std::function<void(bool stored)> done) {
  MyWebView* page = host_.page();
  if (!page) {
    if (done) done(false);
    return;
  }
  const ViewFrame& frame = page->frame();
  // The page the bookmark is of: the first of a spread.
  const double width = frame.width / std::max<int32_t>(1, page->pagesAcross);
  const ElementPoint point = bookmarkElementPoint(width, frame.height, page->isVerticalMode);
  // Of the page shown now, whatever is shown once the page has answered.
  Bookmark mark;
  mark.bookId = page->bookId;
  mark.chapterIndex = page->chapterIndex;
  mark.chapterPageIndex = page->chapterPageIndex;
  mark.totalPercent = page->totalPercent;
  mark.chapterPercent = bookmarkChapterPercent(page->getWebviewCurOffset(), width, frame.height, page->isVerticalMode,
                                               page->getWebviewTotalWidth());
  mark.chapterTitle = page->chapterTitle;
  // The callback works on its own copy of mark and asks for the database only when it runs. The
  // guard ties it to life_, because it uses this after the call has returned.
  PageScript(*page).getElementFromPoint(
      point.a, point.b, point.c, point.vertical, life_.guard([this, mark, done = std::move(done)](const std::string& text) {
        const int32_t now = MiscUtils::getCurTimeStamp();
        const bool stored =
            host_.db().addBookmark(kBookmarkType, mark.bookId, mark.chapterIndex, mark.chapterPageIndex,
                                   mark.totalPercent, mark.chapterPercent, mark.chapterTitle, text, std::string(),
                                   now, 0, now);
        if (done) done(stored);
      }));
}

void PageMarks::toggleBookmark(std::function<void()> done) {
  MyWebView* page = host_.page();
  if (!page) return;
  const int32_t bookmarkId = hasBookmarkInPage(page->chapterPageIndex);
  // Shared by both ways below: adding ends in a later callback, deleting at once. The page is
  // asked for again because the chapter may have changed while the script ran.
  auto shown = [this, done = std::move(done)] {
    if (MyWebView* now = host_.page()) showhideBookmarkFlag(now->chapterPageIndex);
    if (done) done();
  };
  if (bookmarkId == 0) {
    // The stored result can be dropped, since showhideBookmarkFlag looks the bookmark up in the
    // database and so shows no flag for a refused one.
    AddBookmark([shown](bool) { shown(); });
    return;
  }
  host_.db().deleteBookmark(bookmarkId);
  shown();
}

void PageMarks::getSelectionPosPercentInCurrentChapter(std::function<void(float)> done) {
  MyWebView* page = host_.page();
  if (!page) {
    done(0);
    return;
  }
  PageScript(*page).getSelectionCoords(page->isVerticalMode, life_.guard([this, done](int32_t coord) {
    // The offset and length are read together with the answer, from the view current by then; with
    // no view left the place is 0. done is called unchecked, so it must not be empty.
    MyWebView* page = host_.page();
    done(page ? selectionChapterPercent(coord, page->getWebviewCurOffset(), page->getWebviewTotalWidth()) : 0);
  }));
}

void PageMarks::AddReadingNote() {
  MyWebView* page = host_.page();
  if (!page) return;
  // Taken now, while the selection is the user's: the dialog takes the focus from the page.
  PageScript(*page).selectedText(life_.guard([this](const std::string& text) { noteSelection_ = text; }));
  // The dialog opens from this answer. Text and place are kept in members because they are needed
  // only when the user presses "Ok", long after both callbacks have ended.
  getSelectionPosPercentInCurrentChapter(life_.guard([this](float place) {
    noteSelectionPercent_ = place;
    showNoteDialog(kNewNoteTag, 0, "");
  }));
}

void PageMarks::EditReadingNote(int32_t noteId) {
  if (noteId < 1) return;
  const Bookmark note = host_.db().getBookmark(noteId);
  showNoteDialog(kEditedNoteTag, noteId, note.noteText);
}

void PageMarks::showNoteDialog(int tag, int32_t noteId, const std::string& text) {
  // Assigning destroys a dialog that is still held, so at most one is open from here.
  noteDialog_ = std::make_unique<MyAlertView>(Lang::get("Notes"), "", this, Lang::get("Cancel"), Lang::get("Ok"));
  noteDialog_->setTag(tag);
  // Carries the note's id to the button handler, which has no other way to know which note was
  // edited; a new note passes 0.
  noteDialog_->setIdValue(noteId);
  auto* textView = Gtk::make_managed<Gtk::TextView>();
  textView->set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
  textView->get_buffer()->set_text(text);
  noteDialog_->addTextView(textView, Lang::get("NoteContent"), kNoteTextViewTag);
  noteDialog_->showAlert(host_.window());
  textView->grab_focus();
}

void PageMarks::alertViewClickedButtonAtIndex(MyAlertView& alertView, int buttonIndex) {
  // Only the dialog held now may act; the tag and id of another one would be applied to the wrong
  // note.
  if (&alertView != noteDialog_.get()) return;
  const int tag = alertView.tag();
  MyWebView* page = host_.page();
  if ((tag == kNewNoteTag || tag == kEditedNoteTag) && page) {
    // Index 1 is "Ok", the second of the two button titles given in showNoteDialog.
    if (buttonIndex == 1) {
      const std::string noteText = alertView.textOfViewWithTag(kNoteTextViewTag);
      const int32_t now = MiscUtils::getCurTimeStamp();
      DbUtils& db = host_.db();
      if (tag == kNewNoteTag)
        db.addBookmark(kNoteType, page->bookId, page->chapterIndex, page->chapterPageIndex, page->totalPercent,
                       noteSelectionPercent_, page->chapterTitle, noteSelection_, noteText, now, 0, now);
      else
        db.updateNote(alertView.idValue(), noteText, now);
      // Reads the notes again after the write, so the page gets its marks from what was stored.
      updateBookMarkHighlight(page->chapterPageIndex);
      page->widget().grab_focus();
    } else {
      // A cancelled dialog leaves nothing selected in the page.
      PageScript(*page).removeSelection();
    }
  }
  noteSelection_.clear();
  // The alert is still inside its own button handler; it goes once that has returned.
  auto closing = std::make_shared<std::unique_ptr<MyAlertView>>(std::move(noteDialog_));
  // The member is already null here, so noteDialog() reports no dialog at once and a new one can
  // open before the idle call runs. The shared_ptr is there because the slot has to be copyable
  // and a unique_ptr is not.
  Glib::signal_idle().connect_once([closing] { closing->reset(); });
}
