/*
 * Keeps users and their reading-info rows in PostgreSQL over a pool of connections. open() takes
 * the first connection itself and makes the tables; later calls each hold a Lease for their length
 * and run their SQL through Result, with values passed as parameters. removeUser() and exchange()
 * work between begin and commit, and a return before the commit is rolled back when the Lease
 * ends. exchange() merges a user's posted rows and reads back those of the books asked for in one
 * transaction.
 */
#include "PostgresServerStore.h"

#include <glib.h>

#include <cstdlib>

namespace {

// Run at each start, hence "if not exists". Collation "C" compares bytes, so keys sort alike
// whatever the database's locale.
const char* const kSchema[] = {
    "create table if not exists users (name text collate \"C\" primary key, passwordhash text not null)",
    "create table if not exists readinginfo (username text collate \"C\" not null, rowkey text collate \"C\" not null, "
    "bookid text collate \"C\" not null, updatetime bigint not null, status bigint not null, row text not null, "
    "primary key (username, rowkey))",
    "create index if not exists readinginfo_book on readinginfo (username, bookid, rowkey)",
};

// The rows go in as one JSON array of {k: key, b: book id, u: update time, s: status, t: row
// text}, read once by json_to_recordset and merged in one statement: a round trip per row would cost more than the merge itself. Each
// identity comes once (SyncRequest::mergedRows): one statement may not update a row twice.
// A row posted again as it is stored writes nothing (most rows of an exchange: a library
// sends all it has each time), which spares as many dead row versions.
const char* const kUpsert =
    "insert into readinginfo (username,rowkey,bookid,updatetime,status,row) "
    "select $1, k, b, u, s, t from json_to_recordset($2::json) as r(k text, b text, u bigint, s bigint, t text) "
    "on conflict (username,rowkey) do update set bookid=excluded.bookid, updatetime=excluded.updatetime, "
    "status=excluded.status, row=excluded.row "
    "where not (readinginfo.updatetime > excluded.updatetime or (readinginfo.updatetime = excluded.updatetime "
    "and readinginfo.status = 1 and excluded.status != 1)) and readinginfo.row is distinct from excluded.row";

// The book ids travel as one JSON array, so the statement is the same for any number of them; an
// empty array matches no row.
const char* const kAnswer =
    "select row from readinginfo where username = $1 and bookid in (select json_array_elements_text($2::json)) "
    "order by bookid, rowkey";

// One statement's result, cleared at the end of its scope.
class Result {
 public:
  Result(PGconn* db, const char* sql, std::initializer_list<const std::string*> parameters) {
    std::vector<const char*> values;
    std::vector<int> lengths;
    for (const std::string* parameter : parameters) {
      values.push_back(parameter->c_str());
      lengths.push_back(static_cast<int>(parameter->size()));
    }
    result_ = PQexecParams(db, sql, static_cast<int>(values.size()), nullptr, values.data(), lengths.data(), nullptr, 0);
    ExecStatusType status = PQresultStatus(result_);
    ok_ = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok_) g_printerr("leafwright-server: %s\n", PQerrorMessage(db));
  }
  ~Result() { PQclear(result_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  bool ok() const { return ok_; }
  int rows() const { return PQntuples(result_); }
  long long changed() const { return atoll(PQcmdTuples(result_)); }
  // The view points into the result and ends with it, so callers copy what they keep.
  std::string_view value(int row, int column) const {
    return {PQgetvalue(result_, row, column), static_cast<size_t>(PQgetlength(result_, row, column))};
  }

 private:
  PGresult* result_ = nullptr;
  bool ok_ = false;
};

bool exec(PGconn* db, const char* sql) { return Result(db, sql, {}).ok(); }

// The one-letter names must match the column list in kUpsert. Bytes that are not valid UTF-8 are
// replaced, as dump() would throw on them by default.
std::string rowsArray(const std::vector<SyncRow>& rows) {
  nlohmann::json array = nlohmann::json::array();
  for (const SyncRow& row : rows)
    array.push_back({{"k", row.key}, {"b", row.bookId}, {"u", row.updateTime}, {"s", row.status}, {"t", row.text}});
  return array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

class PostgresServerStore::Lease : public ConnectionPool<PGconn*>::Lease {
 public:
  explicit Lease(ConnectionPool<PGconn*>& pool) : ConnectionPool<PGconn*>::Lease(pool) {}
  // Runs before the base destructor gives the connection back, so the next holder does not inherit
  // an open transaction and its locks.
  ~Lease() {
    if (get() && PQtransactionStatus(get()) != PQTRANS_IDLE) exec(get(), "rollback");
  }
};

std::unique_ptr<PostgresServerStore> PostgresServerStore::open(const std::string& url, std::string* why) {
  std::unique_ptr<PostgresServerStore> store(new PostgresServerStore(url));
  // Taken directly, because a Lease passes no why and the reason would be lost.
  PGconn* db = store->pool_.take(why);
  if (!db) return nullptr;
  // Two servers starting on one database would otherwise race to make the same tables.
  bool made = exec(db, "select pg_advisory_lock(7406190)");
  for (const char* sql : kSchema) made = made && exec(db, sql);
  // This lock belongs to the session and would stay held on a pooled connection, so it is released
  // even when a statement failed.
  exec(db, "select pg_advisory_unlock(7406190)");
  if (!made) {
    if (why) *why = std::string("the tables cannot be made: ") + PQerrorMessage(db);
    // The pool closes only its idle connections, and this one has been taken out.
    PQfinish(db);
    return nullptr;
  }
  store->pool_.giveBack(db);
  return store;
}

PostgresServerStore::PostgresServerStore(const std::string& url)
    : pool_(
          [url](std::string* why) -> PGconn* {
            PGconn* db = PQconnectdb(url.c_str());
            if (PQstatus(db) != CONNECTION_OK) {
              // The message names the host and the reason, never the password of the URL.
              std::string reason = std::string("the database cannot be reached: ") + PQerrorMessage(db);
              g_printerr("leafwright-server: %s", reason.c_str());
              if (why) *why = reason;
              PQfinish(db);
              return nullptr;
            }
            // Silences the notices that "if not exists" raises for tables already there.
            exec(db, "set client_min_messages = warning");
            return db;
          },
          [](PGconn* db) { return PQstatus(db) == CONNECTION_OK; }, [](PGconn* db) { PQfinish(db); }) {}

PostgresServerStore::~PostgresServerStore() = default;

ServerStore::UserChange PostgresServerStore::putUser(const std::string& name, const std::string& passwordHash,
                                                     bool replace) {
  Lease db(pool_);
  if (!db.get()) return UserChange::Failed;
  // Both statements take the hash as $1 and the name as $2, so one parameter list serves. The
  // count of changed rows decides the result: 0 means no such user for the update, or a name
  // already taken for the insert.
  Result put(db.get(),
             replace ? "update users set passwordhash = $1 where name = $2"
                     : "insert into users (passwordhash, name) values ($1, $2) on conflict do nothing",
             {&passwordHash, &name});
  if (!put.ok()) return UserChange::Failed;
  if (put.changed() == 1) return UserChange::Done;
  return replace ? UserChange::Missing : UserChange::Exists;
}

ServerStore::UserChange PostgresServerStore::removeUser(const std::string& name) {
  Lease db(pool_);
  if (!db.get() || !exec(db.get(), "begin")) return UserChange::Failed;
  Result user(db.get(), "delete from users where name = $1", {&name});
  Result rows(db.get(), "delete from readinginfo where username = $1", {&name});
  // Each delete is checked before the commit, since PostgreSQL answers the commit of an aborted
  // transaction with a rollback, not an error. Rows stored under a name without a user are deleted
  // too, though the result is then Missing.
  if (!user.ok() || !rows.ok() || !exec(db.get(), "commit")) return UserChange::Failed;
  return user.changed() == 1 ? UserChange::Done : UserChange::Missing;
}

std::optional<std::string> PostgresServerStore::passwordHash(const std::string& name) {
  Lease db(pool_);
  if (!db.get()) return std::nullopt;
  Result select(db.get(), "select passwordhash from users where name = $1", {&name});
  // A failed query also gives nothing, so Accounts::userOf() logs nobody in then.
  if (!select.ok() || select.rows() != 1) return std::nullopt;
  return std::string(select.value(0, 0));
}

std::vector<std::string> PostgresServerStore::userNames() {
  Lease db(pool_);
  std::vector<std::string> names;
  if (!db.get()) return names;
  Result select(db.get(), "select name from users order by name", {});
  for (int row = 0; select.ok() && row < select.rows(); ++row) names.emplace_back(select.value(row, 0));
  return names;
}

std::optional<std::string> PostgresServerStore::exchange(const std::string& user, const SyncRequest& request) {
  Lease db(pool_);
  if (!db.get() || !exec(db.get(), "begin")) return std::nullopt;
  const std::string rows = rowsArray(request.mergedRows());
  const std::string asked = request.bookIdsJson();
  // The lock lasts until the transaction ends and makes one user's exchanges take turns;
  // overlapping merges could otherwise lock rows in different orders and deadlock. In the merge a
  // stored time of 100 stays against a posted 90. At equal times a stored status of 1 stays
  // against a posted 0, while a posted 1 replaces a stored 0 if the row text differs.
  bool stored = Result(db.get(), "select pg_advisory_xact_lock(hashtextextended($1, 0))", {&user}).ok() &&
                Result(db.get(), kUpsert, {&user, &rows}).ok();
  std::optional<std::string> answer;
  if (stored) {
    // Read in the same transaction, so the answer includes the rows just merged.
    Result select(db.get(), kAnswer, {&user, &asked});
    if (select.ok()) {
      SyncAnswer text;
      for (int row = 0; row < select.rows(); ++row) text.add(select.value(row, 0));
      answer = text.finish();
    }
  }
  // Rows are returned only once the commit has succeeded, so a client is not told of a merge that
  // was undone.
  if (!answer || !exec(db.get(), "commit")) return std::nullopt;
  return answer;
}

long long PostgresServerStore::rowCount(const std::string& user) {
  Lease db(pool_);
  if (!db.get()) return -1;
  Result count(db.get(), "select count(*) from readinginfo where username = $1", {&user});
  // -1 tells a failure from a user without rows, who counts 0.
  return count.ok() && count.rows() == 1 ? atoll(std::string(count.value(0, 0)).c_str()) : -1;
}
