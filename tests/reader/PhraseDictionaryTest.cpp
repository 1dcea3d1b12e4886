// The compiled conversion table against OpenCC's own conversion, which it must reproduce
// exactly: real prose, the dictionary's phrases, everyday words and odd text, in each
// configuration; the one-for-one table against GbToBig; configurations it refuses.
#include "TestSupport.h"
#include "reader/GbBigConverter.h"
#include "reader/PhraseConverter.h"
#include "reader/PhraseDictionary.h"

#include <gtest/gtest.h>
#include <opencc/opencc.h>

#include <filesystem>
#include <sstream>

namespace {

const char* const kConfigs[] = {"s2t", "s2tw", "s2hk"};

std::string configPath(const std::string& config) {
  return std::string(PhraseConverter::kDataFolder) + "/" + config + ".json";
}

std::string fixtureText(const std::string& relative) { return readFile(corpusPath(relative)); }

std::string convertWithOpenCC(const std::string& config, const std::string& text) {
  opencc_t opencc = opencc_open(configPath(config).c_str());
  if (opencc == reinterpret_cast<opencc_t>(-1)) return "(OpenCC cannot load " + config + ")";
  char* converted = opencc_convert_utf8(opencc, text.data(), text.size());
  std::string result = converted ? converted : "(OpenCC failed)";
  opencc_convert_utf8_free(converted);
  opencc_close(opencc);
  return result;
}

std::string convertWith(const PhraseDictionary& table, const std::string& text) {
  std::string out;
  table.convert(text, out);
  return out;
}

// The first line where two texts differ, for a readable failure.
std::string firstDifference(const std::string& expected, const std::string& actual) {
  std::istringstream left(expected), right(actual);
  for (int line = 1; left || right; ++line) {
    std::string a, b;
    std::getline(left, a);
    std::getline(right, b);
    if (a != b) return "line " + std::to_string(line) + ":\n  OpenCC: " + a + "\n  ours:   " + b;
  }
  return "";
}

}  // namespace

TEST(PhraseDictionary, ConvertsAsOpenCCDoesInEachConfig) {
  std::string phrases;
  std::istringstream lines(fixtureText("opencc/STPhrases.txt"));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') phrases += line.substr(0, line.find('\t')) + "\n";
  const std::pair<const char*, std::string> texts[] = {
      {"prose", fixtureText("opencc/us_constitution_zhs.txt")},
      // Every phrase of a newer edition of the dictionary, one per line: phrases both
      // editions hold, and phrases whose characters convert one by one here.
      {"phrases", phrases},
      {"words", "头发 皇后 里面 历史 钟情 台风 一只 发展 出发 钟表 后来 准备 尝试 没有 干净 干部 热闹 理发 面条 "
                "看着 为什么 卫生 说话 头发里面 一只只 着手 着想 后天 皇后里面的头发"},
      // Phrases that overlap, run into each other or stop short, next to other scripts.
      {"mixed", "abc头发def 头发头发 头 发 里面里面面 𠀀头发😀 ünïcode 頭髮 乾淨 干干净净 一 发"},
  };
  for (const char* config : kConfigs) {
    std::string error;
    std::unique_ptr<PhraseDictionary> table = PhraseDictionary::load(configPath(config), error);
    ASSERT_TRUE(table) << error;
    EXPECT_TRUE(table->hasPhrases());
    for (const auto& [name, text] : texts) {
      std::string expected = convertWithOpenCC(config, text);
      std::string actual = convertWith(*table, text);
      EXPECT_EQ(actual.size(), expected.size()) << config << " " << name;
      EXPECT_TRUE(actual == expected) << config << " " << name << " " << firstDifference(expected, actual);
    }
  }
}

TEST(PhraseDictionary, AppendsAndNeverReachesPastOneCall) {
  std::string error;
  std::unique_ptr<PhraseDictionary> table = PhraseDictionary::load(configPath("s2t"), error);
  ASSERT_TRUE(table) << error;
  std::string out = "<p>";
  table->convert("头", out);
  table->convert("发", out);
  table->convert("", out);
  table->convert("头发", out);
  EXPECT_EQ(out, "<p>頭發頭髮");
  // Bytes that are not UTF-8 stay, and the phrases around them still convert.
  EXPECT_EQ(convertWith(*table, "头发\xff里面\xe5\xa4"), "頭髮\xff裏面\xe5\xa4");
  EXPECT_EQ(convertWith(*table, std::string("头发\0里面", 13)), std::string("頭髮\0裏面", 13));
  // Characters whose traditional form lies outside the Basic Multilingual Plane take a
  // byte more each: the output outgrows the room it was given at the start.
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "头发䑽䭪毶，";
  EXPECT_EQ(convertWith(*table, many), convertWithOpenCC("s2t", many));
}

TEST(PhraseDictionary, CharacterPairsConvertAsGbToBig) {
  std::unique_ptr<PhraseDictionary> table =
      PhraseDictionary::fromPairs(GbBigConverter::simplifiedTable(), GbBigConverter::traditionalTable());
  ASSERT_TRUE(table);
  EXPECT_FALSE(table->hasPhrases());
  std::string every;
  for (char16_t unit : GbBigConverter::simplifiedTable()) {
    every += static_cast<char>(0xE0 | (unit >> 12));
    every += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    every += static_cast<char>(0x80 | (unit & 0x3F));
  }
  for (const std::string& text : {every, std::string("头发里面 没有 干净 热闹 尝试"), fixtureText("opencc/us_constitution_zhs.txt"),
                                  std::string("没有\xe4\xb8 \xe4 \xff\xfe 𠀀 😀 \xed\xa0\x80 ü"), std::string()})
    EXPECT_EQ(convertWith(*table, text), GbBigConverter::GbToBig(text));
}

TEST(PhraseDictionary, RefusesWhatItCannotConvertAsOpenCCDoes) {
  TempHome home;
  std::string folder = home.path() + "/opencc";
  std::filesystem::create_directories(folder);
  auto config = [&](const std::string& name, const std::string& json) {
    std::string path = folder + "/" + name + ".json";
    writeFile(path, json);
    return path;
  };
  std::string data = std::string(PhraseConverter::kDataFolder);
  std::string phrases = "{\"type\": \"ocd2\", \"file\": \"" + data + "/STPhrases.ocd2\"}";
  std::string characters = "{\"type\": \"ocd2\", \"file\": \"" + data + "/STCharacters.ocd2\"}";
  std::string segmentation = "\"segmentation\": {\"type\": \"mmseg\", \"dict\": " + phrases + "}";
  std::string firstStep = "{\"dict\": {\"type\": \"group\", \"dicts\": [" + phrases + ", " + characters + "]}}";
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {folder + "/missing.json", "cannot be read"},
      {config("broken", "{ not json"), "not a configuration"},
      {config("nochain", "{" + segmentation + "}"), "no conversion chain"},
      {config("charsfirst", "{" + segmentation + ", \"conversion_chain\": [{\"dict\": " + characters + "}]}"),
       "does not start with the segmentation"},
      // Phrases in a later step would need OpenCC's pieces kept apart through the chain.
      {config("later", "{" + segmentation + ", \"conversion_chain\": [" + firstStep +
                           ", {\"dict\": {\"type\": \"ocd2\", \"file\": \"" + data + "/TWPhrases.ocd2\"}}]}"),
       "holds phrases after the first step"},
      {config("text", "{" + segmentation + ", \"conversion_chain\": [{\"dict\": {\"type\": \"text\", \"file\": \"x.txt\"}}]}"),
       "type 'text' is not read"},
      {config("nofile", "{\"segmentation\": {\"type\": \"mmseg\", \"dict\": {\"type\": \"ocd2\", \"file\": \"none.ocd2\"}}, "
                        "\"conversion_chain\": [{\"dict\": {\"type\": \"ocd2\", \"file\": \"none.ocd2\"}}]}"),
       "none.ocd2"},
  };
  for (const Case& row : cases) {
    std::string error;
    EXPECT_FALSE(PhraseDictionary::load(row.path, error)) << row.path;
    EXPECT_NE(error.find(row.reason), std::string::npos) << row.path << ": " << error;
  }
  // The same dictionaries in the supported order, named relative to the configuration.
  std::filesystem::create_symlink(data + "/STPhrases.ocd2", folder + "/STPhrases.ocd2");
  std::string error;
  std::unique_ptr<PhraseDictionary> table = PhraseDictionary::load(
      config("relative", "{\"segmentation\": {\"type\": \"mmseg\", \"dict\": {\"type\": \"ocd2\", \"file\": "
                         "\"STPhrases.ocd2\"}}, \"conversion_chain\": [{\"dict\": {\"type\": \"group\", \"dicts\": "
                         "[{\"type\": \"ocd2\", \"file\": \"STPhrases.ocd2\"}, " + characters + "]}}]}"),
      error);
  ASSERT_TRUE(table) << error;
  EXPECT_EQ(convertWith(*table, "头发里面"), "頭髮裏面");
}
