#include "SyncStore.h"

#include "SyncRows.h"

#include <glib.h>
#include <sqlite3.h>

#include <mutex>
#include <string_view>
#include <vector>

namespace {

// A user's store: one row per identity, the posted object kept as its JSON text. The
// statements of a merge are prepared once per store: an exchange merges every row of a
// library (tens of thousands) and answers with the rows of every book it names.
class UserRows {
 public:
  explicit UserRows(const std::string& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) {
      g_printerr("sync store: cannot open %s: %s\n", file.c_str(), sqlite3_errmsg(db_));
      return;
    }
    sqlite3_busy_timeout(db_, 5000);
    exec("create table if not exists readinginfo (rowkey text primary key, bookid text, updatetime integer, "
         "status integer, row text)");
    // Without it every answered book is a scan of the whole table.
    exec("create index if not exists readinginfo_bookid on readinginfo (bookid, rowkey)");
    // A stored row is kept over a posted one when it is later, or as late and a deletion the
    // posted row is not.
    upsert_ = prepare(
        "insert into readinginfo (rowkey,bookid,updatetime,status,row) values (?,?,?,?,?) "
        "on conflict (rowkey) do update set bookid=excluded.bookid, updatetime=excluded.updatetime, "
        "status=excluded.status, row=excluded.row "
        "where not (readinginfo.updatetime > excluded.updatetime or (readinginfo.updatetime = excluded.updatetime "
        "and readinginfo.status = 1 and excluded.status != 1))");
  }
  ~UserRows() {
    sqlite3_finalize(upsert_);
    sqlite3_close(db_);
  }
  UserRows(const UserRows&) = delete;
  UserRows& operator=(const UserRows&) = delete;

  bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

  void merge(const SyncRow& row) {
    sqlite3_bind_text(upsert_, 1, row.key.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(upsert_, 2, row.bookId.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(upsert_, 3, row.updateTime);
    sqlite3_bind_int64(upsert_, 4, row.status);
    sqlite3_bind_text(upsert_, 5, row.text.c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(upsert_) != SQLITE_DONE) g_printerr("sync store: cannot store a row: %s\n", sqlite3_errmsg(db_));
    sqlite3_reset(upsert_);
    sqlite3_clear_bindings(upsert_);
  }

  // Every stored row as its JSON text, or only those of the books named, in the order of
  // book id and then identity.
  template <typename Visit>
  void eachRow(const std::vector<std::string>* bookIds, Visit&& visit) {
    sqlite3_stmt* select = nullptr;
    if (bookIds) {
      exec("create temp table if not exists asked (bookid text primary key)");
      exec("delete from asked");
      sqlite3_stmt* add = prepare("insert or ignore into asked values (?)");
      for (const std::string& id : *bookIds) {
        sqlite3_bind_text(add, 1, id.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(add);
        sqlite3_reset(add);
      }
      sqlite3_finalize(add);
      select = prepare(
          "select r.row from asked a join readinginfo r on r.bookid = a.bookid order by a.bookid, r.rowkey");
    } else {
      select = prepare("select row from readinginfo order by rowkey");
    }
    while (sqlite3_step(select) == SQLITE_ROW)
      visit(std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)),
                             static_cast<size_t>(sqlite3_column_bytes(select, 0))));
    sqlite3_finalize(select);
  }

 private:
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK)
      g_printerr("sync store: %s: %s\n", sql, sqlite3_errmsg(db_));
    return statement;
  }
  sqlite3* db_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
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
  std::optional<SyncRequest> request = SyncRequest::parse(body);
  if (!request) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  UserRows store(fileOf(user));
  store.exec("begin immediate");
  for (const SyncRow& row : request->rows) store.merge(row);
  store.exec("commit");
  SyncAnswer answer;
  store.eachRow(&request->bookIds, [&](std::string_view row) { answer.add(row); });
  return answer.finish();
}

nlohmann::json SyncStore::rows(const std::string& user) {
  std::lock_guard<std::mutex> lock(mutex_);
  nlohmann::json rows = nlohmann::json::array();
  UserRows(fileOf(user)).eachRow(nullptr, [&](std::string_view row) { rows.push_back(nlohmann::json::parse(row)); });
  return rows;
}

void SyncStore::setRows(const nlohmann::json& rows, const std::string& user) {
  std::lock_guard<std::mutex> lock(mutex_);
  UserRows store(fileOf(user));
  store.exec("begin immediate");
  store.exec("delete from readinginfo");
  for (const auto& row : rows)
    if (row.is_object()) store.merge(SyncRow::of(row));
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
