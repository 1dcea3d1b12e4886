// A header and the books under it, as the library lists them.
#pragma once

#include "storage/Book.h"

#include <cstdint>
#include <string>
#include <vector>

struct BookSection {
  std::string sectionName;
  std::vector<Book> bookList;
  // Not maintained; count bookList.
  int32_t bookCount = 0;
};
