/*
 * Tests how font names are read from TrueType files and how the fonts of the documents folder are
 * listed. Most inputs are built in memory as small sfnt files, written into a temporary home and
 * read back by a new MyFont, whose result is compared as a found flag plus two optional names.
 * Installed fonts serve as real samples, both directly and copied into the documents folder. The
 * listing tests create their TempHome before they ask for the documents path, so that they work on
 * a folder of their own.
 */
#include "TestSupport.h"

#include "prefs/MyFont.h"
#include "storage/MiscUtils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// One entry of the name table. The bytes are stored as given, so a test encodes them to suit the
// platform and encoding ids, or deliberately does not.
struct NameRecord {
  uint16_t platformId;
  uint16_t encodingId;
  uint16_t nameId;
  std::string bytes;
  int32_t stringOffset = -1;  // -1: where the builder puts the string
};

// Font files are big-endian, so 0x4F54 is written as the bytes 4F 54. Bits above the low sixteen
// are dropped.
void put16(std::string& out, uint32_t value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

void put32(std::string& out, uint32_t value) {
  put16(out, value >> 16);
  put16(out, value & 0xFFFF);
}

// Works on code units, so a character beyond the basic plane comes out as its surrogate pair:
// U+1D400 becomes D8 35 DC 00.
std::string utf16be(const std::u16string& text) {
  std::string out;
  for (char16_t unit : text) put16(out, unit);
  return out;
}

// A minimal sfnt file: the offset table, one record per tag (only "name" points anywhere)
// and the name table with its records and string storage.
struct FontBuilder {
  uint16_t major = 1;
  uint16_t minor = 0;
  // Each tag has to be exactly four characters long, because build() counts 16 bytes for a table
  // record.
  std::vector<std::string> tags = {"cmap", "glyf", "head", "name", "post"};
  std::vector<NameRecord> records;
  // Wider than the 32-bit field it fills, so that -1 stays apart from the offsets a file can hold,
  // up to 0xFFFFFFFF.
  int64_t nameOffset = -1;  // -1: right after the table records

  // Joins the table records, the name table and the string storage in that order. Offsets are
  // computed from the record counts beforehand, so changing the layout means changing these sums
  // as well.
  std::string build() const {
    std::string out;
    put16(out, major);
    put16(out, minor);
    put16(out, static_cast<uint32_t>(tags.size()));
    // The three fields that help a binary search of the tables are left at zero.
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    // The header takes 12 bytes and each table record 16, so the five default tags put the name
    // table at 12 + 80 = 92.
    uint32_t tableStart = static_cast<uint32_t>(12 + 16 * tags.size());
    for (const std::string& tag : tags) {
      out += tag;
      put32(out, 0);
      put32(out, tag == "name" ? static_cast<uint32_t>(nameOffset < 0 ? tableStart : nameOffset) : 0);
      // Checksum and length are zero even for the name table, so a reader that trusted the length
      // would find nothing in the crafted fonts.
      put32(out, 0);
    }
    std::string storage;
    std::string table;
    put16(table, 0);
    put16(table, static_cast<uint32_t>(records.size()));
    // String storage follows the 6-byte header and the 12-byte records: with two records it starts
    // 30 bytes into the table.
    put16(table, static_cast<uint32_t>(6 + 12 * records.size()));
    for (const NameRecord& record : records) {
      put16(table, record.platformId);
      put16(table, record.encodingId);
      put16(table, 0);
      put16(table, record.nameId);
      put16(table, static_cast<uint32_t>(record.bytes.size()));
      // The storage size before the append is this string's own offset. The bytes are appended
      // even when an offset is forced, which keeps the offsets of later records right.
      put16(table, static_cast<uint32_t>(record.stringOffset < 0 ? storage.size() : record.stringOffset));
      storage += record.bytes;
    }
    return out + table + storage;
  }
};

// The flag is kept apart from the names because a font can count as found with both absent. An
// absent name also differs from an empty one.
struct FontResult {
  bool found;
  std::optional<std::string> family;
  std::optional<std::string> fullName;
};

FontResult readFont(const TempHome& home, const std::string& bytes) {
  std::string path = home.path() + "/font.ttf";
  writeFile(path, bytes);
  // A new object for each file, so no name can remain from the file read before.
  MyFont font;
  bool found = font.getFontInfo(path);
  return {found, font.font_family_name, font.font_name};
}

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kLiberation = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
const std::string kCantarell = "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf";

}  // namespace

TEST(MyFont, ReadsRealTrueTypeFiles) {
  const std::pair<std::string, std::string> fonts[] = {{kDejaVu, "DejaVu Sans"}, {kLiberation, "Liberation Serif"}};
  for (const auto& [path, family] : fonts) {
    MyFont font;
    ASSERT_TRUE(font.getFontInfo(path)) << path;
    EXPECT_EQ(font.font_family_name, family);
    EXPECT_EQ(font.font_name, family);
    EXPECT_EQ(font.font_filepath, path);
  }
}

TEST(MyFont, RefusesCffOutlinesAndMissingFiles) {
  MyFont cff;
  EXPECT_FALSE(cff.getFontInfo(kCantarell));
  EXPECT_FALSE(cff.font_family_name);
  EXPECT_FALSE(cff.font_name);
  MyFont missing;
  EXPECT_FALSE(missing.getFontInfo("/nonexistent/font.ttf"));
}

TEST(MyFont, CraftedNameTables) {
  TempHome home;
  struct Case {
    const char* what;
    FontBuilder font;
    FontResult expected;
  };
  auto records = [](std::vector<NameRecord> list) {
    FontBuilder font;
    font.records = std::move(list);
    return font;
  };
  // The flag tells that a record with name id 1 or 4 was met, not that it gave text: the record
  // with encoding 10 yields true and leaves the family absent, although "Delta" came before it.
  // The explicit length 5 keeps the zero byte inside "Ab\0cd". An offset of 60000 lies far beyond
  // these small files, and reading stops there, so "Full" is kept and "Never" is not reached.
  std::vector<Case> cases = {
      {"last family record wins, whatever its platform",
       records({{1, 0, 1, "Alpha"}, {3, 1, 1, utf16be(u"Beta")}}), {true, "Beta", std::nullopt}},
      {"single-byte name ends at its first zero byte", records({{1, 0, 1, std::string("Ab\0cd", 5)}}),
       {true, "Ab", std::nullopt}},
      {"single-byte names are Mac Roman", records({{1, 0, 4, "Caf\x8e"}}), {true, std::nullopt, "Café"}},
      {"odd-length UTF-16 drops its last byte", records({{3, 1, 1, utf16be(u"Gam") + "m"}}), {true, "Gam", std::nullopt}},
      {"UTF-16 of length one is empty", records({{3, 1, 1, "G"}}), {true, "", std::nullopt}},
      {"surrogate pairs decode", records({{3, 1, 4, utf16be(u"x\U0001D400")}}), {true, std::nullopt, "x𝐀"}},
      {"other encodings leave the name absent", records({{3, 1, 1, utf16be(u"Delta")}, {3, 10, 1, "\0E"}}),
       {true, std::nullopt, std::nullopt}},
      {"other name ids are not taken", records({{3, 1, 2, utf16be(u"Regular")}, {3, 1, 6, utf16be(u"PS")}}),
       {false, std::nullopt, std::nullopt}},
      {"empty name table", records({}), {false, std::nullopt, std::nullopt}},
      {"string past the end of file ends the reading",
       records({{3, 1, 4, utf16be(u"Full")}, {3, 1, 1, utf16be(u"Lost"), 60000}, {3, 1, 1, utf16be(u"Never")}}),
       {true, std::nullopt, "Full"}},
  };
  // The two version halves spell the bytes "OTTO", the sfnt tag for fonts with CFF outlines.
  FontBuilder otto = records({{3, 1, 1, utf16be(u"Otto")}});
  otto.major = 0x4F54;
  otto.minor = 0x544F;
  cases.push_back({"CFF outlines are refused", otto, {false, std::nullopt, std::nullopt}});
  FontBuilder version2 = records({{3, 1, 1, utf16be(u"Two")}});
  version2.major = 2;
  cases.push_back({"only version 1.0 is read", version2, {false, std::nullopt, std::nullopt}});
  // build() still appends the name table, but no table record leads to it, so "Hidden" must not be
  // found.
  FontBuilder noName = records({{3, 1, 1, utf16be(u"Hidden")}});
  noName.tags = {"cmap", "glyf", "head"};
  cases.push_back({"no name table", noName, {false, std::nullopt, std::nullopt}});
  // The offset fits the unsigned 32-bit field but would be -16 if it were taken as signed.
  FontBuilder farAway = records({{3, 1, 1, utf16be(u"Far")}});
  farAway.nameOffset = 0xFFFFFFF0;
  cases.push_back({"name table offset past the end of file", farAway, {false, std::nullopt, std::nullopt}});

  for (const Case& c : cases) {
    FontResult result = readFont(home, c.font.build());
    EXPECT_EQ(result.found, c.expected.found) << c.what;
    EXPECT_EQ(result.family, c.expected.family) << c.what;
    EXPECT_EQ(result.fullName, c.expected.fullName) << c.what;
  }
}

TEST(MyFont, TruncatedFilesKeepWhatWasRead) {
  TempHome home;
  FontBuilder font;
  font.records = {{3, 1, 4, utf16be(u"First")}, {3, 1, 1, utf16be(u"Family")}};
  std::string whole = font.build();
  // Cut inside the table records, inside the name header, after the first name record,
  // and inside the string storage: none may read beyond the end, each keeps what it had.
  size_t records = 12 + 16 * font.tags.size();
  // The table records end at 92, so the first three cuts fall at 6, 87 and 95. The fourth, at 114,
  // leaves the first name record whole but no strings, which start at 122. The last one removes
  // only the final byte of "Family", so "First" survives.
  const std::pair<size_t, FontResult> cuts[] = {
      {6, {false, std::nullopt, std::nullopt}},
      {records - 5, {false, std::nullopt, std::nullopt}},
      {records + 3, {false, std::nullopt, std::nullopt}},
      {records + 6 + 12 + 4, {false, std::nullopt, std::nullopt}},
      {whole.size() - 1, {true, std::nullopt, "First"}},
  };
  for (const auto& [size, expected] : cuts) {
    FontResult result = readFont(home, whole.substr(0, size));
    EXPECT_EQ(result.found, expected.found) << size;
    EXPECT_EQ(result.family, expected.family) << size;
    EXPECT_EQ(result.fullName, expected.fullName) << size;
  }
}

TEST(ExternalFontList, ListsTtfAndTTFFilesOfTheDocumentsFolder) {
  TempHome home;
  std::string documents = MiscUtils::getDocumentsPath();
  fs::create_directories(documents + "/nested");
  fs::copy_file(kDejaVu, documents + "/dejavu.ttf");
  fs::copy_file(kLiberation, documents + "/liberation.TTF");
  // The extension is matched as ttf or TTF only, so this mixed spelling is left out, as are the
  // nested folder and the text file. The CFF font copied next is listed because of its name,
  // although its contents are refused.
  fs::copy_file(kDejaVu, documents + "/mixed.Ttf");
  fs::copy_file(kCantarell, documents + "/cantarell.ttf");
  fs::copy_file(kDejaVu, documents + "/nested/deeper.ttf");
  writeFile(documents + "/notes.txt", "not a font");

  std::vector<MyFont> fonts = MyFont::getExternalFontList();
  ASSERT_EQ(fonts.size(), 3u);
  // Sorted by path so that the indices below do not depend on the order in which the folder is
  // read.
  std::sort(fonts.begin(), fonts.end(), [](const MyFont& a, const MyFont& b) { return a.font_filepath < b.font_filepath; });
  EXPECT_EQ(fonts[0].font_filepath, documents + "/cantarell.ttf");
  EXPECT_FALSE(fonts[0].font_family_name);
  EXPECT_FALSE(fonts[0].font_name);
  EXPECT_EQ(fonts[0].friendly_name, "");
  EXPECT_EQ(fonts[1].font_filepath, documents + "/dejavu.ttf");
  EXPECT_EQ(fonts[1].font_family_name, "DejaVu Sans");
  EXPECT_EQ(fonts[1].friendly_name, "DejaVu Sans");
  EXPECT_EQ(fonts[2].font_filepath, documents + "/liberation.TTF");
  EXPECT_EQ(fonts[2].font_name, "Liberation Serif");
  EXPECT_EQ(fonts[2].friendly_name, "Liberation Serif");
}

TEST(ExternalFontList, APipeNamedLikeAFontIsListedWithoutNames) {
  TempHome home;
  std::string documents = MiscUtils::getDocumentsPath();
  fs::create_directories(documents);
  // Opening a pipe for reading normally blocks until a writer appears, and none does here, so a
  // listing that simply opened each match would hang.
  ASSERT_EQ(mkfifo((documents + "/pipe.ttf").c_str(), 0600), 0);

  std::vector<MyFont> fonts = MyFont::getExternalFontList();
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].font_filepath, documents + "/pipe.ttf");
  EXPECT_FALSE(fonts[0].font_family_name);
  EXPECT_EQ(fonts[0].friendly_name, "");
}

TEST(ExternalFontList, EmptyWithoutADocumentsFolder) {
  // The new home has no documents folder yet, which has to give an empty list and not an error.
  TempHome home;
  EXPECT_TRUE(MyFont::getExternalFontList().empty());
}
