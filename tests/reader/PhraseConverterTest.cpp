// Conversion by phrase: everyday words in each configuration, markup left as written, the
// one-for-one table when OpenCC's data cannot be loaded, and a vertical page in the engine.
#include "ReaderFixture.h"
#include "TestSupport.h"
#include "prefs/AppSettings.h"
#include "prefs/LayoutPreferencesViewController.h"
#include "prefs/PreferenceViewController.h"
#include "reader/GbBigConverter.h"
#include "reader/PhraseConverter.h"
#include "storage/MiscUtils.h"

#include <adwaita.h>
#include <gtest/gtest.h>

#include <filesystem>

TEST(PhraseConverter, EverydayWordsReadRightInEachConfig) {
  // One simplified word and its expected form in each configuration. 里面 shows why three columns
  // are needed: s2t and s2hk give 裏面, s2tw gives 裡面.
  struct Word {
    const char* simplified;
    const char* s2t;
    const char* s2tw;
    const char* s2hk;
  };
  // The first seven come out wrong one character at a time (頭發, 皇後, 裡麵, 曆史, 鐘情,
  // 台風, 一只); the rest keep the forms the characters have alone.
  const Word words[] = {
      {"头发", "頭髮", "頭髮", "頭髮"},
      {"皇后", "皇后", "皇后", "皇后"},
      {"里面", "裏面", "裡面", "裏面"},
      {"历史", "歷史", "歷史", "歷史"},
      {"钟情", "鍾情", "鍾情", "鍾情"},
      {"台风", "颱風", "颱風", "颱風"},
      {"一只", "一隻", "一隻", "一隻"},
      {"发展", "發展", "發展", "發展"},
      {"出发", "出發", "出發", "出發"},
      {"钟表", "鐘錶", "鐘錶", "鐘錶"},
      {"后来", "後來", "後來", "後來"},
      {"准备", "準備", "準備", "準備"},
      {"尝试", "嘗試", "嘗試", "嘗試"},
      {"没有", "沒有", "沒有", "沒有"},
      {"干净", "乾淨", "乾淨", "乾淨"},
      {"干部", "幹部", "幹部", "幹部"},
      {"热闹", "熱鬧", "熱鬧", "熱鬧"},
      {"理发", "理髮", "理髮", "理髮"},
      {"面条", "麪條", "麵條", "麪條"},
      {"看着", "看着", "看著", "看着"},
      {"为什么", "爲什麼", "為什麼", "為什麼"},
      {"卫生", "衛生", "衛生", "衞生"},
      {"说话", "說話", "說話", "説話"},
      {"头发里面", "頭髮裏面", "頭髮裡面", "頭髮裏面"},
  };
  for (const char* config : {"s2t", "s2tw", "s2hk"}) {
    PhraseConverter converter(config);
    // A converter whose data did not load still converts, character by character. Stopping here
    // names the real cause instead of letting a string of wrong words hide it.
    ASSERT_TRUE(converter.usesPhrases()) << config;
    for (const Word& word : words) {
      // The name is a plain character pointer, so it is compared with a std::string to compare the
      // letters and not the addresses.
      std::string expected = config == std::string("s2t") ? word.s2t : config == std::string("s2tw") ? word.s2tw : word.s2hk;
      EXPECT_EQ(converter.convert(word.simplified), expected) << config << " " << word.simplified;
    }
  }
}

TEST(PhraseConverter, TableConfigIsGbToBig) {
  PhraseConverter table("table");
  EXPECT_FALSE(table.usesPhrases());
  EXPECT_EQ(table.config(), "table");
  // The expected text is computed with GbToBig rather than written out, which ties the two
  // together for Chinese, mixed and empty text alike.
  for (std::string text : {"头发里面", "没有书, 热闹 😀", ""})
    EXPECT_EQ(table.convert(text), GbBigConverter::GbToBig(text)) << text;
}

TEST(PhraseConverter, PlainTextKeepsEverythingButChinese) {
  PhraseConverter converter("s2t");
  EXPECT_EQ(converter.convert(""), "");
  EXPECT_EQ(converter.convert("plain ascii, ünïcode 😀 𠀀"), "plain ascii, ünïcode 😀 𠀀");
  // Two words of 6 bytes each around a zero byte make 13. Without the length both strings would
  // end at the zero and the second word would go unchecked.
  EXPECT_EQ(converter.convert(std::string("头发\0里面", 13)), std::string("頭髮\0裏面", 13));
  // Not UTF-8: nothing of it is lost, and the phrases around it still convert.
  EXPECT_EQ(converter.convert("头发\xff里面"), "頭髮\xff裏面");
}

TEST(PhraseConverter, OnlyTextBetweenMarkupIsConverted) {
  struct Case {
    const char* html;
    const char* converted;
  };
  // Ids, classes and file names must stay as written, or links, styles and images would no longer
  // match them. The harder rows are about where markup ends: a ">" inside a quoted attribute does
  // not close the tag, "</p>" inside a script does not close the script, a "<" before a space is
  // text, "styles" is not "style", and a tag that never closes is kept as markup to the end.
  const Case cases[] = {
      {"<a id=\"头发\" href=\"里面.xhtml#头发\" class=\"钟情\">头发</a>",
       "<a id=\"头发\" href=\"里面.xhtml#头发\" class=\"钟情\">頭髮</a>"},
      {"<p title='里面' data-x=里面>里面</p>", "<p title='里面' data-x=里面>裏面</p>"},
      {"<img alt=\"a > 头发\" src=\"头发.png\"/>头发", "<img alt=\"a > 头发\" src=\"头发.png\"/>頭髮"},
      {"<!-- 头发 <p> -->头发", "<!-- 头发 <p> -->頭髮"},
      {"<?xml version=\"1.0\"?><!DOCTYPE html><html><head><title>头发</title></head>",
       "<?xml version=\"1.0\"?><!DOCTYPE html><html><head><title>頭髮</title></head>"},
      {"<style>.钟情{color:red}</style><p>钟情</p>", "<style>.钟情{color:red}</style><p>鍾情</p>"},
      {"<SCRIPT type=\"x\">var s = '</p>头发';</Script>里面", "<SCRIPT type=\"x\">var s = '</p>头发';</Script>裏面"},
      {"<script src=\"头发.js\"/>头发", "<script src=\"头发.js\"/>頭髮"},
      {"<styles>头发</styles>", "<styles>頭髮</styles>"},
      {"1 < 2 头发 <", "1 < 2 頭髮 <"},
      {"头发<p class=\"里面", "頭髮<p class=\"里面"},
      {"<![CDATA[头发]]>头发", "<![CDATA[头发]]>頭髮"},
      // No phrase reaches from one run of text into the next.
      {"<p>头</p><p>发</p>", "<p>頭</p><p>發</p>"},
      // A separator-like control character in the text still splits back right.
      {"头发\x1F里面<b>头发</b>", "頭髮\x1F裏面<b>頭髮</b>"},
      {"", ""},
      {"<p class=\"a\">\n  plain\n</p>", "<p class=\"a\">\n  plain\n</p>"},
  };
  PhraseConverter converter("s2t");
  for (const Case& row : cases) EXPECT_EQ(converter.convertMarkup(row.html), row.converted) << row.html;
  // The table goes through the same separation of text and markup. Only the text differs from the
  // phrase result: 頭發裡麵 instead of 頭髮裏面.
  PhraseConverter table("table");
  EXPECT_EQ(table.convertMarkup("<a href=\"里面.xhtml\" class=\"钟情\">头发里面</a>"),
            "<a href=\"里面.xhtml\" class=\"钟情\">頭發裡麵</a>");
}

TEST(PhraseConverter, DataThatCannotLoadFallsBackToTheTableWithOneLogLine) {
  TempHome home;
  std::string broken = home.path() + "/opencc";
  std::filesystem::create_directories(broken);
  ASSERT_TRUE(writeFile(broken + "/s2t.json", "{ not json"));
  // Two ways to fail: a folder that does not exist, and one whose s2t.json is there but is not
  // JSON.
  for (const std::string& folder : {home.path() + "/missing", broken}) {
    // Capturing starts before the converter is made, so a line written during loading is caught,
    // and starts afresh for each folder so that the counts do not add up.
    LogCapture log;
    PhraseConverter converter("s2t", folder);
    EXPECT_FALSE(converter.usesPhrases()) << folder;
    EXPECT_EQ(converter.convert("头发"), "頭發");
    EXPECT_EQ(converter.convertMarkup("<p id=\"头发\">头发里面</p>"), "<p id=\"头发\">頭發裡麵</p>");
    // Two conversions have run by now, yet there is one line: the failure is reported once, not at
    // each use.
    ASSERT_EQ(log.lines().size(), 1u) << folder;
    EXPECT_NE(log.lines()[0].find("s2t.json"), std::string::npos);
  }
}

TEST(PhraseConverter, SharedConvertersLoadOncePerConfig) {
  // Equal addresses mean the same object, so a second request has not built a second converter.
  EXPECT_EQ(&PhraseConverter::shared("s2tw"), &PhraseConverter::shared("s2tw"));
  EXPECT_NE(&PhraseConverter::shared("s2tw"), &PhraseConverter::shared("s2hk"));
  EXPECT_TRUE(PhraseConverter::isKnownConfig("s2hk"));
  EXPECT_FALSE(PhraseConverter::isKnownConfig("t2s"));
  // Capturing must begin before the first request for "t2s". That request logs one line and is
  // served by s2t; repeating it adds none, so the count stays at 1.
  LogCapture log;
  const PhraseConverter& unknown = PhraseConverter::shared("t2s");
  EXPECT_EQ(unknown.config(), "s2t");
  EXPECT_EQ(unknown.convert("头发"), "頭髮");
  EXPECT_EQ(log.lines().size(), 1u);
  PhraseConverter::shared("t2s");
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST(PhraseConverter, PreloadedConverterIsTheSharedOne) {
  // The load runs on its own thread; the first use waits for it rather than loading again.
  PhraseConverter::preload("s2hk");
  const PhraseConverter& converter = PhraseConverter::shared("s2hk");
  EXPECT_TRUE(converter.usesPhrases());
  EXPECT_EQ(converter.convert("头发"), "頭髮");
  // Preloading a configuration already in use must leave the shared object where it is, as callers
  // hold references to it.
  PhraseConverter::preload("s2hk");
  EXPECT_EQ(&PhraseConverter::shared("s2hk"), &converter);
}

TEST_F(ReaderTest, VerticalPageShowsPhraseFormsWithLinksAndStylesIntact) {
  AppSettings::setBoolSetting("leafwrightVerticalMode", true);
  // The style rule and the link's class both use the simplified name. Had conversion changed
  // either one alone, the rule would no longer match and the link would not be red.
  std::string head = "<title>t</title><style>.钟情 { color: rgb(255, 0, 0); }</style>";
  std::string body =
      "<p id=\"头发\">“头发”里面</p><p><a id=\"link\" class=\"钟情\" href=\"#头发\">钟情</a></p>" + paragraphs(3);
  open(addBook("b1", {{"One", chapterHtml(body, head)}}));
  auto evaluate = [&](const std::string& script) { return evaluated(*reader->webView(), script); };
  // Finding the element by its simplified id already shows that the id was left alone. The text is
  // converted, and its curly quotes have become the vertical forms ﹃ and ﹄.
  EXPECT_EQ(evaluate("document.getElementById('头发').textContent"), "﹃頭髮﹄裏面");
  EXPECT_EQ(evaluate("document.getElementById('link').textContent"), "鍾情");
  EXPECT_EQ(evaluate("getComputedStyle(document.getElementById('link')).color"), "rgb(255, 0, 0)");
  // The engine gives the hash percent-encoded, so it is decoded before it is compared with the
  // characters.
  EXPECT_EQ(evaluate("decodeURIComponent(document.getElementById('link').hash)"), "#头发");
  EXPECT_EQ(evaluate("document.title"), "t");

  AppSettings::setStringSetting("leafwrightVerticalModeConversion", "s2tw");
  // The new setting reaches the page through this call, and the text may be read only once the
  // page is positioned again. 裡 in place of 裏 marks s2tw; the table then shows itself by 發 and 麵.
  reader->updatePagination();
  ASSERT_TRUE(waitPositioned());
  EXPECT_EQ(evaluate("document.getElementById('头发').textContent"), "﹃頭髮﹄裡面");
  AppSettings::setStringSetting("leafwrightVerticalModeConversion", "table");
  reader->updatePagination();
  ASSERT_TRUE(waitPositioned());
  EXPECT_EQ(evaluate("document.getElementById('头发').textContent"), "﹃頭發﹄裡麵");
}

TEST_F(ReaderTest, ConversionChosenInThePreferencesShowsOnTheVerticalPage) {
  AppSettings::setBoolSetting("leafwrightVerticalMode", true);
  open(addBook("b1", {{"One", chapterHtml("<p id=\"p\">头发里面</p>" + paragraphs(3))}}));
  // The element is looked up anew at each call, because every choice below loads the chapter
  // again.
  auto text = [&] {
    return evaluated(*reader->webView(), "document.getElementById('p').textContent");
  };
  EXPECT_EQ(text(), "頭髮裏面");
  struct Choice {
    guint row;
    const char* shown;
  };
  // Each choice gives a text unlike the one before it, from 裏面 to 裡面, to 裡麵 and back to 裏面, so a
  // page that failed to change cannot pass.
  for (Choice choice : {Choice{1, "頭髮裡面"}, Choice{3, "頭發裡麵"}, Choice{0, "頭髮裏面"}}) {
    // The count is taken before the preferences open. Waiting for it to rise shows that a new load
    // has begun; waiting for the position alone could be satisfied by the old page.
    int32_t loads = reader->debugState().chapterLoadCount;
    PreferenceViewController* preferences = reader->showPreferences();
    ASSERT_NE(preferences, nullptr);
    Gtk::Widget* conversion = preferences->layoutTab().conversionRow();
    ASSERT_NE(conversion, nullptr);
    // Setting the row's selection in code changes the same property as a user's choice, so the
    // preferences' own handling is tested and not just the stored setting.
    adw_combo_row_set_selected(ADW_COMBO_ROW(conversion->gobj()), choice.row);
    preferences->returnToLastView();
    ASSERT_TRUE(spinMainLoopUntil([&] { return reader->debugState().chapterLoadCount > loads; }));
    ASSERT_TRUE(waitPositioned());
    EXPECT_EQ(text(), choice.shown) << choice.row;
  }
}
