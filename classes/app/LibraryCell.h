// LibraryCell: the widgets of one row of the library's list, reused for whichever row the
// list binds to it: the table's header (the sort control, moved along to the row that shows
// it), a section's header, a book (BookRowView: cover, title, author, progress or selection
// mark) or the placeholder text. GTK 4.8 makes new rows whenever a search changes how many
// books are shown, so a row starts with its painted book part only; the header, placeholder
// and swipe button come when a row first needs them. Clicks, the context menu and swipes
// are the list's; the cell shows their outcome (the Delete button a swipe reveals, the menu).
//
// It owns its widgets and the item bound to it; what it shows it reads from the library
// screen, which outlives its rows. Main thread only.
#pragma once

#include "app/BookRowView.h"
#include "app/LibraryViewController.h"

#include <glibmm/object.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/listview.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/revealer.h>

#include <memory>

// One place of the list. The model holds the same place objects whatever rows they show:
// GTK 4.8 keeps a row's widgets only while its item stays in the model, so a search that
// swapped items would rebuild a couple of hundred rows at every keystroke.
class LibraryItem : public Glib::Object {
 public:
  static Glib::RefPtr<LibraryItem> create() { return Glib::make_refptr_for_instance(new LibraryItem()); }
  LibraryRowRef ref;
  // The place of the table's header, before the rows.
  bool isTableHeader = false;

 private:
  LibraryItem() : Glib::ObjectBase(typeid(LibraryItem)) {}
};

class LibraryCell : public Gtk::Box {
 public:
  explicit LibraryCell(LibraryViewController& library);
  ~LibraryCell() override;

  // The row under a point of the list, if any.
  static LibraryCell* at(Gtk::ListView& list, double x, double y);

  void bind(const Glib::RefPtr<LibraryItem>& item, guint position);
  void unbind();
  // The list's place of the bound row; GTK_INVALID_LIST_POSITION while none is bound.
  guint position() const { return item_ ? position_ : GTK_INVALID_LIST_POSITION; }
  // The book of the bound row; nullptr for any other row.
  const Book* boundBook() const;
  // Shows the bound row as the library holds it now.
  void refresh();
  // The touch user's delete: a swipe to the left shows the row's Delete button.
  void revealDelete(bool reveal);
  // The context menu of a book's row, at a point of the row.
  void showMenu(double x, double y);

 private:
  void showTableHeader(bool show);
  Gtk::Label& header();
  Gtk::Label& placeholder();
  Gtk::Revealer& swipeRevealer();

  LibraryViewController& library_;
  Glib::RefPtr<LibraryItem> item_;
  guint position_ = GTK_INVALID_LIST_POSITION;
  BookRowView row_;
  Gtk::Label* header_ = nullptr;
  Gtk::Label* placeholder_ = nullptr;
  Gtk::Revealer* swipeReveal_ = nullptr;
  std::unique_ptr<Gtk::PopoverMenu> menu_;
};
