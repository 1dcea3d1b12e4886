// One entry of a book's table of contents as the reader lists it: its title, its nesting
// level (0 at the top), the chapter it opens (its position in the book's chapter list, as
// the reader counts chapters) and the anchor in that chapter's file where it starts (empty:
// the chapter's start). Plain value.
#pragma once

#include <cstdint>
#include <string>

struct ContentsEntry {
  std::string title;
  int32_t level = 0;
  int32_t chapterIndex = 0;
  std::string anchor;

  bool operator==(const ContentsEntry&) const = default;
};
