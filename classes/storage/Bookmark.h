// One row of the bookmarks table: a reading position (kind 0), a bookmark (1) or a note (2).
// A reading operation fills only the members it selects; the rest keep their initial values.
#pragma once

#include <cstdint>
#include <string>

struct Bookmark {
  float totalPercent = 0;
  float chapterPercent = 0;
  int32_t bookmarkId = 0;
  int32_t bookmarkType = 0;
  int32_t chapterIndex = 0;
  int32_t chapterPageIndex = 0;
  int32_t addTime = 0;
  int32_t status = 0;
  int32_t updateTime = 0;
  std::string bookId;
  std::string chapterTitle;
  std::string bookmarkText;
  std::string noteText;
};
