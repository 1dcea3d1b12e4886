/*
 * Checks how books are gathered into labelled sections and how a timestamp becomes a relative date
 * label. The label tests measure ages from local midnight and set LANGUAGE, which picks the
 * language of the text. The grouping test passes one list of books through four orders and
 * compares the section names and sizes.
 */
#include "app/LibrarySections.h"

#include "storage/MiscUtils.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class LibrarySectionsTest : public ::testing::Test {
 protected:
  // Set again before each test, because one of them switches the process to Chinese and the
  // English labels would otherwise depend on test order.
  void SetUp() override { setenv("LANGUAGE", "en", 1); }
};

Book book(const std::string& id, const std::string& author, const std::string& subject, int32_t addTime,
          int32_t readTime) {
  Book made;
  made.bookid = id;
  made.author = author;
  made.subject = subject;
  made.addtime = addTime;
  made.lastReadingTime = readTime;
  return made;
}

TEST_F(LibrarySectionsTest, RelativeDateLabelsCountFromTheStartOfToday) {
  GDateTime* now = g_date_time_new_now_local();
  GDateTime* midnight = g_date_time_new_local(g_date_time_get_year(now), g_date_time_get_month(now),
                                              g_date_time_get_day_of_month(now), 0, 0, 0);
  int32_t m = static_cast<int32_t>(g_date_time_to_unix(midnight));
  g_date_time_unref(midnight);
  g_date_time_unref(now);
  // Midnight itself still counts as yesterday; today starts one second later. Ages are cut down to
  // whole units of 86400 seconds a day, 30 days a month and 360 days a year: 2591999 seconds give
  // 29 days, 2592000 give 1 month and 31104000 give 1 year. The future case lies 5 seconds ahead
  // so that it isn't overtaken while the test runs.
  const std::pair<int32_t, const char*> cases[] = {
      {MiscUtils::getCurTimeStamp() + 5, "In the future"},
      {m + 1, "Today"},
      {m, "Yesterday"},
      {m - 86399, "Yesterday"},
      {m - 86400, "1 days ago"},
      {m - 86400 - 1, "1 days ago"},
      {m - 2591999, "29 days ago"},
      {m - 2592000, "1 months ago"},
      {m - 31103999, "11 months ago"},
      {m - 31104000, "1 years ago"},
  };
  for (auto [stamp, label] : cases) EXPECT_EQ(LibrarySections::ageLabel(stamp), label) << m - stamp;
}

TEST_F(LibrarySectionsTest, RelativeDateLabelsFollowTheLanguage) {
  setenv("LANGUAGE", "zh_CN", 1);
  // 400 days are more than one 360-day year and less than two.
  EXPECT_EQ(LibrarySections::ageLabel(MiscUtils::getCurTimeStamp() - 400 * 86400), "1年前");
}

// Each order files a book under its own key; "(NULL)" and "" are the absent texts of the
// store, and a new section starts wherever the label changes.
TEST_F(LibrarySectionsTest, EachOrderFilesBooksUnderItsKey) {
  const int32_t now = MiscUtils::getCurTimeStamp();
  const std::vector<Book> books = {book("1", "Bob", "Poetry", now, now - 400 * 86400),
                                   book("2", "(NULL)", "", now - 400 * 86400, now),
                                   book("3", "Bob", "(NULL)", now - 400 * 86400, now)};
  struct Case {
    int32_t sortType;
    std::vector<std::pair<std::string, size_t>> sections;  // label, books
  } cases[] = {
      {LibrarySections::kByAdding, {{"Today", 1}, {"1 years ago", 2}}},
      {LibrarySections::kByReading, {{"1 years ago", 1}, {"Today", 2}}},
      {LibrarySections::kBySubject, {{"Poetry", 1}, {"Unknown", 2}}},
      {LibrarySections::kByAuthor, {{"Bob", 1}, {"Unknown", 1}, {"Bob", 1}}},
  };
  // Grouping keeps the order it is given and doesn't merge distant sections, so by author Bob
  // appears twice, on either side of the book without an author.
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, size_t>> shown;
    for (const BookSection& section : LibrarySections::group(c.sortType, books))
      shown.emplace_back(section.sectionName, section.bookList.size());
    EXPECT_EQ(shown, c.sections) << c.sortType;
  }
  // No books still give one section, with an empty name and an empty list.
  const std::vector<BookSection> none = LibrarySections::group(LibrarySections::kByAuthor, {});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].sectionName, "");
  EXPECT_TRUE(none[0].bookList.empty());
}

}  // namespace
