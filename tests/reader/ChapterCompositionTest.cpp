// The chapter composition over plain values: the style block byte for byte, the
// settings' values in it, its place in the chapter and the vertical-mode text.
#include "reader/ChapterComposition.h"
#include "reader/PhraseConverter.h"

#include <gtest/gtest.h>

namespace {

// The expected strings below are written against these numbers: 140 becomes text-size-adjust 140%,
// 130 the paragraph's line-height, 10 its margin-bottom in px and 2 its text-indent in em.
// Changing one breaks the byte-for-byte test and the fragments searched for elsewhere.
// LayoutMargins leaves no trace in the expected block, where html's padding and body's margin stay
// 0.
Settings defaultSettings() {
  Settings settings;
  settings.AppearanceTextSize = 140;
  settings.LayoutMargins = 15;
  settings.LayoutLineSpacing = 130;
  settings.LayoutParagraphSpacing = 10;
  settings.LayoutParagraphIndention = 2;
  return settings;
}

// Sets the page size and leaves the other inputs at their defaults, so that a test adds just what
// it examines. The sizes are floats and appear in the block with six decimals: 405 is written
// 405.000000px.
ChapterComposition::StyleInputs pageOf(float width, float height) {
  ChapterComposition::StyleInputs inputs;
  inputs.pageWidth = width;
  inputs.pageHeight = height;
  return inputs;
}

}  // namespace

// Comparing the whole block catches a new rule, a changed order or a lost blank, which the
// fragment searches of the later tests can miss. Hyphenation is set to auto on body, from where it
// is inherited, and headings and code opt out of it with manual.
TEST(ReaderStyle, DefaultBlockIsComposedByteForByte) {
  std::string block = ChapterComposition::composeStyleBlock(defaultSettings(), pageOf(290, 405));
  EXPECT_EQ(block,
            "<style type='text/css'>"
            "html{padding: 0px; height: 405.000000px; -webkit-column-gap: 0px; -webkit-column-width: 290.000000px;}"
            "body{-webkit-text-size-adjust: 140%;color:default;margin:0;border:0;padding:0; }"
            "h1,h2,h3,h4,h5,h6,h7,div,span{line-height:100%;  } p {  line-height:130%;text-align: justify;"
            "margin-top:0;margin-bottom:10px;text-indent:2em} a{text-decoration:none;}"
            "img {max-width: 100%;max-height:405.000000px;width: auto; height: auto;}"
            "highlight {background-color: yellow;}"
            "html,body{margin:0 !important;max-height:none !important;max-width:none !important;"
            "-webkit-writing-mode:horizontal-tb !important;}body{overflow-wrap:break-word;}pre{white-space:pre-wrap;}"
            "table{max-width:100% !important;}td,th{overflow-wrap:anywhere !important;}tr{break-inside:avoid;}"
            "h1,h2,h3,h4,h5,h6{break-after:avoid !important;}"
            "body{-webkit-hyphens:auto;hyphens:auto;}h1,h2,h3,h4,h5,h6,pre,code,tt,kbd,samp{-webkit-hyphens:manual;"
            "hyphens:manual;}"
            "</style>");
}

// Spacing and indention of zero must still be written, as 0px and 0em. If they were dropped, the
// browser's own paragraph margin would come back.
TEST(ReaderStyle, NightColourAndLayoutValues) {
  Settings settings = defaultSettings();
  settings.NightMode = true;
  settings.AppearanceTextSize = 200;
  settings.LayoutLineSpacing = 180;
  settings.LayoutParagraphSpacing = 0;
  settings.LayoutParagraphIndention = 0;
  std::string block = ChapterComposition::composeStyleBlock(settings, pageOf(290, 405));
  EXPECT_NE(block.find("body{-webkit-text-size-adjust: 200%;color:#FFF;margin"), std::string::npos);
  EXPECT_NE(block.find("line-height:180%;text-align: justify;margin-top:0;margin-bottom:0px;text-indent:0em}"),
            std::string::npos);
  EXPECT_EQ(block.find("color:default"), std::string::npos);
  EXPECT_EQ(block.find("float:none"), std::string::npos) << "horizontal pages keep the book's floats";
  // The transparent background is night mode's own rule: by day the block ends straight after
  // hyphens:manual. Searching up to the closing tag pins it to the end of the block.
  EXPECT_NE(block.find("hyphens:manual;}html,body{background-color:transparent !important;}</style>"),
            std::string::npos);
}

// The @font-face rules depend on useMultiFontFamily and the font-family declaration on the chosen
// name. The two are independent, which is why the last row expects two faces and yet no family.
TEST(ReaderStyle, FamilyAndFontFaces) {
  struct Row {
    std::string family;
    bool multi;
    std::string expectedFaces;
    std::string expectedFamily;
  };
  // In the list of several fonts a face tries the installed font by local() before its file,
  // whereas the face for a single font names the file alone. The faces keep the order of
  // externalFonts, with nothing between them.
  const std::string two =
      "@font-face {font-family: 'Alpha';font-style: normal;src:local('Alpha'), url('/f/a.ttf') "
      "format('truetype');}@font-face {font-family: 'Beta';font-style: normal;src:local('Beta'), "
      "url('/f/b.ttf') format('truetype');}";
  const Row rows[] = {
      {"default", false, "", ""},
      {"Alpha", false, "@font-face {font-family: 'Alpha';font-style: normal;src: url('/f/a.ttf') format('truetype');}",
       "font-family:'Alpha';"},
      {"Alpha", true, two, "font-family:'Alpha';"},
      {"default", true, two, ""},
  };
  for (const Row& row : rows) {
    ChapterComposition::StyleInputs inputs = pageOf(290, 405);
    inputs.fontFamily = row.family;
    inputs.fontFamilyUrl = row.family == "default" ? "" : "/f/a.ttf";
    inputs.useMultiFontFamily = row.multi;
    // The list is filled for the rows without the multi flag too, so those rows also show that it
    // is ignored there.
    inputs.externalFonts = {{"Alpha", "/f/a.ttf"}, {"Beta", "/f/b.ttf"}};
    std::string block = ChapterComposition::composeStyleBlock(defaultSettings(), inputs);
    // Faces and body rule are searched as one string, so the faces must stand directly before
    // body. With no faces expected, stray ones ahead of body would still match, hence the separate
    // check at the end of the loop.
    EXPECT_NE(block.find(row.expectedFaces +
                         "body{-webkit-text-size-adjust: 140%;color:default;margin:0;border:0;"
                         "padding:0; " +
                         row.expectedFamily + "}"),
              std::string::npos)
        << row.family << row.multi;
    // The family is repeated for headings, div, span and p, so the font is set on these elements
    // themselves and not merely inherited from body. An empty family leaves only the blanks around
    // it, the double spaces of the default block.
    EXPECT_NE(block.find("div,span{line-height:100%; " + row.expectedFamily + " } p { " + row.expectedFamily +
                         " line-height:130%"),
              std::string::npos);
    if (row.expectedFaces.empty()) EXPECT_EQ(block.find("@font-face"), std::string::npos);
  }
}

// Vertical writing swaps the axes. The html rule fixes the width, 290, instead of the height, and
// the column width becomes the page height, 405, because columns are measured along the line and
// the lines now run downward.
TEST(ReaderStyle, VerticalPagesFollowDownward) {
  ChapterComposition::StyleInputs inputs = pageOf(290, 405);
  inputs.verticalMode = true;
  std::string block = ChapterComposition::composeStyleBlock(defaultSettings(), inputs);
  EXPECT_NE(block.find("html{padding: 0px; width: 290.000000px; -webkit-column-gap: 0px; -webkit-column-width: "
                       "405.000000px;-webkit-writing-mode: vertical-rl;}"),
            std::string::npos);
  EXPECT_NE(block.find("img {max-width: 290.000000px;max-height:405.000000px;"), std::string::npos)
      << "a percentage of the page's width is no size in vertical pages";
  // The selector excludes a root with the class leafwright-fixed-page, so elements in such pages
  // keep their floats.
  EXPECT_NE(block.find("highlight {background-color: yellow;}html,body{margin:0 !important;max-height:none "
                       "!important;max-width:none !important;-webkit-writing-mode:vertical-rl !important;}"
                       "body{overflow-wrap:break-word;}pre{white-space:pre-wrap;}:root:not(.leafwright-fixed-page) *{float:none "
                       "!important;"),
            std::string::npos);
  EXPECT_EQ(block.find("<script"), std::string::npos) << "the page's scripts are no part of the chapter";
}

// Vertical pages drop the physical sizes a book gives its boxes (there a width is a depth),
// but not those of pictures; the chapter's language is its locale for hyphenation, written
// so that it cannot end the string or the style element.
TEST(ReaderStyle, VerticalBoxesLoseTheirSizesAndTheBooksLanguageHyphenates) {
  ChapterComposition::StyleInputs inputs = pageOf(290, 405);
  EXPECT_EQ(ChapterComposition::composeStyleBlock(defaultSettings(), inputs).find("width:auto !important"),
            std::string::npos);
  EXPECT_EQ(ChapterComposition::composeStyleBlock(defaultSettings(), inputs).find("-webkit-locale"), std::string::npos);
  inputs.verticalMode = true;
  // This value would close both the CSS string and the style element. The result below is
  // en-GB}/style: the quotation mark and the angle brackets are dropped, while the brace and the
  // slash stay as plain characters of the string.
  inputs.language = "en-GB\"}</style>";
  std::string block = ChapterComposition::composeStyleBlock(defaultSettings(), inputs);
  // Pictures and formulas are exempt from the reset. svg and math are listed with their
  // descendants too, since sizes inside a drawing belong to the drawing.
  EXPECT_NE(block.find("body *:not(img,svg,svg *,video,canvas,object,embed,iframe,math,math *){width:auto "
                       "!important;min-width:0 !important;max-width:none !important;height:auto !important;"),
            std::string::npos);
  EXPECT_NE(block.find("html{-webkit-locale:\"en-GB}/style\";}"), std::string::npos) << block;
}

TEST(ReaderStyle, TheChaptersLanguageAndWhetherItIsChinese) {
  // xml:lang wins over lang when the html element has both.
  EXPECT_EQ(ChapterComposition::chapterLanguage("<html xmlns=\"x\" xml:lang=\"ja\" lang=\"en\"><head>"), "ja");
  EXPECT_EQ(ChapterComposition::chapterLanguage("<html lang='zh-Hant'><head>"), "zh-Hant");
  // Only the html element is asked: a lang on body does not count. Nor does data-lang, although
  // its name ends in the same letters.
  EXPECT_EQ(ChapterComposition::chapterLanguage("<html xmlns=\"http://www.w3.org/1999/xhtml\"><body lang=\"fr\">"), "");
  EXPECT_EQ(ChapterComposition::chapterLanguage("<html data-lang=\"fr\">"), "");
  struct Row {
    std::string language, text;
    bool chinese;
  };
  // A stated language decides alone, whatever its case: zh-CN is Chinese over English text, and ja
  // is not over Han characters. Without one the text decides: Han characters count as Chinese,
  // kana among them rules it out, and a curly apostrophe by itself is not enough.
  const Row rows[] = {
      {"zh-CN", "<p>English ’s text</p>", true},   {"ZH", "", true},
      {"en", "<p>汉字</p>", false},                 {"ja", "<p>漢字</p>", false},
      {"", "<p>这是中文。</p>", true},              {"", "<p>これは日本語の漢字です。</p>", false},
      {"", "<p>package’s English text</p>", false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(ChapterComposition::isChinese(row.language, row.text), row.chinese) << row.language << " " << row.text;
}

// The search is for the exact lower-case end tag, and just its first occurrence is used. Without a
// match the chapter comes back unchanged, so one with an upper-case HEAD or no head gets no style
// block at all.
TEST(ReaderStyle, BlockGoesBeforeTheFirstExactHeadEnd) {
  EXPECT_EQ(ChapterComposition::insertStyleBlock("<head><title>x</title></head><body></body></head>", "[S]"),
            "<head><title>x</title>[S]</head><body></body></head>");
  EXPECT_EQ(ChapterComposition::insertStyleBlock("<HEAD></HEAD><body>x</body>", "[S]"), "<HEAD></HEAD><body>x</body>");
  EXPECT_EQ(ChapterComposition::insertStyleBlock("<body>no head</body>", "[S]"), "<body>no head</body>");
}

// Only text between tags is touched. An attribute such as class="书" keeps its characters, since a
// converted name would no longer match the book's style sheet. Straight quotation marks stay as
// they are.
TEST(ReaderStyle, VerticalTextTurnsQuotesAndConvertsCharacters) {
  for (std::string_view config : {"s2t", "table"}) {
    const PhraseConverter& converter = PhraseConverter::shared(config);
    EXPECT_EQ(ChapterComposition::verticalText("“书”‘说’\"'", converter), "﹃書﹄﹁說﹂\"'") << config;
    EXPECT_EQ(ChapterComposition::verticalText("<p class=\"a\">plain</p>", converter), "<p class=\"a\">plain</p>")
        << config;
    EXPECT_EQ(ChapterComposition::verticalText("<p class=\"书\">书</p>", converter), "<p class=\"书\">書</p>")
        << config;
  }
  // One simplified character can have two traditional forms. In the word for hair s2t gives 髮,
  // while table gives 發, so this input has to stand outside the loop over both configurations.
  EXPECT_EQ(ChapterComposition::verticalText("<p>头发</p>", PhraseConverter::shared("s2t")), "<p>頭髮</p>");
  EXPECT_EQ(ChapterComposition::verticalText("<p>头发</p>", PhraseConverter::shared("table")), "<p>頭發</p>");
}

// A script in the tag outranks the region: zh-Hant-CN is not converted, ZH-hans-TW is. Without a
// script the region decides, CN, SG and MY for conversion, TW and HK against. Case, an underscore
// and blanks at the ends make no difference, and zha must not pass for zh.
TEST(ReaderStyle, OnlySimplifiedChineseAndUnknownLanguagesAreConverted) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},         {"zh", true},     {"zh-CN", true},   {"zh-Hans", true},    {"zh_SG", true},
      {"ZH-hans-TW", true}, {"zh-MY", true}, {"chi", true},    {"zh-TW", false},     {"zh-Hant", false},
      {"zh-HK", false},   {"zh-Hant-CN", false}, {"ja", false}, {"ja-JP", false},   {"en", false},
      {"ko", false},      {"zha", false},   {" zh-cn ", true},
  };
  for (const auto& [language, converted] : cases)
    EXPECT_EQ(ChapterComposition::convertsToTraditional(language), converted) << "'" << language << "'";
  const PhraseConverter& converter = PhraseConverter::shared("s2t");
  EXPECT_EQ(ChapterComposition::verticalText("<p>“利点”</p>", converter, false), "<p>﹃利点﹄</p>")
      << "the quotation marks turn either way";
}

// The rules TextStyle composes must occur word for word in the chapter's block, given the same
// settings and inputs, so the two cannot drift apart. Tying NightMode to the multi flag covers
// both colours without further cases.
TEST(ReaderStyle, TextRulesAreTheSharedOnesForEveryFontChoice) {
  struct Case {
    std::string family;
    bool multi;
  };
  for (const Case& c : std::vector<Case>{{"default", false}, {"Alpha", false}, {"default", true}, {"Beta", true}}) {
    ChapterComposition::StyleInputs inputs = pageOf(290, 405);
    inputs.fontFamily = c.family;
    inputs.fontFamilyUrl = "/f/a.ttf";
    inputs.useMultiFontFamily = c.multi;
    inputs.externalFonts = {{"Alpha", "/f/a.ttf"}, {"Beta", "/f/b.ttf"}};
    Settings settings = defaultSettings();
    settings.NightMode = c.multi;
    std::string rules = TextStyle::composeTextRules(settings, inputs);
    EXPECT_NE(ChapterComposition::composeStyleBlock(settings, inputs).find(rules), std::string::npos) << c.family;
  }
}
