// LibraryKeys: the library by keyboard. The rows are in the focus chain below the sort
// control: Tab or Down from the sort control reaches the first book, Up from the first book
// goes back to it, Up/Down/Page Up/Page Down/Home/End move between books (section headers
// are passed over), Enter opens the focused book (in edit mode it ticks it). In the search
// entry Down moves into the found books and Enter opens the first of them.
//
// What a key does is target(), a plain function over the rows; the screen's own object
// applies it. It lives as long as the screen it is made for. Main thread only.
#pragma once

#include "app/LibraryViewController.h"

#include <gtkmm/eventcontrollerkey.h>

#include <cstdint>
#include <optional>
#include <vector>

class LibraryKeys {
 public:
  enum class Move { Up, Down, PageUp, PageDown, Home, End };
  // Where a key moves the focus from row from (an index of rows; kSortControl: the sort
  // control): a book row, kSortControl, or nullopt to stay. pageRows is how many rows a page
  // of the list shows.
  static constexpr int64_t kSortControl = -1;
  static std::optional<int64_t> target(const std::vector<LibraryRowRef>& rows, int64_t from, Move move,
                                       size_t pageRows);

  explicit LibraryKeys(LibraryViewController& library);
  ~LibraryKeys();
  LibraryKeys(const LibraryKeys&) = delete;
  LibraryKeys& operator=(const LibraryKeys&) = delete;

  // Gives the keyboard focus to a shown row (scrolling it into view first), or to the
  // selected sort segment for kSortControl.
  void focus(int64_t row);
  // Enter in the search entry: opens the first found book; false when none is found.
  bool openFirstResult();

 private:
  bool keyPressed(unsigned keyval, Gdk::ModifierType state);
  // The row that has the focus, kSortControl for the sort control, nullopt for neither.
  std::optional<int64_t> focusedRow() const;
  size_t pageRows() const;

  LibraryViewController& library_;
  Glib::RefPtr<Gtk::EventControllerKey> listKeys_;
  Glib::RefPtr<Gtk::EventControllerKey> searchKeys_;
  sigc::connection searchActivated_;
  LifeToken life_;
};
