// The catalogs the user adds to the catalog tab, as rows of the library database.
#include "storage/DbUtils.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The home is declared before the store, so the folder exists before the database opens in SetUp
// and outlives it at teardown.
class CatalogRowsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(db.initDb()); }

  std::vector<std::string> titles() {
    std::vector<std::string> shown;
    for (const Catalog& catalog : db.getCatalogList()) shown.push_back(catalog.title);
    return shown;
  }

  TempHome home;
  DbUtils db;
};

TEST_F(CatalogRowsTest, AddedRenamedAndRemovedInTheOrderAdded) {
  EXPECT_TRUE(db.getCatalogList().empty());
  int64_t shop = db.addCatalog("Shop's 'best'", "https://shop.example/opds", "key-1", 100);
  // The add time is lower than the first row's, 90 against 100, so a list sorted by time would put
  // Other first; the checks below expect the order of insertion.
  int64_t other = db.addCatalog("Other", "http://127.0.0.1:8080/feed?x=1&y=2", "key-2", 90);
  ASSERT_GT(shop, 0);
  ASSERT_GT(other, shop);
  std::vector<Catalog> catalogs = db.getCatalogList();
  ASSERT_EQ(catalogs.size(), 2u);
  EXPECT_EQ(catalogs[0].catalogId, shop);
  EXPECT_EQ(catalogs[0].title, "Shop's 'best'");
  EXPECT_EQ(catalogs[0].url, "https://shop.example/opds");
  EXPECT_EQ(catalogs[0].loginKey, "key-1");
  EXPECT_EQ(catalogs[0].addTime, 100);
  EXPECT_EQ(catalogs[1].url, "http://127.0.0.1:8080/feed?x=1&y=2");

  // The semicolon and the words after it must be stored as plain text; the titles read next show
  // the table still there.
  EXPECT_TRUE(db.renameCatalog(other, "Renamed; drop table catalogs"));
  EXPECT_EQ(titles(), (std::vector<std::string>{"Shop's 'best'", "Renamed; drop table catalogs"}));
  EXPECT_TRUE(db.deleteCatalog(shop));
  EXPECT_EQ(titles(), std::vector<std::string>{"Renamed; drop table catalogs"});
  // Rows that are not there are no success.
  EXPECT_FALSE(db.deleteCatalog(shop));
  EXPECT_FALSE(db.renameCatalog(shop, "Gone"));
}

TEST_F(CatalogRowsTest, AnAddressIsListedOnce) {
  ASSERT_GT(db.addCatalog("One", "https://shop.example/opds", "key-1", 1), 0);
  // The title and the key differ from the first row's, so the address alone makes this a
  // duplicate. It returns 0 instead of a row id, and the first row keeps its title.
  EXPECT_EQ(db.addCatalog("Two", "https://shop.example/opds", "key-2", 2), 0);
  EXPECT_EQ(titles(), std::vector<std::string>{"One"});
}

// A library made before there were catalogs of one's own: its start adds the table and
// keeps every book; the list starts empty and takes catalogs.
TEST_F(CatalogRowsTest, AnOlderLibraryGainsTheTableAndKeepsItsBooks) {
  db.closeDb();
  fs::remove(home.path() + "/Library/database/db");
  // Opening makes no tables, which leaves room to create the old books table by hand; initDb
  // further down does the upgrade.
  ASSERT_TRUE(db.openDb());
  ASSERT_TRUE(db.execSql("create table books (id integer primary key autoincrement,bookid integer,title text,"
                         "author text,subject text,descript text,coverfile text,addtime integer,"
                         "lastreadingtime integer)"));
  ASSERT_TRUE(db.execSql("insert into books (bookid,title,addtime) values (7,'Old',100)"));
  // Before the upgrade there is no table of catalogs, and the list is empty all the same.
  EXPECT_TRUE(db.getCatalogList().empty());
  ASSERT_TRUE(db.initDb());
  EXPECT_EQ(db.getBookInfo("7").title, "Old");
  EXPECT_TRUE(db.getCatalogList().empty());
  ASSERT_GT(db.addCatalog("Shop", "https://shop.example/opds", "key-1", 1), 0);
  // Capturing starts after the upgrade, so just the second start over the upgraded file has to
  // stay silent.
  LogCapture log;
  DbUtils again;
  ASSERT_TRUE(again.initDb());
  EXPECT_EQ(log.lines(), std::vector<std::string>{});
  EXPECT_EQ(again.getCatalogList().size(), 1u);
}

}  // namespace
