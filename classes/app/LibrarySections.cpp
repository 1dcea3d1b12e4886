/*
 * Names the section a book belongs to and cuts an already sorted book list into runs of equal
 * names.
 */
#include "app/LibrarySections.h"

#include "platform/Lang.h"
#include "storage/MiscUtils.h"

#include <glib.h>

std::string LibrarySections::label(int32_t sortType, const Book& book) {
  switch (sortType) {
    case kByReading: return ageLabel(book.lastReadingTime);
    case kBySubject: return MiscUtils::stringIsEmpty(book.subject) ? Lang::get("VarNull") : book.subject;
    case kByAuthor: return MiscUtils::stringIsEmpty(book.author) ? Lang::get("VarNull") : book.author;
    default: return ageLabel(book.addtime);
  }
}

// Only neighbours are compared, so the books must come sorted: authors A, A, B, A give three
// sections, A twice.
std::vector<BookSection> LibrarySections::group(int32_t sortType, std::vector<Book> books) {
  std::vector<BookSection> sections;
  for (Book& book : books) {
    // Worked out before the book is moved into its section.
    std::string name = label(sortType, book);
    if (sections.empty() || name != sections.back().sectionName) sections.emplace_back().sectionName = std::move(name);
    sections.back().bookList.push_back(std::move(book));
  }
  if (sections.empty()) sections.emplace_back();
  return sections;
}

std::string LibrarySections::ageLabel(int32_t timeStamp) {
  int32_t now = MiscUtils::getCurTimeStamp();
  if (now < timeStamp) return Lang::get("HistoryFuture");
  // The library labels every row with this; the local midnight is worked out once a day.
  thread_local int64_t startOfToday = 0, startOfTomorrow = 0;
  // Renewed when now leaves the cached day, also when the clock is set back. Each thread has its
  // own copy, as lists are grouped on the worker thread too.
  if (now < startOfToday || now >= startOfTomorrow) {
    GDateTime* current = g_date_time_new_now_local();
    GDateTime* midnight = g_date_time_new_local(g_date_time_get_year(current), g_date_time_get_month(current),
                                                g_date_time_get_day_of_month(current), 0, 0, 0);
    // A calendar day, not 86,400 seconds: a day with a clock change can be 23 or 25 hours long.
    GDateTime* next = g_date_time_add_days(midnight, 1);
    startOfToday = g_date_time_to_unix(midnight);
    startOfTomorrow = g_date_time_to_unix(next);
    g_date_time_unref(next);
    g_date_time_unref(midnight);
    g_date_time_unref(current);
  }
  int64_t d = startOfToday - timeStamp;
  if (d < 0) return Lang::get("HistoryToday");
  if (d <= 86399) return Lang::get("HistoryYesterday");
  if (d <= 2591999) return Lang::format("HistoryNDayBefor", static_cast<int>(d / 86400));
  // The division drops the rest: d = 8,000,000 gives 8,000,000 / 2,592,000 = 3 months.
  if (d <= 31103999) return Lang::format("HistoryNMonthBefor", static_cast<int>(d / 2592000));
  return Lang::format("HistoryNYearBefor", static_cast<int>(d / 31104000));
}
