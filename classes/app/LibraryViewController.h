// LibraryViewController: the library screen, the first tab. It lists the books of the
// library database in sections under one of four sort orders ("sortType"), with each
// book's cover thumbnail, title, author and reading progress; filters them by a search
// text over title then author; deletes one book at once (context menu, Delete key, or a
// swipe on touch) or a selection in edit mode after a confirmation; and asks the shell to
// open a book in the reader, taking the reading position back when the reader closes.
//
// The list is a recycling Gtk::ListView over a Gio::ListStore whose items are the rows
// (section headers are rows of their own), so ten thousand books cost only the visible
// rows' widgets. What the screen decides (rows, search, selection, progress after reading)
// is static functions over plain values; the members apply them. The screen owns its
// widgets, its lists and its search, sort and edit state; its collaborators own theirs:
// LibraryCell (a row's widgets), LibraryDamage (a library that cannot be read and its
// alert), LibrarySections (the sections' labels). Main thread only.
#pragma once

#include "platform/LifeToken.h"
#include "platform/MyAlertView.h"
#include "platform/OperationQueue.h"
#include "platform/ViewFrame.h"
#include "app/LibraryDamage.h"
#include "app/LibraryDeletions.h"
#include "app/LibrarySections.h"

#include <gdkmm/texture.h>
#include <gtkmm/actionbar.h>
#include <gtkmm/builder.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/listview.h>
#include <gtkmm/revealer.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/searchentry.h>
#include <gtkmm/singleselection.h>
#include <gtkmm/togglebutton.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class DbUtils;
class IndexListModel;
class LibraryCell;
class LibraryItem;
class LibraryKeys;

// A book's place in the sectioned list.
struct IndexPath {
  int32_t section = -1;
  int32_t row = -1;
  bool operator==(const IndexPath&) const = default;
};

// One row of the list as the model holds it.
struct LibraryRowRef {
  enum class Kind { SectionHeader, Book, Placeholder };
  Kind kind = Kind::Book;
  IndexPath path;  // a header's section (row -1), a book's place in the sections
  bool operator==(const LibraryRowRef&) const = default;
};

// Title and author folded for case-insensitive matching, one per book in section order.
struct LibrarySearchKey {
  std::string title;
  std::string author;
};

class LibraryViewController : public MyAlertViewDelegate {
 public:
  // ---- Plain values and decisions --------------------------------------------------------
  static constexpr int32_t kSortTypeCount = 4;
  static constexpr int32_t kRecentSortType = 1;
  // The table's header (the sort control) is the list's first row, this high.
  static constexpr guint kTableHeaderRows = 1;
  static constexpr int kHeaderViewHeight = 85;
  // Where the header's background stands when the list's content is scrolled by
  // contentOffsetY (negative when pulled down past its top): at the top of the list, with
  // frame's x and width, and as high as the part of the header still shown, so that it
  // grows into a gap opened above the header.
  static ViewFrame headerBackgroundFrame(const ViewFrame& frame, double contentOffsetY);
  // The "Lang" key of a sort segment's title.
  static std::string sortTitleKey(int32_t sortType);
  // The rows shown: while searching the found books without headers, else every section's
  // header followed by its books (a section without books has no header); the placeholder row when the library is empty (not for
  // the recent order, where an empty list only means that nothing was read yet).
  static std::vector<LibraryRowRef> tableRows(const std::vector<BookSection>& sections, bool isSearching,
                                              const std::vector<IndexPath>& searched, int32_t sortType);
  // The text of the placeholder row: the empty library's, or, when the library database
  // could not be read (libraryFailure, "<file>: <reason>"), what is wrong instead: a broken
  // library must never look like an empty one.
  static std::string placeholderText(const std::string& libraryFailure);
  static std::vector<LibrarySearchKey> searchKeys(const std::vector<BookSection>& sections);
  // The books whose title, or failing that author, contains text ignoring case, in section
  // order, each once; every book for an empty text. keys are searchKeys(sections).
  static std::vector<IndexPath> searchBooks(const std::vector<BookSection>& sections,
                                            const std::vector<LibrarySearchKey>& keys, const std::string& text);
  // Puts the book into the selection or takes it out; true when it is selected afterwards.
  static bool toggleSelection(std::map<std::string, Book>& selection, const Book& book);
  static std::optional<IndexPath> indexPathOfBook(const std::vector<BookSection>& sections,
                                                  const std::string& bookId);
  // The book at path; nullptr when there is none.
  static Book* bookAt(std::vector<BookSection>& sections, const IndexPath& path);
  static const Book* bookAt(const std::vector<BookSection>& sections, const IndexPath& path);

  // ---- The screen ------------------------------------------------------------------------
  // The screen from its interface description; nullptr (and a log line) when it cannot be
  // loaded. Creates the database schema in store (the main thread's, which the screen keeps
  // using) and loads the list.
  static std::unique_ptr<LibraryViewController> create(DbUtils& store);
  ~LibraryViewController() override;
  LibraryViewController(const LibraryViewController&) = delete;
  LibraryViewController& operator=(const LibraryViewController&) = delete;

  Gtk::Widget& view() { return *root_; }
  std::string title() const;
  // The screen's own bar names it unless the window's header does already (its tabs).
  void setTitleShown(bool shown);
  bool isTitleShown() const;

  // Reads the books of the first screen and shows them; the rest of the list follows from
  // a background read (isListComplete() then turns true). Whatever needs every book (the
  // search, opening a book by id) reads the rest at once when it has not come yet.
  void loadBookList();
  bool isListComplete() const { return listComplete_; }
  // The shown row of a place of the list's model; -1 for the table's header or none.
  static int64_t rowOfPosition(guint position);
  // Redraws the rows on screen from the current lists (selection marks, progress pies).
  void reloadData();
  void segmentAction(int32_t sortType);
  void searchBtnClicked();
  void searchTextChanged(const std::string& text);
  void endSearch();
  void enterEditMode();
  void exitEditMode();
  void deleteAction();
  void selectSubjectAction();
  // Takes the book off the list at once; its files and records go when the undo toast
  // ends or the application quits, unless Undo brings it back first (LibraryDeletions).
  void deleteBook(const std::string& bookId);
  // Deletes the book of the row that has the keyboard focus; false when there is none.
  bool deleteFocusedBook();
  // A tap on a shown row (an index of shownRows()): toggles the selection in edit mode,
  // else opens the book.
  void didSelectRow(uint32_t position);
  // Opens a book by id as if its row had been tapped; false when it is not listed or no
  // reader opened.
  bool openBook(const std::string& bookId);
  // The shell's reader closed on the book last opened from here, with its reading position
  // as now stored: the row's progress (and, in the recent order, the row's place) follow.
  void readerDidClose(const Bookmark& readingProgress);
  void alertViewClickedButtonAtIndex(MyAlertView& alertView, int buttonIndex) override;

  // The rows now shown, in order.
  const std::vector<LibraryRowRef>& shownRows() const { return shownRows_; }
  bool isEditing() const { return isEditing_; }
  Gtk::Button& addButton() { return *addBtn_; }

  // The shell's reader: opens the book in it. Busy: one is open already; Failed: the book's
  // reader cannot be built (the screen says so).
  enum class ReaderOpening { Opened, Busy, Failed };
  void setOpenReader(std::function<ReaderOpening(const std::string& bookId)> openReader) {
    openReader_ = std::move(openReader);
  }

  // What the screen lists and holds, for the shell and for tests.
  const std::vector<BookSection>& sectionBookLists() const { return sectionBookLists_; }
  const std::map<std::string, Book>& selectedList() const { return selectedList_; }
  bool isSearching() const { return isSearching_; }
  int32_t curSortType() const { return curSortType_; }
  // The place of the book last opened from the list.
  const IndexPath& selectedIndexPath() const { return selectedIndexPath_; }
  // The confirmation of a deletion in edit mode while it is shown; nullptr otherwise.
  MyAlertView* confirmAlert() const { return confirmAlert_.get(); }
  // While shown: the library database cannot be read; it names the file and SQLite's reason
  // and, when the file itself is at fault, offers to start a new library (button 1), which
  // moves the damaged file aside. nullptr otherwise.
  MyAlertView* damageAlert() const { return damage_->alert(); }
  // Why the last read of the list failed; empty text when it did not.
  const LibraryFailure& libraryFailure() const { return damage_->failure(); }

  // The screen's widgets that tests and the shell drive.
  const std::array<Gtk::ToggleButton*, kSortTypeCount>& bookSortController() const { return bookSortController_; }
  Gtk::SearchEntry* searchBar() const { return searchBar_; }
  Gtk::ListView* bookListView() const { return bookListView_; }
  Gtk::Widget* headerView() const { return headerView_; }
  Gtk::ActionBar* editBar() const { return editBar_; }
  Gtk::Button* subjectBtn() const { return subjectBtn_; }
  Gtk::Button* deleteBtn() const { return deleteBtn_; }
  // The list's widget that shows a shown row (an index of shownRows()); nullptr while the list
  // has made none for it.
  Gtk::Widget* rowWidget(size_t row) const;
  // The shown row whose widget holds widget; nullopt for none (the sort control's row).
  std::optional<int64_t> rowOfWidget(const Gtk::Widget& widget) const;
  const LibraryDeletions& deletions() const { return deletions_; }

 private:
  friend class LibraryCell;
  std::function<ReaderOpening(const std::string& bookId)> openReader_;
  std::vector<BookSection> sectionBookLists_;
  // The found books while searching, as their places in sectionBookLists_.
  std::vector<IndexPath> searchedBookList_;
  std::map<std::string, Book> selectedList_;
  bool isSearching_ = false;
  int32_t curSortType_ = 0;
  IndexPath selectedIndexPath_;
  std::unique_ptr<MyAlertView> confirmAlert_;
  std::array<Gtk::ToggleButton*, kSortTypeCount> bookSortController_{};
  Gtk::SearchEntry* searchBar_ = nullptr;
  Gtk::ListView* bookListView_ = nullptr;
  Gtk::Widget* headerView_ = nullptr;
  Gtk::DrawingArea* headerBgView_ = nullptr;
  Gtk::Widget* navBar_ = nullptr;
  Gtk::ActionBar* editBar_ = nullptr;
  Gtk::Button* addBtn_ = nullptr;
  Gtk::Button* searchBtn_ = nullptr;
  Gtk::Button* editBtn_ = nullptr;
  Gtk::Button* subjectBtn_ = nullptr;
  Gtk::Button* deleteBtn_ = nullptr;
  Gtk::Button* doneEditBtn_ = nullptr;
  // "This book cannot be shown", for a book without chapters chosen in the list.
  std::unique_ptr<MyAlertView> unopenableBookAlert_;
  LibraryViewController(const Glib::RefPtr<Gtk::Builder>& builder, DbUtils& store);
  void viewDidLoad();
  // Shows the rows the current state asks for: all of them, or the found books.
  void showRows();
  // Adds the model's places for rows shown but not yet listed.
  void growModel();
  bool isOnScreen() const;
  // Runs work in the frame after the next one, so that the next frame shows the list as it
  // is now; at once when the list is not on screen.
  void afterNextFrame(std::function<void()> work);
  // The model's item for a shown row, made when first asked for.
  Glib::RefPtr<LibraryItem> shownItem(guint position);
  void setupFactory();
  // didSelectRow's work; true when a reader opened.
  bool selectRow(uint32_t position);
  // Reads the whole list now if only the first screen's books are there.
  void readWholeList();
  // The whole list of the current load: shown in place of the first screen's books, which
  // stand at its start, so the rows on screen stay as they are.
  void takeWholeList(std::vector<BookSection> sections, const LibraryFailure& failure);
  const Book* bookOfRow(const LibraryRowRef& row) const;
  // The cover thumbnail of a book, or the placeholder image; kept for the rows near by.
  Glib::RefPtr<Gdk::Texture> coverOf(const std::string& bookId);

  DbUtils& store_;
  Glib::RefPtr<Gtk::Builder> builder_;
  Gtk::Widget* root_ = nullptr;
  Gtk::Label* navTitle_ = nullptr;
  // Every widget of the description was found; the factory answers nullptr otherwise.
  bool built_ = false;
  Gtk::ScrolledWindow* scroller_ = nullptr;
  Gtk::Revealer* searchSlot_ = nullptr;
  std::unique_ptr<IndexListModel> model_;
  Glib::RefPtr<Gtk::SingleSelection> selection_;
  // The rows shown, and the model's items, one per place in the list, made as views ask
  // for them and reused whatever rows they show.
  std::vector<LibraryRowRef> shownRows_;
  std::vector<Glib::RefPtr<LibraryItem>> places_;
  Glib::RefPtr<LibraryItem> tableHeaderItem_;
  std::vector<LibrarySearchKey> searchKeys_;
  std::map<std::string, Glib::RefPtr<Gdk::Texture>> covers_;
  std::set<LibraryCell*> boundCells_;
  LibraryCell* swipeCell_ = nullptr;
  bool isEditing_ = false;
  bool settingSort_ = false;
  // The background read of the whole list; answers of an older load, or after the screen
  // has gone, are dropped.
  std::unique_ptr<OperationQueue> listQueue_;
  LifeToken life_;
  int listGeneration_ = 0;
  bool growPending_ = false;
  std::vector<std::pair<gint64, std::function<void()>>> deferred_;
  guint deferTick_ = 0;
  bool listComplete_ = true;
  std::unique_ptr<LibraryDamage> damage_;
  LibraryDeletions deletions_;
  std::unique_ptr<LibraryKeys> keys_;
};
