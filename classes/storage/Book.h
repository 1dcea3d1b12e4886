// A library book: its metadata row, its reading position (filled by the book list) and its
// chapters in spine order. initWithBookId loads metadata and chapters through short-lived
// database connections of its own.
#pragma once

#include "storage/Bookmark.h"
#include "storage/Chapter.h"

#include <cstdint>
#include <string>
#include <vector>

class Book {
 public:
  std::string bookid;
  std::string title;
  std::string author;
  std::string subject;
  std::string descript;
  std::string coverFile;
  Bookmark readingProgress;
  int32_t addtime = 0;
  int32_t totalSize = 0;
  std::vector<Chapter> spineArray;

  static Book initWithBookId(const std::string& bookId);
  void getBookMetaInfo();
  void getChapterList();
};
