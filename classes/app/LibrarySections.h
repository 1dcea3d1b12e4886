// LibrarySections: the library's sections and their labels, in the user's language. The
// store lists books in a sort order; this groups them under what the order files them by:
// the age of their adding or their last reading (for the two time orders), their subject or
// their author ("Unknown" for none).
//
// Plain functions over values, without a display: the library screen and the command-line
// tool's book list both label with them. Any thread.
#pragma once

#include "storage/Book.h"

#include <cstdint>
#include <string>
#include <vector>

// A header and the books under it, as the library lists them.
struct BookSection {
  std::string sectionName;
  std::vector<Book> bookList;
};

class LibrarySections {
 public:
  // The sort orders of DbUtils::getBooks.
  static constexpr int32_t kByAdding = 0;
  static constexpr int32_t kByReading = 1;
  static constexpr int32_t kBySubject = 2;
  static constexpr int32_t kByAuthor = 3;

  // The section a book of that order is filed under.
  static std::string label(int32_t sortType, const Book& book);
  // The books, in their order, under their sections' labels: a new section wherever the
  // label changes. No books are one empty, unnamed section.
  static std::vector<BookSection> group(int32_t sortType, std::vector<Book> books);
  // How long ago timeStamp was, counted in whole days from the start of today ("Today",
  // "Yesterday", "3 days ago", months of 30 days, years of 360), from the "Lang" keys History*.
  static std::string ageLabel(int32_t timeStamp);
};
