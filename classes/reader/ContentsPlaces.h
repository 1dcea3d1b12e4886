// Where the entries of a book's table of contents fall in the chapter on screen: each entry
// of that chapter at the page its anchor is on (its first page without an anchor), so that
// a page's header names the entry it belongs to and the contents list marks it. Plain
// functions over values.
#pragma once

#include "storage/ContentsEntry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ContentsPlaces {
 public:
  struct Place {
    size_t entry;  // index into the contents
    int32_t page;
  };

  // The entries of chapterIndex, in contents order, each at pageOfAnchor(anchor) (0 for an
  // entry without an anchor); an anchor the chapter does not hold (a negative page) is left out.
  static std::vector<Place> placesInChapter(const std::vector<ContentsEntry>& contents, int32_t chapterIndex,
                                            const std::function<int32_t(const std::string&)>& pageOfAnchor);
  // The entry page belongs to: the last place at or before it; -1 when none is.
  static int32_t entryForPage(const std::vector<Place>& places, int32_t page);
  // The entry the contents list marks for the reader at chapterIndex, page: the page's entry,
  // else the last entry of an earlier chapter; -1 when there is none.
  static int32_t currentEntry(const std::vector<ContentsEntry>& contents, const std::vector<Place>& places,
                              int32_t chapterIndex, int32_t page);
};
