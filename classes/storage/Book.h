// A library book: its metadata row, its reading position (filled by the book list) and its
// chapters in spine order. initWithBookId loads metadata and chapters through the calling
// thread's database connection (DbUtils::forThisThread).
#pragma once

#include "storage/Bookmark.h"
#include "storage/Chapter.h"
#include "storage/ContentsEntry.h"

#include <cstdint>
#include <optional>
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
  // When the book was last read (0: never); filled by the book list.
  int32_t lastReadingTime = 0;
  int32_t totalSize = 0;
  std::vector<Chapter> spineArray;
  // The package's first dc:language as written ("ja", "zh-Hant", "en-GB"); empty when it
  // names none or the book was imported before languages were kept.
  std::string language;
  // The package asks for vertical pages: right-to-left page progression in a language not
  // written right to left, or a style sheet that sets html or body in a vertical writing mode.
  bool declaresVertical = false;
  // The reader's toggle for this book, once used; nothing until then.
  std::optional<bool> verticalModeChoice;
  // The package's table of contents (filled by getChapterList); empty for a book that has
  // none or was imported before contents were kept.
  std::vector<ContentsEntry> contents;

  // The contents list as the reader shows it: the table of contents, or for a book without
  // one a row per chapter (its title, level and start).
  std::vector<ContentsEntry> tableOfContents() const;

  // Whether the book opens in vertical mode: the reader's choice for this book, else the
  // package's declaration, else defaultVertical (the reader's global setting).
  bool opensInVerticalMode(bool defaultVertical) const;

  static Book initWithBookId(const std::string& bookId);
  void getBookMetaInfo();
  void getChapterList();
};
