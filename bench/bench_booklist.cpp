// The library list of 10,000 books, each with a reading position and 5 bookmarks, against
// one plain select of the same rows, both measured in this run.
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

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

void fill(DbUtils& db, int books) {
  db.execSql("begin");
  int32_t now = MiscUtils::getCurTimeStamp();
  for (int i = 0; i < books; ++i) {
    std::string id = std::to_string(1600000000 + i);
    int32_t added = now - i * 3600;
    db.addBook(id, "Title " + id, "Author " + std::to_string(i % 300), "Subject " + std::to_string(i % 40),
               std::string("A description"), std::string("/cover.png"), added);
    db.saveReadingProgress(id, i % 30, i % 7, 0.25, 0.5, std::string("Chapter"), added);
    for (int k = 0; k < 5; ++k)
      db.addBookmark(1, id, k, 0, 0.1 * k, 0.2, std::string("Chapter"), std::string("text"), std::string(""),
                     added + k, 0, added + k);
  }
  db.execSql("commit");
}

double plainSelect(sqlite3* handle) {
  auto start = BenchClock::now();
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(handle,
                     "select bookid,title,author,subject,descript,coverfile,addtime,lastreadingtime from books "
                     "order by addtime desc",
                     -1, &statement, nullptr);
  size_t bytes = 0;
  while (sqlite3_step(statement) == SQLITE_ROW)
    for (int c = 0; c < 6; ++c) bytes += std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, c))).size();
  sqlite3_finalize(statement);
  if (bytes == 0) printf("no rows\n");
  return secondsSince(start);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/leafwright-bench-XXXXXX";
  std::string scratch = mkdtemp(pattern);
  setenv("LEAFWRIGHT_HOME", scratch.c_str(), 1);
  setenv("LANGUAGE", "en", 1);
  DbUtils db;
  db.initDb();
  const int books = 10000;
  fill(db, books);

  printf("%-24s %10s %10s %7s\n", "sort type", "select ms", "list ms", "ratio");
  for (int sortType : {0, 2, 3}) {
    std::vector<double> plain, list;
    for (int round = 0; round < 7; ++round) {
      plain.push_back(plainSelect(db.db));
      auto start = BenchClock::now();
      std::vector<BookSection> sections = db.getBookList(sortType);
      list.push_back(secondsSince(start));
    }
    double p = median(plain) * 1000, l = median(list) * 1000;
    printf("%-24d %10.2f %10.2f %6.2fx\n", sortType, p, l, l / p);
  }
  fs::remove_all(scratch);
  return 0;
}
