/*
 * Loads the English and the Simplified Chinese text tables from the resources and checks them as
 * data. The first test demands equal key sets and a non-empty string for each key. The second
 * looks up a fixed list of keys in the English table alone; the equality shown by the first
 * carries its result over to the Chinese one.
 */
#include "platform/Lang.h"
#include "platform/Resources.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace {

// Parsing is told not to throw: broken JSON gives a discarded value, which then fails the
// is_object() checks of the first test.
nlohmann::json table(const std::string& language) {
  return nlohmann::json::parse(Resources::load("Lang/" + language + ".json"), nullptr, false);
}

// Reduces a table to its keys, so that two tables can be compared whatever their texts are.
std::set<std::string> keysOf(const nlohmann::json& json) {
  std::set<std::string> keys;
  for (auto& [key, value] : json.items()) keys.insert(key);
  return keys;
}

// The search resumes one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa". For "%d" no overlap is possible.
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(LangTables, BothLanguagesHoldTheSameKeysWithTextsForAll) {
  nlohmann::json en = table("en");
  nlohmann::json zh = table("zh-Hans");
  ASSERT_TRUE(en.is_object());
  ASSERT_TRUE(zh.is_object());
  EXPECT_EQ(keysOf(en), keysOf(zh));
  for (const nlohmann::json* json : {&en, &zh}) {
    for (auto& [key, value] : json->items()) {
      ASSERT_TRUE(value.is_string()) << key;
      EXPECT_FALSE(value.get<std::string>().empty()) << key;
      // The relative-date texts are filled with Lang::format, which fills one placeholder.
      if (key.find("HistoryN") == 0) EXPECT_EQ(count(value.get<std::string>(), "%d"), 1u) << key;
    }
  }
}

// Keys are compared letter for letter, so "OK" and "Ok" are two separate entries and odd spellings
// have to match the tables exactly.
TEST(LangTables, HoldEveryKeyTheScreensLookUp) {
  const char* keys[] = {
      "HistoryFuture", "HistoryToday", "HistoryYesterday", "HistoryNDayBefor", "HistoryNMonthBefor",
      "HistoryNYearBefor", "VarNull", "Error", "Error while unzipping the epub", "OK", "BeginOfTheBook",
      "EndOfTheBook", "Ok", "Cancel", "Notes", "NoteContent", "Copy", "Dictionary", "AddReadingNote", "TOC",
      "Bookmarks", "ImageSavedToPhotoAlbum", "Username", "Password", "BookStore", "SearchResult",
      "SearchPlaceHolder", "No Connection Error", "CatalogParseError", "InfoConnectError", "Loading", "NullCatalog",
      "BookInfo", "Library", "ByDefault", "ByRecent", "BySubject", "ByAuthor", "Edit", "Subject", "Delete", "Done",
      "ConfirmDeleteSeletedBook", "NullLibrary", "MessageCenter", "MsgDownloading", "MsgBookUpdating",
      "MsgOtherMessage", "CFBundleDisplayName", "Preference", "SynchronizeBookmarks", "NeverSync", "LatestSyncAt",
      "Common", "Appearance", "Layout", "default", "fontHint", "LoadAllExteralFontHint", "SelectFont",
      "PreviewContents", "leafwrightCommonBookStoreUrl", "leafwrightCommonAutoSync",
      "leafwrightCommonPinchToAdjustTextSize", "leafwrightCommonVerticalSwipeToAdjustBrightness",
      "leafwrightCommonDisableAutoRotation", "leafwrightCommonDisableSleep", "leafwrightCommonPagingAnimate",
      "leafwrightAppearanceFontfamily", "leafwrightAppearanceUseMultiFontfamily",
      "leafwrightAppearanceUseDefaultBackground", "leafwrightAppearanceBackground",
      "leafwrightAppearanceShowHeader", "leafwrightAppearanceShowFooter", "leafwrightLayoutMargings",
      "leafwrightLayoutLineSpacing", "leafwrightLayoutParagraphSpacing", "leafwrightLayoutParagraphIndention",
      "leafwrightVerticalModeConversion", "VerticalModeConversionS2T", "VerticalModeConversionS2TW",
      "VerticalModeConversionS2HK", "VerticalModeConversionTable",
  };
  std::set<std::string> en = keysOf(table("en"));
  // EXPECT instead of ASSERT lets one run report all missing keys.
  for (const char* key : keys) EXPECT_TRUE(en.count(key)) << key;
}
