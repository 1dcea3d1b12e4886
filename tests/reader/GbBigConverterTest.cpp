/*
 * Checks the simplified-to-traditional conversion from two sides: the two parallel tables are
 * inspected directly, and sample texts go through both the UTF-16 and the UTF-8 form of the
 * conversion. The helpers translate UTF-8 literals to UTF-16 and back with GLib, so expectations
 * can be written as readable text. The tests share no state and may run in any order.
 */
#include "reader/GbBigConverter.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Needs well-formed UTF-8, since GLib answers malformed input with null. The malformed cases
// therefore go straight to the UTF-8 form of GbToBig.
std::u16string utf16(const std::string& utf8) {
  glong length = 0;
  gunichar2* units = g_utf8_to_utf16(utf8.c_str(), static_cast<glong>(utf8.size()), nullptr, &length, nullptr);
  std::u16string result(reinterpret_cast<const char16_t*>(units), static_cast<size_t>(length));
  g_free(units);
  return result;
}

// Needs paired surrogates: for a lone half GLib returns null, from which no string can be built.
// The surrogate test compares UTF-16 directly for that reason.
std::string utf8(const std::u16string& text) {
  gchar* bytes = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text.data()), static_cast<glong>(text.size()),
                                 nullptr, nullptr, nullptr);
  std::string result(bytes);
  g_free(bytes);
  return result;
}

std::string convert(const std::string& text) { return utf8(GbBigConverter::GbToBig(utf16(text))); }

}  // namespace

TEST(GbBigTables, HaveTheirFixedShape) {
  std::u16string_view simplified = GbBigConverter::simplifiedTable();
  std::u16string_view traditional = GbBigConverter::traditionalTable();
  ASSERT_EQ(simplified.size(), 2554u);
  ASSERT_EQ(traditional.size(), 2554u);
  // 2554 pairs but 2543 distinct keys leave 11 repeated entries, the doubles listed in the next
  // test.
  std::set<char16_t> distinct(simplified.begin(), simplified.end());
  EXPECT_EQ(distinct.size(), 2543u);
  for (size_t i = 0; i < simplified.size(); ++i) {
    EXPECT_GE(simplified[i], 0x4E00);
    EXPECT_LE(simplified[i], 0x9FFF);
    EXPECT_GE(traditional[i], 0x4E00);
    EXPECT_LE(traditional[i], 0x9FFF);
    EXPECT_NE(simplified[i], traditional[i]) << "pair " << i;
  }
}

TEST(GbBigTables, DoubleEntriesKeepTheirEarlierPairAndAppendTheWinningOne) {
  struct Double {
    const char* simplified;
    const char* earlier;
    const char* later;
  };
  const Double doubles[] = {
      {"么", "麽", "麼"}, {"别", "別", "彆"}, {"尽", "盡", "儘"}, {"干", "幹", "乾"},
      {"没", "沒", "冇"}, {"脏", "髒", "臟"}, {"里", "裏", "裡"}, {"钟", "鍾", "鐘"},
      {"闲", "閑", "閒"}, {"闹", "鬧", "鬨"}, {"尝", "嚐", "嘗"},
  };
  std::u16string_view simplified = GbBigConverter::simplifiedTable();
  std::u16string_view traditional = GbBigConverter::traditionalTable();
  // Indices are appended in ascending order, so [0] is the earlier pair of a double and [1] the
  // later one.
  std::map<char16_t, std::vector<size_t>> positions;
  for (size_t i = 0; i < simplified.size(); ++i) positions[simplified[i]].push_back(i);
  for (const Double& entry : doubles) {
    char16_t key = utf16(entry.simplified)[0];
    ASSERT_EQ(positions[key].size(), 2u) << entry.simplified;
    EXPECT_EQ(traditional[positions[key][0]], utf16(entry.earlier)[0]) << entry.simplified;
    EXPECT_EQ(traditional[positions[key][1]], utf16(entry.later)[0]) << entry.simplified;
    EXPECT_EQ(convert(entry.simplified), entry.later);
  }
  // 尝's two pairs sit together in the appended part.
  const std::vector<size_t>& taste = positions[utf16("尝")[0]];
  EXPECT_EQ(taste[1], taste[0] + 1);
  // 2554 - 12 is 2542, so both pairs lie among the last twelve entries.
  EXPECT_GE(taste[0], 2554u - 12u);
  size_t doublesOnce = 0;
  for (const auto& [key, at] : positions) doublesOnce += at.size() == 2;
  // With 2543 distinct keys, 11 doubles account for all 2554 entries, so no key occurs three
  // times.
  EXPECT_EQ(doublesOnce, 11u);
}

TEST(GbBigConverter, ConvertsCharacterByCharacter) {
  // No context is consulted: 发 becomes 發 even in 头发. Markup, ASCII and characters beyond the
  // 16-bit range pass through unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"万与专业东书为发后历系复国这说着个面准松", "萬與專業東書為發後曆係複國這說著個麵準鬆"},
      {"没有", "冇有"},
      {"干净", "乾淨"},
      {"里面", "裡麵"},
      {"头发", "頭發"},
      {"热闹", "熱鬨"},
      {"了的台", "了的台"},
      {"這是繁體中文，說著國語。", "這是繁體中文，說著國語。"},
      {"plain ASCII, Ünïcödé, Ελληνικά", "plain ASCII, Ünïcödé, Ελληνικά"},
      {"<p class=\"书\" title='国'>书</p>", "<p class=\"書\" title='國'>書</p>"},
      {"𠀀书😀国\xf0\xaa\x9a\xb2", "𠀀書😀國\xf0\xaa\x9a\xb2"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(convert(input), expected) << input;
    EXPECT_EQ(GbBigConverter::GbToBig(std::string(input)), expected) << input;
  }
}

TEST(GbBigConverter, KeepsLengthAndLeavesSurrogateHalvesAlone) {
  // Lone and paired surrogate halves: none of them may be looked up or moved.
  std::u16string text = {u'书', 0xD840, 0xDC00, 0xDBFF, u'国', 0xDC00, u'a'};
  std::u16string input = text;
  std::u16string converted = GbBigConverter::GbToBig(text);
  EXPECT_EQ(text, input);
  ASSERT_EQ(converted.size(), text.size());
  EXPECT_EQ(converted, (std::u16string{u'書', 0xD840, 0xDC00, 0xDBFF, u'國', 0xDC00, u'a'}));
}

TEST(GbBigConverter, MalformedUtf8IsCopied) {
  const std::string cases[] = {
      std::string("\xe4\xb9", 2),           // cut after two bytes
      std::string("\xe4\xb9\xe4\xb9\xa6"),  // a broken sequence, then 书
      std::string("\xe4\xb9\xa6\x80\xe5"),  // 书, a stray continuation, a cut lead
  };
  // E4 B9 is the start of the three-byte 书 (E4 B9 A6). After a broken sequence, reading must
  // resume at the next lead byte; skipping three bytes would swallow part of the intact 书 behind
  // it.
  const std::string expected[] = {
      std::string("\xe4\xb9", 2),
      std::string("\xe4\xb9") + "書",
      std::string("書\x80\xe5"),
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(GbBigConverter::GbToBig(cases[i]), expected[i]) << i;
}

TEST(GbBigConverter, Utf8AndUtf16FormsAgreeOverTheWholeTable) {
  std::u16string all(GbBigConverter::simplifiedTable());
  std::u16string traditional(GbBigConverter::traditionalTable());
  std::string viaUtf16 = utf8(GbBigConverter::GbToBig(all));
  EXPECT_EQ(GbBigConverter::GbToBig(utf8(all)), viaUtf16);
  // No traditional character may itself be a key that converts further, so converting a text twice
  // gives the same as once.
  EXPECT_EQ(GbBigConverter::GbToBig(traditional), traditional);
}
