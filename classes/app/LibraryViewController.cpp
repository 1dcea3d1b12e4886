/*
 * Runs the library screen: reads books from the store, groups them into sections, flattens these
 * into rows and feeds the rows to the GTK list. Data flow from sectionBookLists_ through
 * tableRows() to shownRows_, then into the place items and the cells bound to them; showRows() is
 * the step that follows a change of list or search. A load shows a first batch of books at once
 * and may fetch the full list on a worker thread, and listGeneration_ lets a newer load drop an
 * older answer. Searching and editing exclude each other: entering one leaves the other.
 */
#include "app/LibraryViewController.h"

#include "app/LibraryCell.h"
#include "app/LibraryKeys.h"
#include "platform/IndexListModel.h"
#include "platform/AccessibleText.h"
#include "platform/Lang.h"
#include "platform/Log.h"
#include "platform/RequiredWidget.h"
#include "platform/ScreenResources.h"
#include "prefs/AppSettings.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <gdkmm/frameclock.h>
#include <gdkmm/texture.h>
#include <glibmm/main.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/centerbox.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/gestureswipe.h>
#include <gtkmm/label.h>
#include <gtkmm/listitem.h>
#include <gtkmm/signallistitemfactory.h>

#include <glib.h>

#include <cmath>

namespace {

// The books read before the rest of the list: rows are 85 high, so they fill the first
// screen of a window 5,000 pixels tall.
constexpr int kFirstScreenBooks = 64;
// The rows a growing list gains per frame: more than a screen of a window 2,500 pixels
// tall, and few enough that building their widgets leaves most of a frame.
constexpr guint kGrowStep = 32;
// The rows a GTK 4.8 list view keeps widgets for (200) and a few around them.
constexpr guint kListWidgetRows = 256;

// Folds case for comparing, not for display: "MOBY" and "moby" give the same key. The search keys
// and the typed text must both pass through it to match.
std::string casefold(const std::string& text) {
  gchar* folded = g_utf8_casefold(text.c_str(), static_cast<gssize>(text.size()));
  std::string result = folded ? folded : "";
  g_free(folded);
  return result;
}

// Loaded on first use and shared by the books that have no cover of their own.
Glib::RefPtr<Gdk::Texture> placeholderTexture() {
  static Glib::RefPtr<Gdk::Texture> texture = ScreenResources::loadTexture("images/Placeholder.png");
  return texture;
}

// Reads a whole book list on the worker thread's store and hands it to the main thread,
// with the read's failure (none when it answered).
class WholeBookList : public Operation {
 public:
  using Done = std::function<void(std::vector<BookSection>, LibraryFailure)>;
  // deleted is a copy of the waiting ids, since the live set belongs to the main thread.
  WholeBookList(int32_t sortType, std::set<std::string> deleted, Done done)
      : sortType_(sortType), deleted_(std::move(deleted)), done_(std::move(done)) {}
  void main() override {
    DbUtils& db = DbUtils::forThisThread();
    // Drops what an earlier read on this thread's store left, so that the failure handed over
    // belongs to this read.
    db.clearFailure();
    // Held by a shared pointer so that the callback can be copied without copying the books.
    auto sections = std::make_shared<std::vector<BookSection>>(
        LibrarySections::group(sortType_, LibraryDeletions::without(deleted_, db.getBooks(sortType_))));
    // The failure is taken here, on the worker, because db is this thread's store. done runs on
    // the main thread, where the screen's members may be touched.
    runOnMainThread([done = std::move(done_), sections, failure = LibraryFailure::of(db)] {
      done(std::move(*sections), failure);
    });
  }

 private:
  int32_t sortType_;
  std::set<std::string> deleted_;
  Done done_;
};

}  // namespace

// ---- Plain values ----------------------------------------------------------------------

std::string LibraryViewController::sortTitleKey(int32_t sortType) {
  static const char* const keys[kSortTypeCount] = {"ByDefault", "ByRecent", "BySubject", "ByAuthor"};
  return sortType >= 0 && sortType < kSortTypeCount ? keys[sortType] : "";
}

// Flattens sections into list rows: sections of 2 books and 1 book give header, book, book,
// header, book, and a header's path has row -1. A search gives just its hits in their order, with
// no headers, and no placeholder when nothing matches.
std::vector<LibraryRowRef> LibraryViewController::tableRows(const std::vector<BookSection>& sections,
                                                            bool isSearching_, const std::vector<IndexPath>& searched,
                                                            int32_t sortType) {
  std::vector<LibraryRowRef> rows;
  using Kind = LibraryRowRef::Kind;
  if (isSearching_) {
    for (const IndexPath& path : searched) rows.push_back({Kind::Book, path});
    return rows;
  }
  for (size_t s = 0; s < sections.size(); ++s) {
    // The book list closes with a section even when it found no book at all.
    if (sections[s].bookList.empty()) continue;
    int32_t section = static_cast<int32_t>(s);
    rows.push_back({Kind::SectionHeader, {section, -1}});
    for (size_t r = 0; r < sections[s].bookList.size(); ++r)
      rows.push_back({Kind::Book, {section, static_cast<int32_t>(r)}});
  }
  // With kRecentSortType an empty library gives no rows at all, not even the placeholder.
  if (rows.empty() && sortType != kRecentSortType) rows.push_back({Kind::Placeholder, {}});
  return rows;
}

std::string LibraryViewController::placeholderText(const std::string& libraryFailure) {
  return libraryFailure.empty() ? Lang::get("NullLibrary") : Lang::get("LibraryUnreadable") + "\n" + libraryFailure;
}

// Makes one key per book, in section order and then row order. searchBooks() counts through the
// books the same way, so the keys must be rebuilt before a search over replaced sections.
std::vector<LibrarySearchKey> LibraryViewController::searchKeys(const std::vector<BookSection>& sections) {
  std::vector<LibrarySearchKey> keys;
  for (const BookSection& section : sections)
    for (const Book& book : section.bookList) keys.push_back({casefold(book.title), casefold(book.author)});
  return keys;
}

std::vector<IndexPath> LibraryViewController::searchBooks(const std::vector<BookSection>& sections,
                                                          const std::vector<LibrarySearchKey>& keys,
                                                          const std::string& text) {
  std::vector<IndexPath> found;
  const std::string needle = casefold(text);
  size_t index = 0;
  for (size_t s = 0; s < sections.size(); ++s) {
    // index runs on across sections: with 2 books in section 0, the first book of section 1 uses
    // key 2.
    for (size_t r = 0; r < sections[s].bookList.size(); ++r, ++index) {
      // Empty text matches every book, so a search just opened lists them all.
      bool matches = needle.empty();
      if (!matches && index < keys.size())
        matches = keys[index].title.find(needle) != std::string::npos ||
                  keys[index].author.find(needle) != std::string::npos;
      if (matches) found.push_back({static_cast<int32_t>(s), static_cast<int32_t>(r)});
    }
  }
  return found;
}

// Returns whether the book is selected afterwards. The map holds a copy of the book, so the
// selection does not rest on pointers into the list, which a reload replaces.
bool LibraryViewController::toggleSelection(std::map<std::string, Book>& selection, const Book& book) {
  if (selection.erase(book.bookid)) return false;
  selection.emplace(book.bookid, book);
  return true;
}

std::optional<IndexPath> LibraryViewController::indexPathOfBook(const std::vector<BookSection>& sections,
                                                                const std::string& bookId) {
  for (size_t s = 0; s < sections.size(); ++s)
    for (size_t r = 0; r < sections[s].bookList.size(); ++r)
      if (sections[s].bookList[r].bookid == bookId) return IndexPath{static_cast<int32_t>(s), static_cast<int32_t>(r)};
  return std::nullopt;
}

// Casting const away is allowed here because sections came in non-const. The pointer is valid
// until the section lists are changed or replaced.
Book* LibraryViewController::bookAt(std::vector<BookSection>& sections, const IndexPath& path) {
  return const_cast<Book*>(bookAt(static_cast<const std::vector<BookSection>&>(sections), path));
}

const Book* LibraryViewController::bookAt(const std::vector<BookSection>& sections, const IndexPath& path) {
  // A header's path, with row -1, and a path past the end of a list both give nullptr.
  if (path.section < 0 || path.row < 0 || static_cast<size_t>(path.section) >= sections.size()) return nullptr;
  const std::vector<Book>& books = sections[static_cast<size_t>(path.section)].bookList;
  return static_cast<size_t>(path.row) < books.size() ? &books[static_cast<size_t>(path.row)] : nullptr;
}

// ---- The screen ------------------------------------------------------------------------

std::unique_ptr<LibraryViewController> LibraryViewController::create(DbUtils& store) {
  Glib::RefPtr<Gtk::Builder> builder = ScreenResources::loadInterface("LibraryViewController");
  if (!builder) return nullptr;
  std::unique_ptr<LibraryViewController> controller(new LibraryViewController(builder, store));
  // viewDidLoad() uses the widgets without testing them, so a screen that lacks one ends here.
  if (!controller->built_) return nullptr;
  controller->viewDidLoad();
  return controller;
}

LibraryViewController::LibraryViewController(const Glib::RefPtr<Gtk::Builder>& builder, DbUtils& store)
    : store_(store), builder_(builder) {
  ScreenResources::addStyleSheet("LibraryViewController");
  root_ = requiredWidget<Gtk::Box>(builder, "LibraryViewController");
  navBar_ = requiredWidget<Gtk::CenterBox>(builder, "navBar");
  headerView_ = requiredWidget<Gtk::Box>(builder, "headerView");
  headerBgView_ = requiredWidget<Gtk::DrawingArea>(builder, "headerBgView");
  scroller_ = requiredWidget<Gtk::ScrolledWindow>(builder, "bookListScroll");
  bookListView_ = requiredWidget<Gtk::ListView>(builder, "bookListView");
  searchSlot_ = requiredWidget<Gtk::Revealer>(builder, "searchSlot");
  editBar_ = requiredWidget<Gtk::ActionBar>(builder, "editBar");
  addBtn_ = requiredWidget<Gtk::Button>(builder, "addBtn");
  searchBtn_ = requiredWidget<Gtk::Button>(builder, "searchBtn");
  editBtn_ = requiredWidget<Gtk::Button>(builder, "editBtn");
  subjectBtn_ = requiredWidget<Gtk::Button>(builder, "subjectBtn");
  deleteBtn_ = requiredWidget<Gtk::Button>(builder, "deleteBtn");
  doneEditBtn_ = requiredWidget<Gtk::Button>(builder, "doneEditBtn");
  for (int32_t i = 0; i < kSortTypeCount; ++i)
    bookSortController_[static_cast<size_t>(i)] = requiredWidget<Gtk::ToggleButton>(builder, "sort" + std::to_string(i));
  navTitle_ = requiredWidget<Gtk::Label>(builder, "navTitle");
  built_ = allWidgetsFound(root_, navBar_, headerView_, headerBgView_, scroller_, bookListView_, searchSlot_, editBar_, addBtn_, searchBtn_,
                           editBtn_, subjectBtn_, deleteBtn_, doneEditBtn_, navTitle_);
  for (Gtk::ToggleButton* sortButton : bookSortController_) built_ = built_ && sortButton;
}

LibraryViewController::~LibraryViewController() {
  // Its destructor takes key controllers off the list and the search entry, so it must run while
  // both still exist.
  keys_.reset();
  // The rows refer back to this screen; they must go before its lists do.
  if (bookListView_) {
    // The callback refers to this screen. Work still waiting in deferred_ is dropped with it.
    if (deferTick_) bookListView_->remove_tick_callback(deferTick_);
    bookListView_->set_model({});
  }
}

std::string LibraryViewController::title() const { return Lang::get("Library"); }

void LibraryViewController::setTitleShown(bool shown) { navTitle_->set_visible(shown); }

bool LibraryViewController::isTitleShown() const { return navTitle_->get_visible(); }

void LibraryViewController::viewDidLoad() {
  // Made before the first load, because loadBookList() reports the outcome of its read to it.
  damage_ = std::make_unique<LibraryDamage>(store_, *root_, [this] { loadBookList(); });
  navTitle_->set_text(title());
  isSearching_ = false;
  searchedBookList_.clear();
  selectedList_.clear();
  curSortType_ = AppSettings::getIntSetting("sortType");
  // The value indexes the sort buttons below, so a stored number outside their range falls back to
  // 0.
  if (curSortType_ < 0 || curSortType_ >= kSortTypeCount) curSortType_ = 0;
  store_.initDb();

  for (int32_t i = 0; i < kSortTypeCount; ++i) {
    Gtk::ToggleButton* segment = bookSortController_[static_cast<size_t>(i)];
    segment->set_label(Lang::get(sortTitleKey(i)));
    // toggled comes from the segment switched off as well as from the one switched on, hence the
    // test for active. settingSort_ marks a change made by code, which must not start a load of
    // its own.
    segment->signal_toggled().connect([this, i, segment] {
      if (segment->get_active() && !settingSort_) segmentAction(i);
    });
  }
  settingSort_ = true;
  bookSortController_[static_cast<size_t>(curSortType_)]->set_active(true);
  settingSort_ = false;

  searchBar_ = Gtk::make_managed<Gtk::SearchEntry>();
  // Gtk::SearchEntry's own setter takes the entry for a GtkEntry, which it is not.
  g_object_set(searchBar_->gobj(), "placeholder-text", Lang::get("SearchPlaceHolder").c_str(), nullptr);
  AccessibleText::label(*searchBar_, Lang::get("SearchBooks"));
  searchBar_->set_margin_start(6);
  searchBar_->set_margin_end(6);
  searchBar_->set_size_request(-1, 40);
  // changed comes at each edit, whereas GTK's search-changed waits a moment, so the results follow
  // the typing directly.
  searchBar_->signal_changed().connect([this] { searchTextChanged(searchBar_->get_text()); });
  searchBar_->signal_stop_search().connect([this] { endSearch(); });
  searchSlot_->set_child(*searchBar_);

  editBtn_->set_label(Lang::get("Edit"));
  subjectBtn_->set_label(Lang::get("Subject"));
  deleteBtn_->set_label(Lang::get("Delete"));
  doneEditBtn_->set_label(Lang::get("Done"));
  subjectBtn_->signal_clicked().connect([this] { selectSubjectAction(); });
  deleteBtn_->signal_clicked().connect([this] { deleteAction(); });

  auto actions = Gio::SimpleActionGroup::create();
  // The row menu reaches this as library.delete-book, with the book's id as the string parameter.
  actions->add_action_with_parameter("delete-book", Glib::VARIANT_TYPE_STRING,
                                     [this](const Glib::VariantBase& parameter) {
                                       deleteBook(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(
                                                      parameter)
                                                      .get());
                                     });
  root_->insert_action_group("library", actions);

  headerView_->set_size_request(-1, kHeaderViewHeight);
  // The background is drawn where the header stands, and follows it as the list scrolls.
  headerBgView_->set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int width, int) {
    ViewFrame frame =
        headerBackgroundFrame({0, 0, static_cast<double>(width), 0}, scroller_->get_vadjustment()->get_value());
    if (frame.height <= 0) return;
    Gdk::RGBA color = headerBgView_->get_style_context()->get_color();
    cr->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), color.get_alpha());
    cr->rectangle(frame.x, frame.y, frame.width, frame.height);
    cr->fill();
  });
  // The background's height depends on the scroll offset, so each change of the offset has to ask
  // for a redraw.
  scroller_->get_vadjustment()->signal_value_changed().connect([this] { headerBgView_->queue_draw(); });

  model_ = std::make_unique<IndexListModel>([this](guint position) -> Glib::RefPtr<Glib::Object> {
    return shownItem(position);
  });
  // gtk_single_selection_new() takes over the reference it is given, so one is added here and
  // model_ keeps its own.
  selection_ = Glib::wrap(gtk_single_selection_new(G_LIST_MODEL(g_object_ref(model_->gobj()))));
  // GTK would otherwise select a row by itself, and deleteFocusedBook() acts on the selected row.
  selection_->set_autoselect(false);
  selection_->set_can_unselect(true);
  setupFactory();
  bookListView_->set_model(selection_);
  bookListView_->signal_activate().connect([this](guint position) {
    // Activation, as by Enter, reports a list position, which counts the table's header, so it is
    // turned into a row index first.
    if (int64_t row = rowOfPosition(position); row >= 0) didSelectRow(static_cast<uint32_t>(row));
  });
  // Comes after searchBar_ is made, since the constructor attaches key controllers to the search
  // entry and to the list.
  keys_ = std::make_unique<LibraryKeys>(*this);
  loadBookList();
}

// Follows a cell through its life: setup makes it, bind and unbind tie it to an item and release
// it as the list scrolls, teardown ends it. boundCells_ holds plain pointers to the cells that
// show an item, so unbind and teardown both take the cell out. The pointer gestures sit on the
// list and find the cell from the point.
void LibraryViewController::setupFactory() {
  auto factory = Gtk::SignalListItemFactory::create();
  factory->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& listItem) {
    listItem->set_child(*Gtk::make_managed<LibraryCell>(*this));
  });
  factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& listItem) {
    auto* cell = dynamic_cast<LibraryCell*>(listItem->get_child());
    auto item = std::dynamic_pointer_cast<LibraryItem>(listItem->get_item());
    if (!cell || !item) return;
    // Headers and the placeholder can be neither activated nor selected, so Enter and the Delete
    // key pass them by.
    const bool isBook = !item->isTableHeader && item->ref.kind == LibraryRowRef::Kind::Book;
    listItem->set_activatable(isBook);
    listItem->set_selectable(isBook);
    cell->bind(item, listItem->get_position());
    boundCells_.insert(cell);
  });
  factory->signal_unbind().connect([this](const Glib::RefPtr<Gtk::ListItem>& listItem) {
    if (auto* cell = dynamic_cast<LibraryCell*>(listItem->get_child())) {
      cell->unbind();
      boundCells_.erase(cell);
    }
  });
  factory->signal_teardown().connect([this](const Glib::RefPtr<Gtk::ListItem>& listItem) {
    if (auto* cell = dynamic_cast<LibraryCell*>(listItem->get_child())) boundCells_.erase(cell);
  });
  bookListView_->set_factory(factory);

  auto click = Gtk::GestureClick::create();
  click->set_button(GDK_BUTTON_PRIMARY);
  // A click on the sort control falls in a cell whose position gives row -1, and a section header
  // has no bound book, so neither opens anything. cell is non-null wherever row is 0 or more.
  click->signal_released().connect([this](int presses, double x, double y) {
    LibraryCell* cell = LibraryCell::at(*bookListView_, x, y);
    int64_t row = cell ? rowOfPosition(cell->position()) : -1;
    if (presses == 1 && row >= 0 && cell->boundBook()) didSelectRow(static_cast<uint32_t>(row));
  });
  bookListView_->add_controller(click);
  auto menuClick = Gtk::GestureClick::create();
  menuClick->set_button(GDK_BUTTON_SECONDARY);
  menuClick->signal_pressed().connect([this](int, double x, double y) {
    if (LibraryCell* cell = LibraryCell::at(*bookListView_, x, y)) {
      double cellX = 0, cellY = 0;
      // The gesture's point is relative to the list, while showMenu() takes one relative to the
      // cell.
      bookListView_->translate_coordinates(*cell, x, y, cellX, cellY);
      cell->showMenu(cellX, cellY);
    }
  });
  bookListView_->add_controller(menuClick);
  auto swipe = Gtk::GestureSwipe::create();
  swipe->set_touch_only(true);
  // The cell is noted at the start, because the swipe signal brings velocities and no point.
  swipe->signal_begin().connect([this, swipe](Gdk::EventSequence* sequence) {
    double x = 0, y = 0;
    swipeCell_ = swipe->get_point(sequence, x, y) ? LibraryCell::at(*bookListView_, x, y) : nullptr;
  });
  swipe->signal_swipe().connect([this](double velocityX, double velocityY) {
    // The list may have released the cell during the swipe. The set is searched by address, so the
    // pointer is not followed until the cell is known to be bound.
    if (!swipeCell_ || !boundCells_.count(swipeCell_)) return;
    // Velocities are in pixels per second, negative to the left. (-500, 200) reveals the button;
    // (-500, 800) is mostly vertical, so it does not.
    if (velocityX < -300 && std::abs(velocityX) > std::abs(velocityY)) swipeCell_->revealDelete(true);
    if (velocityX > 300) swipeCell_->revealDelete(false);
  });
  bookListView_->add_controller(swipe);
}

// The pointer reaches into sectionBookLists_ and ends with it, so a caller that triggers a reload
// must copy what it needs first.
const Book* LibraryViewController::bookOfRow(const LibraryRowRef& row) const {
  if (row.kind != LibraryRowRef::Kind::Book) return nullptr;
  return bookAt(sectionBookLists_, row.path);
}

void LibraryViewController::loadBookList() {
  // From here on the answer of an earlier background read carries an old number and is dropped.
  const int generation = ++listGeneration_;
  // Emptied so that thumbnails are looked up again for the new list, including those that had been
  // missing.
  covers_.clear();
  // A search works over the full list, so it is read in one go on the main thread. Keys and hits
  // are then rebuilt, as both follow the order of the new sections.
  if (isSearching_) {
    listComplete_ = true;
    store_.clearFailure();
    sectionBookLists_ = LibrarySections::group(curSortType_, deletions_.without(store_.getBooks(curSortType_)));
    damage_->note(LibraryFailure::of(store_));
    searchKeys_ = searchKeys(sectionBookLists_);
    searchedBookList_ = searchBooks(sectionBookLists_, searchKeys_, searchBar_->get_text());
    showRows();
    return;
  }
  // The failure is cleared before the read and noted after it, so an answered read also wipes the
  // failure of the one before.
  store_.clearFailure();
  sectionBookLists_ =
      LibrarySections::group(curSortType_, deletions_.without(store_.getBooks(curSortType_, kFirstScreenBooks)));
  damage_->note(LibraryFailure::of(store_));
  size_t books = 0;
  for (const BookSection& section : sectionBookLists_) books += section.bookList.size();
  listComplete_ = books < static_cast<size_t>(kFirstScreenBooks) || !damage_->failure().text.empty();
  showRows();
  if (listComplete_) return;
  if (!listQueue_) listQueue_ = std::make_unique<OperationQueue>();
  listQueue_->addOperation(std::make_shared<WholeBookList>(
      curSortType_, deletions_.waiting(),
      [this, alive = life_.watch(), generation](std::vector<BookSection> sections, LibraryFailure failure) {
        // alive is asked before any member is touched, as the screen may have gone while the
        // worker was reading. The generation is tested here and again after the frame, because
        // another load may start in between.
        if (!alive.alive() || generation != listGeneration_) return;
        // Not before the first screen has been painted: a read that was quick would
        // otherwise add its cost to the very frame it was meant to spare.
        auto whole = std::make_shared<std::vector<BookSection>>(std::move(sections));
        afterNextFrame([this, generation, whole, failure] {
          if (generation == listGeneration_) takeWholeList(std::move(*whole), failure);
        });
      }));
}

// Reads the full list on the calling thread for work that cannot wait for the worker: a search, or
// opening a book by its id.
void LibraryViewController::readWholeList() {
  if (listComplete_) return;
  // Makes the background read's answer, which may still arrive, count as old; otherwise it would
  // replace this list a second time.
  ++listGeneration_;
  store_.clearFailure();
  std::vector<BookSection> sections =
      LibrarySections::group(curSortType_, deletions_.without(store_.getBooks(curSortType_)));
  takeWholeList(std::move(sections), LibraryFailure::of(store_));
}

void LibraryViewController::takeWholeList(std::vector<BookSection> sections, const LibraryFailure& failure) {
  damage_->note(failure);
  // The book last opened (whose reader may still be open) is found again by id, should the
  // list have changed meanwhile.
  std::string openedId;
  // The id is copied because the assignment below destroys the book that opened points to.
  if (const Book* opened = bookAt(sectionBookLists_, selectedIndexPath_)) openedId = opened->bookid;
  sectionBookLists_ = std::move(sections);
  listComplete_ = true;
  if (!openedId.empty())
    if (std::optional<IndexPath> path = indexPathOfBook(sectionBookLists_, openedId)) selectedIndexPath_ = *path;
  showRows();
}

// The order matters: the place items take their new refs first, then the model drops surplus
// places from its end, then it grows, and last the bound cells redraw. Going from 500 rows to 3
// keeps the first 3 items with their widgets and changes just what they show.
void LibraryViewController::showRows() {
  shownRows_ = tableRows(sectionBookLists_, isSearching_, searchedBookList_, curSortType_);
  for (size_t i = 0; i < places_.size() && i < shownRows_.size(); ++i) places_[i]->ref = shownRows_[i];
  const guint shown = model_->size(), wanted = kTableHeaderRows + static_cast<guint>(shownRows_.size());
  if (wanted < shown) model_->itemsChanged(wanted, shown - wanted, 0);
  growModel();
  // The places that stayed show their new rows on the rows already on screen.
  reloadData();
}

// With 10 places shown and 1,001 wanted, the list grows by 32 at a time to 42, 74 and so on up to
// 234. As 234 + 32 is not below 256, the next step adds the remaining 767 at once.
void LibraryViewController::growModel() {
  const guint shown = model_->size(), wanted = kTableHeaderRows + static_cast<guint>(shownRows_.size());
  if (wanted <= shown) return;
  // GTK builds the widgets of new rows as they are added, up to the couple of hundred it
  // keeps: a search that widens from a few books to many would spend its frame on them.
  // Until the list has that many rows it gains a screenful per frame, then the rest at once.
  const bool stepwise = isOnScreen() && shown + kGrowStep < std::min(wanted, kListWidgetRows);
  model_->itemsChanged(shown, 0, stepwise ? kGrowStep : wanted - shown);
  // A step may already be waiting when showRows() calls this. It goes on from whatever sizes it
  // then finds, so a second one is not queued.
  if (!stepwise || growPending_) return;
  growPending_ = true;
  afterNextFrame([this] {
    growPending_ = false;
    growModel();
  });
}

// An unmapped list, or one without a frame clock, gets no frames that deferred work could wait
// for.
bool LibraryViewController::isOnScreen() const { return bookListView_->get_mapped() && bookListView_->get_frame_clock(); }

// Runs work once a whole frame has been painted, or at once when the list is not on screen. Asked
// at frame counter 100, the work is stored with 101 and runs in the tick of frame 102: ticks come
// before painting, so frame 101 is finished by then.
void LibraryViewController::afterNextFrame(std::function<void()> work) {
  if (!isOnScreen()) {
    work();
    return;
  }
  deferred_.push_back({bookListView_->get_frame_clock()->get_frame_counter() + 1, std::move(work)});
  if (deferTick_) return;
  deferTick_ = bookListView_->add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
    // Due work is moved out before it runs, since it may add to deferred_ and so invalidate the
    // iterators of the loop below.
    std::vector<std::function<void()>> due;
    for (auto it = deferred_.begin(); it != deferred_.end();) {
      if (it->first < clock->get_frame_counter()) {
        due.push_back(std::move(it->second));
        it = deferred_.erase(it);
      } else {
        ++it;
      }
    }
    // Work may ask for a later frame again; this callback then stays.
    for (const std::function<void()>& work : due) work();
    if (!deferred_.empty()) return true;
    // Reset together with returning false, which removes the callback; the next afterNextFrame()
    // then adds a new one.
    deferTick_ = 0;
    return false;
  });
}

// Answers the model for one position, with nullptr past the last row. Items are made on demand and
// kept: with 3 places made, a request for row 5 makes places 3, 4 and 5. A position keeps its
// object for good, which is what lets GTK keep the row's widgets when the content changes.
Glib::RefPtr<LibraryItem> LibraryViewController::shownItem(guint position) {
  if (position < kTableHeaderRows) {
    if (!tableHeaderItem_) {
      tableHeaderItem_ = LibraryItem::create();
      tableHeaderItem_->isTableHeader = true;
    }
    return tableHeaderItem_;
  }
  const size_t row = position - kTableHeaderRows;
  if (row >= shownRows_.size()) return nullptr;
  while (places_.size() <= row) {
    places_.push_back(LibraryItem::create());
    places_.back()->ref = shownRows_[places_.size() - 1];
  }
  return places_[row];
}

// List positions count the table's header and row indexes do not: position kTableHeaderRows is row
// 0. Header positions and GTK_INVALID_LIST_POSITION give -1.
int64_t LibraryViewController::rowOfPosition(guint position) {
  if (position == GTK_INVALID_LIST_POSITION || position < kTableHeaderRows) return -1;
  return static_cast<int64_t>(position) - kTableHeaderRows;
}

ViewFrame LibraryViewController::headerBackgroundFrame(const ViewFrame& frame, double contentOffsetY) {
  // The height shrinks by the distance scrolled and stays 0 once the header has left the view.
  return {frame.x, 0, frame.width, std::max(0.0, kHeaderViewHeight - contentOffsetY)};
}

// The placeholder is cached under the book's id too when the thumbnail is missing or fails to
// load, so the file is not tried again at each bind until covers_ is emptied.
Glib::RefPtr<Gdk::Texture> LibraryViewController::coverOf(const std::string& bookId) {
  auto cached = covers_.find(bookId);
  if (cached != covers_.end()) return cached->second;
  // Enough for the rows a list keeps around its window, not a copy of every cover.
  if (covers_.size() >= 512) covers_.clear();
  std::string thumb = MiscUtils::getBookThumbFileById(bookId);
  Glib::RefPtr<Gdk::Texture> texture;
  if (!thumb.empty() && MiscUtils::isFileExists(thumb)) {
    try {
      texture = Gdk::Texture::create_from_filename(thumb);
    } catch (const Glib::Error& error) {
      logLine("cannot load cover %s: %s", thumb.c_str(), error.what());
    }
  }
  if (!texture) texture = placeholderTexture();
  covers_.emplace(bookId, texture);
  return texture;
}

// Redraws the bound cells from the present state. A cell bound later reads that state in bind(),
// so it needs no call here.
void LibraryViewController::reloadData() {
  for (LibraryCell* cell : boundCells_) cell->refresh();
}

void LibraryViewController::segmentAction(int32_t sortType) {
  if (sortType < 0 || sortType >= kSortTypeCount) return;
  curSortType_ = sortType;
  // Presses the matching segment even when the call did not come from it. The flag keeps the
  // toggled handler from calling back into this method and loading twice.
  settingSort_ = true;
  bookSortController_[static_cast<size_t>(sortType)]->set_active(true);
  settingSort_ = false;
  loadBookList();
  AppSettings::setIntSetting("sortType", curSortType_);
}

void LibraryViewController::searchBtnClicked() {
  if (!searchBar_) return;
  if (isEditing_) exitEditMode();
  searchSlot_->set_reveal_child(true);
  searchBar_->grab_focus();
  if (isSearching_) return;
  // Needed before the keys are built, or books beyond the first batch could not be found.
  // isSearching_ is still false here, so this shows the sectioned list before the hits replace it.
  readWholeList();
  isSearching_ = true;
  searchKeys_ = searchKeys(sectionBookLists_);
  searchedBookList_ = searchBooks(sectionBookLists_, searchKeys_, searchBar_->get_text());
  showRows();
}

void LibraryViewController::searchTextChanged(const std::string& text) {
  // Passes over the change that endSearch() causes when it empties the entry.
  if (!isSearching_) return;
  searchedBookList_ = searchBooks(sectionBookLists_, searchKeys_, text);
  showRows();
}

void LibraryViewController::endSearch() {
  if (!isSearching_) return;
  // Cleared before the text is, so that the signal from set_text() finds no search running.
  isSearching_ = false;
  searchSlot_->set_reveal_child(false);
  searchBar_->set_text("");
  searchedBookList_.clear();
  showRows();
}

void LibraryViewController::enterEditMode() {
  if (!editBar_ || isEditing_) return;
  if (isSearching_) endSearch();
  editBar_->set_revealed(true);
  isEditing_ = true;
  // Both buttons act on the ticked books, so they stay off until selectRow() finds at least one
  // ticked.
  subjectBtn_->set_sensitive(false);
  deleteBtn_->set_sensitive(false);
  editBtn_->set_visible(false);
  doneEditBtn_->set_visible(true);
  selectedList_.clear();
  // The cells read isEditing_ and the selection as they redraw, so both must be set by now.
  reloadData();
}

void LibraryViewController::exitEditMode() {
  if (!isEditing_) return;
  editBar_->set_revealed(false);
  selectedList_.clear();
  isEditing_ = false;
  editBtn_->set_visible(true);
  doneEditBtn_->set_visible(false);
  reloadData();
}

void LibraryViewController::deleteAction() {
  // Without a ticked book there is nothing to confirm, so no alert is made.
  if (!isEditing_ || selectedList_.empty()) return;
  confirmAlert_ = std::make_unique<MyAlertView>(Lang::get("ConfirmDeleteSeletedBook"), "", this, Lang::get("Cancel"),
                                               Lang::get("Ok"));
  confirmAlert_->showAlert(dynamic_cast<Gtk::Window*>(root_->get_root()));
}

void LibraryViewController::alertViewClickedButtonAtIndex(MyAlertView& alertView, int buttonIndex) {
  // An answer from an alert other than the one now held is ignored.
  if (&alertView != confirmAlert_.get()) return;
  if (buttonIndex == 1) {
    // These books go for good, without the undo toast that deleteBook() gives. The loop runs over
    // selectedList_, so exitEditMode(), which empties it, has to come afterwards.
    for (const auto& [bookId, book] : selectedList_) {
      MiscUtils::deleteBookFiles(bookId);
      store_.deleteBookRecords(bookId);
    }
    loadBookList();
    exitEditMode();
  }
  // The alert is still inside its own button handler; it goes once that has returned.
  Glib::signal_idle().connect_once(life_.guard([this] { confirmAlert_.reset(); }));
}

void LibraryViewController::selectSubjectAction() {}

void LibraryViewController::deleteBook(const std::string& bookId) {
  std::optional<IndexPath> path = indexPathOfBook(sectionBookLists_, bookId);
  const Book* book = path ? bookAt(sectionBookLists_, *path) : nullptr;
  // A book already waiting is not taken again, as that would put up a second toast for the same
  // id.
  if (!book || deletions_.isWaiting(bookId)) return;
  // A copy: the list the book lives in is read anew as it leaves.
  const Book leaving = *book;
  // Undo may come after this screen has gone, so the reload is tied to the screen's life.
  deletions_.remove(*root_, leaving, life_.guard([this] { loadBookList(); }));
}

// Gives the list's own row widget, the cell's parent, which is what LibraryKeys focuses. It is
// nullptr while the row has no bound cell, as for one far out of view, and the caller then tries
// again in a later frame.
Gtk::Widget* LibraryViewController::rowWidget(size_t row) const {
  for (LibraryCell* cell : boundCells_)
    if (cell->position() == row + kTableHeaderRows) return cell->get_parent();
  return nullptr;
}

std::optional<int64_t> LibraryViewController::rowOfWidget(const Gtk::Widget& widget) const {
  for (LibraryCell* cell : boundCells_) {
    const Gtk::Widget* row = cell->get_parent();
    // The focus can be on the row itself or on a widget inside it, such as the Delete button.
    if (row && (&widget == row || widget.is_ancestor(*const_cast<Gtk::Widget*>(row)))) {
      const int64_t shown = rowOfPosition(cell->position());
      return shown >= 0 ? std::optional<int64_t>(shown) : std::nullopt;
    }
  }
  return std::nullopt;
}

bool LibraryViewController::deleteFocusedBook() {
  // With nothing selected the position is GTK_INVALID_LIST_POSITION, which becomes -1 and ends in
  // false.
  int64_t row = rowOfPosition(selection_->get_selected());
  if (row < 0 || static_cast<size_t>(row) >= shownRows_.size() || isEditing_) return false;
  const Book* book = bookOfRow(shownRows_[static_cast<size_t>(row)]);
  if (!book) return false;
  // A copy of the id, since deleteBook() replaces the list that book points into.
  deleteBook(std::string(book->bookid));
  return true;
}

void LibraryViewController::didSelectRow(uint32_t position) { selectRow(position); }

// Returns true just when a reader has opened. In edit mode it ticks or unticks the book instead
// and returns false.
bool LibraryViewController::selectRow(uint32_t position) {
  if (position >= shownRows_.size()) return false;
  LibraryRowRef row = shownRows_[position];
  const Book* book = bookOfRow(row);
  if (!book) return false;
  if (isEditing_) {
    // The comma toggles first and then looks at the selection, so unticking the last book turns
    // the two buttons off.
    bool any = (toggleSelection(selectedList_, *book), !selectedList_.empty());
    subjectBtn_->set_sensitive(any);
    deleteBtn_->set_sensitive(any);
    reloadData();
    return false;
  }
  // With no openReader_ set the result counts as Busy: nothing opens and no alert is shown.
  const ReaderOpening opening = openReader_ ? openReader_(book->bookid) : ReaderOpening::Busy;
  if (opening == ReaderOpening::Failed) {
    unopenableBookAlert_ = std::make_unique<MyAlertView>(book->title, Lang::get("BookCannotBeShown"), nullptr,
                                                         Lang::get("OK"));
    unopenableBookAlert_->showAlert();
  }
  if (opening != ReaderOpening::Opened) return false;
  // The path points into sectionBookLists_, not into the rows shown, so it still holds after the
  // search ends.
  selectedIndexPath_ = row.path;
  if (isSearching_) endSearch();
  return true;
}

bool LibraryViewController::openBook(const std::string& bookId) {
  // A search would leave out books that do not match, and in edit mode selectRow() would tick the
  // book instead of opening it, so both are left first.
  if (isSearching_) endSearch();
  if (isEditing_) exitEditMode();
  // The book may lie beyond the first batch, so the rows are searched after the full read.
  readWholeList();
  for (guint i = 0; i < shownRows_.size(); ++i) {
    const Book* book = bookOfRow(shownRows_[i]);
    if (book && book->bookid == bookId) {
      return selectRow(i);
    }
  }
  return false;
}

void LibraryViewController::readerDidClose(const Bookmark& readingProgress) {
  // Written into the list in memory, so the row can show the new progress without another read.
  if (Book* book = bookAt(sectionBookLists_, selectedIndexPath_)) book->readingProgress = readingProgress;
  // In this order a book just read may have moved, so the list is read again and scrolled to its
  // top. In the others a redraw will do, and the scroll position stays.
  if (curSortType_ == kRecentSortType) {
    loadBookList();
    scroller_->get_vadjustment()->set_value(0);
  } else {
    reloadData();
  }
}
