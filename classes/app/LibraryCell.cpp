/*
 * Shows one place of the library's list and is rebound to other places as the list scrolls. bind()
 * stores the item and calls refresh(), which takes the row's kind from the item and its content
 * from the library screen, then shows the part that fits. The screen calls refresh() again after
 * its data change under a bound row. The table's header is a single shared widget that moves
 * between cells, while the parts made on demand stay children of the cell and are hidden when
 * unused.
 */
#include "app/LibraryCell.h"

#include "platform/Lang.h"
#include "platform/RowDeleteMenu.h"
#include "storage/MiscUtils.h"

#include <gtkmm/button.h>

namespace {

// Least height in pixels, given as a size request: a label whose text needs more still gets it.
constexpr int kHeaderHeight = 22;

}  // namespace

LibraryCell::LibraryCell(LibraryViewController& library)
    : library_(library), row_([&library](const std::string& bookId) { return library.coverOf(bookId); }) {
  append(row_);
}

// GTK wants a popover unparented before the widget it hangs on is finalised. menu_ starts out
// null, so a cell that never showed a menu has nothing to undo.
LibraryCell::~LibraryCell() {
  if (menu_) menu_->unparent();
}

LibraryCell* LibraryCell::at(Gtk::ListView& list, double x, double y) {
  // pick() gives the deepest widget at the point, such as a label, so the walk climbs until it
  // meets a cell or reaches the list.
  for (Gtk::Widget* widget = list.pick(x, y); widget && widget != &list; widget = widget->get_parent())
    if (auto* cell = dynamic_cast<LibraryCell*>(widget)) return cell;
  return nullptr;
}

void LibraryCell::bind(const Glib::RefPtr<LibraryItem>& item, guint position) {
  item_ = item;
  position_ = position;
  // A reused cell may still have the previous book's Delete button open.
  if (swipeReveal_) swipeReveal_->set_reveal_child(false);
  refresh();
}

void LibraryCell::unbind() {
  item_.reset();
  position_ = GTK_INVALID_LIST_POSITION;
  // Gives up the shared header if this cell holds it; if another cell has taken it already,
  // nothing happens.
  showTableHeader(false);
}

const Book* LibraryCell::boundBook() const {
  return item_ && !item_->isTableHeader ? library_.bookOfRow(item_->ref) : nullptr;
}

void LibraryCell::refresh() {
  if (!item_) return;
  showTableHeader(item_->isTableHeader);
  if (item_->isTableHeader) {
    for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{&row_, header_, placeholder_, swipeReveal_})
      if (part) part->set_visible(false);
    return;
  }
  const LibraryRowRef& ref = item_->ref;
  bool isHeader = ref.kind == LibraryRowRef::Kind::SectionHeader;
  bool isPlaceholder = ref.kind == LibraryRowRef::Kind::Placeholder;
  // The ref must belong to the present section lists, as its index is taken as it stands;
  // showRows() rewrites the refs before it refreshes the cells.
  if (isHeader) header().set_text(library_.sectionBookLists()[static_cast<size_t>(ref.path.section)].sectionName);
  if (isPlaceholder) placeholder().set_text(LibraryViewController::placeholderText(library_.libraryFailure().text));
  if (header_) header_->set_visible(isHeader);
  if (placeholder_) placeholder_->set_visible(isPlaceholder);
  // A row is a header, a book or the placeholder, so the cell lays them side by side and
  // shows one: a box fewer in each of the couple of hundred rows the list keeps.
  row_.set_visible(ref.kind == LibraryRowRef::Kind::Book);
  if (swipeReveal_) swipeReveal_->set_visible(ref.kind == LibraryRowRef::Kind::Book);
  const Book* book = boundBook();
  if (!book) return;
  row_.setBook(book->bookid);
  // A book without a title leaves the row's title as it was.
  row_.setTexts(MiscUtils::stringIsEmpty(book->title) ? row_.title() : book->title,
                MiscUtils::stringIsEmpty(book->author) ? "" : book->author);
  using Accessory = BookRowView::Accessory;
  if (!library_.isEditing())
    row_.setAccessory(Accessory::Progress);
  else
    row_.setAccessory(library_.selectedList().count(book->bookid) ? Accessory::Selected : Accessory::Unselected);
  row_.setProgress(book->readingProgress.totalPercent);
}

void LibraryCell::revealDelete(bool reveal) {
  if (!boundBook() || (reveal && library_.isEditing())) return;
  // Closing a button that was never made would build it just to hide it.
  if (!swipeReveal_ && !reveal) return;
  swipeRevealer().set_reveal_child(reveal);
}

void LibraryCell::showMenu(double x, double y) {
  const Book* book = boundBook();
  if (!book || library_.isEditing()) return;
  // The action name leads to the group the screen inserts on its root widget, whose handler takes
  // the book id as a string.
  RowDeleteMenu::popup(menu_, *this, x, y, "library.delete-book", Glib::Variant<Glib::ustring>::create(book->bookid));
}

void LibraryCell::showTableHeader(bool show) {
  // The list may move the header's place to another row widget: the header goes with it.
  Gtk::Widget& tableHeader = *library_.headerView();
  Gtk::Widget* parent = tableHeader.get_parent();
  if (show && parent != this) {
    if (auto* holder = dynamic_cast<Gtk::Box*>(parent)) holder->remove(tableHeader);
    append(tableHeader);
  } else if (!show && parent == this) {
    remove(tableHeader);
  }
}

Gtk::Label& LibraryCell::header() {
  if (!header_) {
    header_ = Gtk::make_managed<Gtk::Label>();
    header_->add_css_class("lw-library-section");
    header_->add_css_class("dim-label");
    header_->set_xalign(0);
    header_->set_hexpand(true);
    // An author's name can run long ("name <address>"): cut, it never widens the list.
    header_->set_ellipsize(Pango::EllipsizeMode::END);
    header_->set_size_request(-1, kHeaderHeight);
    prepend(*header_);
  }
  return *header_;
}

Gtk::Label& LibraryCell::placeholder() {
  if (!placeholder_) {
    placeholder_ = Gtk::make_managed<Gtk::Label>();
    placeholder_->set_wrap(true);
    placeholder_->set_justify(Gtk::Justification::CENTER);
    placeholder_->set_hexpand(true);
    placeholder_->add_css_class("lw-library-placeholder");
    placeholder_->add_css_class("dim-label");
    append(*placeholder_);
  }
  return *placeholder_;
}

Gtk::Revealer& LibraryCell::swipeRevealer() {
  if (!swipeReveal_) {
    auto* button = Gtk::make_managed<Gtk::Button>(Lang::get("Delete"));
    button->add_css_class("destructive-action");
    button->set_valign(Gtk::Align::CENTER);
    button->set_margin_end(8);
    button->signal_clicked().connect([this] {
      // The book is looked up at the click, as the cell may have been rebound since the button was
      // made. The id is copied because deleteBook() reloads the list that holds book.
      if (const Book* book = boundBook()) library_.deleteBook(std::string(book->bookid));
    });
    swipeReveal_ = Gtk::make_managed<Gtk::Revealer>();
    swipeReveal_->set_transition_type(Gtk::RevealerTransitionType::SLIDE_LEFT);
    swipeReveal_->set_child(*button);
    append(*swipeReveal_);
  }
  return *swipeReveal_;
}
