// The reader's decisions over plain values: page geometry, the composed style block, the
// page chosen by fraction or anchor, progress texts, slider targets and turn timing.
#include "reader/EPubViewController.h"
#include "reader/PhraseConverter.h"

#include <gtest/gtest.h>

using Reader = EPubViewController;

namespace {

// The base the style tests share. The expected text repeats these numbers, such as 140 as 140% and
// an indention of 2 as 2em, so changing one here breaks the strings below.
Settings defaultSettings() {
  Settings settings;
  settings.AppearanceTextSize = 140;
  settings.LayoutMargins = 15;
  settings.LayoutLineSpacing = 130;
  settings.LayoutParagraphSpacing = 10;
  settings.LayoutParagraphIndention = 2;
  return settings;
}

Reader::StyleInputs pageOf(float width, float height) {
  Reader::StyleInputs inputs;
  inputs.pageWidth = width;
  inputs.pageHeight = height;
  // A recognisable marker that shows where the page script lands in the composed block.
  inputs.pageScript = "<script>S</script>";
  return inputs;
}

}  // namespace

// Traced for margin 15: the width is 320 - 2 * 15 = 290, the height 480 - 25 - 20 - 2 * 15 = 405,
// and the page starts at y = 25 + 15 = 40, below the header and one margin.
TEST(ReaderGeometry, DefaultsOnA320By480Screen) {
  Reader::SizeVars vars = Reader::computeSizeVars({true, true, false, 15, 320, 480});
  EXPECT_EQ(vars.headerHeight, 25);
  EXPECT_EQ(vars.footerHeight, 20);
  EXPECT_EQ(vars.pageMargin, 15);
  EXPECT_EQ(vars.pageWidth, 290);
  EXPECT_EQ(vars.pageHeight, 405);
  EXPECT_EQ(vars.webViewFrame(), (ViewFrame{15, 40, 290, 405}));
}

TEST(ReaderGeometry, FlagsAndFullScreen) {
  struct Row {
    bool header, footer, fullScreen;
    int32_t margin;
    ViewFrame frame;
  };
  // A hidden header or footer gives its height to the page: without the header 480 - 20 - 30 =
  // 430, without the footer 480 - 25 - 30 = 425. Full screen ignores both flags and the given
  // margin and uses 8 on each side, so margins 15 and 40 end in the same 304 by 464 frame.
  const Row rows[] = {
      {false, true, false, 15, {15, 15, 290, 430}}, {true, false, false, 15, {15, 40, 290, 425}},
      {false, false, false, 0, {0, 0, 320, 480}},   {true, true, true, 15, {8, 8, 304, 464}},
      {false, false, true, 40, {8, 8, 304, 464}},
  };
  for (const Row& row : rows) {
    Reader::SizeVars vars = Reader::computeSizeVars({row.header, row.footer, row.fullScreen, row.margin, 320, 480});
    EXPECT_EQ(vars.webViewFrame(), row.frame) << row.header << row.footer << row.fullScreen << row.margin;
  }
}

// The full text is compared, so a changed space or order of rules fails. The column is as wide as
// the page and the gap is 0, which makes one column one page; lengths are written with six
// decimals.
TEST(ReaderStyle, DefaultBlockIsComposedByteForByte) {
  std::string block = Reader::composeStyleBlock(defaultSettings(), pageOf(290, 405));
  EXPECT_EQ(block,
            "<style type='text/css'>"
            "html{padding: 0px; height: 405.000000px; -webkit-column-gap: 0px; -webkit-column-width: 290.000000px;}"
            "body{-webkit-text-size-adjust: 140%;color:default;margin:0;border:0;padding:0; }"
            "h1,h2,h3,h4,h5,h6,h7,div,span{line-height:100%;  } p {  line-height:130%;text-align: justify;"
            "margin-top:0;margin-bottom:10px;text-indent:2em} a{text-decoration:none;}"
            "img {max-width: 100%;max-height:405.000000px;width: auto; height: auto;}"
            "highlight {background-color: yellow;}"
            "</style><script>S</script>"
            "<script language='javascript'>    function JumpToAnchor(anchor){    window.location.hash=anchor;    "
            "return window.pageXOffset;    }    </script>");
}

// Each changed setting must reach its own rule, and zero is written out as 0px and 0em, not left
// out.
TEST(ReaderStyle, NightColourAndLayoutValues) {
  Settings settings = defaultSettings();
  settings.NightMode = true;
  settings.AppearanceTextSize = 200;
  settings.LayoutLineSpacing = 180;
  settings.LayoutParagraphSpacing = 0;
  settings.LayoutParagraphIndention = 0;
  std::string block = Reader::composeStyleBlock(settings, pageOf(290, 405));
  EXPECT_NE(block.find("body{-webkit-text-size-adjust: 200%;color:#FFF;margin"), std::string::npos);
  EXPECT_NE(block.find("line-height:180%;text-align: justify;margin-top:0;margin-bottom:0px;text-indent:0em}"),
            std::string::npos);
  // The night colour takes the place of the default one; it is not a second rule that overrides
  // it.
  EXPECT_EQ(block.find("color:default"), std::string::npos);
  EXPECT_NE(block.find("highlight {background-color: yellow;}html,body{background-color:transparent !important;}"),
            std::string::npos);
}

TEST(ReaderStyle, FamilyAndFontFaces) {
  struct Row {
    std::string family;
    bool multi;
    std::string expectedFaces;
    std::string expectedFamily;
  };
  // The faces expected when all external fonts are embedded, in list order. These name local()
  // ahead of the file, unlike the face of a single chosen font, which has the file alone.
  const std::string two =
      "@font-face {font-family: 'Alpha';font-style: normal;src:local('Alpha'), url('/f/a.ttf') "
      "format('truetype');}@font-face {font-family: 'Beta';font-style: normal;src:local('Beta'), "
      "url('/f/b.ttf') format('truetype');}";
  // The chosen family and the embedding of fonts are independent: default writes no font-family
  // rule, even in the last row, where both faces are still embedded.
  const Row rows[] = {
      {"default", false, "", ""},
      {"Alpha", false, "@font-face {font-family: 'Alpha';font-style: normal;src: url('/f/a.ttf') format('truetype');}",
       "font-family:'Alpha';"},
      {"Alpha", true, two, "font-family:'Alpha';"},
      {"default", true, two, ""},
  };
  for (const Row& row : rows) {
    Reader::StyleInputs inputs = pageOf(290, 405);
    inputs.fontFamily = row.family;
    inputs.fontFamilyUrl = row.family == "default" ? "" : "/f/a.ttf";
    inputs.useMultiFontFamily = row.multi;
    inputs.externalFonts = {{"Alpha", "/f/a.ttf"}, {"Beta", "/f/b.ttf"}};
    std::string block = Reader::composeStyleBlock(defaultSettings(), inputs);
    // Faces, body rule and family are searched as one string, so the faces must stand directly
    // before the body rule.
    EXPECT_NE(block.find(row.expectedFaces +
                         "body{-webkit-text-size-adjust: 140%;color:default;margin:0;border:0;"
                         "padding:0; " +
                         row.expectedFamily + "}"),
              std::string::npos)
        << row.family << row.multi;
    EXPECT_NE(block.find("div,span{line-height:100%; " + row.expectedFamily + " } p { " + row.expectedFamily +
                         " line-height:130%"),
              std::string::npos);
    // With no faces expected the search above would also succeed if some stood in front of the
    // body rule, so their absence is checked separately.
    if (row.expectedFaces.empty()) EXPECT_EQ(block.find("@font-face"), std::string::npos);
  }
}

// Vertical writing swaps the measures: the width is fixed at 290 and the columns are 405 long, the
// page height. The anchor script accordingly returns the downward offset, while images stay
// limited by the page height.
TEST(ReaderStyle, VerticalPagesFollowDownward) {
  Reader::StyleInputs inputs = pageOf(290, 405);
  inputs.verticalMode = true;
  std::string block = Reader::composeStyleBlock(defaultSettings(), inputs);
  EXPECT_NE(block.find("html{padding: 0px; width: 290.000000px; -webkit-column-gap: 0px; -webkit-column-width: "
                       "405.000000px;-webkit-writing-mode: vertical-rl;}"),
            std::string::npos);
  EXPECT_NE(block.find("img {max-width: 100%;max-height:405.000000px;"), std::string::npos);
  EXPECT_NE(block.find("<script language='javascript'>        function JumpToAnchor(anchor){        "
                       "window.location.hash=anchor;        return window.pageYOffset;        }        </script>"),
            std::string::npos);
}

// The match is case sensitive and only the first one is used. Without a match the text comes back
// unchanged, which leaves that page without the style block.
TEST(ReaderStyle, BlockGoesBeforeTheFirstExactHeadEnd) {
  EXPECT_EQ(Reader::insertStyleBlock("<head><title>x</title></head><body></body></head>", "[S]"),
            "<head><title>x</title>[S]</head><body></body></head>");
  EXPECT_EQ(Reader::insertStyleBlock("<HEAD></HEAD><body>x</body>", "[S]"), "<HEAD></HEAD><body>x</body>");
  EXPECT_EQ(Reader::insertStyleBlock("<body>no head</body>", "[S]"), "<body>no head</body>");
}

// Only curly quotes turn into their vertical forms; straight ones stay, as does everything inside
// a tag, so attribute values such as class names keep matching. These results are the same for
// both converters.
TEST(ReaderStyle, VerticalTextTurnsQuotesAndConvertsCharacters) {
  for (std::string_view config : {"s2t", "table"}) {
    const PhraseConverter& converter = PhraseConverter::shared(config);
    EXPECT_EQ(Reader::verticalText("“书”‘说’\"'", converter), "﹃書﹄﹁說﹂\"'") << config;
    EXPECT_EQ(Reader::verticalText("<p class=\"a\">plain</p>", converter), "<p class=\"a\">plain</p>") << config;
    EXPECT_EQ(Reader::verticalText("<p class=\"书\">书</p>", converter), "<p class=\"书\">書</p>") << config;
  }
  // Here the converters differ: the phrase table reads the two characters as one word, while the
  // one-for-one table converts the second on its own and gives another character.
  EXPECT_EQ(Reader::verticalText("<p>头发</p>", PhraseConverter::shared("s2t")), "<p>頭髮</p>");
  EXPECT_EQ(Reader::verticalText("<p>头发</p>", PhraseConverter::shared("table")), "<p>頭發</p>");
}

// The product is cut to a whole page: 0.5 * 7 = 3.5 gives 3 and 0.99 * 7 = 6.93 gives 6. A
// fraction of 1 would give 7, one past the end, and is held at the last page, 6.
TEST(ReaderPosition, PageForRestoredFraction) {
  EXPECT_EQ(Reader::pageForPercent(1.0f, 7), 6);
  EXPECT_EQ(Reader::pageForPercent(0.5f, 7), 3);
  EXPECT_EQ(Reader::pageForPercent(0.99f, 7), 6);
  EXPECT_EQ(Reader::pageForPercent(0.1f, 7), 0);
}

TEST(ReaderPosition, PageForAnchorOffset) {
  struct Row {
    int32_t offset, extent, pageCount;
    bool vertical;
    int32_t page;
  };
  // Sideways, up to half an extent stays on page 0 (145 of 290), and past that the rows round up:
  // 146 gives 1 and 685, about 2.4 extents, gives 3. Downward they round down, so 300 of 405 gives
  // 0. Offsets beyond the end stop at page 9, and an extent of 0 gives page 0 instead of a
  // division by zero.
  const Row rows[] = {
      {0, 290, 10, false, 0},   {145, 290, 10, false, 0},  {146, 290, 10, false, 1}, {685, 290, 10, false, 3},
      {870, 290, 10, false, 3}, {9000, 290, 10, false, 9}, {300, 405, 10, true, 0},  {405, 405, 10, true, 1},
      {9000, 405, 10, true, 9}, {100, 0, 10, false, 0},
  };
  for (const Row& row : rows)
    EXPECT_EQ(Reader::pageForAnchorOffset(row.offset, row.extent, row.pageCount, row.vertical), row.page)
        << row.offset << " " << row.extent;
}

// The shown page counts as read: (4 + 1) / 10 of the chapter's 20000 is 10000, and with the 30000
// before it that makes 40000 of 100000.
TEST(ReaderProgress, ShownProgressOnPageFiveOfTen) {
  Reader::Progress progress = Reader::shownProgress(4, 10, 10, 20000, 30000, 100000);
  EXPECT_EQ(progress.percentText, "40.0%");
  EXPECT_EQ(progress.pageText, "5/10");
  EXPECT_FLOAT_EQ(progress.sliderValue, 40);
  EXPECT_FLOAT_EQ(progress.totalFraction, 0.4f);
}

TEST(ReaderProgress, CountsBeforeAndAfterTheRefreshAndEmptyBooks) {
  // The two counts serve different texts: the percentage still divides by 10, while the page text
  // already shows 14.
  Reader::Progress refreshed = Reader::shownProgress(4, 10, 14, 20000, 30000, 100000);
  EXPECT_EQ(refreshed.percentText, "40.0%");
  EXPECT_EQ(refreshed.pageText, "5/14");
  Reader::Progress empty = Reader::shownProgress(0, 1, 1, 0, 0, 0);
  EXPECT_EQ(empty.percentText, "error！");
  EXPECT_EQ(empty.totalFraction, 0);
  EXPECT_EQ(empty.sliderValue, 0);
  // A chapter with no pages adds nothing, so only the 30000 before it count.
  Reader::Progress noPages = Reader::shownProgress(0, 0, 0, 20000, 30000, 100000);
  EXPECT_EQ(noPages.percentText, "30.0%");
}

// 0.4 * 20000 + 30000 = 38000 of 100000, so the stored value is 0.38 where the display for the
// same page says 0.4. A total of 0 gives 0.
TEST(ReaderProgress, StoredFractionLeavesTheShownPageUnread) {
  EXPECT_FLOAT_EQ(Reader::storedTotalFraction(0.4f, 20000, 30000, 100000), 0.38f);
  EXPECT_FLOAT_EQ(Reader::storedTotalFraction(0.5f, 20000, 0, 0), 0);
}

TEST(ReaderSlider, TargetsByteChapterAndFraction) {
  std::vector<Chapter> chapters = {{"/a", "A", 100, 0, 1}, {"/b", "B", 200, 1, 1}, {"/c", "C", 300, 2, 1}};
  struct Row {
    float value;
    int32_t chapter;
    float fraction;
  };
  // The value is a percentage of 600 bytes: 25 is byte 150, 50 bytes into the 200 of B. 50 is byte
  // 300, the boundary, and belongs to the end of B, not the start of C. Value 0 gives 0.01 of A
  // rather than 0.
  const Row rows[] = {{0, 0, 0.01f}, {100, 2, 1.0f}, {25, 1, 0.25f}, {50, 1, 1.0f}, {75, 2, 0.5f}};
  for (const Row& row : rows) {
    Reader::SliderTarget target = Reader::sliderTarget(row.value, chapters, 600);
    EXPECT_EQ(target.chapterIndex, row.chapter) << row.value;
    EXPECT_NEAR(target.fraction, row.fraction, 1e-5) << row.value;
  }
  // No chapter reaches the wanted byte here, so the result falls back to the start of the first
  // chapter.
  std::vector<Chapter> empty = {{"/a", "A", 0, 0, 1}};
  Reader::SliderTarget never = Reader::sliderTarget(50, empty, 100);
  EXPECT_EQ(never.chapterIndex, 0);
  EXPECT_EQ(never.fraction, 0);
}

TEST(ReaderTurn, TargetAndDuration) {
  // Direction 1 moves a full width to the left and -1 to the right; a true second argument mirrors
  // both.
  EXPECT_EQ(Reader::turnTargetX(1, false, 320), -320);
  EXPECT_EQ(Reader::turnTargetX(-1, false, 320), 320);
  EXPECT_EQ(Reader::turnTargetX(1, true, 320), 320);
  EXPECT_EQ(Reader::turnTargetX(-1, true, 320), -320);
  EXPECT_DOUBLE_EQ(Reader::turnDuration(-320, 0, 290), 320.0 / 290 * 0.3);
  // The time is 0.3 per 290 of distance. The start is cut to a whole -100 first, so the distance
  // is 220 and not 219.3.
  EXPECT_DOUBLE_EQ(Reader::turnDuration(-320, -100.7, 290), 220.0 / 290 * 0.3);
  EXPECT_DOUBLE_EQ(Reader::turnDuration(0, 0, 290), 0);
}
