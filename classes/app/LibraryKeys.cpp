#include "app/LibraryKeys.h"

#include "app/BookRowView.h"

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/togglebutton.h>

#include <gtk/gtk.h>

#include <algorithm>

namespace {

using Move = LibraryKeys::Move;

// A row that the list has not made yet (one scrolled to from far away) comes a frame or
// two after the scroll.
constexpr int kFramesForARow = 5;

bool isBook(const std::vector<LibraryRowRef>& rows, int64_t row) {
  return row >= 0 && static_cast<size_t>(row) < rows.size() && rows[static_cast<size_t>(row)].kind == LibraryRowRef::Kind::Book;
}

// The first book at or after row going by step; nullopt when there is none.
std::optional<int64_t> bookFrom(const std::vector<LibraryRowRef>& rows, int64_t row, int step) {
  for (; row >= 0 && static_cast<size_t>(row) < rows.size(); row += step)
    if (isBook(rows, row)) return row;
  return std::nullopt;
}

}  // namespace

std::optional<int64_t> LibraryKeys::target(const std::vector<LibraryRowRef>& rows, int64_t from, Move move,
                                           size_t pageRows) {
  const int64_t last = static_cast<int64_t>(rows.size()) - 1;
  const int64_t page = static_cast<int64_t>(std::max<size_t>(pageRows, 1));
  const std::optional<int64_t> first = bookFrom(rows, 0, 1), final = bookFrom(rows, last, -1);
  if (!first) return std::nullopt;
  if (from == kSortControl) {
    if (move == Move::Up || move == Move::PageUp) return std::nullopt;
    return move == Move::End ? final : first;
  }
  switch (move) {
    case Move::Down:
      return bookFrom(rows, from + 1, 1);
    case Move::Up: {
      std::optional<int64_t> before = bookFrom(rows, from - 1, -1);
      return before ? before : std::optional<int64_t>(kSortControl);
    }
    case Move::PageDown: {
      std::optional<int64_t> below = bookFrom(rows, std::min(from + page, last), -1);
      return below && *below > from ? below : bookFrom(rows, from + 1, 1);
    }
    case Move::PageUp: {
      std::optional<int64_t> above = bookFrom(rows, std::max<int64_t>(from - page, 0), 1);
      return above && *above < from ? above : std::optional<int64_t>(kSortControl);
    }
    case Move::Home:
      return first;
    case Move::End:
      return final;
  }
  return std::nullopt;
}

LibraryKeys::LibraryKeys(LibraryViewController& library) : library_(library) {
  // The list and its rows would take these keys first (the sort segments' arrows, the list's
  // own moves that stop at headers): the screen takes them on their way down.
  listKeys_ = Gtk::EventControllerKey::create();
  listKeys_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  listKeys_->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType state) { return keyPressed(keyval, state); }, false);
  library_.bookListView()->add_controller(listKeys_);

  // The entry's text would take Down to its line's end.
  searchKeys_ = Gtk::EventControllerKey::create();
  searchKeys_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  searchKeys_->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType) {
        if (keyval != GDK_KEY_Down && keyval != GDK_KEY_KP_Down) return false;
        std::optional<int64_t> row = target(library_.shownRows(), kSortControl, Move::Down, pageRows());
        if (row) focus(*row);
        return row.has_value();
      },
      false);
  library_.searchBar()->add_controller(searchKeys_);
  searchActivated_ = library_.searchBar()->signal_activate().connect([this] { openFirstResult(); });
}

LibraryKeys::~LibraryKeys() {
  library_.bookListView()->remove_controller(listKeys_);
  library_.searchBar()->remove_controller(searchKeys_);
  searchActivated_.disconnect();
}

bool LibraryKeys::keyPressed(unsigned keyval, Gdk::ModifierType state) {
  if ((state & (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK)) != Gdk::ModifierType{}) return false;
  const bool shifted = (state & Gdk::ModifierType::SHIFT_MASK) != Gdk::ModifierType{};
  std::optional<int64_t> from = focusedRow();
  if (!from) return false;
  std::optional<Move> move;
  switch (keyval) {
    case GDK_KEY_Down: case GDK_KEY_KP_Down: move = Move::Down; break;
    case GDK_KEY_Up: case GDK_KEY_KP_Up: move = Move::Up; break;
    case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Down: move = Move::PageDown; break;
    case GDK_KEY_Page_Up: case GDK_KEY_KP_Page_Up: move = Move::PageUp; break;
    case GDK_KEY_Home: case GDK_KEY_KP_Home: move = Move::Home; break;
    case GDK_KEY_End: case GDK_KEY_KP_End: move = Move::End; break;
    // Tab leaves the sort control for the rows; from a row it leaves the list as usual.
    case GDK_KEY_Tab: case GDK_KEY_KP_Tab:
      if (*from == kSortControl && !shifted) move = Move::Down;
      break;
    default: break;
  }
  // The sort segments take Left and Right among themselves, and Home and End there too.
  if (*from == kSortControl && (move == Move::Home || move == Move::End)) move.reset();
  if (!move) return false;
  std::optional<int64_t> to = target(library_.shownRows(), *from, *move, pageRows());
  if (to) focus(*to);
  // A move with nowhere to go is still the list's: the focus must not leave the list by it.
  return to.has_value() || *move != Move::Down || *from != kSortControl;
}

std::optional<int64_t> LibraryKeys::focusedRow() const {
  auto* window = dynamic_cast<Gtk::Window*>(library_.view().get_root());
  Gtk::Widget* focus = window ? window->get_focus() : nullptr;
  if (!focus) return std::nullopt;
  if (focus == library_.headerView() || focus->is_ancestor(*library_.headerView())) return kSortControl;
  return library_.rowOfWidget(*focus);
}

size_t LibraryKeys::pageRows() const {
  return static_cast<size_t>(std::max(1, library_.bookListView()->get_height() / BookRowView::kHeight));
}

void LibraryKeys::focus(int64_t row) {
  if (row == kSortControl) {
    for (Gtk::ToggleButton* segment : library_.bookSortController())
      if (segment->get_active()) segment->grab_focus();
    return;
  }
  const guint position = static_cast<guint>(row) + LibraryViewController::kTableHeaderRows;
  Gtk::ListView& list = *library_.bookListView();
  gtk_widget_activate_action(GTK_WIDGET(list.gobj()), "list.scroll-to-item", "u", position);
  gtk_widget_activate_action(GTK_WIDGET(list.gobj()), "list.select-item", "(ubb)", position, FALSE, FALSE);
  auto frames = std::make_shared<int>(0);
  auto grab = [this, row, frames] {
    Gtk::Widget* widget = library_.rowWidget(static_cast<size_t>(row));
    if (widget) widget->grab_focus();
    return !widget && ++*frames < kFramesForARow;
  };
  if (!grab()) return;
  list.add_tick_callback(life_.guard([grab](const Glib::RefPtr<Gdk::FrameClock>&) { return grab(); }));
}

bool LibraryKeys::openFirstResult() {
  const std::optional<int64_t> first = target(library_.shownRows(), kSortControl, Move::Down, 1);
  if (!first) return false;
  library_.didSelectRow(static_cast<uint32_t>(*first));
  return true;
}
