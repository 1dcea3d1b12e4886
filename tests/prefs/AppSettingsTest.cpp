// The process's one settings object: reads from memory, writes that a gesture holds until
// its end, observers, and values another process writes, with and without a file monitor.
#include "TestSupport.h"

#include "prefs/AppSettings.h"
#include "storage/MiscUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One object serves the whole process and outlives each case, so every case opens its own TempHome
// to start from an empty data folder.
AppSettings& settings() { return AppSettings::shared(); }

}  // namespace

TEST(AppSettings, GetsAfterTheFirstReadTouchNoFileAndSetsWriteAtOnce) {
  TempHome home;
  EXPECT_EQ(settings().get(Keys::AppearanceTextSize), 140);
  // The counters belong to the shared object and may already have moved, so later checks compare
  // with this snapshot and not with zero.
  AppSettings::FileCounts loaded = settings().fileCounts();
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(settings().get(Keys::AppearanceTextSize), 140);
    EXPECT_FALSE(settings().get(Keys::NightMode));
  }
  EXPECT_EQ(settings().fileCounts().reads, loaded.reads);
  EXPECT_EQ(settings().fileCounts().writes, loaded.writes);

  ASSERT_TRUE(settings().set(Keys::NightMode, true));
  EXPECT_EQ(settings().fileCounts().writes, loaded.writes + 1);
  // A separate store opened on the same path reads the file itself, which the shared object's
  // memory could not prove.
  EXPECT_TRUE(SettingsStore(MiscUtils::getSettingsFilePath()).get("leafwrightNightMode") == SettingValue(true));
  EXPECT_TRUE(AppSettings::getBoolSetting("leafwrightNightMode"));
}

TEST(AppSettings, LaterWritesAreSeenAtOnceAndWrittenTogetherByTheFlush) {
  TempHome home;
  SettingsStore file(MiscUtils::getSettingsFilePath());
  // Written at once, so the file already holds another key. The flush below must add to it and
  // leave this value in place.
  ASSERT_TRUE(settings().set(Keys::SortType, 2));
  const int64_t writes = settings().fileCounts().writes;
  for (int step = 1; step <= 200; ++step)
    ASSERT_TRUE(settings().set(Keys::ScreenBrightness, step / 400.0f, AppSettings::Write::Later));
  // The last step gives 200 / 400 = 0.5, which a float holds exactly, so comparing for equality is
  // sound.
  EXPECT_EQ(settings().get(Keys::ScreenBrightness), 0.5f);
  EXPECT_EQ(file.get("leafwrightScreenBrightness"), std::nullopt) << "written before the flush";
  EXPECT_EQ(settings().fileCounts().writes, writes);
  ASSERT_TRUE(settings().flush());
  EXPECT_EQ(settings().fileCounts().writes, writes + 1);
  EXPECT_EQ(file.get("leafwrightScreenBrightness"), SettingValue(0.5f));
  EXPECT_EQ(file.get("sortType"), SettingValue(int32_t{2}));
  // A flush with nothing held succeeds without writing, so the count stays at one more than
  // before.
  EXPECT_TRUE(settings().flush()) << "nothing left";
  EXPECT_EQ(settings().fileCounts().writes, writes + 1);
}

TEST(AppSettings, ObserversHearEachChangedKeyUntilTheirObservationEnds) {
  TempHome home;
  std::vector<std::string> heard;
  {
    // The observation lasts as long as this object. The closing brace ends it, and the change
    // after the block goes unheard.
    AppSettings::Observation watch = settings().observe([&](const std::string& key) { heard.push_back(key); });
    settings().set(Keys::NightMode, true);
    settings().set(Keys::NightMode, true);  // no change, no news
    settings().set(Keys::LayoutMargins, 20, AppSettings::Write::Later);
    settings().flush();
    // The held margin value appears once, so the flush that writes it is not announced as a second
    // change. Observers receive the stored key text, whose spelling differs from the constant's
    // name.
    EXPECT_EQ(heard, (std::vector<std::string>{"leafwrightNightMode", "leafwrightLayoutMargings"}));
  }
  settings().set(Keys::NightMode, false);
  EXPECT_EQ(heard.size(), 2u);
}

// Without a monitor (a tool, a test) a get sees what another process wrote at once; with one
// (the application) the change arrives through the main loop and is announced.
TEST(AppSettings, ValuesAnotherProcessWritesAreSeen) {
  TempHome home;
  EXPECT_EQ(settings().get(Keys::AppearanceTextSize), 140);
  // The tool runs as a separate process, so the change reaches this one through the settings file
  // alone.
  ASSERT_EQ(runTool({"settings", "set", "leafwrightAppearanceTextSize", "175"}).status, 0);
  EXPECT_EQ(settings().get(Keys::AppearanceTextSize), 175);

  settings().watchFile();
  std::vector<std::string> heard;
  AppSettings::Observation watch = settings().observe([&](const std::string& key) { heard.push_back(key); });
  // Taken after watchFile(), so checks made while the watch was being set up do not count.
  const AppSettings::FileCounts before = settings().fileCounts();
  for (int i = 0; i < 10; ++i) settings().get(Keys::AppearanceTextSize);
  EXPECT_EQ(settings().fileCounts().checks, before.checks) << "a watched file is not checked at every get";
  ASSERT_EQ(runTool({"settings", "set", "leafwrightScreenBrightness", "0.25"}).status, 0);
  // The monitor reports through the main loop, so the value can change only while the loop runs.
  // 0.25 is exact in a float.
  ASSERT_TRUE(spinMainLoopUntil([&] { return settings().get(Keys::ScreenBrightness) == 0.25f; }));
  EXPECT_EQ(heard, (std::vector<std::string>{"leafwrightScreenBrightness"}));
  EXPECT_EQ(settings().get(Keys::AppearanceTextSize), 175);
}

TEST(AppSettings, AnotherDataFolderIsAnotherStore) {
  std::string path;
  {
    TempHome first;
    ASSERT_TRUE(settings().set(Keys::SortType, 3));
    // Held and never flushed: the folder is gone when the block ends, and the value must neither
    // survive in memory nor be written to the next folder.
    settings().set(Keys::LayoutMargins, 33, AppSettings::Write::Later);
  }
  TempHome second;
  EXPECT_EQ(settings().get(Keys::SortType), 0);
  EXPECT_EQ(settings().get(Keys::LayoutMargins), 15) << "an unwritten value of the old folder stays behind";
}
