// A library of many books for the benchmarks, written straight into the database: each
// book with a reading position and 5 bookmarks, added an hour apart.
#pragma once

#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <string>

inline void fillLibrary(DbUtils& db, int books) {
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
