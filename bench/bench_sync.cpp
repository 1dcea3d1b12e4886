// Reading-info synchronisation over a library of 1,000 books with 20 rows each: building the
// request body against one plain select of the whole bookmarks table serialised by
// nlohmann-json, and merging 20,000 answered rows against inserting them into an empty
// table, all measured in this run.
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"
#include "sync/ReadingInfoSynchronizer.h"

#include "BenchUtil.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kBooks = 1000;
constexpr int kRowsPerBook = 20;

// Gives each book one reading position and 19 bookmarks, which make up its 20 rows. A single
// transaction surrounds all the writes, because a commit for each row would dominate the set-up
// time.
void fill(DbUtils& db) {
  db.execSql("begin");
  for (int i = 0; i < kBooks; ++i) {
    std::string id = std::to_string(1600000000 + i);
    db.addBook(id, "Title " + id, std::string("Author"), std::string("Subject"), std::string("A description"),
               std::string("/cover.png"), i);
    db.saveReadingProgress(id, i % 30, i % 7, 0.25, 0.5, std::string("Chapter \xE4\xB8\x89"), 1700000000 + i);
    // Starts at 1 because the reading position above is the first of the 20 rows. Odd k makes a
    // type 1 row with an empty note, even k a type 2 row with a note.
    for (int k = 1; k < kRowsPerBook; ++k)
      db.addBookmark(k % 2 ? 1 : 2, id, k, 0, 0.01 * k, 0.2, std::string("Chapter \xE4\xB8\x89"),
                     std::string("the words at the centre of the page"), std::string(k % 2 ? "" : "a note of mine"),
                     1700000000 + k, 0, 1700000000 + k);
  }
  db.execSql("commit");
}

// The baseline body: the whole table in one select, nested the same way, serialised.
std::string plainSelectAsJson(sqlite3* handle) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(handle,
                     "select id,bookmarktype,bookid,chapterindex,chapterpageindex,totalpercent,chapterpercent,"
                     "chaptertitle,bookmarktext,notetext,addtime,status,updatetime from bookmarks",
                     -1, &statement, nullptr);
  nlohmann::json body = nlohmann::json::object();
  static const char* const names[] = {"bookmarktype", "bookid", "chapterindex", "chapterpageindex",
                                      "totalpercent", "chapterpercent", "chaptertitle", "bookmarktext",
                                      "notetext", "addtime", "status", "updatetime"};
  while (sqlite3_step(statement) == SQLITE_ROW) {
    nlohmann::json row = nlohmann::json::object();
    // Column 0 is the row's id, which becomes a key and not a field, so the fields are columns 1
    // to 12 and their names sit one place lower. A null column becomes an empty string.
    for (int c = 1; c <= 12; ++c) {
      const unsigned char* text = sqlite3_column_text(statement, c);
      row[names[c - 1]] = text ? reinterpret_cast<const char*>(text) : "";
    }
    // Nests by book id (column 2) and then by row id; the book's object comes into being with its
    // first row.
    body[reinterpret_cast<const char*>(sqlite3_column_text(statement, 2))][std::to_string(
        sqlite3_column_int(statement, 0))] = std::move(row);
  }
  sqlite3_finalize(statement);
  // Compact output with UTF-8 left unescaped. Invalid bytes are replaced, where the default
  // handler would throw.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The server's answer to a body: every row handed back, with a later update and a moved page.
std::string answerFor(const std::string& body) {
  // Flattens the nesting: the rows of all books go into one object under running numbers from "1"
  // to "20000".
  nlohmann::json answer = nlohmann::json::object();
  int index = 0;
  nlohmann::json sent = nlohmann::json::parse(body);
  for (auto& [bookId, rows] : sent.items())
    for (auto& [id, row] : rows.items()) {
      row["chapterpageindex"] = "5";
      // Later than every time fill writes, the highest being 1700000999, so each answered row is
      // newer than the stored one.
      row["updatetime"] = "1800000000";
      answer[std::to_string(++index)] = row;
    }
  return answer.dump();
}

// The floor for the merge: one prepared insert, run for each row in one transaction. The JSON is
// parsed and the table created before the clock starts, so the result covers the database work
// from begin to commit.
double insertIntoEmptyTable(const std::string& answer) {
  nlohmann::json rows = nlohmann::json::parse(answer);
  sqlite3* handle = nullptr;
  std::string file = MiscUtils::getLibraryPath() + "/baseline.db";
  // Removing the previous round's file makes each round start from an empty table.
  fs::remove(file);
  sqlite3_open(file.c_str(), &handle);
  sqlite3_exec(handle, "pragma journal_mode=wal; pragma synchronous=normal", nullptr, nullptr, nullptr);
  sqlite3_exec(handle,
               "create table bookmarks (id integer primary key autoincrement,bookmarktype integer,bookid integer,"
               "chapterindex integer,chapterpageindex integer,totalpercent real,chapterpercent real,chaptertitle text,"
               "bookmarktext text,notetext text,addtime integer,updatetime integer,status integer)",
               nullptr, nullptr, nullptr);
  auto start = BenchClock::now();
  sqlite3_exec(handle, "begin", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(handle,
                     "insert into bookmarks (bookmarktype,bookid,chapterindex,chapterpageindex,totalpercent,"
                     "chapterpercent,chaptertitle,bookmarktext,notetext,addtime,updatetime,status) "
                     "values (?,?,?,?,?,?,?,?,?,?,?,?)",
                     -1, &insert, nullptr);
  // Must follow the column order of the insert statement. Here updatetime comes before status, the
  // reverse of the list in plainSelectAsJson.
  static const char* const names[] = {"bookmarktype", "bookid", "chapterindex", "chapterpageindex",
                                      "totalpercent", "chapterpercent", "chaptertitle", "bookmarktext",
                                      "notetext", "addtime", "updatetime", "status"};
  for (const auto& [key, row] : rows.items()) {
    // Parameters count from 1, hence c + 1. Everything is bound as text, and SQLite's column
    // affinity turns "5" into a number in an integer column. A field that is not a JSON string
    // would make get_ref throw.
    for (int c = 0; c < 12; ++c)
      sqlite3_bind_text(insert, c + 1, row[names[c]].get_ref<const std::string&>().c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    // A statement that has been stepped must be reset before new values can be bound for the next
    // row.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(handle, "commit", nullptr, nullptr, nullptr);
  double seconds = secondsSince(start);
  sqlite3_close(handle);
  return seconds;
}

}  // namespace

int main() {
  // A writable array, because mkdtemp puts the name it chose in place of the X characters.
  char pattern[] = "/tmp/leafwright-bench-XXXXXX";
  std::string scratch = mkdtemp(pattern);
  // Set before any DbUtils exists, so whatever reads it later finds the scratch folder, which is
  // removed at the end.
  setenv("LEAFWRIGHT_HOME", scratch.c_str(), 1);
  DbUtils db;
  db.initDb();
  fill(db);

  std::vector<double> plain, prepared;
  std::string body;
  // Both bodies are built in turn within a round, so a slow spell of the machine affects both
  // medians. The body of the last round is kept to make the answer from.
  for (int round = 0; round < 7; ++round) {
    auto start = BenchClock::now();
    std::string baseline = plainSelectAsJson(db.connection());
    plain.push_back(secondsSince(start));
    start = BenchClock::now();
    body = db.prepareReadingInfoSyncData();
    prepared.push_back(secondsSince(start));
  }
  double p = median(plain) * 1000, b = median(prepared) * 1000;
  printf("request body, %d rows, %zu bytes: plain select + JSON %.1f ms, prepare %.1f ms (%.2fx, goal <= 2x)\n",
         kBooks * kRowsPerBook, body.size(), p, b, b / p);

  std::string answer = answerFor(body);
  std::vector<double> inserts, updates, fresh;
  // The same answer is merged each time: the first round meets the rows as fill left them, later
  // rounds meet rows already merged. Each merge is expected to report all 20,000 rows, and another
  // count is printed without stopping the run.
  for (int round = 0; round < 5; ++round) {
    inserts.push_back(insertIntoEmptyTable(answer));
    auto start = BenchClock::now();
    int applied = ReadingInfoSynchronizer::mergeSyncAnswer(answer, db);
    updates.push_back(secondsSince(start));
    if (applied != kBooks * kRowsPerBook) printf("merge applied %d rows\n", applied);
  }
  for (int round = 0; round < 5; ++round) {
    // Emptied before the clock starts, so the deletion is not timed. The books themselves stay;
    // just their rows are gone.
    db.execSql("delete from bookmarks");
    auto start = BenchClock::now();
    ReadingInfoSynchronizer::mergeSyncAnswer(answer, db);
    fresh.push_back(secondsSince(start));
  }
  // Both merge medians are divided by the same insert median, so a merge of 90 ms against inserts
  // of 45 ms would print 2.00x.
  double i = median(inserts) * 1000, u = median(updates) * 1000, f = median(fresh) * 1000;
  printf("merge of %d answered rows: insert into an empty table %.1f ms, merge over the library %.1f ms (%.2fx), "
         "merge into an empty library %.1f ms (%.2fx), goal <= 3x\n",
         kBooks * kRowsPerBook, i, u, u / i, f, f / i);
  fs::remove_all(scratch);
  return 0;
}
