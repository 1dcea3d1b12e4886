/*
 * Hides a deleted book from the list while its undo toast stands, then either deletes its files
 * and records or brings it back.
 */
#include "app/LibraryDeletions.h"

#include "platform/UndoToast.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <algorithm>

LibraryDeletions::LibraryDeletions() : waiting_(std::make_shared<std::set<std::string>>()) {}

void LibraryDeletions::remove(Gtk::Widget& anchor, const Book& book, const std::function<void()>& reload) {
  const std::string bookId = book.bookid;
  // The id goes in before reload() so that the new list leaves the book out. book must not live in
  // that list, since its title is read afterwards.
  waiting_->insert(bookId);
  reload();
  UndoToast::show(
      anchor, book.title,
      [waiting = waiting_, bookId] {
        MiscUtils::deleteBookFiles(bookId);
        DbUtils::forThisThread().deleteBookRecords(bookId);
        // Last, so that no reload meets the records without the id.
        waiting->erase(bookId);
      },
      [waiting = waiting_, bookId, reload] {
        waiting->erase(bookId);
        reload();
      });
}

std::vector<Book> LibraryDeletions::without(const std::set<std::string>& waiting, std::vector<Book> books) {
  if (waiting.empty()) return books;
  books.erase(std::remove_if(books.begin(), books.end(), [&](const Book& book) { return waiting.count(book.bookid); }),
              books.end());
  return books;
}
