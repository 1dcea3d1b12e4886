// The catalog level's decisions over values; the level on screen is tested with the
// application (tests/app/CatalogTabTest.cpp).
#include "catalog/BookStoreTableViewCell.h"
#include "catalog/BookStoreViewController.h"

#include <gtest/gtest.h>

namespace {

TEST(BookStoreViewControllerTest, RowsAndPlaceholderRows) {
  struct Case {
    size_t entries;
    bool loading;
    int rows;
  };
  // Loading adds one placeholder row below the entries, so 3 become 4. An empty list has one row
  // in either state, which is why 0 entries while loading give 1 and not 2.
  const Case cases[] = {{0, false, 1}, {0, true, 1}, {3, false, 3}, {3, true, 4}, {20, true, 21}};
  for (const Case& c : cases) EXPECT_EQ(BookStoreViewController::numberOfRows(c.entries, c.loading), c.rows);
  // The arguments are the row and the number of entries. Rows count from 0, so with 3 entries row
  // 2 is the last real one and row 3 the placeholder.
  EXPECT_TRUE(BookStoreViewController::isPlaceholderRow(0, 0));
  EXPECT_FALSE(BookStoreViewController::isPlaceholderRow(0, 3));
  EXPECT_FALSE(BookStoreViewController::isPlaceholderRow(2, 3));
  EXPECT_TRUE(BookStoreViewController::isPlaceholderRow(3, 3));
}

TEST(BookStoreViewControllerTest, HomeLevelIsTheHomeUrlOrNone) {
  const std::string home = "http://127.0.0.1:8080/catalog";
  EXPECT_TRUE(BookStoreViewController::isHomeUrl(std::nullopt, home));
  // A blank URL counts as none. Otherwise the whole URL must match, so a path below the home URL
  // is a level of its own.
  EXPECT_TRUE(BookStoreViewController::isHomeUrl(std::string(" "), home));
  EXPECT_TRUE(BookStoreViewController::isHomeUrl(home, home));
  EXPECT_FALSE(BookStoreViewController::isHomeUrl(home + "/authors", home));
}

TEST(BookStoreViewControllerTest, DetailLineIsTheAuthorElseTheSummary) {
  CatalogItem entry;
  EXPECT_EQ(BookStoreViewController::detailText(entry), "");
  entry.content = "A summary";
  EXPECT_EQ(BookStoreViewController::detailText(entry), "A summary");
  // The text "(NULL)" stands for an absent author, so the summary still shows; a real author then
  // takes its place.
  entry.author = "(NULL)";
  EXPECT_EQ(BookStoreViewController::detailText(entry), "A summary");
  entry.author = "Ann Author";
  EXPECT_EQ(BookStoreViewController::detailText(entry), "Ann Author");
}

TEST(BookStoreViewControllerTest, NextPageOnlyAtTheEndWithALinkAndNotWhileLoading) {
  const std::optional<std::string> next = "http://h/page2";
  // The list is at its end when offset plus frame height reaches the content height: 400 + 600 =
  // 1000 does, 300 + 600 = 900 in the next line doesn't.
  EXPECT_TRUE(BookStoreViewController::shouldLoadNextPage(false, next, 400, 1000, 600));
  EXPECT_FALSE(BookStoreViewController::shouldLoadNextPage(false, next, 300, 1000, 600));
  EXPECT_FALSE(BookStoreViewController::shouldLoadNextPage(true, next, 400, 1000, 600));
  EXPECT_FALSE(BookStoreViewController::shouldLoadNextPage(false, std::nullopt, 400, 1000, 600));
  EXPECT_FALSE(BookStoreViewController::shouldLoadNextPage(false, std::string(""), 400, 1000, 600));
  // A list shorter than its frame stands at its end.
  EXPECT_TRUE(BookStoreViewController::shouldLoadNextPage(false, next, 0, 300, 600));
}

TEST(BookStoreViewControllerTest, SearchUrlEscapesTheTermsAsUtf8) {
  struct Case {
    std::optional<std::string> searchTemplate;
    std::string text;
    std::string url;
  };
  // The template already holds an escaped comma, "%2C". Only the inserted terms may be escaped;
  // escaping the finished URL would turn it into "%252C".
  const std::string t = "http://h.example/search?q={searchTerms}&lang=fr%2Cen";
  // Every placeholder in the template is replaced, and a template without one comes back
  // unchanged. Blank terms, or a template that is absent or empty, give an empty URL, which means
  // there is nothing to search.
  const Case cases[] = {
      {t, "moby dick", "http://h.example/search?q=moby%20dick&lang=fr%2Cen"},
      {t, "\xE4\xB8\x89\xE5\x9B\xBD", "http://h.example/search?q=%E4%B8%89%E5%9B%BD&lang=fr%2Cen"},
      {t, "a/b?c=d&e", "http://h.example/search?q=a/b?c=d&e&lang=fr%2Cen"},
      {t, "100% \"sure\" <x> {y}", "http://h.example/search?q=100%25%20%22sure%22%20%3Cx%3E%20%7By%7D&lang=fr%2Cen"},
      {std::string("http://h/s/{searchTerms}/{searchTerms}"), "x y", "http://h/s/x%20y/x%20y"},
      {std::string("http://h/all"), "word", "http://h/all"},
      {t, "", ""},
      {t, "   ", ""},
      {std::nullopt, "word", ""},
      {std::string(""), "word", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BookStoreViewController::getSearchUrl(c.searchTemplate, c.text), c.url) << c.text;
}

TEST(BookStoreViewControllerTest, BookIdIsTheTextAfterTheFirstIdMarker) {
  CatalogItem entry;
  EXPECT_EQ(BookStoreViewController::bookIdOf(entry), "");
  entry.bookUrl = "http://h/get.php?id=42&x=1";
  // The id runs to the end of the URL, so a parameter that follows it stays part of it.
  EXPECT_EQ(BookStoreViewController::bookIdOf(entry), "42&x=1");
}

TEST(BookStoreTableViewCellTest, RowHeightFollowsTheCachedThumbnail) {
  // A thumbnail of 120 gets 10 more, and a fraction is dropped. Small ones give the minimum of 60,
  // and 60 itself stays 60, where a plain "height plus 10, at least 60" would give 70.
  EXPECT_EQ(BookStoreTableViewCell::rowHeight(120), 130);
  EXPECT_EQ(BookStoreTableViewCell::rowHeight(120.7), 130);
  EXPECT_EQ(BookStoreTableViewCell::rowHeight(40), 60);
  EXPECT_EQ(BookStoreTableViewCell::rowHeight(60), 60);
  EXPECT_EQ(BookStoreTableViewCell::rowHeight(0), 60);
}

TEST(BookStoreTableViewCellTest, LayoutPlacesThumbnailAndTextColumn) {
  BookStoreTableViewCell::Layout layout = BookStoreTableViewCell::layoutFor(80, 130, 320, 20, 16, false);
  // The thumbnail keeps 5 on each side, so a row of 130 leaves 120. The text starts at 5 + 80 + 5
  // = 90 and ends 22 before the right edge: 320 - 90 - 22 = 208. Title and detail meet at the
  // middle of the row, 65.
  EXPECT_EQ(layout.thumb, (ViewFrame{5, 5, 80, 120}));
  EXPECT_EQ(layout.title, (ViewFrame{90, 45, 208, 20}));
  EXPECT_EQ(layout.detail, (ViewFrame{90, 65, 208, 16}));
  BookStoreTableViewCell::Layout alone = BookStoreTableViewCell::layoutFor(0, 60, 320, 20, 16, true);
  EXPECT_EQ(alone.thumb, (ViewFrame{5, 5, 0, 50}));
  // A title without a detail line is centred by itself: (60 - 20) / 2 = 20. Without a thumbnail
  // width the column starts at 10 and still ends at 298.
  EXPECT_EQ(alone.title, (ViewFrame{10, 20, 288, 20}));
}

}  // namespace
