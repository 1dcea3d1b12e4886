#include "storage/DbUtils.h"

#include "platform/Log.h"
#include "storage/MiscUtils.h"
#include "storage/Transaction.h"

#include <glib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <cstring>
#include <sys/stat.h>

#include <memory>
#include <unordered_map>

namespace {

// A writer on another thread holds the lock for at most one import's chapter transaction;
// waiting this long keeps a reading position or a book row from being dropped meanwhile.
constexpr int kBusyTimeoutMs = 5000;

const char* q(const OptText& text) { return text ? text->c_str() : nullptr; }

// A bound text with the absent-text convention of "%q": "(NULL)". Not copied: the caller
// clears the bindings before text goes away.
std::string columnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}

// Keeps the first of a connection's failures: later ones are mostly its consequences.
void noteFailure(DbUtils::Failure* failure, const char* reason, int code = SQLITE_ERROR) {
  if (!failure || !failure->reason.empty()) return;
  failure->reason = reason && *reason ? reason : "unknown error";
  failure->code = code;
}

// The primary result codes that say the file itself cannot serve as a library.
bool isTheFilesFault(int code) {
  const int kind = code & 0xff;
  return kind == SQLITE_CORRUPT || kind == SQLITE_NOTADB || kind == SQLITE_CANTOPEN;
}

// SQLite's message for the connection's last failure, with the system's own reason when a
// system call failed: "unable to open database file" alone does not say that the file's
// permissions refuse it, nor "disk I/O error" that the disk is full.
std::string reasonOf(sqlite3* db) {
  std::string reason = sqlite3_errmsg(db);
  const int kind = sqlite3_errcode(db) & 0xff;
  const bool systemCall = kind == SQLITE_IOERR || kind == SQLITE_CANTOPEN || kind == SQLITE_FULL ||
                          kind == SQLITE_PERM || kind == SQLITE_READONLY;
  if (int code = sqlite3_system_errno(db); systemCall && code != 0) reason += std::string(" (") + strerror(code) + ")";
  return reason;
}

void noteFailure(DbUtils::Failure* failure, sqlite3* db) {
  noteFailure(failure, reasonOf(db).c_str(), sqlite3_extended_errcode(db));
}

// A prepared statement that finalizes itself; empty when preparing failed (already logged).
class Statement {
 public:
  // failure receives SQLite's reason when preparing or running fails (see DbUtils::failure).
  Statement(sqlite3* db, const char* sql, DbUtils::Failure* failure) : failure_(failure) {
    if (!db) {
      noteFailure(failure_, "database not open");
    } else if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
      logLine("prepare failed: %s (%s)", sqlite3_errmsg(db), sql);
      noteFailure(failure_, db);
      statement_ = nullptr;
    }
  }
  // A statement of the connection's cache: borrowed, and made ready for its next use.
  Statement(sqlite3_stmt* cached, DbUtils::Failure* failure) : statement_(cached), borrowed_(true), failure_(failure) {}
  ~Statement() {
    if (borrowed_) {
      reset();
    } else {
      sqlite3_finalize(statement_);
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  explicit operator bool() const { return statement_ != nullptr; }
  sqlite3_stmt* get() const { return statement_; }
  Statement& bind(int index, const std::string& text) {
    if (statement_) sqlite3_bind_text(statement_, index, text.c_str(), -1, SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(int index, int value) {
    if (statement_) sqlite3_bind_int(statement_, index, value);
    return *this;
  }
  Statement& bind(int index, int64_t value) {
    if (statement_) sqlite3_bind_int64(statement_, index, value);
    return *this;
  }
  Statement& bind(int index, double value) {
    if (statement_) sqlite3_bind_double(statement_, index, value);
    return *this;
  }
  // Makes the statement ready to run again with new bindings.
  Statement& reset() {
    if (statement_) {
      sqlite3_reset(statement_);
      sqlite3_clear_bindings(statement_);
    }
    return *this;
  }
  Statement& bind(int index, const OptText& text) { return bind(index, text ? *text : std::string("(NULL)")); }
  // The next row; false at the end and after a failure, which failed() then tells apart.
  bool step() {
    if (!statement_) return false;
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) {
      failed_ = true;
      logLine("数据库操作数据失败!%s", sqlite3_errmsg(sqlite3_db_handle(statement_)));
      noteFailure(failure_, sqlite3_db_handle(statement_));
    }
    return false;
  }
  // The statement could not be prepared or its last step failed.
  bool failed() const { return !statement_ || failed_; }
  // Runs a statement that returns no rows; true when it completed.
  bool run() {
    step();
    return !failed();
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
  bool borrowed_ = false;
  bool failed_ = false;
  DbUtils::Failure* failure_ = nullptr;
};

// sqlite3_mprintf text that frees itself.
class Sql {
 public:
  template <typename... A>
  explicit Sql(const char* format, A... args) : text_(sqlite3_mprintf(format, args...)) {}
  ~Sql() { sqlite3_free(text_); }
  Sql(const Sql&) = delete;
  Sql& operator=(const Sql&) = delete;
  const char* c_str() const { return text_; }

 private:
  char* text_;
};

// "%f" as SQLite prints it: six decimals and a point whatever the process locale.
std::string sixDecimals(double value) {
  char text[64];
  sqlite3_snprintf(sizeof text, text, "%f", value);
  return text;
}

// The twelve values of a new bookmarks row, as parameters 1 to 12. They go in as the texts
// "%d", "%f" and "%q" would write (the columns' affinity turns the numbers back into
// numbers), bound rather than formatted so that the statement is prepared once however
// many rows a merge adds.
void bindBookmarkValues(Statement& statement, int32_t kind, const OptText& bookId, int32_t chapterIndex,
                        int32_t chapterPageIndex, double totalPercent, double chapterPercent,
                        const OptText& chapterTitle, const OptText& bookmarkText, const OptText& noteText,
                        int32_t addTime, int32_t status, int32_t updateTime) {
  statement.bind(1, std::to_string(kind))
      .bind(2, bookId)
      .bind(3, std::to_string(chapterIndex))
      .bind(4, std::to_string(chapterPageIndex))
      .bind(5, sixDecimals(totalPercent))
      .bind(6, sixDecimals(chapterPercent))
      .bind(7, chapterTitle)
      .bind(8, bookmarkText)
      .bind(9, noteText)
      .bind(10, addTime)
      .bind(11, updateTime)
      .bind(12, status);
}

// Columns 0-5 of every bookmarks query: id, chapterindex, chapterpageindex, totalpercent,
// chapterpercent, chaptertitle.
void readPositionColumns(sqlite3_stmt* row, Bookmark& bookmark, int first = 0) {
  bookmark.bookmarkId = sqlite3_column_int(row, first);
  bookmark.chapterIndex = sqlite3_column_int(row, first + 1);
  bookmark.chapterPageIndex = sqlite3_column_int(row, first + 2);
  bookmark.totalPercent = static_cast<float>(sqlite3_column_double(row, first + 3));
  bookmark.chapterPercent = static_cast<float>(sqlite3_column_double(row, first + 4));
  bookmark.chapterTitle = columnText(row, first + 5);
}

bool hasColumn(sqlite3* db, const char* table, const char* column, DbUtils::Failure* failure) {
  Sql sql("pragma table_info(%Q)", table);
  Statement statement(db, sql.c_str(), failure);
  while (statement.step())
    if (columnText(statement.get(), 1) == column) return true;
  return false;
}



// The file's device and inode; zeros when there is none.
std::pair<uint64_t, uint64_t> fileIdentity(const std::string& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return {0, 0};
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

}  // namespace

DbUtils::DbUtils() { openDb(); }

DbUtils& DbUtils::forThisThread() {
  thread_local DbUtils store(FollowsFile{});
  store.live();
  return store;
}

DbUtils::DbUtils(FollowsFile) : followsFile_(true) { openDb(); }

sqlite3* DbUtils::live() {
  // Not in the middle of a transaction: its statements belong to the file it began on.
  if (!followsFile_ || (db && !sqlite3_get_autocommit(db))) return db;
  // A file that could not be opened is not tried again until it changes: every row of a
  // list would otherwise log the same failure.
  const std::string file = databaseFile();
  if (file != openedFile_ || fileIdentity(file) != openedIdentity_) openDb();
  return db;
}

DbUtils::~DbUtils() { closeDb(); }

bool DbUtils::openDb() {
  closeDb();
  clearFailure();
  openedFile_ = databaseFile();
  openedIdentity_ = fileIdentity(openedFile_);
  std::string folder = MiscUtils::getDatabasePath();
  if (!MiscUtils::createFoler(folder)) {
    logLine("open db error: cannot create %s", folder.c_str());
    noteFailure(&failure_, "cannot create the database folder");
    return false;
  }
  std::string legacyFolder = MiscUtils::getDocumentsPath() + "/database/";
  std::string legacyFile = legacyFolder + "db";
  if (MiscUtils::isFileExists(legacyFile)) {
    MiscUtils::myMoveFile(legacyFile, folder + "db");
    if (MiscUtils::isFileExists(legacyFile)) MiscUtils::myDeleteFile(legacyFile);
    MiscUtils::myDeleteFile(legacyFolder);
  }
  std::string file = databaseFile();
  // An instance belongs to one thread, so the connection needs no mutex of its own. A file
  // that exists is only ever opened, never created again: SQLite creates one only where
  // there is none, and an unreadable file fails here rather than being replaced.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    logLine("open db error: %s", db ? sqlite3_errmsg(db) : "out of memory");
    if (db) {
      noteFailure(&failure_, db);
    } else {
      noteFailure(&failure_, "out of memory", SQLITE_NOMEM);
    }
    sqlite3_close(db);
    db = nullptr;
    return false;
  }
  openedIdentity_ = fileIdentity(file);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // The reader writes its position on every page shown, on the main thread: a write-ahead
  // log makes that an append without a flush, and readers no longer wait for writers. A
  // power cut can lose the last commits but never leaves a damaged file.
  runSql("pragma journal_mode=wal");
  runSql("pragma synchronous=normal");
  return true;
}

std::string DbUtils::databaseFile() { return MiscUtils::getDatabasePath() + "db"; }

std::string DbUtils::failure() const {
  return failure_.reason.empty() ? "" : databaseFile() + ": " + failure_.reason;
}

bool DbUtils::failureIsTheFiles() const { return !failure_.reason.empty() && isTheFilesFault(failure_.code); }

void DbUtils::clearFailure() { failure_ = Failure(); }

std::string DbUtils::checkIntegrity() {
  Statement check(live(), "pragma quick_check", &failure_);
  if (!check.step()) return failure_.reason.empty() ? "the integrity check gave no answer" : failure_.reason;
  std::string answer = columnText(check.get(), 0);
  if (answer == "ok") return "";
  noteFailure(&failure_, answer.c_str(), SQLITE_CORRUPT);
  return answer;
}

std::string DbUtils::moveDamagedAside() {
  closeDb();
  const std::string file = databaseFile();
  GDateTime* now = g_date_time_new_now_utc();
  gchar* stamp = g_date_time_format(now, "%Y%m%d-%H%M%S");
  g_date_time_unref(now);
  const std::string base = file + ".damaged-" + (stamp ? stamp : "0");
  g_free(stamp);
  std::string aside = base;
  for (int n = 1; MiscUtils::isFileExists(aside); ++n) aside = base + "-" + std::to_string(n);
  if (!MiscUtils::myMoveFile(file, aside)) {
    logLine("cannot move the damaged library database %s aside", file.c_str());
    return "";
  }
  // The write-ahead files belong to the damaged file: a new database must not take them up,
  // and whoever looks into the damaged one needs them beside it under its new name.
  for (const char* suffix : {"-wal", "-shm"})
    if (MiscUtils::isFileExists(file + suffix)) MiscUtils::myMoveFile(file + suffix, aside + suffix);
  logLine("moved the damaged library database aside to %s", aside.c_str());
  return aside;
}

void DbUtils::closeDb() {
  for (auto& [sql, statement] : statementCache_) sqlite3_finalize(statement);
  statementCache_.clear();
  if (db) sqlite3_close_v2(db);
  db = nullptr;
  openedFile_.clear();
}

bool DbUtils::initDb() {
  struct Step {
    const char* sql;
    const char* error;
  };
  static const Step creates[] = {
      {"create table if not exists books (id integer primary key autoincrement,bookid integer,title text,"
       "author text,subject text,descript text,coverfile text,addtime integer,lastreadingtime integer)",
       "create books db error: %s"},
      {"create table if not exists bookitems (id integer primary key autoincrement,bookid text,href text,"
       "mediatype text,isimage integer)",
       "create create Book Items db error: %s"},
      {"create table if not exists chapters (id integer primary key autoincrement,level integer,bookid text,"
       "title text,spinepath text,filesize integer,chapterindex integer)",
       "create chapters db error: %s"},
      {"create table if not exists contents (id integer primary key autoincrement,bookid text,position integer,"
       "title text,level integer,chapterindex integer,anchor text)",
       "create contents db error: %s"},
      {"create table if not exists bookmarks (id integer primary key autoincrement,bookmarktype integer,"
       "bookid integer,chapterindex integer,chapterpageindex integer, totalpercent  real,chapterpercent real,"
       "chaptertitle text,bookmarktext text,notetext text,addtime integer,updatetime integer,status integer)",
       "create bookmarks db error: %s"},
      {"create table if not exists catalogs (id integer primary key autoincrement,title text,url text not null,"
       "loginkey text,addtime integer)",
       "create catalogs db error: %s"},
  };
  // Columns added after the first release, for tables made before them.
  struct Column {
    const char* table;
    const char* name;
    Step add;
  };
  static const Column added[] = {
      {"bookmarks", "updatetime",
       {"alter table bookmarks add column updatetime int", "error to add bookmark updatetime field: %s"}},
      {"bookmarks", "status", {"alter table bookmarks add column status int", "error to add bookmark status field: %s"}},
      {"books", "packageid", {"alter table books add column packageid text", "error to add book packageid field: %s"}},
      {"books", "contenthash",
       {"alter table books add column contenthash text", "error to add book contenthash field: %s"}},
      // Null in a books row made before these columns: the package was never asked.
      {"books", "language", {"alter table books add column language text", "error to add book language field: %s"}},
      {"books", "verticaldeclared",
       {"alter table books add column verticaldeclared integer", "error to add book verticaldeclared field: %s"}},
      {"books", "verticalmode",
       {"alter table books add column verticalmode integer", "error to add book verticalmode field: %s"}},
  };
  // The lookups every list, import and page turn makes; without them each chapter insert
  // and each book's reading position scans a whole table.
  static const char* const indexes[] = {
      "create index if not exists books_bookid on books (bookid)",
      "create index if not exists chapters_bookid_spinepath on chapters (bookid,spinepath)",
      "create index if not exists bookmarks_identity on bookmarks (bookid,bookmarktype,addtime)",
      // The library's sort orders, so that its first screen reads only the books it shows.
      "create index if not exists books_addtime on books (addtime)",
      "create index if not exists books_lastreadingtime on books (lastreadingtime)",
      "create index if not exists books_subject on books (subject)",
      "create index if not exists books_author on books (author)",
      "create index if not exists books_contenthash on books (contenthash)",
      "create index if not exists contents_bookid on contents (bookid,position)",
      // One row per catalog address: adding it again is refused by the database itself.
      "create unique index if not exists catalogs_url on catalogs (url)",
  };
  // Superseded by bookmarks_identity, which also serves the identity lookups of a merge.
  static const char* const droppedIndexes[] = {"drop index if exists bookmarks_bookid_type"};
  if (!live()) return false;
  char* message = nullptr;
  for (const Step& step : creates) {
    if (sqlite3_exec(db, step.sql, nullptr, nullptr, &message) != SQLITE_OK) {
      logLine(step.error, message ? message : "");
      noteFailure(&failure_, db);
      sqlite3_free(message);
      return false;
    }
  }
  for (const Column& column : added) {
    if (hasColumn(db, column.table, column.name, &failure_)) continue;
    if (sqlite3_exec(db, column.add.sql, nullptr, nullptr, &message) != SQLITE_OK) {
      logLine(column.add.error, message ? message : "");
      sqlite3_free(message);
      message = nullptr;
    }
  }
  for (const char* sql : droppedIndexes) execSqlChar(sql);
  for (const char* sql : indexes) execSqlChar(sql);
  return true;
}

sqlite3_stmt* DbUtils::cachedStatement(const std::string& sql) {
  live();
  auto cached = statementCache_.find(sql);
  if (cached != statementCache_.end()) return cached->second;
  if (!db) {
    noteFailure(&failure_, "database not open");
    return nullptr;
  }
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
    logLine("prepare failed: %s (%s)", sqlite3_errmsg(db), sql.c_str());
    noteFailure(&failure_, db);
    sqlite3_finalize(statement);
    return nullptr;
  }
  statementCache_.emplace(sql, statement);
  return statement;
}

bool DbUtils::execSql(const std::string& sql) { return execSqlChar(sql.c_str()); }

bool DbUtils::execSqlChar(const char* sql) {
  live();
  return runSql(sql);
}

bool DbUtils::runSql(const char* sql) {
  if (!db || !sql) {
    logLine("数据库操作数据失败!%s", db ? "no statement" : "database not open");
    if (!db) noteFailure(&failure_, "database not open");
    return false;
  }
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    logLine("数据库操作数据失败!%s", message ? message : sqlite3_errmsg(db));
    noteFailure(&failure_, db);
    sqlite3_free(message);
    return false;
  }
  return true;
}

bool DbUtils::addBook(const OptText& bookId, const OptText& title, const OptText& author, const OptText& subject,
                      const OptText& description, const OptText& coverFile, int32_t addTime) {
  Sql sql("insert into books (bookid,title,author,subject,descript,coverfile,addtime) "
          "select '%q','%q','%q','%q','%q','%q',%d where not exists(select id from books where bookid='%q')",
          q(bookId), q(title), q(author), q(subject), q(description), q(coverFile), addTime, q(bookId));
  return execSqlChar(sql.c_str());
}

bool DbUtils::addChapter(int32_t level, const OptText& bookId, const OptText& title, const OptText& spinePath,
                         long fileSize, int32_t chapterIndex) {
  if (!live()) {
    logLine("数据库操作数据失败!%s", "database not open");
    return false;
  }
  Statement statement(cachedStatement(
      "insert into chapters (level,bookid,title,spinepath,filesize,chapterindex) "
      "select ?1,?2,?3,?4,?5,?6 where not exists(select id from chapters where bookid=?2 and spinepath=?4)"), &failure_);
  statement.bind(1, level).bind(2, bookId).bind(3, title).bind(4, spinePath).bind(5, int64_t{fileSize}).bind(6, chapterIndex);
  return statement.run();
}

bool DbUtils::addBookitem(const OptText& bookId, const OptText& href, const OptText& mediaType, int32_t isImage) {
  Sql sql("insert into bookitems (bookid,href,mediatype,isimage) values('%q','%q','%q',%d)", q(bookId), q(href),
          q(mediaType), isImage);
  return execSqlChar(sql.c_str());
}

std::vector<Book> DbUtils::getBooks(int sortType, int limit) {
  std::vector<Book> books;
  forEachBook(sortType, [&books](Book& book) { books.push_back(std::move(book)); }, limit);
  return books;
}

void DbUtils::forEachBook(int sortType, const std::function<void(Book& book)>& visit, int limit) {
  // Each book's reading position is the first kind-0 row of its own, found through
  // bookmarks_identity as the row is read; a book without one looks it up as
  // getReadingProgress does.
  std::string sql =
      "select b.bookid,b.title,b.author,b.subject,b.descript,b.coverfile,b.addtime,b.lastreadingtime,"
      "p.id,p.chapterindex,p.chapterpageindex,p.totalpercent,p.chapterpercent,p.chaptertitle from books b "
      "left join bookmarks p on p.id=(select min(id) from bookmarks where bookid=b.bookid and bookmarktype=0)";
  // Books of equal keys keep the order they were added in, with or without a limit.
  switch (sortType) {
    case 1: sql += " where b.lastreadingtime>0 order by b.lastreadingtime desc,b.id"; break;
    case 2: sql += " order by b.subject,b.id"; break;
    case 3: sql += " order by b.author,b.id"; break;
    default: sql += " order by b.addtime desc,b.id"; break;
  }
  if (limit >= 0) sql += " limit " + std::to_string(limit);

  Book book;
  Statement rows(live(), sql.c_str(), &failure_);
  while (rows.step()) {
    sqlite3_stmt* row = rows.get();
    book.bookid = columnText(row, 0);
    book.title = columnText(row, 1);
    book.author = columnText(row, 2);
    book.subject = columnText(row, 3);
    book.descript = columnText(row, 4);
    book.coverFile = columnText(row, 5);
    book.addtime = sqlite3_column_int(row, 6);
    if (sqlite3_column_type(row, 8) != SQLITE_NULL) {
      book.readingProgress = Bookmark();
      readPositionColumns(row, book.readingProgress, 8);
    } else {
      book.readingProgress = getReadingProgress(book.bookid);
    }
    book.lastReadingTime = sqlite3_column_int(row, 7);
    visit(book);
  }
}

Book DbUtils::getBookInfo(const std::string& bookId) {
  Book book;
  Statement row(live(),
                "select title,author,subject,descript,coverfile,addtime,language,verticaldeclared,verticalmode "
                "from books where bookid=?", &failure_);
  if (!row.bind(1, bookId).step()) return book;
  book.title = columnText(row.get(), 0);
  book.author = columnText(row.get(), 1);
  book.subject = columnText(row.get(), 2);
  book.descript = columnText(row.get(), 3);
  book.coverFile = columnText(row.get(), 4);
  book.addtime = sqlite3_column_int(row.get(), 5);
  std::string language = columnText(row.get(), 6);
  if (!MiscUtils::stringIsEmpty(language)) book.language = language;
  book.declaresVertical = sqlite3_column_int(row.get(), 7) != 0;
  if (sqlite3_column_type(row.get(), 8) != SQLITE_NULL) book.verticalModeChoice = sqlite3_column_int(row.get(), 8) != 0;
  return book;
}

bool DbUtils::setBookPackageFacts(const std::string& bookId, const OptText& language, bool declaresVertical) {
  Statement statement(live(), "update books set language=?,verticaldeclared=? where bookid=?", &failure_);
  return statement.bind(1, language).bind(2, declaresVertical ? 1 : 0).bind(3, bookId).run();
}

bool DbUtils::setBookVerticalMode(const std::string& bookId, bool vertical) {
  Statement statement(live(), "update books set verticalmode=? where bookid=?", &failure_);
  return statement.bind(1, vertical ? 1 : 0).bind(2, bookId).run();
}

bool DbUtils::setBookIdentity(const std::string& bookId, const std::string& packageId, const std::string& contentHash) {
  Statement statement(live(), "update books set packageid=?,contenthash=? where bookid=?", &failure_);
  return statement.bind(1, packageId).bind(2, contentHash).bind(3, bookId).run();
}

std::string DbUtils::findBookByIdentity(const std::string& packageId, const std::string& contentHash) {
  Statement row(live(), "select bookid from books where contenthash=? and packageid=? order by id limit 1", &failure_);
  return row.bind(1, contentHash).bind(2, packageId).step() ? columnText(row.get(), 0) : "";
}

bool DbUtils::addContentsEntry(const std::string& bookId, int32_t position, const ContentsEntry& entry) {
  Statement statement(cachedStatement(
      "insert into contents (bookid,position,title,level,chapterindex,anchor) values(?,?,?,?,?,?)"), &failure_);
  statement.bind(1, bookId)
      .bind(2, position)
      .bind(3, entry.title)
      .bind(4, entry.level)
      .bind(5, entry.chapterIndex)
      .bind(6, entry.anchor);
  return statement.run();
}

bool DbUtils::deleteBookContents(const std::string& bookId) {
  Statement statement(live(), "delete from contents where bookid=?", &failure_);
  return statement.bind(1, bookId).run();
}

std::vector<ContentsEntry> DbUtils::getBookContents(const std::string& bookId) {
  std::vector<ContentsEntry> entries;
  Statement rows(live(), "select title,level,chapterindex,anchor from contents where bookid=? order by position", &failure_);
  rows.bind(1, bookId);
  while (rows.step()) {
    entries.push_back(ContentsEntry{columnText(rows.get(), 0), sqlite3_column_int(rows.get(), 1),
                                    sqlite3_column_int(rows.get(), 2), columnText(rows.get(), 3)});
  }
  return entries;
}

std::vector<std::string> DbUtils::getBookIdsWithoutPackageFacts() {
  std::vector<std::string> ids;
  Statement rows(live(), "select bookid from books where language is null", &failure_);
  while (rows.step()) ids.push_back(columnText(rows.get(), 0));
  return ids;
}

std::vector<Chapter> DbUtils::getBookChapterList(const std::string& bookId) {
  std::vector<Chapter> chapters;
  Statement rows(live(),
                 "select title,spinepath,filesize,chapterindex,level from chapters where bookid=? order by chapterindex", &failure_);
  rows.bind(1, bookId);
  const std::string marker = "/Documents/";
  const std::string documents = MiscUtils::getDocumentsPath();
  while (rows.step()) {
    std::string path = columnText(rows.get(), 1);
    // The data folder can move between installations: stored paths from elsewhere are
    // re-rooted. One already under this documents folder stays: that folder need not end
    // in "Documents" (~/Documents/Leafwright), and its own path may hold the marker.
    std::string::size_type at = path.find(marker);
    if (at != std::string::npos && path.compare(0, documents.size() + 1, documents + "/") != 0)
      path = documents + "/" + path.substr(at + marker.size());
    chapters.emplace_back(path, columnText(rows.get(), 0), sqlite3_column_int(rows.get(), 2),
                          sqlite3_column_int(rows.get(), 3), sqlite3_column_int(rows.get(), 4));
  }
  return chapters;
}

int32_t DbUtils::getBookTotalSize(const std::string& bookId) {
  Statement rows(live(), "select filesize from chapters where bookid=?", &failure_);
  rows.bind(1, bookId);
  int32_t total = 0;
  while (rows.step()) total += sqlite3_column_int(rows.get(), 0);
  return total;
}

std::vector<std::string> DbUtils::getBookIdList() {
  std::vector<std::string> ids;
  Statement rows(live(), "select bookid from books", &failure_);
  while (rows.step()) ids.push_back(columnText(rows.get(), 0));
  return ids;
}

bool DbUtils::isBookExists(const std::string& bookId) { return lookUpBook(bookId).value_or(false); }

std::optional<bool> DbUtils::lookUpBook(const std::string& bookId) {
  // Kept compiled: the catalog list asks for every row it binds.
  Statement row(cachedStatement("select id from books where bookid=?"), &failure_);
  if (row.bind(1, bookId).step()) return true;
  if (row.failed()) return std::nullopt;
  return false;
}

bool DbUtils::deleteBookRecords(const std::string& bookId) {
  // All three or none: a book half deleted would list without chapters.
  Transaction transaction(*this);
  bool ok = transaction.active();
  for (const char* sql : {"delete from books where bookid=?", "delete from chapters where bookid=?",
                          "delete from bookmarks where bookid=?", "delete from contents where bookid=?"}) {
    Statement statement(live(), sql, &failure_);
    ok = ok && statement.bind(1, bookId).run();
  }
  return ok && transaction.commit();
}

bool DbUtils::updateLastReadingTime(const std::string& bookId, int32_t timeStamp) {
  Statement statement(live(), "update books set lastreadingtime=? where bookid=?", &failure_);
  return statement.bind(1, timeStamp).bind(2, bookId).run();
}

bool DbUtils::addBookmark(int32_t kind, const OptText& bookId, int32_t chapterIndex, int32_t chapterPageIndex,
                          double totalPercent, double chapterPercent, const OptText& chapterTitle,
                          const OptText& bookmarkText, const OptText& noteText, int32_t addTime, int32_t status,
                          int32_t updateTime) {
  if (kind == 0)
    return insertBookmark(kind, bookId, chapterIndex, chapterPageIndex, totalPercent, chapterPercent, chapterTitle,
                          bookmarkText, noteText, addTime, status, updateTime);
  // A bookmark or note is known everywhere by its book, kind and add time: a second one made
  // in the same second would be the first one to every exchange (and both rows would end up
  // holding one text). It takes the first free second from addTime on instead; the search
  // and the insert are one statement, so no other writer can take that second in between.
  Statement statement(cachedStatement(
      "insert into bookmarks (bookmarktype,bookid,chapterindex,chapterpageindex,totalpercent,chapterpercent,"
      "chaptertitle,bookmarkText,noteText,addtime,updatetime,status) select ?1,?2,?3,?4,?5,?6,?7,?8,?9,"
      "(select min(t) from (select ?10 as t union select addtime+1 from bookmarks where bookmarktype=?1 and "
      "bookid=?2 and addtime>=?10) where t not in (select addtime from bookmarks where bookmarktype=?1 and "
      "bookid=?2 and addtime>=?10)),?11,?12"), &failure_);
  bindBookmarkValues(statement, kind, bookId, chapterIndex, chapterPageIndex, totalPercent, chapterPercent,
                     chapterTitle, bookmarkText, noteText, addTime, status, updateTime);
  return statement.run();
}

bool DbUtils::insertBookmark(int32_t kind, const OptText& bookId, int32_t chapterIndex, int32_t chapterPageIndex,
                             double totalPercent, double chapterPercent, const OptText& chapterTitle,
                             const OptText& bookmarkText, const OptText& noteText, int32_t addTime, int32_t status,
                             int32_t updateTime) {
  Statement statement(cachedStatement(
      "insert into bookmarks (bookmarktype,bookid,chapterindex,chapterpageindex,totalpercent,chapterpercent,"
      "chaptertitle,bookmarkText,noteText,addtime,updatetime,status) values(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)"), &failure_);
  bindBookmarkValues(statement, kind, bookId, chapterIndex, chapterPageIndex, totalPercent, chapterPercent,
                     chapterTitle, bookmarkText, noteText, addTime, status, updateTime);
  return statement.run();
}

bool DbUtils::saveReadingProgress(const std::string& bookId, int32_t chapterIndex, int32_t chapterPageIndex,
                                  double totalPercent, double chapterPercent, const OptText& chapterTitle,
                                  int32_t updateTime) {
  if (isBookLastReadingPostionExists(bookId)) {
    Sql sql("update bookmarks set chapterindex=%d,chapterpageindex=%d,totalpercent=%f,chapterpercent=%f,"
            "chaptertitle='%q',bookmarkText='%q',noteText='%q',updatetime=%d where bookid='%q' and bookmarktype=%d",
            chapterIndex, chapterPageIndex, totalPercent, chapterPercent, q(chapterTitle), "", "", updateTime,
            bookId.c_str(), 0);
    return execSqlChar(sql.c_str());
  }
  return addBookmark(0, bookId, chapterIndex, chapterPageIndex, totalPercent, chapterPercent, chapterTitle,
                     std::string(), std::string(), MiscUtils::getCurTimeStamp(), 0, 0);
}

bool DbUtils::isBookLastReadingPostionExists(const std::string& bookId) {
  Statement row(live(), "select id from bookmarks where bookid=? and bookmarktype=0", &failure_);
  return row.bind(1, bookId).step();
}

Bookmark DbUtils::getReadingProgress(const std::string& bookId) {
  Bookmark progress;
  // Kept: the reader asks at every page and a short book list once per book.
  Statement row(cachedStatement(
      "select id,chapterindex,chapterpageindex,totalpercent,chapterpercent,chaptertitle from bookmarks "
      "where bookid=? and bookmarktype=0 order by id"), &failure_);
  if (row.bind(1, bookId).step()) readPositionColumns(row.get(), progress);
  return progress;
}

bool DbUtils::addReadingProgress(const std::string& bookId) {
  if (isBookLastReadingPostionExists(bookId)) return true;
  return saveReadingProgress(bookId, 0, 0, 0, 0, std::string(), MiscUtils::getCurTimeStamp());
}

bool DbUtils::deleteBookmark(int32_t bookmarkId) {
  Sql sql("update bookmarks set status=%d,updatetime=%d where id=%d", 1, MiscUtils::getCurTimeStamp(), bookmarkId);
  return execSqlChar(sql.c_str());
}

namespace {

// A bookmark or note is known across devices by (book id, kind, add time); a reading
// position by (book id, kind 0) alone. The parameters are numbered 1 to 3 so that a
// statement can number its own from 4.
std::string identityWhere(const Bookmark& bookmark) {
  return bookmark.bookmarkType != 0 ? " where bookmarktype=?1 and bookid=?2 and addtime=?3"
                                    : " where bookmarktype=?1 and bookid=?2";
}

void bindIdentity(Statement& statement, const Bookmark& bookmark) {
  statement.bind(1, bookmark.bookmarkType).bind(2, bookmark.bookId);
  if (bookmark.bookmarkType != 0) statement.bind(3, bookmark.addTime);
}

}  // namespace

bool DbUtils::deleteBookmarkPermanent(const Bookmark& bookmark) {
  Statement statement(cachedStatement("delete from bookmarks" + identityWhere(bookmark)), &failure_);
  bindIdentity(statement, bookmark);
  return statement.run();
}

bool DbUtils::isBookmarkExists(const Bookmark& bookmark) {
  Statement row(cachedStatement("select id from bookmarks" + identityWhere(bookmark)), &failure_);
  bindIdentity(row, bookmark);
  return row.step();
}

Bookmark DbUtils::getBookmark(int32_t bookmarkId) {
  Bookmark bookmark;
  Sql sql("select id,chapterindex,chapterpageindex,totalpercent,chapterpercent,chaptertitle,bookmarktext,notetext "
          "from bookmarks where id=%d",
          bookmarkId);
  Statement row(live(), sql.c_str(), &failure_);
  if (!row.step()) return bookmark;
  sqlite3_stmt* r = row.get();
  readPositionColumns(r, bookmark);
  bookmark.bookmarkText = columnText(r, 6);
  bookmark.noteText = columnText(r, 7);
  return bookmark;
}

bool DbUtils::updateNote(int32_t bookmarkId, const OptText& noteText, int32_t updateTime) {
  Sql sql("update bookmarks set notetext='%q',updatetime=%d where id=%d", q(noteText), updateTime, bookmarkId);
  return execSqlChar(sql.c_str());
}

std::vector<Bookmark> DbUtils::getBookmarkList(int32_t kind, const std::string& bookId, int32_t chapterIndex) {
  std::vector<Bookmark> list;
  std::string sql =
      "select id,chapterindex,chapterpageindex,totalpercent,chapterpercent,chaptertitle,bookmarktext,notetext,addtime "
      "from bookmarks where bookmarktype=? and bookid=? and status is not 1";
  if (chapterIndex >= 0) sql += " and chapterindex=?";
  sql += " order by addtime desc";
  Statement rows(live(), sql.c_str(), &failure_);
  rows.bind(1, kind).bind(2, bookId);
  if (chapterIndex >= 0) rows.bind(3, chapterIndex);
  while (rows.step()) {
    sqlite3_stmt* r = rows.get();
    Bookmark bookmark;
    readPositionColumns(r, bookmark);
    bookmark.bookmarkText = columnText(r, 6);
    bookmark.noteText = columnText(r, 7);
    bookmark.addTime = sqlite3_column_int(r, 8);
    list.push_back(std::move(bookmark));
  }
  return list;
}

std::string DbUtils::prepareReadingInfoSyncData(int* rowCount) {
  static const char* const kNames[] = {"bookmarktype", "bookid",        "chapterindex", "chapterpageindex",
                                       "totalpercent", "chapterpercent", "chaptertitle", "bookmarktext",
                                       "notetext",     "addtime",       "status",       "updatetime"};
  nlohmann::json body = nlohmann::json::object();
  int rows = 0;
  Statement select(live(),
                   "select id,bookmarktype,bookid,chapterindex,chapterpageindex,totalpercent,chapterpercent,"
                   "chaptertitle,bookmarktext,notetext,addtime,status,updatetime from bookmarks where bookid=? "
                   "order by bookmarktype desc", &failure_);
  for (const std::string& bookId : getBookIdList()) {
    nlohmann::json book = nlohmann::json::object();
    select.reset().bind(1, bookId);
    while (select.step()) {
      sqlite3_stmt* r = select.get();
      nlohmann::json row = nlohmann::json::object();
      for (int column = 1; column <= 12; ++column) {
        const char* name = kNames[column - 1];
        switch (column) {
          case 2: case 7: case 8: case 9: row[name] = columnText(r, column); break;
          case 5: case 6: row[name] = sixDecimals(sqlite3_column_double(r, column)); break;
          default: row[name] = std::to_string(sqlite3_column_int(r, column)); break;
        }
      }
      book[std::to_string(sqlite3_column_int(r, 0))] = std::move(row);
      ++rows;
    }
    body[bookId] = std::move(book);
  }
  if (rowCount) *rowCount = rows;
  // A stored text that is not UTF-8 goes out with U+FFFD in place of its bad bytes rather
  // than stopping the exchange.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool DbUtils::updateBookmarkForSync(const Bookmark& bookmark) {
  if (bookmark.status == 1) return deleteBookmarkPermanent(bookmark);
  if (isBookmarkExists(bookmark)) {
    // The server's row wins without comparing update times; status and add time stay, so a
    // row deleted here is sent as deleted again by the next exchange.
    Statement statement(cachedStatement(
        "update bookmarks set chapterindex=?4,chapterpageindex=?5,totalpercent=?6,chapterpercent=?7,"
        "chaptertitle=?8,bookmarktext=?9,notetext=?10,updatetime=?11" +
        identityWhere(bookmark)), &failure_);
    bindIdentity(statement, bookmark);
    statement.bind(4, bookmark.chapterIndex)
        .bind(5, bookmark.chapterPageIndex)
        .bind(6, static_cast<double>(bookmark.totalPercent))
        .bind(7, static_cast<double>(bookmark.chapterPercent))
        .bind(8, bookmark.chapterTitle)
        .bind(9, bookmark.bookmarkText)
        .bind(10, bookmark.noteText)
        .bind(11, bookmark.updateTime);
    return statement.run();
  }
  // The server's identity is free here (the merge holds the write lock): the row keeps it.
  return insertBookmark(bookmark.bookmarkType, bookmark.bookId, bookmark.chapterIndex, bookmark.chapterPageIndex,
                        bookmark.totalPercent, bookmark.chapterPercent, bookmark.chapterTitle, bookmark.bookmarkText,
                        bookmark.noteText, bookmark.addTime, bookmark.status, bookmark.updateTime);
}

int64_t DbUtils::addCatalog(const std::string& title, const std::string& url, const std::string& loginKey,
                            int32_t addTime) {
  Statement insert(live(), "insert into catalogs (title,url,loginkey,addtime) values (?,?,?,?)", &failure_);
  insert.bind(1, title).bind(2, url).bind(3, loginKey).bind(4, addTime);
  if (!insert.run()) return 0;
  return sqlite3_last_insert_rowid(db);
}

bool DbUtils::renameCatalog(int64_t catalogId, const std::string& title) {
  Statement update(live(), "update catalogs set title=? where id=?", &failure_);
  update.bind(1, title).bind(2, catalogId);
  return update.run() && sqlite3_changes(db) == 1;
}

bool DbUtils::deleteCatalog(int64_t catalogId) {
  Statement remove(live(), "delete from catalogs where id=?", &failure_);
  remove.bind(1, catalogId);
  return remove.run() && sqlite3_changes(db) == 1;
}

std::vector<Catalog> DbUtils::getCatalogList() {
  std::vector<Catalog> catalogs;
  Statement rows(live(), "select id,title,url,loginkey,addtime from catalogs order by id", &failure_);
  while (rows.step()) {
    Catalog catalog;
    catalog.catalogId = sqlite3_column_int64(rows.get(), 0);
    catalog.title = columnText(rows.get(), 1);
    catalog.url = columnText(rows.get(), 2);
    catalog.loginKey = columnText(rows.get(), 3);
    catalog.addTime = sqlite3_column_int(rows.get(), 4);
    catalogs.push_back(std::move(catalog));
  }
  return catalogs;
}
