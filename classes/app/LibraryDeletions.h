// LibraryDeletions: the books the library has taken off its list but not deleted yet. A
// book deleted from the list (its row's menu, the Delete key, a swipe) leaves the list at
// once and an undo toast (UndoToast) says so; its files and records go only when the toast
// ends or the application quits, and Undo brings the row back where it was.
//
// The set of waiting books is shared with the toasts' callbacks, so a deletion still
// completes after the screen has gone. Main thread only; without() is a plain function.
#pragma once

#include "storage/Book.h"

#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class LibraryDeletions {
 public:
  LibraryDeletions();

  // Takes the book off the list: reload runs now, and again when Undo brings it back;
  // the toast stands over anchor's window. reload must not outlive its screen (guard it).
  void remove(Gtk::Widget& anchor, const Book& book, const std::function<void()>& reload);
  bool isWaiting(const std::string& bookId) const { return waiting_->count(bookId) > 0; }
  // The ids of the books waiting, for a read of the list on another thread.
  std::set<std::string> waiting() const { return *waiting_; }
  // books without those whose id is in waiting, in their order.
  static std::vector<Book> without(const std::set<std::string>& waiting, std::vector<Book> books);
  std::vector<Book> without(std::vector<Book> books) const { return without(*waiting_, std::move(books)); }

 private:
  std::shared_ptr<std::set<std::string>> waiting_;
};
