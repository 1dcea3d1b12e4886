/*
 * Keeps reading-info rows in one SQLite file per user and merges incoming rows into them, the
 * newer update time winning. An exchange first merges all posted rows in one transaction and then
 * answers with the stored rows of each book named in the request, so the sender also gets what
 * others left there. Rows are identified by a key built from their own fields, and the posted
 * object is stored whole as JSON text. Each call opens the user's file afresh and holds the
 * store's mutex until it is done.
 */
#include "SyncStore.h"

#include <glib.h>
#include <sqlite3.h>

#include <cstdlib>
#include <mutex>

namespace {

// Builds the identity under which merge finds an earlier version of a row. Type 0 leaves out
// addtime, so a book has one such row: book 7 gives "7|0", while type 1 with addtime 100 gives
// "7|1|100". Numbers are turned into text, so 0 and "0" lead to the same key.
std::string syncKey(const nlohmann::json& row) {
  auto text = [&](const char* name) {
    if (!row.contains(name)) return std::string();
    return row[name].is_string() ? row[name].get<std::string>() : row[name].dump();
  };
  std::string type = text("bookmarktype");
  if (type == "0") return text("bookid") + "|0";
  return text("bookid") + "|" + type + "|" + text("addtime");
}

// Reads numbers sent either as JSON numbers or as strings. A missing field, text without leading
// digits or another type counts as 0, so a row without updatetime loses to a stored one with a
// positive time.
long long syncNumber(const nlohmann::json& row, const char* name) {
  if (!row.contains(name)) return 0;
  if (row[name].is_number()) return row[name].get<long long>();
  if (row[name].is_string()) return atoll(row[name].get<std::string>().c_str());
  return 0;
}

// Has to give the same text for 7 and "7", because rows compares this column with the request's
// key, which is a string.
std::string syncBookId(const nlohmann::json& row) {
  if (!row.contains("bookid")) return std::string();
  return row["bookid"].is_string() ? row["bookid"].get<std::string>() : row["bookid"].dump();
}

// A user's store: one row per identity, the posted object kept as its JSON text.
class UserRows {
 public:
  explicit UserRows(const std::string& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) {
      g_printerr("sync store: cannot open %s\n", file.c_str());
      return;
    }
    // Waits up to five seconds for a lock held by another connection; the mutex in SyncStore
    // covers only callers of the same object.
    sqlite3_busy_timeout(db_, 5000);
    exec("create table if not exists readinginfo (rowkey text primary key, bookid text, updatetime integer, "
         "status integer, row text)");
  }
  ~UserRows() { sqlite3_close(db_); }
  UserRows(const UserRows&) = delete;
  UserRows& operator=(const UserRows&) = delete;

  bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

  // Writes the row unless the stored version takes precedence; call it within a transaction when
  // merging several.
  void merge(const nlohmann::json& row) {
    std::string key = syncKey(row);
    long long updateTime = syncNumber(row, "updatetime");
    long long status = syncNumber(row, "status");
    sqlite3_stmt* stored = prepare("select updatetime,status from readinginfo where rowkey=?");
    sqlite3_bind_text(stored, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    bool keep = false;
    if (sqlite3_step(stored) == SQLITE_ROW) {
      long long storedTime = sqlite3_column_int64(stored, 0);
      // A later stored time wins. At equal times a stored status of 1 is kept against any other:
      // stored (100, 1) withstands (100, 0) but gives way to (101, 0). In the remaining ties the
      // incoming row is written.
      keep = storedTime > updateTime || (storedTime == updateTime && sqlite3_column_int64(stored, 1) == 1 && status != 1);
    }
    sqlite3_finalize(stored);
    if (keep) return;
    // Invalid UTF-8 is replaced, where dump would throw by default.
    std::string text = row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string bookId = syncBookId(row);
    // rowkey is the primary key, so this overwrites the earlier version instead of adding a second
    // row.
    sqlite3_stmt* write =
        prepare("insert or replace into readinginfo (rowkey,bookid,updatetime,status,row) values (?,?,?,?,?)");
    sqlite3_bind_text(write, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(write, 2, bookId.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(write, 3, updateTime);
    sqlite3_bind_int64(write, 4, status);
    sqlite3_bind_text(write, 5, text.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(write);
    sqlite3_finalize(write);
  }

  // Every stored row, or only those of bookId.
  std::vector<nlohmann::json> rows(const std::optional<std::string>& bookId = std::nullopt) {
    std::vector<nlohmann::json> result;
    sqlite3_stmt* select = prepare(bookId ? "select row from readinginfo where bookid=? order by rowkey"
                                          : "select row from readinginfo order by rowkey");
    if (bookId) sqlite3_bind_text(select, 1, bookId->c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(select) == SQLITE_ROW)
      result.push_back(nlohmann::json::parse(reinterpret_cast<const char*>(sqlite3_column_text(select, 0))));
    sqlite3_finalize(select);
    return result;
  }

 private:
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
    return statement;
  }
  sqlite3* db_ = nullptr;
};

// Letters, digits, "-" and "_" as they are, every other byte as %XX: distinct names give
// distinct files, and no name leaves the folder.
std::string syncFileName(const std::string& user) {
  // Cannot clash with a user called "anonymous", whose file starts with "user-".
  if (user.empty()) return "anonymous.sqlite";
  std::string name = "user-";
  for (unsigned char c : user) {
    if (g_ascii_isalnum(c) || c == '-' || c == '_') {
      name += static_cast<char>(c);
    } else {
      // Room for "%", two hex digits and the terminating zero. The loop variable is unsigned, so
      // bytes above 127 also give two digits; "a.b" becomes "user-a%2Eb.sqlite".
      char escaped[4];
      g_snprintf(escaped, sizeof escaped, "%%%02X", c);
      name += escaped;
    }
  }
  return name + ".sqlite";
}

}  // namespace

// Creates missing parent folders as well, with access for the owner only.
SyncStore::SyncStore(std::string folder) : folder_(std::move(folder)) { g_mkdir_with_parents(folder_.c_str(), 0700); }

std::string SyncStore::fileOf(const std::string& user) const { return folder_ + "/" + syncFileName(user); }

std::optional<std::string> SyncStore::exchange(const std::string& body, const std::string& user) {
  // Parsing without exceptions yields a discarded value for malformed text, which fails the object
  // test like any other non-object.
  nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
  if (!request.is_object()) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  UserRows store(fileOf(user));
  // Takes the write lock at once, so no other connection can change a row between merge's
  // comparison and its write.
  store.exec("begin immediate");
  // The outer key is not used for storing; a row's own bookid decides where it belongs. An empty
  // object sends nothing and still asks for that book's rows.
  for (const auto& [bookId, rows] : request.items()) {
    if (!rows.is_object()) continue;
    for (const auto& [rowId, row] : rows.items())
      if (row.is_object()) store.merge(row);
  }
  store.exec("commit");
  nlohmann::json answer = nlohmann::json::object();
  // Numbers the answered rows through across all books, starting at "1".
  int index = 0;
  for (const auto& [bookId, rows] : request.items())
    for (nlohmann::json& row : store.rows(bookId)) answer[std::to_string(++index)] = std::move(row);
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Opening creates the file, so asking for an unknown user leaves an empty store behind and returns
// an empty array.
nlohmann::json SyncStore::rows(const std::string& user) {
  std::lock_guard<std::mutex> lock(mutex_);
  nlohmann::json rows = nlohmann::json::array();
  for (nlohmann::json& row : UserRows(fileOf(user)).rows()) rows.push_back(std::move(row));
  return rows;
}

// Replaces the user's whole content; deletion and inserts share a transaction, so other
// connections see the old rows or the new ones. If two given rows have the same key, merge decides
// between them.
void SyncStore::setRows(const nlohmann::json& rows, const std::string& user) {
  std::lock_guard<std::mutex> lock(mutex_);
  UserRows store(fileOf(user));
  store.exec("begin immediate");
  store.exec("delete from readinginfo");
  for (const auto& row : rows)
    if (row.is_object()) store.merge(row);
  store.exec("commit");
}

// Returns the part before the first colon, "ann" for "ann:x", or the whole text when there is no
// colon. Any other scheme gives "", the anonymous user.
std::string SyncStore::userOfAuthorization(const std::string& authorization) {
  if (authorization.rfind("Basic ", 0) != 0) return std::string();
  gsize length = 0;
  guchar* decoded = g_base64_decode(authorization.c_str() + 6, &length);
  std::string pair(reinterpret_cast<char*>(decoded), length);
  g_free(decoded);
  return pair.substr(0, pair.find(':'));
}
