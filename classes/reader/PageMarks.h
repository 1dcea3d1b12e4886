// PageMarks: the user's bookmarks and notes on the reader's page. It owns the bookmark
// flag (the small image in the page's top right corner) and the note dialog, stores
// bookmarks and notes for the shown page, and marks the shown page's notes in the page.
// The reader screen (EPubViewController) tells it which page is shown; what it needs of
// the reader (the page view with its page fields, the reader's database connection, the
// window) it asks through Host each time, because the page view changes with every
// chapter.
//
// The flag and the marks always follow what the database holds after a write: a bookmark
// or note that could not be stored is not shown as stored. Main thread only; it must not
// outlive the widgets it was given.
#pragma once

#include <gtkmm/builder.h>
#include <gtkmm/fixed.h>
#include <gtkmm/window.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/LifeToken.h"
#include "platform/MyAlertView.h"
#include "reader/PageGeometry.h"
#include "storage/Bookmark.h"

class DbUtils;
class MyWebView;

class PageMarks : public MyAlertViewDelegate {
 public:
  // The note dialog's tags: a new note, an edited note, and the text view in it.
  static constexpr int kNewNoteTag = 991;
  static constexpr int kEditedNoteTag = 992;
  static constexpr int kNoteTextViewTag = 990;

  struct Host {
    std::function<MyWebView*()> page;      // the current page view; nullptr before one
    std::function<DbUtils&()> db;          // the reader's store
    std::function<Gtk::Window*()> window;  // the window dialogs go over
  };

  // ---- Rules over plain values ---------------------------------------------------------

  // The page of a mark at chapterPercent with pageCount pages, truncated toward zero.
  static int32_t pageOfMark(float chapterPercent, int32_t pageCount);
  // The id of the first mark of marks (newest first) on pageIndex; 0 when none is.
  static int32_t markIdOnPage(const std::vector<Bookmark>& marks, int32_t pageIndex, int32_t pageCount);
  // The notes of chapterIndex on pageIndex, in the order given.
  static std::vector<Bookmark> notesOnPage(const std::vector<Bookmark>& notes, int32_t chapterIndex,
                                           int32_t pageIndex, int32_t pageCount);
  // The arguments of getElementFromPoint for a page view of width x height.
  struct ElementPoint {
    int32_t a = 0, b = 0, c = 0, vertical = 0;
  };
  static ElementPoint bookmarkElementPoint(double width, double height, bool vertical);
  // A bookmark's place in the chapter: the middle of the shown page along the paging
  // direction (offset + half the page's extent, at most total), ÷ total; 0 while total is 0.
  static float bookmarkChapterPercent(int32_t offset, double width, double height, bool vertical, int32_t total);
  // The selection's place: (coord + offset) ÷ total; 0 while total is 0.
  static float selectionChapterPercent(int32_t selectionCoord, int32_t offset, int32_t total);

  // ---- The marks -----------------------------------------------------------------------

  // Over the flag of builder's reader description, a child of readerView; nullptr (and a
  // log line) when the description lacks it.
  static std::unique_ptr<PageMarks> create(const Glib::RefPtr<Gtk::Builder>& builder, Gtk::Fixed& readerView,
                                           Host host);
  ~PageMarks() override;

  // Puts the flag in the page's top right corner, inside the margin.
  void layout(const SizeVars& sizeVars);
  // Past the chapter's edge during a drag there is no page to carry a mark.
  void hideBookmarkFlag();
  bool isBookmarkFlagShown() const;

  // The id of a bookmark of the shown chapter on pageIndex (the newest), or 0.
  int32_t hasBookmarkInPage(int32_t pageIndex);
  // Shows the flag when pageIndex has a bookmark, hides it otherwise, and marks the notes.
  void showhideBookmarkFlag(int32_t pageIndex);
  // Marks the notes of the shown chapter that lie on pageIndex.
  void updateBookMarkHighlight(int32_t pageIndex);
  // Stores a bookmark for the shown page, with the text of the element at its middle, once
  // the page has answered with it; done gets false when the store refused it.
  void AddBookmark(std::function<void(bool stored)> done = {});
  // The bookmark pull: removes the shown page's newest bookmark, or adds one when it has
  // none; the flag then shows what the store holds, and done runs.
  void toggleBookmark(std::function<void()> done = {});

  // The selection's place as a fraction of the chapter, once the page has answered.
  void getSelectionPosPercentInCurrentChapter(std::function<void(float)> done);
  // Opens the note dialog for the selection once the page has answered with it; "Ok"
  // stores the note and marks it.
  void AddReadingNote();
  // Opens the note dialog for the note noteId (nothing below 1); "Ok" stores the text.
  void EditReadingNote(int32_t noteId);
  // The open note dialog; nullptr when none is open.
  MyAlertView* noteDialog() const { return noteDialog_.get(); }

  void alertViewClickedButtonAtIndex(MyAlertView& alertView, int buttonIndex) override;

 private:
  PageMarks(Gtk::Fixed& readerView, Gtk::Widget& bookmarkFlagView, Host host);
  void showNoteDialog(int tag, int32_t noteId, const std::string& text);

  Gtk::Fixed& readerView_;
  Gtk::Widget* bookmarkFlagView_ = nullptr;
  Host host_;
  std::unique_ptr<MyAlertView> noteDialog_;
  // The selection a new note is for, taken when its dialog opens.
  std::string noteSelection_;
  float noteSelectionPercent_ = 0;
  // Declared last: it ends first, before anything its guarded callbacks touch.
  LifeToken life_;
};
