/*
 * Gives contents entries their pages, then finds the entry for a page by scanning in contents
 * order, where the last match wins. currentEntry looks to earlier chapters only when entryForPage
 * yields -1.
 */
#include "reader/ContentsPlaces.h"

std::vector<ContentsPlaces::Place> ContentsPlaces::placesInChapter(
    const std::vector<ContentsEntry>& contents, int32_t chapterIndex,
    const std::function<int32_t(const std::string&)>& pageOfAnchor) {
  std::vector<Place> places;
  for (size_t i = 0; i < contents.size(); ++i) {
    if (contents[i].chapterIndex != chapterIndex) continue;
    const int32_t page = contents[i].anchor.empty() ? 0 : pageOfAnchor(contents[i].anchor);
    if (page >= 0) places.push_back({i, page});
  }
  return places;
}

int32_t ContentsPlaces::entryForPage(const std::vector<Place>& places, int32_t page) {
  int32_t entry = -1;
  // No early exit, so places need not be sorted by page: entries 3 and 4 both on page 4 give 4 for
  // page 4.
  for (const Place& place : places)
    if (place.page <= page) entry = static_cast<int32_t>(place.entry);
  return entry;
}

int32_t ContentsPlaces::currentEntry(const std::vector<ContentsEntry>& contents, const std::vector<Place>& places,
                                     int32_t chapterIndex, int32_t page) {
  int32_t entry = entryForPage(places, page);
  if (entry >= 0) return entry;
  for (size_t i = 0; i < contents.size(); ++i)
    if (contents[i].chapterIndex < chapterIndex) entry = static_cast<int32_t>(i);
  return entry;
}
