// The library list of 10,000 books, each with a reading position and 5 bookmarks, against
// one plain select of the same rows, both measured in this run.
#include "app/LibrarySections.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include "BenchLibrary.h"
#include "BenchUtil.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Steps through every row of sql, touching each text column as the list does.
double plainSelect(sqlite3* handle, const char* sql, int textColumns) {
  auto start = BenchClock::now();
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr);
  size_t bytes = 0;
  while (sqlite3_step(statement) == SQLITE_ROW)
    for (int c = 0; c < textColumns; ++c) bytes += static_cast<size_t>(sqlite3_column_bytes(statement, c));
  sqlite3_finalize(statement);
  if (bytes == 0) printf("no rows\n");
  return secondsSince(start);
}

const char* const kBooks =
    "select bookid,title,author,subject,descript,coverfile,addtime,lastreadingtime from books order by addtime desc";
// The same book rows with the reading position each carries in the list.
const char* const kBooksWithPositions =
    "select b.bookid,b.title,b.author,b.subject,b.descript,b.coverfile,m.chaptertitle,b.addtime,m.chapterindex,"
    "m.chapterpageindex,m.totalpercent,m.chapterpercent from books b left join bookmarks m on m.bookid=b.bookid "
    "and m.bookmarktype=0 order by b.addtime desc";

}  // namespace

int main() {
  char pattern[] = "/tmp/leafwright-bench-XXXXXX";
  std::string scratch = mkdtemp(pattern);
  setenv("LEAFWRIGHT_HOME", scratch.c_str(), 1);
  setenv("LANGUAGE", "en", 1);
  DbUtils db;
  db.initDb();
  const int books = 10000;
  fillLibrary(db, books);

  printf("%-10s %12s %14s %9s %10s %10s\n", "sort type", "books ms", "+positions ms", "list ms", "vs books",
         "vs +pos");
  for (int sortType : {0, 2, 3}) {
    std::vector<double> plain, joined, list;
    for (int round = 0; round < 7; ++round) {
      plain.push_back(plainSelect(db.connection(), kBooks, 6));
      joined.push_back(plainSelect(db.connection(), kBooksWithPositions, 7));
      auto start = BenchClock::now();
      std::vector<BookSection> sections = LibrarySections::group(sortType, db.getBooks(sortType));
      list.push_back(secondsSince(start));
    }
    double p = median(plain) * 1000, j = median(joined) * 1000, l = median(list) * 1000;
    printf("%-10d %12.2f %14.2f %9.2f %9.2fx %9.2fx\n", sortType, p, j, l, l / p, l / j);
  }
  fs::remove_all(scratch);
  return 0;
}
