/*
 * Runs the library database's operations against real SQLite files in a temporary home and checks
 * what is stored, listed and sent for synchronisation. The tests write through the fixture's
 * store, then read back either through its getters or with plain SQL on the file, which shows what
 * a getter would hide. Tests of older libraries close the store, remove the file, build an old one
 * by hand and start again, in that order. The last tests do without the fixture and follow the
 * store that belongs to a thread while its file is replaced, moved or unusable.
 */
#include "storage/DbUtils.h"
#include "app/LibrarySections.h"
#include "storage/Transaction.h"

#include "storage/MiscUtils.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The home is declared before the store, so members are destroyed in the order that closes the
// database before its folder goes. Each test starts with a new home and an initialised library.
class DbUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests compare English section names such as Today and Unknown, so the language is set
    // before a list is grouped.
    setenv("LANGUAGE", "en", 1);
    ASSERT_TRUE(db.initDb());
  }

  // A value read straight from the file, bypassing these operations.
  std::string scalar(const std::string& sql) { return libraryScalar(sql); }
  // The argument is what follows "from": a table name alone or with a condition, as in "bookmarks
  // where bookid=12".
  int count(const std::string& sql) { return std::stoi(scalar("select count(*) from " + sql)); }

  // The title is made from the id, so book 5 is "Title 5". A failed assertion in here ends this
  // helper but not the test that called it, which runs on without the book.
  void addBook(const std::string& id, const OptText& author, const OptText& subject, int32_t addTime) {
    ASSERT_TRUE(db.addBook(id, "Title " + id, author, subject, std::nullopt, std::nullopt, addTime));
  }

  // The books of an order as the library shows them, in sections.
  std::vector<BookSection> listed(int sortType, int limit = -1) {
    // A limit of -1 asks for the whole list, while 0 is a real limit and gives no books. Grouping
    // happens after the limit is applied, so a section can be cut short.
    return LibrarySections::group(sortType, db.getBooks(sortType, limit));
  }

  std::vector<std::string> sectionNames(int sortType) {
    std::vector<std::string> names;
    for (const BookSection& section : listed(sortType)) names.push_back(section.sectionName);
    return names;
  }

  TempHome home;
  DbUtils db;
};

TEST_F(DbUtilsTest, DatabaseLivesInTheLibraryFolder) {
  EXPECT_TRUE(fs::exists(home.path() + "/Library/database/db"));
  EXPECT_EQ(count("sqlite_master where type='table' and name in ('books','bookitems','chapters','bookmarks')"), 4);
}

TEST_F(DbUtilsTest, SecondStartLogsNothing) {
  // The fixture has created the tables by now, so the capture sees just the second start, which
  // must find nothing to create or alter.
  LogCapture log;
  DbUtils again;
  EXPECT_TRUE(again.initDb());
  EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

// An upgrade that cannot add a column says so and the start goes on.
TEST_F(DbUtilsTest, FailedColumnUpgradeIsLoggedAndTheStartGoesOn) {
  db.closeDb();
  fs::remove(home.path() + "/Library/database/db");
  ASSERT_TRUE(db.openDb());
  // The table has an updatetime column but no status column, and the view below passes both facts
  // on under the name bookmarks. The upgrade therefore has no reason to touch updatetime, but
  // tries to add status, which SQLite refuses for a view.
  ASSERT_TRUE(db.execSql("create table marks (id integer primary key, bookid integer, updatetime integer)"));
  ASSERT_TRUE(db.execSql("create view bookmarks as select * from marks"));
  LogCapture log;
  // The start still reports success: a column that cannot be added is logged and does not make the
  // library unusable.
  EXPECT_TRUE(db.initDb());
  EXPECT_FALSE(log.contains("updatetime field"));
  EXPECT_TRUE(log.contains("error to add bookmark status field: Cannot add a column to a view"));
}

TEST_F(DbUtilsTest, OlderBookmarksTableGetsTheNewColumns) {
  db.closeDb();
  fs::remove(home.path() + "/Library/database/db");
  ASSERT_TRUE(db.openDb());
  // This table has neither updatetime nor status. The update below needs the first and the
  // bookmark list the second, so both fail unless initDb adds them.
  ASSERT_TRUE(db.execSql("create table bookmarks (id integer primary key autoincrement,bookmarktype integer,"
                         "bookid integer,chapterindex integer,chapterpageindex integer, totalpercent  real,"
                         "chapterpercent real,chaptertitle text,bookmarktext text,notetext text,addtime integer)"));
  ASSERT_TRUE(db.execSql("insert into bookmarks (bookmarktype,bookid,addtime) values (1,5,100)"));
  ASSERT_TRUE(db.initDb());
  // The row inserted above is the first of a new autoincrement table, so its id is 1.
  ASSERT_TRUE(db.updateNote(1, std::string("kept"), 7));
  EXPECT_EQ(scalar("select updatetime from bookmarks"), "7");
  // Rows from before the status column are active.
  EXPECT_EQ(db.getBookmarkList(1, "5").size(), 1u);
}

// A books table from before languages and reading directions were kept: its rows gain the
// columns empty, are listed as never asked, and take the package's facts and the reader's
// choice afterwards.
TEST_F(DbUtilsTest, OlderBooksTableGetsLanguageAndReadingDirection) {
  db.closeDb();
  fs::remove(home.path() + "/Library/database/db");
  ASSERT_TRUE(db.openDb());
  ASSERT_TRUE(db.execSql("create table books (id integer primary key autoincrement,bookid integer,title text,"
                         "author text,subject text,descript text,coverfile text,addtime integer,"
                         "lastreadingtime integer)"));
  ASSERT_TRUE(db.execSql("insert into books (bookid,title,addtime) values (7,'Old',100)"));
  ASSERT_TRUE(db.initDb());
  Book old = db.getBookInfo("7");
  EXPECT_EQ(old.title, "Old");
  EXPECT_EQ(old.language, "");
  EXPECT_FALSE(old.declaresVertical);
  // The choice has three states: none, horizontal and vertical. An upgraded row must read as none,
  // or it would override what the package declares.
  EXPECT_FALSE(old.verticalModeChoice.has_value());
  EXPECT_EQ(db.getBookIdsWithoutPackageFacts(), std::vector<std::string>{"7"});

  ASSERT_TRUE(db.setBookPackageFacts("7", std::string("ja-JP"), true));
  EXPECT_TRUE(db.getBookIdsWithoutPackageFacts().empty());
  Book told = db.getBookInfo("7");
  EXPECT_EQ(told.language, "ja-JP");
  EXPECT_TRUE(told.declaresVertical);
  EXPECT_FALSE(told.verticalModeChoice.has_value());

  // Choosing false on a book that declares itself vertical must be kept as a choice and not fall
  // back to none.
  ASSERT_TRUE(db.setBookVerticalMode("7", false));
  EXPECT_EQ(db.getBookInfo("7").verticalModeChoice, std::optional<bool>(false));
  ASSERT_TRUE(db.setBookVerticalMode("7", true));
  EXPECT_EQ(db.getBookInfo("7").verticalModeChoice, std::optional<bool>(true));

  // A package that names no language is asked all the same: it is not listed again.
  addBook("8", std::nullopt, std::nullopt, 200);
  ASSERT_TRUE(db.setBookPackageFacts("8", std::nullopt, false));
  EXPECT_EQ(db.getBookInfo("8").language, "");
  EXPECT_TRUE(db.getBookIdsWithoutPackageFacts().empty());
}

TEST(BookTest, VerticalModeIsTheBooksChoiceThenItsDeclarationThenTheDefault) {
  struct Case {
    std::optional<bool> choice;
    bool declared;
    bool defaultVertical;
    bool expected;
  };
  // Without a choice, the declaration or the default is enough for vertical, and with neither the
  // book opens horizontally. A choice beats both: {false, true, true} gives false and {true,
  // false, false} gives true.
  const Case cases[] = {
      {std::nullopt, false, false, false}, {std::nullopt, false, true, true}, {std::nullopt, true, false, true},
      {false, true, true, false},          {false, false, true, false},       {true, false, false, true},
  };
  for (const Case& c : cases) {
    Book book;
    book.verticalModeChoice = c.choice;
    book.declaresVertical = c.declared;
    EXPECT_EQ(book.opensInVerticalMode(c.defaultVertical), c.expected)
        << (c.choice ? (*c.choice ? "vertical" : "horizontal") : "none") << c.declared << c.defaultVertical;
  }
}

TEST_F(DbUtilsTest, LegacyDatabaseIsMovedIntoPlace) {
  // The current file has to be gone before the legacy one can move in, and the connection is
  // closed first so that it does not go on using the removed file.
  db.closeDb();
  fs::remove(home.path() + "/Library/database/db");
  std::string legacy = home.path() + "/Documents/database/";
  fs::create_directories(legacy);
  sqlite3* old = nullptr;
  ASSERT_EQ(sqlite3_open((legacy + "db").c_str(), &old), SQLITE_OK);
  // The marker table with its 42 identifies this very file after the move; a newly created library
  // would have no such table.
  sqlite3_exec(old, "create table marker (x); insert into marker values (42)", nullptr, nullptr, nullptr);
  sqlite3_close(old);

  ASSERT_TRUE(db.openDb());
  EXPECT_EQ(scalar("select x from marker"), "42");
  // The whole legacy folder goes, not just the file inside it.
  EXPECT_FALSE(fs::exists(legacy));

  // When the target exists already, the legacy copy is dropped and the current file kept.
  db.closeDb();
  fs::create_directories(legacy);
  // The content is no SQLite file, so if it replaced the current library the marker could not be
  // read below.
  ASSERT_TRUE(writeFile(legacy + "db", "not a database"));
  ASSERT_TRUE(db.openDb());
  EXPECT_EQ(scalar("select x from marker"), "42");
  EXPECT_FALSE(fs::exists(legacy));
}

TEST_F(DbUtilsTest, BooksAreUniqueByIdAndAbsentTextsStoreNull) {
  ASSERT_TRUE(db.addBook(std::string("1700000001"), std::string("It's \"quoted\""), std::nullopt, std::nullopt,
                         std::string("d"), std::nullopt, 100));
  // Adding an id that is already there reports success but changes nothing: the title, the absent
  // author and the add time of 100 remain from the first call.
  ASSERT_TRUE(db.addBook(std::string("1700000001"), std::string("Other"), std::string("x"), std::nullopt,
                         std::nullopt, std::nullopt, 200));
  EXPECT_EQ(count("books"), 1);
  Book book = db.getBookInfo("1700000001");
  EXPECT_EQ(book.title, "It's \"quoted\"");
  // An absent text comes back from the getter as the literal "(NULL)". That differs from an
  // unknown book, whose title below is empty.
  EXPECT_EQ(book.author, "(NULL)");
  EXPECT_EQ(book.coverFile, "(NULL)");
  EXPECT_EQ(book.addtime, 100);
  EXPECT_TRUE(db.isBookExists("1700000001"));
  EXPECT_FALSE(db.isBookExists("1700000002"));
  EXPECT_EQ(db.getBookInfo("missing").title, "");
  // A decimal id is stored as a number, as the column declares.
  EXPECT_EQ(scalar("select typeof(bookid) from books"), "integer");
  EXPECT_EQ(db.getBookIdList(), std::vector<std::string>{"1700000001"});
}

TEST_F(DbUtilsTest, ChaptersAreUniqueByPathAndKeepTheirGap) {
  ASSERT_TRUE(db.addChapter(0, std::string("9"), std::string("One"), std::string("/x/Documents/Books/9/9/a.html"), 10, 0));
  // The same path again counts as the same chapter, even with another title and index. The call
  // returns true and stores nothing, which leaves index 1 unused between 0 and 2.
  ASSERT_TRUE(db.addChapter(1, std::string("9"), std::string("Again"), std::string("/x/Documents/Books/9/9/a.html"), 10, 1));
  ASSERT_TRUE(db.addChapter(1, std::string("9"), std::string("Two"), std::string("/elsewhere/b.html"), 32, 2));
  std::vector<Chapter> chapters = db.getBookChapterList("9");
  ASSERT_EQ(chapters.size(), 2u);
  EXPECT_EQ(chapters[0].title(), "One");
  // The part of the stored path before /Documents/Books is replaced by the current home, so
  // /x/Documents/Books/9/9/a.html is found under this test's folder. A path outside that tree,
  // like /elsewhere/b.html, comes back unchanged.
  EXPECT_EQ(chapters[0].spinePath(), home.path() + "/Documents/Books/9/9/a.html");
  EXPECT_EQ(chapters[1].chapterIndex, 2);
  EXPECT_EQ(chapters[1].level, 1);
  EXPECT_EQ(chapters[1].spinePath(), "/elsewhere/b.html");
  // The total is the sum of the stored file sizes, 10 + 32 = 42; the refused duplicate adds
  // nothing. A book without chapters gives 0.
  EXPECT_EQ(db.getBookTotalSize("9"), 42);
  EXPECT_EQ(db.getBookTotalSize("8"), 0);

  // Book 9 has chapter rows but no row in books, and its spine and total size are filled in all
  // the same.
  Book book = Book::initWithBookId("9");
  EXPECT_EQ(book.spineArray.size(), 2u);
  EXPECT_EQ(book.totalSize, 42);
}

TEST_F(DbUtilsTest, ChapterRowsKeepQuotesAbsentTextsAndColumnTypes) {
  ASSERT_TRUE(db.addChapter(2, std::string("9"), std::nullopt, std::string("/b/it's \"1\".html"), 5, 0));
  ASSERT_TRUE(db.addChapter(0, std::string("9"), std::string("It's"), std::nullopt, 7, 1));
  // The path holds both kinds of quotes and must still be recognised as the first chapter's, so
  // the list stays at two.
  ASSERT_TRUE(db.addChapter(0, std::string("9"), std::string("again"), std::string("/b/it's \"1\".html"), 5, 2));
  std::vector<Chapter> chapters = db.getBookChapterList("9");
  ASSERT_EQ(chapters.size(), 2u);
  EXPECT_EQ(chapters[0].title(), "(NULL)");
  EXPECT_EQ(chapters[0].spinePath(), "/b/it's \"1\".html");
  EXPECT_EQ(chapters[0].level, 2);
  EXPECT_EQ(chapters[1].title(), "It's");
  EXPECT_EQ(chapters[1].spinePath(), "(NULL)");
  // In this table the book id is stored as text, although books stores a decimal id as an integer.
  // The three type names are joined into one string because the helper returns a single value.
  EXPECT_EQ(scalar("select typeof(bookid)||typeof(level)||typeof(filesize) from chapters limit 1"),
            "textintegerinteger");
}

TEST_F(DbUtilsTest, EmptyLibraryGivesOneNamelessSection) {
  // The values 7 and -1 lie outside the four orders used by the other tests; they too must give
  // one section, so a caller can read the first section without a check.
  for (int sortType : {0, 1, 2, 3, 7, -1}) {
    std::vector<BookSection> sections = listed(sortType);
    ASSERT_EQ(sections.size(), 1u) << sortType;
    EXPECT_EQ(sections[0].sectionName, "");
    EXPECT_TRUE(sections[0].bookList.empty());
  }
}

TEST_F(DbUtilsTest, SectionsFollowTheSortType) {
  int32_t now = MiscUtils::getCurTimeStamp();
  addBook("1", std::string("Bob"), std::string("Poetry"), now);
  // 400 days are more than one year and less than two, which gives the section "1 years ago".
  addBook("2", std::nullopt, std::nullopt, now - 400 * 86400);
  addBook("3", std::string(""), std::string("Drama"), now);
  addBook("4", std::string("#hash"), std::string("Poetry"), now - 400 * 86400);
  // Book 4 is the one book with a reading time, so it alone appears in order 1. Its section there
  // is Today, after the reading time, although it was added 400 days ago.
  ASSERT_TRUE(db.updateLastReadingTime("4", now));

  EXPECT_EQ(sectionNames(0), (std::vector<std::string>{"Today", "1 years ago"}));
  // An absent subject sorts as the text "(NULL)", and the bracket comes before the capital
  // letters, so Unknown stands ahead of Drama.
  EXPECT_EQ(sectionNames(2), (std::vector<std::string>{"Unknown", "Drama", "Poetry"}));
  // "" < "#hash" < "(NULL)" < "Bob" byte-wise: the two empty authors are not neighbours.
  EXPECT_EQ(sectionNames(3), (std::vector<std::string>{"Unknown", "#hash", "Unknown", "Bob"}));

  std::vector<BookSection> read = listed(1);
  ASSERT_EQ(read.size(), 1u);
  ASSERT_EQ(read[0].bookList.size(), 1u);
  EXPECT_EQ(read[0].bookList[0].bookid, "4");
  EXPECT_EQ(read[0].sectionName, "Today");

  std::vector<BookSection> poetry = listed(2);
  EXPECT_EQ(poetry[2].bookList.size(), 2u);
}

// A first screen's books are the start of the whole list, in its sections and with their
// reading positions, whatever the order; books of equal keys stay in the order added.
TEST_F(DbUtilsTest, LimitedBookListIsTheStartOfTheWholeList) {
  int32_t now = MiscUtils::getCurTimeStamp();
  // Six names over twelve books: the index modulo 6 gives Abel to books 101, 103, 104, 107, 109
  // and 110, which is the order expected at the end.
  const char* const authors[] = {"Cole", "Abel", "Cole", "Abel", "Abel", "Bree"};
  for (int i = 0; i < 12; ++i) {
    std::string id = std::to_string(100 + i);
    // Pairs of books share a day, and half of them were read at the same time.
    addBook(id, std::string(authors[i % 6]), std::string(i % 2 ? "Odd" : "Even"), now - (i / 2) * 86400);
    // The chapter index equals the loop index, so a position attached to the wrong book shows up
    // in the compared rows.
    ASSERT_TRUE(db.saveReadingProgress(id, i, 0, i / 100.0, 0, std::string("Ch"), now));
    // Just the odd books get a reading time, so order 1 holds six of the twelve. The division
    // makes ties: books 101 and 103 share one time, 105 and 107 a time one hour earlier.
    if (i % 2) ASSERT_TRUE(db.updateLastReadingTime(id, now - (i / 4) * 3600));
  }
  // Writes each book as section/id/chapter, for example "Today/100/0". With the section name in
  // every row, a list cut in the middle of a section can be compared with the start of the whole
  // one.
  auto flat = [](const std::vector<BookSection>& sections) {
    std::vector<std::string> rows;
    for (const BookSection& section : sections)
      for (const Book& book : section.bookList)
        rows.push_back(section.sectionName + "/" + book.bookid + "/" + std::to_string(book.readingProgress.chapterIndex));
    return rows;
  };
  for (int sortType : {0, 1, 2, 3}) {
    std::vector<std::string> whole = flat(listed(sortType));
    // The limits cover no books, one of a tied pair, a cut inside a pair, an even cut, and more
    // than there are.
    for (int limit : {0, 1, 5, 6, 100}) {
      std::vector<std::string> start = flat(listed(sortType, limit));
      // The limit is capped at the size of the whole list, since 100 would otherwise run past its
      // end.
      std::vector<std::string> expected(whole.begin(), whole.begin() + std::min<size_t>(limit, whole.size()));
      EXPECT_EQ(start, expected) << "sort type " << sortType << ", limit " << limit;
    }
  }
  // Equal keys: the order of adding, not the index's.
  std::vector<std::string> newest = flat(listed(0, 2));
  // Books 100 and 101 have the same add time, so the one added first leads, although the order
  // itself puts the newest time first.
  EXPECT_EQ(newest, (std::vector<std::string>{"Today/100/0", "Today/101/1"}));
  std::vector<BookSection> byAuthor = listed(3);
  ASSERT_FALSE(byAuthor.empty());
  EXPECT_EQ(flat({byAuthor[0]}), (std::vector<std::string>{"Abel/101/1", "Abel/103/3", "Abel/104/4", "Abel/107/7",
                                                            "Abel/109/9", "Abel/110/10"}));
}

TEST_F(DbUtilsTest, BookListCreatesMissingReadingPositions) {
  addBook("5", std::string("A"), std::string("S"), 1);
  ASSERT_TRUE(db.saveReadingProgress("5", 3, 2, 0.5, 0.25, std::string("Ch"), 9));
  // Book 6 gets no saved position. Listing it must work without one and must not create the
  // missing row, as the counts below check.
  addBook("6", std::string("A"), std::string("S"), 2);
  std::vector<BookSection> sections = listed(0);
  ASSERT_EQ(sections[0].bookList.size(), 2u);
  // The newest book comes first: book 6 was added at time 2 and book 5 at time 1, so index 1 is
  // the book with the saved position.
  const Book& withPosition = sections[0].bookList[1];
  EXPECT_EQ(withPosition.readingProgress.chapterIndex, 3);
  EXPECT_FLOAT_EQ(withPosition.readingProgress.totalPercent, 0.5f);
  EXPECT_EQ(withPosition.readingProgress.chapterTitle, "Ch");
  EXPECT_EQ(count("bookmarks where bookid='6' and bookmarktype=0"), 0) << "reading the list writes nothing";
  // The first screen's books look their positions up one by one, writing nothing either.
  addBook("7", std::string("A"), std::string("S"), 3);
  ASSERT_TRUE(db.saveReadingProgress("7", 2, 1, 0.25, 0.5, std::string("Ch"), 9));
  // With a limit of 1 the newest book, added at time 3, is the whole result.
  std::vector<BookSection> first = listed(0, 1);
  ASSERT_EQ(first[0].bookList.size(), 1u);
  EXPECT_EQ(first[0].bookList[0].bookid, "7");
  EXPECT_EQ(first[0].bookList[0].readingProgress.chapterIndex, 2);
  EXPECT_EQ(count("bookmarks where bookid='6' and bookmarktype=0"), 0);
}

TEST_F(DbUtilsTest, ReadingPositionIsCreatedEmptyThenUpdated) {
  int32_t before = MiscUtils::getCurTimeStamp();
  Bookmark fresh = db.getReadingProgress("77");
  // An id of 0 tells that the position has no row yet; a stored one has an id above 0, as checked
  // at the end.
  EXPECT_EQ(fresh.bookmarkId, 0);
  EXPECT_EQ(fresh.chapterIndex, 0);
  EXPECT_EQ(fresh.chapterTitle, "");
  EXPECT_EQ(count("bookmarks"), 0) << "the getter writes nothing";
  ASSERT_TRUE(db.addReadingProgress("77"));
  // The second call succeeds but adds no second row, since a book has one reading position.
  ASSERT_TRUE(db.addReadingProgress("77"));
  EXPECT_EQ(db.getReadingProgress("77").chapterIndex, 0);
  EXPECT_EQ(count("bookmarks where bookid=77 and bookmarktype=0"), 1);
  // A new position has update time 0 but takes the current time as its add time.
  EXPECT_EQ(scalar("select updatetime from bookmarks"), "0");
  EXPECT_GE(std::stoi(scalar("select addtime from bookmarks")), before);

  // Puts leftovers into both text columns, so that the empty texts below can come only from saving
  // the progress.
  ASSERT_TRUE(db.execSql("update bookmarks set bookmarktext='stale',notetext='stale'"));
  ASSERT_TRUE(db.saveReadingProgress("77", 4, 1, 0.1234567, 0.5, std::string("Chapter's end"), 555));
  ASSERT_TRUE(db.saveReadingProgress("77", 5, 2, 0.1234567, 0.75, std::string("Chapter's end"), 556));
  EXPECT_EQ(count("bookmarks"), 1);
  // Two empty texts joined by bars and followed by the time of the second save give "||556". A
  // null in either column would make the whole expression null.
  EXPECT_EQ(scalar("select bookmarktext||'|'||notetext||'|'||updatetime from bookmarks"), "||556");
  // Percentages are rounded to six decimals before they are stored: 0.1234567 becomes 0.123457.
  EXPECT_EQ(scalar("select totalpercent from bookmarks"), "0.123457");
  Bookmark saved = db.getReadingProgress("77");
  EXPECT_EQ(saved.chapterIndex, 5);
  EXPECT_EQ(saved.chapterPageIndex, 2);
  EXPECT_FLOAT_EQ(saved.chapterPercent, 0.75f);
  EXPECT_EQ(saved.chapterTitle, "Chapter's end");
  EXPECT_GT(saved.bookmarkId, 0);
}

TEST_F(DbUtilsTest, DeletingABookRemovesItsRows) {
  addBook("12", std::string("A"), std::string("S"), 1);
  ASSERT_TRUE(db.addChapter(0, std::string("12"), std::string("t"), std::string("/p"), 1, 0));
  db.addReadingProgress("12");
  ASSERT_TRUE(db.addBookmark(1, std::string("12"), 0, 0, 0, 0, std::string("t"), std::string("b"), std::string(""), 5, 0, 5));
  ASSERT_TRUE(db.addBookitem(std::string("12"), std::string("a.png"), std::string("image/png"), 1));
  // Book 13 has rows of the same kinds, so a deletion that ignored the id would show in the
  // counts.
  addBook("13", std::string("A"), std::string("S"), 1);
  db.addReadingProgress("13");

  EXPECT_TRUE(db.deleteBookRecords("12"));
  EXPECT_EQ(count("books"), 1);
  EXPECT_EQ(count("chapters"), 0);
  EXPECT_EQ(count("bookmarks where bookid=12"), 0);
  EXPECT_EQ(count("bookmarks where bookid=13"), 1);
  // The item row added for book 12 is still counted, as deleting the book's records leaves
  // bookitems alone.
  EXPECT_EQ(count("bookitems"), 1);
}

TEST_F(DbUtilsTest, BookmarksAndNotes) {
  const std::string id = "21";
  // kind, chapter, add time, text
  const std::tuple<int, int, int, const char*> rows[] = {
      {1, 3, 100, "first"}, {1, 3, 300, "third"}, {1, 5, 200, "second"}, {2, 3, 150, "note"},
  };
  // Kind 1 rows are bookmarks and kind 2 rows are notes. The add times are out of order on purpose
  // of the check: 100, 300, 200 must be listed as 300, 200, 100.
  for (auto [kind, chapter, added, text] : rows)
    ASSERT_TRUE(db.addBookmark(kind, id, chapter, 1, 0.5, 0.5, std::string("Ch"), std::string(text),
                               std::string(kind == 2 ? "typed" : ""), added, 0, added));

  std::vector<Bookmark> all = db.getBookmarkList(1, id);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].bookmarkText, "third");
  EXPECT_EQ(all[1].bookmarkText, "second");
  EXPECT_EQ(all[2].addTime, 100);
  EXPECT_EQ(db.getBookmarkList(1, id, 3).size(), 2u);
  // Chapter 0 is a real filter and does not mean every chapter. No bookmark lies in it, so the
  // list is empty, while leaving the argument out gives all three.
  EXPECT_EQ(db.getBookmarkList(1, id, 0).size(), 0u);
  ASSERT_EQ(db.getBookmarkList(2, id).size(), 1u);

  Bookmark note = db.getBookmarkList(2, id)[0];
  // Editing a note replaces its text and update time and leaves the marked passage as it was.
  ASSERT_TRUE(db.updateNote(note.bookmarkId, std::string("it's new"), 999));
  Bookmark edited = db.getBookmark(note.bookmarkId);
  EXPECT_EQ(edited.noteText, "it's new");
  EXPECT_EQ(edited.bookmarkText, "note");
  EXPECT_EQ(scalar("select updatetime from bookmarks where id=" + std::to_string(note.bookmarkId)), "999");

  // An unknown id gives an empty bookmark with id 0, so callers have to look at the id before
  // using the rest.
  Bookmark missing = db.getBookmark(12345);
  EXPECT_EQ(missing.bookmarkId, 0);
  EXPECT_EQ(missing.bookmarkText, "");

  // Deleted rows leave the lists but stay recognisable until synchronisation removes them.
  ASSERT_TRUE(db.deleteBookmark(all[0].bookmarkId));
  EXPECT_EQ(db.getBookmarkList(1, id).size(), 2u);
  Bookmark key;
  key.bookId = id;
  key.bookmarkType = 1;
  key.addTime = 300;
  EXPECT_TRUE(db.isBookmarkExists(key));
  EXPECT_EQ(scalar("select status from bookmarks where addtime=300"), "1");
  ASSERT_TRUE(db.deleteBookmarkPermanent(key));
  EXPECT_FALSE(db.isBookmarkExists(key));
  EXPECT_EQ(count("bookmarks"), 3);
}

// A new bookmark or note never takes an identity that a row holds: it moves on to the first
// free second; rows of another book or kind, and reading positions, keep their time.
TEST_F(DbUtilsTest, ANewRowWhoseSecondIsTakenTakesTheNextFreeOne) {
  // The cases build on one another in one database, so their order matters. Each asks for second
  // 500. The first finds 500 and 501 taken and gets 502; the last finds 500 to 502 taken, then the
  // deleted row at 503, and gets 504.
  struct Case {
    const char* name;
    int32_t kind;
    std::string bookId;
    int32_t expectedAddTime;
  } cases[] = {
      {"a second bookmark at 500", 1, "31", 502},  // 500 and 501 are taken by then
      {"a note at 500", 2, "31", 500},
      {"a second note at 500", 2, "31", 501},
      {"a bookmark of another book", 1, "32", 500},
      {"a third bookmark at 500", 1, "31", 504},  // 503 is a deleted row's
  };
  ASSERT_TRUE(db.addBookmark(1, std::string("31"), 0, 0, 0, 0, std::string(""), std::string("first"), std::string(""),
                             500, 0, 500));
  ASSERT_TRUE(db.addBookmark(1, std::string("31"), 0, 0, 0, 0, std::string(""), std::string("later"), std::string(""),
                             501, 0, 501));
  // Status 1 marks this row as deleted. It still holds its second, because a new row there would
  // share its identity.
  ASSERT_TRUE(db.addBookmark(1, std::string("31"), 0, 0, 0, 0, std::string(""), std::string("deleted"),
                             std::string(""), 503, 1, 503));
  for (const Case& c : cases) {
    ASSERT_TRUE(db.addBookmark(c.kind, c.bookId, 0, 0, 0, 0, std::string(""), std::string(c.name), std::string(""),
                               500, 0, 500))
        << c.name;
    EXPECT_EQ(scalar("select addtime from bookmarks where bookmarktext='" + std::string(c.name) + "'"),
              std::to_string(c.expectedAddTime))
        << c.name;
  }
  // If two rows shared kind, book and add time, the distinct count would be lower than the count
  // of rows.
  EXPECT_EQ(scalar("select count(*) from (select distinct bookmarktype,bookid,addtime from bookmarks)"),
            scalar("select count(*) from bookmarks"));
  db.addReadingProgress("31");
  // Saving updates the existing position instead of moving to a free second, so the book still has
  // one row of kind 0.
  ASSERT_TRUE(db.saveReadingProgress("31", 1, 0, 0, 0, std::string(""), 9));
  EXPECT_EQ(count("bookmarks where bookmarktype=0"), 1);
}

TEST_F(DbUtilsTest, BookmarkIdentityIsBookKindAndSecond) {
  // Two rows of one identity, as libraries made before new rows took a free second stored them.
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(db.execSql("insert into bookmarks (bookmarktype,bookid,chapterindex,chapterpageindex,totalpercent,"
                           "chapterpercent,chaptertitle,bookmarktext,notetext,addtime,updatetime,status) values "
                           "(1,31," + std::to_string(i) + ",0,0,0,'','b','',500,500,0)"));
  db.addReadingProgress("31");
  db.addReadingProgress("32");

  Bookmark key;
  key.bookId = "31";
  key.bookmarkType = 1;
  key.addTime = 500;
  // One call removes both rows of this identity, not just the first that matches.
  ASSERT_TRUE(db.deleteBookmarkPermanent(key));
  EXPECT_EQ(count("bookmarks where bookmarktype=1"), 0);

  Bookmark position;
  position.bookId = "31";
  position.bookmarkType = 0;
  // The add time does not match the stored position's. For kind 0 it plays no part: the book alone
  // identifies the row.
  position.addTime = 1;
  EXPECT_TRUE(db.isBookmarkExists(position));
  ASSERT_TRUE(db.deleteBookmarkPermanent(position));
  EXPECT_FALSE(db.isBookLastReadingPostionExists("31"));
  // Matching a position by book must still leave the position of book 32 in place.
  EXPECT_TRUE(db.isBookLastReadingPostionExists("32"));
}

TEST_F(DbUtilsTest, FailedStatementsReportFalseAndLog) {
  LogCapture log;
  EXPECT_FALSE(db.execSql("insert into nowhere values (1)"));
  // The log entry ends with SQLite's own message, which names the missing table.
  EXPECT_TRUE(log.contains("数据库操作数据失败!no such table: nowhere"));
  // A null statement is reported as a failure like a rejected one.
  EXPECT_FALSE(db.execSqlChar(nullptr));
}

TEST_F(DbUtilsTest, LockedDatabaseIsWaitedFor) {
  std::atomic<bool> locked{false};
  std::thread holder([&] {
    sqlite3* other = nullptr;
    sqlite3_open((home.path() + "/Library/database/db").c_str(), &other);
    // The lock is held by a separate connection, so the store's writes meet it just as they would
    // meet another program's.
    sqlite3_exec(other, "begin exclusive; insert into books (bookid) values (999)", nullptr, nullptr, nullptr);
    // Set after the transaction has begun, so the main thread, which spins on this flag, does not
    // start writing before the lock is in place.
    locked = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    sqlite3_exec(other, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(other);
  });
  while (!locked) std::this_thread::yield();
  // This starts while the lock is held and must succeed once it is released about 600 milliseconds
  // later, instead of failing as busy.
  EXPECT_TRUE(db.addBook(std::string("1000"), std::string("t"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1));
  EXPECT_TRUE(db.saveReadingProgress("1000", 1, 0, 0.1, 0.1, std::string("c"), 2));
  // The thread has to end before the counts are read and before the home folder and the flag it
  // refers to go away.
  holder.join();
  // The two books are 999 from the other connection and 1000 from the store, so neither write was
  // lost.
  EXPECT_EQ(count("books"), 2);
  EXPECT_EQ(db.getReadingProgress("1000").chapterIndex, 1);
}

// ---- Synchronisation ------------------------------------------------------------------

TEST_F(DbUtilsTest, SyncBodyOfOneBookWithItsReadingPosition) {
  addBook("42", std::string("a"), std::string("s"), 1);
  ASSERT_TRUE(db.addBookmark(0, std::string("42"), 3, 0, 0.25, 0.5, std::string("Chapter 3"), std::string(""),
                             std::string(""), 1700000000, 0, 1700000100));
  // The row id is a key in the body, so it gets a fixed value that the expected text can name.
  ASSERT_TRUE(db.execSql("update bookmarks set id=7"));
  int rows = -1;
  // The body nests book id, then row id, then columns. Numbers go out as texts, with percentages
  // at six decimals: 0.25 becomes "0.250000". The keys are in alphabetical order, which lets the
  // test compare the whole string.
  EXPECT_EQ(db.prepareReadingInfoSyncData(&rows),
            "{\"42\":{\"7\":{\"addtime\":\"1700000000\",\"bookid\":\"42\",\"bookmarktext\":\"\","
            "\"bookmarktype\":\"0\",\"chapterindex\":\"3\",\"chapterpageindex\":\"0\",\"chapterpercent\":\"0.500000\","
            "\"chaptertitle\":\"Chapter 3\",\"notetext\":\"\",\"status\":\"0\",\"totalpercent\":\"0.250000\","
            "\"updatetime\":\"1700000100\"}}}");
  EXPECT_EQ(rows, 1);
}

TEST_F(DbUtilsTest, SyncBodyHoldsEveryRowOfEveryBook) {
  EXPECT_EQ(db.prepareReadingInfoSyncData(), "{}");
  addBook("b1", std::string("a"), std::string("s"), 1);
  addBook("b2", std::string("a"), std::string("s"), 2);
  // A book without rows is still sent, as an empty object.
  EXPECT_EQ(db.prepareReadingInfoSyncData(), "{\"b1\":{},\"b2\":{}}");
  ASSERT_TRUE(db.saveReadingProgress("b1", 1, 2, 0.1234567, 1, std::string("One"), 5));
  ASSERT_TRUE(db.addBookmark(1, std::string("b1"), 1, 2, 0.1, 0.2, std::string("One"), std::string("mark"),
                             std::string(""), 10, 0, 10));
  ASSERT_TRUE(db.addBookmark(2, std::string("b1"), 1, 2, 0.1, 0.2, std::string("One"),
                             std::string("\xE4\xB8\x89\xE5\x9B\xBD \"quoted\"\nline"), std::string("my note"), 11, 0, 11));
  // Row 3 is the note: the position took id 1 and the bookmark id 2. A deleted row must stay in
  // the body with status "1", so that the deletion reaches the other side.
  ASSERT_TRUE(db.deleteBookmark(3));
  // A row of a book that is not in the library stays home.
  ASSERT_TRUE(db.addBookmark(1, std::string("gone"), 0, 0, 0, 0, std::string(""), std::string(""), std::string(""),
                             12, 0, 12));
  // Sets just three columns, to show below how the unset ones are sent.
  ASSERT_TRUE(db.execSql("insert into bookmarks (bookmarktype,bookid,addtime) values (1,'b2',13)"));
  int rows = 0;
  std::string text = db.prepareReadingInfoSyncData(&rows);
  // Three rows of b1 and one of b2 make four; the row of the absent book is neither sent nor
  // counted.
  EXPECT_EQ(rows, 4);
  // Not escaped: the three bytes of each Chinese character go out as they are.
  EXPECT_NE(text.find("\xE4\xB8\x89\xE5\x9B\xBD"), std::string::npos);
  // The search starts at b2 because the texts of b1 contain spaces themselves. The row of b2 has
  // none, so a space found there would come from the formatting.
  EXPECT_EQ(text.find(' ', text.find("\"b2\"")), std::string::npos) << "compact JSON";
  nlohmann::json body = nlohmann::json::parse(text);
  ASSERT_EQ(body.size(), 2u);
  const nlohmann::json& b1 = body["b1"];
  ASSERT_EQ(b1.size(), 3u);
  EXPECT_EQ(b1["1"]["bookmarktype"], "0");
  EXPECT_EQ(b1["1"]["totalpercent"], "0.123457");
  EXPECT_EQ(b1["1"]["chapterpercent"], "1.000000");
  EXPECT_EQ(b1["1"]["updatetime"], "0");  // a new position row starts with 0
  EXPECT_EQ(b1["2"]["bookmarktext"], "mark");
  EXPECT_EQ(b1["3"]["bookmarktext"], "\xE4\xB8\x89\xE5\x9B\xBD \"quoted\"\nline");
  EXPECT_EQ(b1["3"]["status"], "1");
  for (const auto& [id, row] : b1.items()) {
    // Twelve columns go out for a row, with texts as values even where the column holds a number.
    EXPECT_EQ(row.size(), 12u);
    for (const auto& [name, value] : row.items()) EXPECT_TRUE(value.is_string()) << name;
  }
  // Columns without a value go out as empty texts.
  const nlohmann::json& bare = body["b2"].begin().value();
  EXPECT_EQ(bare["chaptertitle"], "");
  EXPECT_EQ(bare["notetext"], "");
  EXPECT_EQ(bare["status"], "0");
  EXPECT_EQ(bare["totalpercent"], "0.000000");
}

TEST_F(DbUtilsTest, SyncBodyStaysJsonOverTextsThatAreNotUtf8) {
  addBook("b1", std::string("a"), std::string("s"), 1);
  // The byte E9 alone is not valid UTF-8, and a JSON writer that insists on valid text would fail
  // on it.
  ASSERT_TRUE(db.addBookmark(1, std::string("b1"), 0, 0, 0, 0, std::string("caf\xE9"), std::string(""),
                             std::string(""), 1, 0, 1));
  // Parsing with exceptions off turns bad JSON into a discarded value, so the next assertion fails
  // cleanly instead of the test ending in an exception.
  nlohmann::json body = nlohmann::json::parse(db.prepareReadingInfoSyncData(), nullptr, false);
  ASSERT_TRUE(body.is_object());
  // The invalid byte is replaced by the Unicode replacement character, EF BF BD in UTF-8, and the
  // letters before it are kept.
  EXPECT_EQ(body["b1"]["1"]["chaptertitle"], "caf\xEF\xBF\xBD");
}

// Builds a row as synchronisation would deliver it. Its contents differ from the rows stored
// locally, so chapter 9 or the title Nine in the table proves that this row was written.
Bookmark syncRow(int kind, const std::string& bookId, int addTime, int status, const std::string& note) {
  Bookmark row;
  row.bookmarkType = kind;
  row.bookId = bookId;
  row.chapterIndex = 9;
  row.chapterPageIndex = 4;
  // This value and the 0.5 below are exact in binary, so the SQL check for totalpercent=0.75 can
  // compare for equality.
  row.totalPercent = 0.75f;
  row.chapterPercent = 0.5f;
  row.chapterTitle = "Nine";
  row.bookmarkText = "it's";
  row.noteText = note;
  row.addTime = addTime;
  row.status = status;
  row.updateTime = 900;
  return row;
}

TEST_F(DbUtilsTest, SyncRowsDeleteUpdateOrInsertByIdentity) {
  // Restores the same three rows before a case: a position, a bookmark and a note. The bookmark
  // and the note share second 100, so the kind must tell them apart.
  auto fresh = [&] {
    ASSERT_TRUE(db.execSql("delete from bookmarks"));
    ASSERT_TRUE(db.saveReadingProgress("b1", 1, 1, 0.1, 0.1, std::string("One"), 50));
    ASSERT_TRUE(db.addBookmark(1, std::string("b1"), 1, 0, 0.1, 0.1, std::string("One"), std::string("m"),
                               std::string(""), 100, 0, 100));
    ASSERT_TRUE(db.addBookmark(2, std::string("b1"), 1, 0, 0.1, 0.1, std::string("One"), std::string("n"),
                               std::string("old note"), 100, 0, 100));
  };
  // From three rows, a count of 3 means an update or no change, 2 a deletion and 4 an insertion.
  // The count alone cannot tell an update from no change, so the check looks for the one row with
  // the expected contents.
  struct Case {
    const char* name;
    Bookmark row;
    int rowsAfter;
    std::string check;  // a count that must be 1 afterwards
  } cases[] = {
      {"deletion of an unknown bookmark changes nothing", syncRow(1, "b1", 555, 1, ""), 3,
       "bookmarks where bookmarktype=1 and addtime=100 and bookmarktext='m'"},
      {"deletion by identity", syncRow(2, "b1", 100, 1, ""), 2, "bookmarks where bookmarktype=1"},
      {"deletion of the reading position whatever its add time", syncRow(0, "b1", 1, 1, ""), 2,
       "bookmarks where bookmarktype=2"},
      {"reading position updated whatever its add time", syncRow(0, "b1", 1, 0, ""), 3,
       "bookmarks where bookmarktype=0 and chapterindex=9 and chapterpageindex=4 and totalpercent=0.75 and "
       "chaptertitle='Nine' and updatetime=900 and addtime!=1"},
      {"note updated, add time and status kept", syncRow(2, "b1", 100, 0, "new note"), 3,
       "bookmarks where bookmarktype=2 and notetext='new note' and bookmarktext='it''s' and addtime=100 and status=0"},
      {"unknown add time inserts", syncRow(1, "b1", 101, 0, ""), 4,
       "bookmarks where bookmarktype=1 and addtime=101 and bookmarktext='it''s' and updatetime=900"},
      {"unknown book inserts", syncRow(2, "b9", 100, 0, "far"), 4, "bookmarks where bookid='b9' and notetext='far'"},
  };
  for (const Case& c : cases) {
    fresh();
    // Success is reported even for the deletion of a row that is not there, so repeating a
    // synchronisation does no harm to its result.
    EXPECT_TRUE(db.updateBookmarkForSync(c.row)) << c.name;
    EXPECT_EQ(count("bookmarks"), c.rowsAfter) << c.name;
    EXPECT_EQ(count(c.check), 1) << c.name;
  }
}

TEST_F(DbUtilsTest, SyncRowKeepsALocalDeletion) {
  ASSERT_TRUE(db.addBookmark(1, std::string("b1"), 1, 0, 0.1, 0.1, std::string("One"), std::string("m"),
                             std::string(""), 100, 0, 100));
  ASSERT_TRUE(db.deleteBookmark(1));
  // The incoming row has status 0 while the local one is deleted. The contents are taken over, as
  // chapter 9 shows, but the status stays 1, so the bookmark does not reappear.
  EXPECT_TRUE(db.updateBookmarkForSync(syncRow(1, "b1", 100, 0, "")));
  EXPECT_EQ(count("bookmarks where status=1 and chapterindex=9"), 1);
}

}  // namespace

// A change of several rows lands whole: a transaction that goes without its commit leaves
// nothing behind, a committed one everything.
TEST_F(DbUtilsTest, ATransactionStoresAllOrNothing) {
  {
    // The transaction works on the store's own connection, so the ordinary operations below take
    // part in it. Leaving the block without a commit rolls them back.
    Transaction transaction(db);
    ASSERT_TRUE(transaction.active());
    addBook("40", std::string("A"), std::string("S"), 1);
    ASSERT_TRUE(db.addReadingProgress("40"));
  }
  EXPECT_EQ(count("books"), 0);
  EXPECT_EQ(count("bookmarks"), 0);
  {
    Transaction transaction(db);
    addBook("41", std::string("A"), std::string("S"), 1);
    ASSERT_TRUE(db.addReadingProgress("41"));
    EXPECT_TRUE(transaction.commit());
    // After the commit the transaction is no longer active, so the end of the block has nothing to
    // undo.
    EXPECT_FALSE(transaction.active());
  }
  EXPECT_EQ(count("books"), 1);
  EXPECT_EQ(count("bookmarks"), 1);
  EXPECT_TRUE(db.deleteBookRecords("41"));
  EXPECT_EQ(count("books") + count("bookmarks"), 0);
}

// Each thread keeps one store at one address, which screens may hold on to; it follows the
// library's file when another library folder is in use or the file is replaced or moved aside.
TEST(DbUtilsForThisThread, OneStorePerThreadThatFollowsTheFile) {
  // The home is made before the thread's store is fetched, so that the store finds this library
  // and not one from another folder.
  TempHome first;
  DbUtils& kept = DbUtils::forThisThread();
  ASSERT_TRUE(kept.initDb());
  ASSERT_TRUE(kept.addBook(std::string("1"), std::string("T"), std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt, 1));
  EXPECT_EQ(&DbUtils::forThisThread(), &kept);
  DbUtils* other = nullptr;
  // The pointer is used just for comparing addresses. The thread has ended by then, so it must not
  // be dereferenced.
  std::thread([&] { other = &DbUtils::forThisThread(); }).join();
  EXPECT_NE(other, &kept);

  // Another file in its place, holding a book the first did not.
  const std::string file = DbUtils::databaseFile();
  // In write-ahead mode recent changes can sit in a file beside the database. The checkpoint moves
  // them into the main file, which is the one file copied next.
  ASSERT_TRUE(kept.execSql("pragma wal_checkpoint(truncate)"));
  fs::copy_file(file, file + ".copy");
  {
    sqlite3* copy = nullptr;
    ASSERT_EQ(sqlite3_open((file + ".copy").c_str(), &copy), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(copy, "insert into books (bookid,title) values ('2','U')", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(copy);
  }
  // A rename puts a different file under the same path. A connection opened earlier would go on
  // reading the old file, so the store has to notice the change and reopen.
  fs::rename(file + ".copy", file);
  EXPECT_TRUE(kept.isBookExists("2")) << "the replacing file is read";
  EXPECT_EQ(&DbUtils::forThisThread(), &kept);

  // Moved aside by another connection: the store starts the new, empty library.
  DbUtils mover;
  ASSERT_FALSE(mover.moveDamagedAside().empty());
  // The path now has no library, so the tables must be created again before books can be looked up
  // or added.
  ASSERT_TRUE(kept.initDb());
  EXPECT_FALSE(kept.isBookExists("1"));
  EXPECT_EQ(kept.failure(), "");

  ASSERT_TRUE(kept.addBook(std::string("3"), std::string("V"), std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt, 1));
  {
    // While this object lives, its folder is the home in use. When the block ends the first home
    // is in use again.
    TempHome second;
    ASSERT_TRUE(kept.initDb());
    EXPECT_FALSE(kept.isBookExists("3")) << "another library folder is another library";
  }
  // The store returns to the first library without another initDb, and book 3 is still in its
  // file.
  EXPECT_TRUE(kept.isBookExists("3"));
}

// A file that cannot serve as the library is tried once, not at every operation (a list
// asks for each of its rows), and again once it has changed.
TEST(DbUtilsForThisThread, AnUnopenableFileIsTriedAgainOnlyOnceItChanged) {
  TempHome home;
  const std::string file = DbUtils::databaseFile();
  // SQLite cannot open a folder as a database, so opening fails for as long as it stands here.
  fs::create_directories(file);  // a folder where the file should be
  DbUtils& store = DbUtils::forThisThread();
  {
    LogCapture log;
    // An empty optional means that the library could not be asked. That is not the same as false,
    // which says that the book is not there.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(store.lookUpBook("1"), std::nullopt);
    int opens = 0;
    // The comparison yields true or false and is added as 1 or 0, so this counts the lines that
    // report a failed open.
    for (const std::string& line : log.lines()) opens += line.find("open db error") != std::string::npos;
    EXPECT_LE(opens, 1) << "one failed open, not one per operation";
  }
  EXPECT_NE(store.failure(), "");
  // The folder is empty, so it can be removed in one call. Its disappearance is the change that
  // lets the store try the path again.
  fs::remove(file);
  ASSERT_TRUE(store.initDb());
  // With a working library the same question now gets a definite no instead of an empty optional.
  EXPECT_EQ(store.lookUpBook("1"), std::optional<bool>(false));
}
