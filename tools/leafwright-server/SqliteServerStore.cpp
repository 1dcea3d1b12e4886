/*
 * Keeps users and reading info rows in one SQLite file, reached through pooled connections. open
 * makes the folder, the file and the tables before a caller gets the store; after that each
 * operation leases a connection, runs its SQL through Statement and lets go of both when it
 * returns. removeUser and exchange run several statements that must hold together, so they wrap
 * them in a transaction and roll it back on failure, before the connection returns to the pool.
 * SQL failures are logged where they happen, and the operations report them as Failed, an empty
 * result or -1.
 */
#include "SqliteServerStore.h"

#include <glib.h>

#include <filesystem>

namespace {

// Run at every start, so each statement must do nothing when its table or index is there. The
// primary key (username, rowkey) is the conflict target kUpsert names, and the index has the
// columns kAnswer filters and sorts by, in that order.
const char* const kSchema[] = {
    "create table if not exists users (name text primary key, passwordhash text not null)",
    "create table if not exists readinginfo (username text not null, rowkey text not null, bookid text not null, "
    "updatetime integer not null, status integer not null, row text not null, primary key (username, rowkey))",
    "create index if not exists readinginfo_book on readinginfo (username, bookid, rowkey)",
};

// A stored row stays over a posted one when it is later, or as late and a deletion the
// posted row is not (SyncRow::losesTo); a row posted again as it is stored writes nothing
// (most rows of an exchange: a library sends all it has each time).
const char* const kUpsert =
    "insert into readinginfo (username,rowkey,bookid,updatetime,status,row) values (?,?,?,?,?,?) "
    "on conflict (username,rowkey) do update set bookid=excluded.bookid, updatetime=excluded.updatetime, "
    "status=excluded.status, row=excluded.row "
    "where not (readinginfo.updatetime > excluded.updatetime or (readinginfo.updatetime = excluded.updatetime "
    "and readinginfo.status = 1 and excluded.status != 1)) and readinginfo.row is not excluded.row";

// The book ids come as one JSON array in a single parameter, which json_each turns into rows, so
// the SQL is the same for any number of books. An id given twice does not repeat its rows, since
// "in" only tests membership.
const char* const kAnswer =
    "select row from readinginfo where username = ? and bookid in (select value from json_each(?)) "
    "order by bookid, rowkey";

// Owns one prepared statement and finalizes it at the end of its scope. Declared after the Lease
// in each operation, it is gone before the connection goes back. When the SQL cannot be prepared
// statement_ stays null, and step then reports SQLITE_ERROR.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK)
      g_printerr("leafwright-server: %s: %s\n", sql, sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return statement_ != nullptr; }
  Statement& text(int index, const std::string& value) {
    // SQLITE_STATIC makes SQLite keep the pointer without copying the bytes, so value must stay
    // alive and unchanged until the last step that uses it; a temporary is good only within the
    // same expression.
    sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    return *this;
  }
  Statement& integer(int index, long long value) {
    sqlite3_bind_int64(statement_, index, value);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE, or a failure (logged).
  int step() {
    int result = statement_ ? sqlite3_step(statement_) : SQLITE_ERROR;
    if (result != SQLITE_ROW && result != SQLITE_DONE) g_printerr("leafwright-server: %s\n", sqlite3_errmsg(db_));
    return result;
  }
  void reset() {
    // A statement that has been stepped takes no new bindings until it is reset. Clearing them
    // also drops the pointers into the row just written.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  std::string_view column(int index) const {
    // The view points into SQLite's memory and ends with the next step, reset or finalize, so
    // callers copy or use it at once. The text is fetched before its length, because fetching it
    // may convert the value.
    return {reinterpret_cast<const char*>(sqlite3_column_text(statement_, index)),
            static_cast<size_t>(sqlite3_column_bytes(statement_, index))};
  }
  long long number(int index) const { return sqlite3_column_int64(statement_, index); }

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

bool exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  // SQLite allocates message on failure and leaves it to the caller to free with sqlite3_free.
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  g_printerr("leafwright-server: %s: %s\n", sql, message ? message : "failed");
  sqlite3_free(message);
  return false;
}

}  // namespace

std::unique_ptr<SqliteServerStore> SqliteServerStore::open(const std::string& file, std::string* why) {
  std::error_code error;
  std::filesystem::path parent = std::filesystem::path(file).parent_path();
  // The error code form does not throw; a folder that could not be made shows up as a failure to
  // open the file below.
  if (!parent.empty()) std::filesystem::create_directories(parent, error);
  std::unique_ptr<SqliteServerStore> store(new SqliteServerStore(file));
  sqlite3* db = store->pool_.take(why);
  if (!db) return nullptr;
  // WAL mode is recorded in the file itself, so setting it once here serves later connections too.
  bool made = exec(db, "pragma journal_mode=wal");
  // The && stops at the first failure, so sqlite3_errmsg below still describes that one.
  for (const char* sql : kSchema) made = made && exec(db, sql);
  if (!made) {
    // The message belongs to the connection and must be copied before the close.
    if (why) *why = file + ": " + sqlite3_errmsg(db);
    sqlite3_close(db);
    return nullptr;
  }
  store->pool_.giveBack(db);
  return store;
}

SqliteServerStore::SqliteServerStore(const std::string& file)
    : pool_(
          [file](std::string* why) -> sqlite3* {
            sqlite3* db = nullptr;
            // NOMUTEX leaves out SQLite's own locking of the connection, so only one thread at a
            // time may use it.
            if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                nullptr) != SQLITE_OK) {
              std::string reason = file + ": " + (db ? sqlite3_errmsg(db) : "cannot be opened");
              g_printerr("leafwright-server: %s\n", reason.c_str());
              if (why) *why = reason;
              // A failed open can still hand back a handle, which has to be closed; closing null
              // does nothing.
              sqlite3_close(db);
              return nullptr;
            }
            // Writers of all users wait in turn for the one write lock.
            sqlite3_busy_timeout(db, 30000);
            // Unlike the journal mode this holds for one connection only, so each new one sets it.
            exec(db, "pragma synchronous=normal");
            return db;
          },
          [](sqlite3*) { return true; }, [](sqlite3* db) { sqlite3_close(db); }) {}

SqliteServerStore::~SqliteServerStore() = default;

ServerStore::UserChange SqliteServerStore::putUser(const std::string& name, const std::string& passwordHash,
                                                   bool replace) {
  Lease db(pool_);
  if (!db.get()) return UserChange::Failed;
  // Both statements take the hash first and the name second, so one pair of bindings fits either.
  Statement put(db.get(), replace ? "update users set passwordhash = ? where name = ?"
                                  : "insert into users (passwordhash, name) values (?, ?) on conflict do nothing");
  if (put.text(1, passwordHash).text(2, name).step() != SQLITE_DONE) return UserChange::Failed;
  // No changed row means the insert met an existing name or the update found none; replace tells
  // which.
  if (sqlite3_changes(db.get()) == 1) return UserChange::Done;
  return replace ? UserChange::Missing : UserChange::Exists;
}

ServerStore::UserChange SqliteServerStore::removeUser(const std::string& name) {
  Lease db(pool_);
  if (!db.get() || !exec(db.get(), "begin immediate")) return UserChange::Failed;
  Statement user(db.get(), "delete from users where name = ?");
  Statement rows(db.get(), "delete from readinginfo where username = ?");
  bool done = user.text(1, name).step() == SQLITE_DONE;
  // sqlite3_changes speaks of the latest statement, so it is read before the second delete. Rows
  // left under a name without a user are deleted too, and the answer is then Missing.
  bool existed = sqlite3_changes(db.get()) == 1;
  done = done && rows.text(1, name).step() == SQLITE_DONE;
  if (!done || !exec(db.get(), "commit")) {
    exec(db.get(), "rollback");
    return UserChange::Failed;
  }
  return existed ? UserChange::Done : UserChange::Missing;
}

std::optional<std::string> SqliteServerStore::passwordHash(const std::string& name) {
  Lease db(pool_);
  if (!db.get()) return std::nullopt;
  Statement select(db.get(), "select passwordhash from users where name = ?");
  if (select.text(1, name).step() != SQLITE_ROW) return std::nullopt;
  // Copied, as the view ends when select is finalized on return.
  return std::string(select.column(0));
}

std::vector<std::string> SqliteServerStore::userNames() {
  Lease db(pool_);
  std::vector<std::string> names;
  if (!db.get()) return names;
  Statement select(db.get(), "select name from users order by name");
  while (select.step() == SQLITE_ROW) names.emplace_back(select.column(0));
  return names;
}

std::optional<std::string> SqliteServerStore::exchange(const std::string& user, const SyncRequest& request) {
  Lease db(pool_);
  // Takes the write lock before the first row, so another exchange commits wholly before or wholly
  // after this one.
  if (!db.get() || !exec(db.get(), "begin immediate")) return std::nullopt;
  bool stored = true;
  {
    Statement upsert(db.get(), kUpsert);
    // A request without rows steps nothing below, so this is where a failed prepare counts as a
    // failure.
    stored = upsert.ok();
    for (const SyncRow& row : request.rows) {
      if (!stored) break;
      upsert.text(1, user).text(2, row.key).text(3, row.bookId).integer(4, row.updateTime).integer(5, row.status);
      stored = upsert.text(6, row.text).step() == SQLITE_DONE;
      upsert.reset();
    }
  }
  std::optional<std::string> answer;
  if (stored) {
    // Kept in a named variable because the binding only points to it while select is stepped.
    const std::string asked = request.bookIdsJson();
    Statement select(db.get(), kAnswer);
    select.text(1, user).text(2, asked);
    SyncAnswer rows;
    int result;
    while ((result = select.step()) == SQLITE_ROW) rows.add(select.column(0));
    // Only SQLITE_DONE means that all rows were read; after an error halfway the partial answer is
    // dropped.
    if (result == SQLITE_DONE) answer = rows.finish();
  }
  // The answer goes out only once the rows behind it are committed. A commit that fails can leave
  // the transaction open, hence the rollback.
  if (!answer || !exec(db.get(), "commit")) {
    exec(db.get(), "rollback");
    return std::nullopt;
  }
  return answer;
}

long long SqliteServerStore::rowCount(const std::string& user) {
  Lease db(pool_);
  // -1 tells a failure from a user with no rows, who gets 0.
  if (!db.get()) return -1;
  Statement count(db.get(), "select count(*) from readinginfo where username = ?");
  return count.text(1, user).step() == SQLITE_ROW ? count.number(0) : -1;
}
