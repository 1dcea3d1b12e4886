// What the catalog list shows and what a typed address becomes, over values; and the
// catalogs kept in a real library file.
#include "catalog/CatalogDirectory.h"

#include "TestSupport.h"
#include "platform/Lang.h"
#include "prefs/AppSettings.h"

#include <gtest/gtest.h>

namespace {

Catalog added(const std::string& url, const std::string& title = "Shop") {
  Catalog catalog;
  catalog.catalogId = 3;
  catalog.title = title;
  catalog.url = url;
  catalog.loginKey = "key";
  return catalog;
}

TEST(CatalogDirectoryTest, ConfiguredServerThenAddedThenTheSuggestionsNotListed) {
  using Kind = CatalogDirectory::Row::Kind;
  const std::string gutenberg = CatalogDirectory::suggestions()[0].url;
  std::vector<CatalogDirectory::Row> rows =
      CatalogDirectory::rows("http://127.0.0.1:8080/catalog", {added("https://shop.example/opds"), added(gutenberg)});
  ASSERT_EQ(rows.size(), 3 + CatalogDirectory::suggestions().size() - 1);
  EXPECT_EQ(rows[0].kind, Kind::Configured);
  EXPECT_EQ(rows[0].url, "http://127.0.0.1:8080/catalog");
  EXPECT_EQ(rows[1].kind, Kind::Added);
  EXPECT_EQ(rows[1].catalogId, 3);
  EXPECT_EQ(rows[1].loginKey, "key");
  EXPECT_EQ(rows[2].kind, Kind::Added);
  for (size_t i = 3; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].kind, Kind::Suggested);
    EXPECT_NE(rows[i].url, gutenberg);
  }
  // Without a configured address there is no row for it; a suggestion that is the
  // configured server (in another spelling) is not offered.
  rows = CatalogDirectory::rows("  ", {});
  EXPECT_EQ(rows.size(), CatalogDirectory::suggestions().size());
  rows = CatalogDirectory::rows("HTTPS://WWW.Gutenberg.ORG/ebooks.opds/", {});
  EXPECT_EQ(rows.size(), CatalogDirectory::suggestions().size());
}

TEST(CatalogDirectoryTest, SuggestionsAreHttpsCatalogsThatCanBeAdded) {
  for (const CatalogDirectory::Suggestion& suggestion : CatalogDirectory::suggestions()) {
    EXPECT_EQ(suggestion.url.rfind("https://", 0), 0u) << suggestion.url;
    CatalogDirectory::Checked checked = CatalogDirectory::checkNewCatalog(suggestion.url, suggestion.title, "", {});
    EXPECT_EQ(checked.error, "") << suggestion.url;
    EXPECT_EQ(checked.url, suggestion.url);
  }
}

TEST(CatalogDirectoryTest, ATypedAddressIsCheckedAndNamed) {
  setenv("LANGUAGE", "en", 1);
  struct Case {
    std::string url;
    std::string title;
    std::string wantUrl;
    std::string wantTitle;
    std::string wantError;  // a Lang key, or empty
  } cases[] = {
      {"  https://Shop.Example/opds  ", " My shop ", "https://shop.example/opds", "My shop", ""},
      {"shop.example/opds", "", "https://shop.example/opds", "shop.example", ""},
      {"http://127.0.0.1:8080/feed?a=1&b=2", "", "http://127.0.0.1:8080/feed?a=1&b=2", "127.0.0.1", ""},
      {"http://shop.example", "", "http://shop.example/", "shop.example", ""},
      {"", "x", "", "x", "CatalogAddressMissing"},
      {"   ", "", "", "", "CatalogAddressMissing"},
      {"ftp://shop.example/opds", "", "", "", "CatalogAddressNotWeb"},
      {"file:///etc/passwd", "", "", "", "CatalogAddressNotWeb"},
      {"javascript:alert(1)", "", "", "", "CatalogAddressNotWeb"},
      {"https://", "", "", "", "CatalogAddressNotWeb"},
      {"https://ann:secret@shop.example/opds", "", "", "", "CatalogAddressHasLogin"},
      {"http://127.0.0.1:9/catalog", "", "http://127.0.0.1:9/catalog", "127.0.0.1", "CatalogAlreadyListed"},
      {"HTTPS://SHOP.example/listed", "", "https://shop.example/listed", "shop.example", "CatalogAlreadyListed"},
  };
  for (const Case& c : cases) {
    CatalogDirectory::Checked checked = CatalogDirectory::checkNewCatalog(
        c.url, c.title, "http://127.0.0.1:9/catalog", {added("https://shop.example/listed")});
    EXPECT_EQ(checked.error, c.wantError.empty() ? "" : Lang::get(c.wantError)) << c.url;
    if (c.wantError.empty() || c.wantError == "CatalogAlreadyListed") {
      EXPECT_EQ(checked.url, c.wantUrl) << c.url;
      EXPECT_EQ(checked.title, c.wantTitle) << c.url;
    }
  }
}

TEST(CatalogDirectoryTest, AddRenameAndRemoveInTheLibrary) {
  setenv("LANGUAGE", "en", 1);
  TempHome home;
  AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", "http://127.0.0.1:9/catalog");
  DbUtils db;
  ASSERT_TRUE(db.initDb());
  CatalogDirectory directory(db);
  CatalogDirectory::Result first = directory.add("shop.example/opds", "", 100);
  ASSERT_EQ(first.error, "");
  CatalogDirectory::Result second = directory.add("https://other.example/feed", "Other", 101);
  ASSERT_EQ(second.error, "");
  EXPECT_EQ(directory.add("https://SHOP.example/opds", "Again", 102).error, Lang::get("CatalogAlreadyListed"));
  std::vector<Catalog> catalogs = db.getCatalogList();
  ASSERT_EQ(catalogs.size(), 2u);
  EXPECT_EQ(catalogs[0].title, "shop.example");
  EXPECT_EQ(catalogs[0].addTime, 100);
  // Each catalog has a login key of its own, which is no row id.
  EXPECT_FALSE(catalogs[0].loginKey.empty());
  EXPECT_NE(catalogs[0].loginKey, catalogs[1].loginKey);
  EXPECT_NE(catalogs[0].loginKey, std::to_string(catalogs[0].catalogId));

  EXPECT_EQ(directory.rename(first.catalogId, "  Shop  ").error, "");
  EXPECT_EQ(db.getCatalogList()[0].title, "Shop");
  EXPECT_EQ(directory.rename(first.catalogId, " ").error, "");
  EXPECT_EQ(db.getCatalogList()[0].title, "shop.example");
  EXPECT_EQ(directory.rename(999, "Nothing").error, Lang::get("CatalogNotListed"));

  EXPECT_EQ(directory.remove(first.catalogId).error, "");
  EXPECT_EQ(directory.remove(first.catalogId).error, Lang::get("CatalogNotListed"));
  std::vector<CatalogDirectory::Row> rows = directory.rows();
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0].url, "http://127.0.0.1:9/catalog");
  EXPECT_EQ(rows[1].title, "Other");
}

}  // namespace
