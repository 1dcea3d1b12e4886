// ChapterListViewController: the screen the reader's contents button opens over the page.
// One list shows, at the user's choice, the book's table of contents, its bookmarks or its
// notes; choosing a row makes the reader open that place and closes the screen; bookmarks
// and notes can be deleted from their lists (context menu or Delete key, a swipe on touch).
//
// The reader owns the screen while it is presented and learns through `closed` when it has
// gone (after its fade); the screen keeps a non-owning reference to the reader. The list is
// a recycling Gtk::ListView, so a book of thousands of chapters opens as fast as one of ten.
// What a row shows and where the list scrolls are static functions over plain values.
// Main thread only.
#pragma once

#include "platform/LifeToken.h"
#include "storage/Bookmark.h"
#include "storage/ContentsEntry.h"
#include "storage/Chapter.h"

#include <giomm/liststore.h>
#include <gtkmm/builder.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/listview.h>
#include <gtkmm/overlay.h>
#include <gtkmm/picture.h>
#include <gtkmm/revealer.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/togglebutton.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

class EPubViewController;

class ChapterListViewController : public sigc::trackable {
 public:
  // ---- Plain values and decisions --------------------------------------------------------
  static constexpr int32_t kContents = 0;
  static constexpr int32_t kBookmarks = 1;  // the bookmark type codes of the store
  static constexpr int32_t kNotes = 2;
  // Points per indentation step of a contents row.
  static constexpr int kIndentationWidth = 10;

  // What one row shows.
  struct Row {
    std::string title;
    std::string subtitle;
    int32_t indentationLevel = 0;  // in indentation steps
    bool checked = false;          // the reader's current chapter
    bool hasPie = false;
    float pieProgress = 0;  // the mark's place in the book, 0 to 1
    bool deletable = false;
  };
  // The "Lang" key of a list's title: "TOC", "Bookmarks", "Notes"; empty for another type.
  static std::string titleKey(int32_t viewType);
  // A contents row: the entry's title, or its index when the title is empty; indented by
  // twice the entry's level (a negative level counts as 0); checked for the current entry.
  static Row contentsRow(const ContentsEntry& entry, int32_t index, int32_t currentEntry);
  // A bookmark (type 1) or note (type 2) row.
  static Row bookmarkRow(const Bookmark& bookmark, int32_t viewType);
  // The scroll offset that puts row index in the middle of a view of viewHeight over rows
  // of rowHeight, kept within the list's range.
  static double centeredScrollOffset(int32_t index, double rowHeight, double viewHeight, double contentHeight);

  // ---- The screen ----------------------------------------------------------------------

  // The screen over reader, built from its interface description and loaded (contents list);
  // nullptr (and a log line) when the description cannot be loaded.
  static std::unique_ptr<ChapterListViewController> create(EPubViewController& reader);
  ~ChapterListViewController();
  ChapterListViewController(const ChapterListViewController&) = delete;
  ChapterListViewController& operator=(const ChapterListViewController&) = delete;

  // Fades the screen in over overlay (the reader's own view) and scrolls the contents to
  // the reader's chapter; backToReading and choosing a row fade it out again.
  void presentOver(Gtk::Overlay& overlay);
  // The screen's own widget.
  Gtk::Widget& view() { return *root_; }

  void viewDidLoad();
  void loadArray(int32_t viewType);
  void segmentAction(int32_t index);
  void setBackground();
  // Closes the screen without moving the reader.
  void backToReading();
  // A row chosen: the reader opens its place, then the screen closes.
  void didSelectRow(guint index);
  // Deletes the bookmark or note of a row and reloads the list, the keyboard staying on
  // the row that takes its place; the contents list has no deletion.
  void commitDeleteRow(guint index);

  int32_t rowCount() const;
  // The row at index as shown; an empty Row outside the list.
  Row rowAt(guint index) const;
  // The list's vertical adjustment (scroll position, row extents).
  Glib::RefPtr<Gtk::Adjustment> scrollAdjustment() const;
  // True once the screen has started closing.
  bool isClosing() const { return closing_; }

  // ---- State (named as the reader uses it) ---------------------------------------------

  EPubViewController* epubViewController = nullptr;
  std::string bookId;
  // The rows of the current list: the book's chapters, or its bookmarks or notes.
  std::variant<std::vector<ContentsEntry>, std::vector<Bookmark>> listArray;
  int32_t curViewType = kContents;

  std::array<Gtk::ToggleButton*, 3> viewTypeController{};
  Gtk::Widget* navBar = nullptr;
  Gtk::Label* navTitle = nullptr;
  Gtk::ListView* tocListView = nullptr;
  Gtk::Button* backButton = nullptr;

  // Called once the screen has faded out; the owner may destroy it from inside.
  std::function<void()> closed;

 private:
  class Item;
  class Cell;

  ChapterListViewController(EPubViewController& reader, const Glib::RefPtr<Gtk::Builder>& builder);
  void setupFactory();
  void dismiss();
  void scrollToCurrentChapter();
  // The row that takes the focus when the screen opens: the current contents entry, or a
  // mark list's first row.
  guint focusedRowOnOpening() const;
  // Gives the focus to the row at index (the list itself when it is empty, or when frames,
  // the frames tried so far, are too many); false while the list has no widget on screen
  // for that row.
  bool focusRow(guint index, int frames);
  // focusRow from the next frame on, until it succeeds.
  void focusRowSoon(guint index);

  Glib::RefPtr<Gtk::Builder> builder_;
  Gtk::Widget* root_ = nullptr;
  Gtk::Picture* backgroundView_ = nullptr;
  Gtk::ScrolledWindow* scroller_ = nullptr;
  Gtk::Revealer fade_;
  Gtk::Overlay* overlay_ = nullptr;
  Glib::RefPtr<Gio::ListStore<Item>> store_;
  bool settingSegment_ = false;
  bool closing_ = false;
  bool scrolled_ = false;
  // Every widget of the description was found; the factory answers nullptr otherwise.
  bool built_ = false;
  // Declared last: it ends first, before anything its guarded callbacks touch.
  LifeToken life_;
};
