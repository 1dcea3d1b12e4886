/*
 * Runs the command-line tool as a separate process and checks its settings, fonts and convert
 * commands by output and exit status. Convert reads standard input and therefore has a helper of
 * its own, while the other commands go through runTool. Tests that store settings or fonts create
 * a TempHome first, and the tool and the test process then see the same files there. Wrong
 * arguments are expected to end with status 2 and a message on the error stream.
 */
#include "TestSupport.h"

#include "prefs/AppSettings.h"
#include "reader/GbBigConverter.h"
#include "storage/MiscUtils.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace {

// leafwright-tool convert with flags and input on its standard input.
std::string convertWithTool(const std::string& input, const std::vector<std::string>& flags = {}) {
  // The array borrows the characters of flags, which outlive the call, and has to end with a null
  // pointer.
  std::vector<const gchar*> argv = {LW_TOOL_PATH, "convert"};
  for (const std::string& flag : flags) argv.push_back(flag.c_str());
  argv.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_newv(
      argv.data(), static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE),
      &error);
  if (!process) {
    g_clear_error(&error);
    return "";
  }
  GBytes* stdinBytes = g_bytes_new(input.data(), input.size());
  GBytes* stdoutBytes = nullptr;
  // Feeds the input and collects the output at the same time. Writing everything first could block
  // on a full pipe with the input of several megabytes used below.
  g_subprocess_communicate(process, stdinBytes, nullptr, &stdoutBytes, nullptr, &error);
  g_clear_error(&error);
  std::string output;
  if (stdoutBytes) {
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(stdoutBytes, &size));
    // Copied by size, so the result does not depend on a terminating zero byte.
    output.assign(data, size);
    g_bytes_unref(stdoutBytes);
  }
  g_bytes_unref(stdinBytes);
  g_object_unref(process);
  return output;
}

}  // namespace

TEST(PrefsTool, SettingsGetAndSetAreTypedByTheKeyTable) {
  TempHome home;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  // The rows run in order against one home, so a get sees what the set before it stored, and the
  // first two show the defaults. Refused values include 99999999999, which exceeds the 32-bit
  // maximum of 2147483647, and "nan", which a plain number parser would accept.
  const Case cases[] = {
      {{"settings", "get", "leafwrightAppearanceTextSize"}, 0, "140\n"},
      {{"settings", "get", "leafwrightCommonAutoSync"}, 0, "true\n"},
      {{"settings", "set", "leafwrightAppearanceTextSize", "175"}, 0, ""},
      {{"settings", "get", "leafwrightAppearanceTextSize"}, 0, "175\n"},
      {{"settings", "set", "leafwrightNightMode", "true"}, 0, ""},
      {{"settings", "get", "leafwrightNightMode"}, 0, "true\n"},
      {{"settings", "set", "leafwrightScreenBrightness", "0.5"}, 0, ""},
      {{"settings", "get", "leafwrightScreenBrightness"}, 0, "0.5\n"},
      {{"settings", "set", "catalogUsername", "reader one"}, 0, ""},
      {{"settings", "get", "catalogUsername"}, 0, "reader one\n"},
      {{"settings", "set", "leafwrightAppearanceTextSize", "big"}, 2, ""},
      {{"settings", "set", "leafwrightAppearanceTextSize", "99999999999"}, 2, ""},
      {{"settings", "set", "leafwrightNightMode", "maybe"}, 2, ""},
      {{"settings", "set", "leafwrightScreenBrightness", "nan"}, 2, ""},
      {{"settings", "get", "leafwrightNoSuchKey"}, 2, ""},
      {{"settings", "set", "leafwrightNoSuchKey", "1"}, 2, ""},
      {{"settings", "get"}, 2, ""},
      {{"settings"}, 2, ""},
      {{"fonts", "--all"}, 2, ""},
      {{"fonts", "extra"}, 2, ""},
      {{"convert", "text"}, 2, ""},
  };
  for (const Case& c : cases) {
    ToolResult result = runTool(c.args);
    std::string command = c.args.size() > 2 ? c.args[1] + " " + c.args[2] : c.args.back();
    EXPECT_EQ(result.status, c.status) << command << ": " << result.err;
    EXPECT_EQ(result.out, c.out) << command;
    if (c.status != 0) EXPECT_FALSE(result.err.empty()) << command;
  }
  // Read in the test's own process: the 175 written by the tool is there, and the two refused
  // values after it did not replace it.
  EXPECT_EQ(AppSettings::getIntSetting("leafwrightAppearanceTextSize"), 175);
  EXPECT_NE(runTool({"settings", "get", "leafwrightNoSuchKey"}).err.find("unknown setting"), std::string::npos);
}

TEST(PrefsTool, FontsListsAbsentNamesAsNull) {
  TempHome home;
  std::string documents = MiscUtils::getDocumentsPath();
  std::filesystem::create_directories(documents);
  std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", documents + "/sans.ttf");
  writeFile(documents + "/broken.ttf", "not a font at all");

  ToolResult result = runTool({"fonts", "--json"});
  ASSERT_EQ(result.status, 0) << result.err;
  // With exceptions turned off, broken output gives a discarded value, which then fails the array
  // check.
  nlohmann::json fonts = nlohmann::json::parse(result.out, nullptr, false);
  ASSERT_TRUE(fonts.is_array());
  ASSERT_EQ(fonts.size(), 2u);
  for (const nlohmann::json& font : fonts) {
    ASSERT_TRUE(font.contains("font_family_name") && font.contains("font_name") && font.contains("friendly_name") &&
                font.contains("font_filepath"));
    // Entries are told apart by path, so the order of the listing does not matter. The unreadable
    // file is still listed, with null names and an empty friendly name.
    if (font["font_filepath"] == documents + "/sans.ttf") {
      EXPECT_EQ(font["font_family_name"], "DejaVu Sans");
      EXPECT_EQ(font["font_name"], "DejaVu Sans");
      EXPECT_EQ(font["friendly_name"], "DejaVu Sans");
    } else {
      EXPECT_EQ(font["font_filepath"], documents + "/broken.ttf");
      EXPECT_TRUE(font["font_family_name"].is_null());
      EXPECT_TRUE(font["font_name"].is_null());
      EXPECT_EQ(font["friendly_name"], "");
    }
  }
  ToolResult plain = runTool({"fonts"});
  EXPECT_NE(plain.out.find("DejaVu Sans\tDejaVu Sans\t" + documents + "/sans.ttf\n"), std::string::npos);
}

TEST(PrefsTool, ConvertTurnsStandardInputTraditional) {
  // Works character by character and lets markup, punctuation and the emoji through unchanged.
  EXPECT_EQ(convertWithTool("<p>没有书, 热闹 😀</p>\n"), "<p>冇有書, 熱鬨 😀</p>\n");
  EXPECT_EQ(convertWithTool(""), "");
}

TEST(PrefsTool, ConvertByPhraseFollowsTheConfigAndTheReadersSetting) {
  TempHome home;
  struct Case {
    std::vector<std::string> flags;
    std::string output;
  };
  // Phrases decide between characters: 发 in 头发 becomes 髮, while the plain table turns it into 發.
  // Without a configuration the result equals that of s2t, and the two flags may come in either
  // order.
  const Case cases[] = {
      {{"--phrases"}, "頭髮裏面, 爲什麼 😀\n"},
      {{"--phrases", "--config", "s2t"}, "頭髮裏面, 爲什麼 😀\n"},
      {{"--phrases", "--config", "s2tw"}, "頭髮裡面, 為什麼 😀\n"},
      {{"--config", "s2hk", "--phrases"}, "頭髮裏面, 為什麼 😀\n"},
      {{"--phrases", "--config", "table"}, "頭發裡麵, 為什麼 😀\n"},
  };
  for (const Case& row : cases)
    EXPECT_EQ(convertWithTool("头发里面, 为什么 😀\n", row.flags), row.output) << row.flags.back();
  EXPECT_EQ(convertWithTool("", {"--phrases"}), "");
  // Without --config the stored setting decides, so 里面 now becomes 裡面 and not the 裏面 of the
  // default.
  ASSERT_EQ(runTool({"settings", "set", "leafwrightVerticalModeConversion", "s2tw"}).status, 0);
  EXPECT_EQ(convertWithTool("里面", {"--phrases"}), "裡面");
  // These are refused in turn because --config needs --phrases, t2s is not an accepted
  // configuration, and the last one lacks its value.
  const std::vector<std::string> wrongArgs[] = {
      {"convert", "--config", "s2tw"}, {"convert", "--phrases", "--config", "t2s"}, {"convert", "--phrases", "--config"}};
  for (const std::vector<std::string>& wrong : wrongArgs) {
    ToolResult result = runTool(wrong);
    EXPECT_EQ(result.status, 2) << wrong.back();
    EXPECT_NE(result.err.find("usage"), std::string::npos);
  }
}

TEST(PrefsTool, ConvertKeepsCharactersWholeAcrossBlocks) {
  // A pattern of 23 bytes (prime) puts its two-, three- and four-byte characters across read
  // boundaries at every possible cut.
  std::string input;
  while (input.size() < (3u << 20)) input += "x没有书😀é热闹a";
  // The expected text is converted in one piece within the test process, so a character split
  // between two blocks in the tool would make the results differ. The input is 136771 repeats of
  // 23 bytes, just over 3 MiB.
  const std::string expected = GbBigConverter::GbToBig(input);
  EXPECT_EQ(convertWithTool(input), expected);
  // The table configuration goes through the phrase option but has to match the plain conversion
  // exactly.
  EXPECT_EQ(convertWithTool(input, {"--phrases", "--config", "table"}), expected);
}
