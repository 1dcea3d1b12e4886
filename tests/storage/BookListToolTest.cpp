// `leafwright-tool list --json` writes its rows as it reads them; the document must stay the
// one a whole-list build gave, byte for byte, whatever the sort and the texts.
#include "app/LibrarySections.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// The document as the tool built it before it streamed: every section's books as Book
// records, then the whole tree dumped with two-space indentation.
std::string wholeDocument(DbUtils& db, int sortType) {
  nlohmann::json json = nlohmann::json::array();
  // The same sortType goes to the query and to the grouping, so the order of the books and the way
  // they are cut into sections belong to one sort.
  for (const BookSection& section : LibrarySections::group(sortType, db.getBooks(sortType))) {
    nlohmann::json books = nlohmann::json::array();
    for (const Book& book : section.bookList) {
      const Bookmark& progress = book.readingProgress;
      books.push_back({{"bookid", book.bookid},
                       {"title", book.title},
                       {"author", book.author},
                       {"subject", book.subject},
                       {"descript", book.descript},
                       {"coverFile", book.coverFile},
                       {"addtime", book.addtime},
                       {"readingProgress",
                        {{"chapterIndex", progress.chapterIndex},
                         {"chapterPageIndex", progress.chapterPageIndex},
                         {"totalPercent", progress.totalPercent},
                         {"chapterPercent", progress.chapterPercent},
                         {"chapterTitle", progress.chapterTitle}}}});
    }
    // The order of the keys here does not matter: nlohmann::json keeps object keys sorted, so
    // "books" is written before "sectionName".
    json.push_back({{"sectionName", section.sectionName}, {"books", books}});
  }
  // dump adds no newline at the end, so it is appended here. With its default error handling dump
  // throws on malformed UTF-8, so this document can only serve for valid texts.
  return json.dump(2) + "\n";
}

class BookListToolTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(db.initDb()); }

  // Declared before db, so it is constructed first and destroyed last: the connection's whole life
  // lies within that of the home.
  TempHome home;
  DbUtils db;
};

TEST_F(BookListToolTest, EmptyLibraryIsOneEmptySection) {
  ToolResult listed = runTool({"list", "--json"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, wholeDocument(db, 0));
  // The literal pins the layout itself, which a comparison of two computed documents would not: no
  // books still gives one section with an empty name, not an empty array.
  EXPECT_EQ(listed.out, "[\n  {\n    \"books\": [],\n    \"sectionName\": \"\"\n  }\n]\n");
}

TEST_F(BookListToolTest, EverySortWritesTheWholeListsDocument) {
  int32_t now = MiscUtils::getCurTimeStamp();
  struct Row {
    std::string id, title, author, subject;
    int32_t ageDays;
    bool read;
  };
  // 101 and 102 get the same add time, so a tie must come out in the same order on both sides. The
  // texts cover quotes, a backslash, control characters, non-ASCII letters and empty fields.
  const Row rows[] = {
      {"101", "Plain", "Ann", "Poetry", 0, true},
      {"102", "Quote \" back\\slash\nnew line\ttab\x01", "Bo", "", 0, false},
      {"103", "Ünïcødé 書名", "", "Poetry", 3, true},
      {"104", "Old", "Ann", "Essays", 40, false},
      {"105", "Older", "Cy", "Essays", 400, true},
  };
  for (const Row& row : rows) {
    // Days to seconds: 104, at 40 days, is added 3456000 seconds before now.
    int32_t added = now - row.ageDays * 86400;
    ASSERT_TRUE(db.addBook(row.id, row.title, row.author, row.subject, std::string("About it"),
                           std::string("/c.png"), added));
    if (row.read) {
      ASSERT_TRUE(db.updateLastReadingTime(row.id, added + 60));
      // 0.1 and 2.0 / 3.0 have no exact binary form, so the digits printed for them must match
      // too.
      ASSERT_TRUE(db.saveReadingProgress(row.id, 3, 2, 0.1, 2.0 / 3.0, std::string("Ch \"3\""), added + 60));
    }
  }
  // 102 and 104 have no reading position: listing gives them the zero one.
  for (int sortType : {0, 1, 2, 3}) {
    SCOPED_TRACE(sortType);
    ToolResult listed = runTool({"list", "--json", "--sort", std::to_string(sortType)});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, wholeDocument(db, sortType));
  }
}

TEST_F(BookListToolTest, MalformedUtf8IsReplacedNotFatal) {
  // E6 9B opens a three-byte sequence whose last byte is absent; the two bytes together become one
  // U+FFFD, EF BF BD.
  ASSERT_TRUE(db.addBook(std::string("201"), std::string("Cut \xE6\x9B"), std::string("A"), std::string("S"),
                         std::string(""), std::string(""), MiscUtils::getCurTimeStamp()));
  ToolResult listed = runTool({"list", "--json"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  nlohmann::json sections = nlohmann::json::parse(listed.out);
  EXPECT_EQ(sections[0]["books"][0]["title"], "Cut \xEF\xBF\xBD");
}

}  // namespace
