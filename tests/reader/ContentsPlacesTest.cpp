/*
 * Checks how contents entries are matched to a chapter's pages: placesInChapter turns the entries
 * into places through a page lookup given by the caller, and entryForPage and currentEntry pick
 * from these the last entry at or before a page.
 */
#include "reader/ContentsPlaces.h"

#include <gtest/gtest.h>

#include <map>

TEST(ContentsPlaces, EntriesOfTheChapterAtTheirPages) {
  const std::vector<ContentsEntry> contents = {
      {"One", 0, 0, ""}, {"Two", 0, 1, ""}, {"Two A", 1, 1, "a"}, {"Missing", 1, 1, "gone"}, {"Two B", 1, 1, "b"},
      {"Three", 0, 2, ""}};
  const std::map<std::string, int32_t> pages = {{"a", 3}, {"b", 7}};
  // An anchor that is not found gives -1 and its entry is left out, so "Missing" yields no place
  // and entries 1, 2 and 4 remain.
  auto pageOf = [&](const std::string& anchor) {
    auto found = pages.find(anchor);
    return found == pages.end() ? -1 : found->second;
  };
  const std::vector<ContentsPlaces::Place> places = ContentsPlaces::placesInChapter(contents, 1, pageOf);
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(places[0].entry, 1u);
  EXPECT_EQ(places[1].page, 3);
  EXPECT_EQ(places[2].entry, 4u);

  // With places at pages 0, 3 and 7, page 6 still belongs to entry 2 and page 40 to the last,
  // entry 4.
  const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {2, 1}, {3, 2}, {6, 2}, {7, 4}, {40, 4}};
  for (const auto& [page, entry] : cases) {
    EXPECT_EQ(ContentsPlaces::entryForPage(places, page), entry) << page;
    EXPECT_EQ(ContentsPlaces::currentEntry(contents, places, 1, page), entry) << page;
  }
  // A chapter the contents do not name belongs to the last entry before it.
  const std::vector<ContentsEntry> sparse = {{"One", 0, 0, ""}, {"Four", 0, 3, ""}};
  EXPECT_TRUE(ContentsPlaces::placesInChapter(sparse, 2, pageOf).empty());
  EXPECT_EQ(ContentsPlaces::currentEntry(sparse, {}, 2, 5), 0);
  // No entry at or before the place is reported as -1.
  EXPECT_EQ(ContentsPlaces::currentEntry(sparse, {}, 0, 0), -1);
  EXPECT_EQ(ContentsPlaces::entryForPage({}, 3), -1);
}
