// One connection to the library database (Library/database/db) with one operation per
// statement the program needs. Each instance opens its connection when it is made and
// closes it when destroyed; an instance belongs to the thread that made it. Screens and
// records use their thread's store (forThisThread), opened once with its legacy check and
// settings; a run that wants a connection of its own (an import, a tool command) makes an
// instance. Writers on other threads use their own instances and SQLite's file locking
// orders them: a locked database is waited for (a busy timeout) rather than failing at once.
//
// Failures are quiet: false, 0, an empty record or list, and a log line. Absent texts are
// written as "(NULL)" (std::nullopt below), which stringIsEmpty treats as empty. Whoever
// must tell a broken library from an empty one (a list shown, a deletion decided) clears
// the failure before and asks failure() afterwards: a store keeps its first one.
#pragma once

#include "storage/Book.h"
#include "storage/Bookmark.h"
#include "storage/Catalog.h"
#include "storage/Chapter.h"
#include "storage/ContentsEntry.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

using OptText = std::optional<std::string>;

class DbUtils {
 public:
  DbUtils();
  ~DbUtils();
  DbUtils(const DbUtils&) = delete;
  DbUtils& operator=(const DbUtils&) = delete;

  // The calling thread's store: one instance per thread, made at its first use and kept at
  // the same address for the thread's life, so that a screen may keep the reference it was
  // handed. It follows the library's file: an operation (outside a transaction) opens the
  // file again when the one it has open is no longer the file at databaseFile() (another
  // library folder, a file moved aside, removed or replaced) or after closeDb(). A file
  // that could not be opened is tried again only once it has changed.
  static DbUtils& forThisThread();

  // The SQLite connection, for statements this class has no operation for (tests, benches);
  // nullptr when it could not be opened.
  sqlite3* connection() const { return db; }

  // Library/database/db.
  static std::string databaseFile();
  // Opens Library/database/db, first moving a legacy Documents/database/db into place.
  // An existing file is never replaced: one that cannot be opened stays as it is.
  bool openDb();
  // What went wrong on this connection: "<database file>: <SQLite's reason>" for the first
  // open or statement that failed since it was opened; empty while everything answered.
  std::string failure() const;
  // The failure is the file's own: its content is damaged or it cannot be opened at all (not
  // a full disk nor a lock held too long), so that only a new library gets past it.
  bool failureIsTheFiles() const;
  // Forgets the failures so far: failure() then speaks of what follows.
  void clearFailure();
  // SQLite's reason for a connection's first failure and its result code (see failure()).
  struct Failure {
    std::string reason;
    int code = 0;
  };
  // pragma quick_check over the whole file: empty when it is sound, else SQLite's first
  // complaint or the reason the check could not run.
  std::string checkIntegrity();
  // Moves the database file with its write-ahead files aside as "<file>.damaged-<time>"
  // (UTC, "YYYYMMDD-HHMMSS"), so that the next connection starts an empty library; the new
  // path of the file, or empty (and a log line) when it could not be moved. Closes this
  // connection first; other connections keep the file they have open.
  std::string moveDamagedAside();
  void closeDb();
  // Creates the schema (and what later versions added to it); true when the tables exist.
  bool initDb();
  bool execSql(const std::string& sql);
  bool execSqlChar(const char* sql);

  // ---- Books and chapters ----------------------------------------------------------------
  bool addBook(const OptText& bookId, const OptText& title, const OptText& author, const OptText& subject,
               const OptText& description, const OptText& coverFile, int32_t addTime);
  // Compiled on the first call and kept until the connection closes: an import adds one
  // row per spine item on one connection.
  bool addChapter(int32_t level, const OptText& bookId, const OptText& title, const OptText& spinePath,
                  long fileSize, int32_t chapterIndex);
  bool addBookitem(const OptText& bookId, const OptText& href, const OptText& mediaType, int32_t isImage);
  // The books in a sort order (0 newest added first, 1 read ones, last read first, 2 by
  // subject, 3 by author; equal keys in the order they were added), each with its reading
  // position. With limit 0 or more, only the first limit books of the order: enough for a
  // first screen while the rest is read.
  std::vector<Book> getBooks(int sortType, int limit = -1);
  // The same books in the same order, each handed to visit as it is read: one row in memory
  // at a time whatever the library's size. The Book is reused for the next row, so visit
  // may move from it.
  void forEachBook(int sortType, const std::function<void(Book& book)>& visit, int limit = -1);
  Book getBookInfo(const std::string& bookId);
  // What the package says of itself beyond the row addBook writes: its dc:language (absent
  // as "(NULL)") and whether it declares vertical reading.
  bool setBookPackageFacts(const std::string& bookId, const OptText& language, bool declaresVertical);
  // The reader's horizontal/vertical choice for this one book; it wins over the package.
  bool setBookVerticalMode(const std::string& bookId, bool vertical);
  // The book's identity: the package's unique identifier and the hash of its content
  // (ExternalImport says how it is made). findBookByIdentity: the book with both, or "".
  bool setBookIdentity(const std::string& bookId, const std::string& packageId, const std::string& contentHash);
  std::string findBookByIdentity(const std::string& packageId, const std::string& contentHash);
  // The table of contents, in order (position counts from 0).
  bool addContentsEntry(const std::string& bookId, int32_t position, const ContentsEntry& entry);
  bool deleteBookContents(const std::string& bookId);
  std::vector<ContentsEntry> getBookContents(const std::string& bookId);
  // Books whose package was never asked for its facts (rows older than those columns).
  std::vector<std::string> getBookIdsWithoutPackageFacts();
  std::vector<Chapter> getBookChapterList(const std::string& bookId);
  int32_t getBookTotalSize(const std::string& bookId);
  std::vector<std::string> getBookIdList();
  bool isBookExists(const std::string& bookId);
  // Whether the books table has the book; nothing when the lookup itself failed.
  std::optional<bool> lookUpBook(const std::string& bookId);
  bool deleteBookRecords(const std::string& bookId);
  bool updateLastReadingTime(const std::string& bookId, int32_t timeStamp);

  // ---- Bookmarks table rows and reading positions ------------------------------------------
  // A new row. A bookmark or note (kind 1 or 2) whose book, kind and add time are taken by
  // an existing row (of either status) is stored at the first free second after addTime, so
  // no two rows ever share that identity.
  bool addBookmark(int32_t kind, const OptText& bookId, int32_t chapterIndex, int32_t chapterPageIndex,
                   double totalPercent, double chapterPercent, const OptText& chapterTitle,
                   const OptText& bookmarkText, const OptText& noteText, int32_t addTime, int32_t status,
                   int32_t updateTime);
  bool saveReadingProgress(const std::string& bookId, int32_t chapterIndex, int32_t chapterPageIndex,
                           double totalPercent, double chapterPercent, const OptText& chapterTitle,
                           int32_t updateTime);
  bool isBookLastReadingPostionExists(const std::string& bookId);
  // The book's reading position; the zero position (nothing written) when it has none.
  Bookmark getReadingProgress(const std::string& bookId);
  // Stores the zero position of a book that has none (a new book); true when it has one.
  bool addReadingProgress(const std::string& bookId);

  // ---- Bookmarks and notes ---------------------------------------------------------------
  // Marks the row deleted (status 1); it stays until synchronisation removes it.
  bool deleteBookmark(int32_t bookmarkId);
  bool deleteBookmarkPermanent(const Bookmark& bookmark);
  bool isBookmarkExists(const Bookmark& bookmark);
  Bookmark getBookmark(int32_t bookmarkId);
  bool updateNote(int32_t bookmarkId, const OptText& noteText, int32_t updateTime);
  // Active rows of a kind, newest first; chapterIndex >= 0 restricts to that chapter.
  std::vector<Bookmark> getBookmarkList(int32_t kind, const std::string& bookId, int32_t chapterIndex = -1);

  // ---- Synchronisation -------------------------------------------------------------------
  // The request body of a reading-info exchange: compact JSON (UTF-8, not escaped), one
  // member per book id of the books table, holding one member per bookmarks row of that
  // book (all kinds, both statuses) keyed by the row id, each with the twelve columns as
  // JSON strings. rowCount, when given, receives the number of rows written.
  std::string prepareReadingInfoSyncData(int* rowCount = nullptr);
  // Applies one row the server answered: status 1 removes the rows of its identity, an
  // existing identity is overwritten (status and add time kept), anything else is added.
  bool updateBookmarkForSync(const Bookmark& bookmark);

  // ---- Catalogs the user added ---------------------------------------------------------
  // The new row's id; 0 when it could not be added (another catalog has the same url).
  int64_t addCatalog(const std::string& title, const std::string& url, const std::string& loginKey,
                     int32_t addTime);
  bool renameCatalog(int64_t catalogId, const std::string& title);
  bool deleteCatalog(int64_t catalogId);
  // In the order they were added.
  std::vector<Catalog> getCatalogList();

 private:
  // A statement prepared once for this connection and reset after each use: a merge runs
  // the same few statements for thousands of rows, where preparing costs more than running.
  // Null (and a log line) when it cannot be prepared.
  sqlite3_stmt* cachedStatement(const std::string& sql);
  // A new row exactly as given, for callers that know its identity is free.
  bool insertBookmark(int32_t kind, const OptText& bookId, int32_t chapterIndex, int32_t chapterPageIndex,
                      double totalPercent, double chapterPercent, const OptText& chapterTitle,
                      const OptText& bookmarkText, const OptText& noteText, int32_t addTime, int32_t status,
                      int32_t updateTime);
  struct FollowsFile {};
  explicit DbUtils(FollowsFile);
  // The connection, first opened again when this store follows the file and the file is
  // another one (see forThisThread).
  sqlite3* live();
  // execSqlChar on the connection as it is.
  bool runSql(const char* sql);

  sqlite3* db = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> statementCache_;
  Failure failure_;
  bool followsFile_ = false;
  // The file the connection was last opened on (or tried to be): its path and identity
  // (device and inode, zeros for none); no path once closed.
  std::string openedFile_;
  std::pair<uint64_t, uint64_t> openedIdentity_;
};
