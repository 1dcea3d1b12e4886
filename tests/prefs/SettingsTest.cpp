/*
 * Drives typed settings from the AppSettings accessors down to the JSON file behind SettingsStore,
 * and checks what is read when that file is absent, damaged, edited by hand or written by several
 * threads and processes at once. Expected defaults stand in kFreshDefaults, and two helpers pick
 * the accessor that fits a value's kind. Tests that use the user's files create a TempHome first
 * and ask for paths after it, so that they start without a settings file. A store is opened
 * directly where a test must look at the file itself or compete for it. The remaining tests cover
 * the reading background and the current language.
 */
#include "TestSupport.h"

#include "platform/Lang.h"
#include "platform/SettingsStore.h"
#include "prefs/AppSettings.h"
#include "prefs/SettingKeys.h"
#include "prefs/Settings.h"
#include "storage/MiscUtils.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <thread>

namespace {

// What a fresh installation must read, written out independently of the key table.
const std::vector<std::pair<std::string, SettingValue>> kFreshDefaults = {
    {"leafwrightCommonAutoSync", true},
    {"leafwrightLatestSyncTime", int32_t{0}},
    {"leafwrightCommonBookStoreUrl", std::string(SettingKeys::kDefaultBookStoreUrl)},
    {"leafwrightCommonPinchToAdjustTextSize", true},
    {"leafwrightCommonVerticalSwipeToAdjustBrightness", true},
    {"leafwrightCommonDisableAutoRotation", true},
    {"leafwrightCommonDisableSleep", true},
    {"leafwrightCommonPagingAnimate", true},
    {"leafwrightScreenBrightness", 0.0f},
    {"leafwrightLockOrientation", false},
    {"leafwrightLockedOrientationsStatus", int32_t{1}},
    {"leafwrightVerticalMode", false},
    {"leafwrightVerticalModeConversion", std::string("s2t")},
    {"leafwrightFullScreenMode", false},
    {"leafwrightNightMode", false},
    {"leafwrightNightModeChosen", false},
    {"leafwrightAppearanceTextSize", int32_t{140}},
    {"leafwrightAppearanceFontfamily", std::string("default")},
    {"leafwrightAppearanceUseMultiFontfamily", false},
    {"leafwrightAppearanceFontfamilyUrl", std::string()},
    {"leafwrightAppearanceUseDefaultBackground", true},
    {"leafwrightAppearanceBackground", std::string("default")},
    {"leafwrightAppearanceShowHeader", true},
    {"leafwrightAppearanceShowFooter", true},
    {"leafwrightLayoutMargings", int32_t{15}},
    {"leafwrightLayoutLineSpacing", int32_t{130}},
    {"leafwrightLayoutParagraphSpacing", int32_t{10}},
    {"leafwrightLayoutParagraphIndention", int32_t{2}},
    {"leafwrightDictionaryServer", std::string("127.0.0.1:2628")},
    {"sortType", int32_t{0}},
    {"leafwrightWindowWidth", int32_t{0}},
    {"leafwrightWindowHeight", int32_t{0}},
    {"leafwrightReaderBook", std::string()},
    {"catalogUsername", std::string()},
};

// kind is the index of an alternative in SettingValue: 0 bool, 1 int32_t, 2 float, and string
// through default. The result is wrapped in a SettingValue again, so a comparison with an expected
// value checks the type as well as the content.
SettingValue readThroughAccessor(const std::string& key, size_t kind) {
  switch (kind) {
    case 0: return AppSettings::getBoolSetting(key);
    case 1: return AppSettings::getIntSetting(key);
    case 2: return AppSettings::getFloatSetting(key);
    default: return AppSettings::getStringSetting(key);
  }
}

// The value's own index picks the setter, so this relies on the order of the alternatives in
// SettingValue. If that order changed, std::get would throw std::bad_variant_access instead of
// writing a wrong value.
bool writeThroughAccessor(const std::string& key, const SettingValue& value) {
  switch (value.index()) {
    case 0: return AppSettings::setBoolSetting(key, std::get<bool>(value));
    case 1: return AppSettings::setIntSetting(key, std::get<int32_t>(value));
    case 2: return AppSettings::setFloatSetting(key, std::get<float>(value));
    default: return AppSettings::setStringSetting(key, std::get<std::string>(value));
  }
}

}  // namespace

TEST(SettingsTable, FreshInstallationReadsEveryDefault) {
  TempHome home;
  // Equal sizes, together with the lookup of each expected key below, mean that a key added to the
  // table without a default in this list fails the test.
  ASSERT_EQ(SettingKeys::all().size(), kFreshDefaults.size());
  for (const auto& [key, expected] : kFreshDefaults) {
    const SettingKey* row = SettingKeys::find(key);
    ASSERT_NE(row, nullptr) << key;
    // The numbering of the key table's kinds must match the variant's index: a bool row is 0, a
    // string row 3. Both helpers above count on the same numbering.
    EXPECT_EQ(static_cast<size_t>(row->kind), expected.index()) << key;
    EXPECT_EQ(readThroughAccessor(key, expected.index()), expected) << key;
  }
  // Reading defaults must not create the settings file as a side effect.
  EXPECT_FALSE(MiscUtils::isFileExists(MiscUtils::getSettingsFilePath()));
}

TEST(SettingsTable, EveryKeyButTheSystemOnesCarriesThePrefix) {
  for (const SettingKey& key : SettingKeys::all()) {
    // These two names are stored without the prefix, so they are exempt from the check.
    if (key.name == "sortType" || key.name == "catalogUsername") continue;
    // "leafwright" has 10 letters. A shorter name gives a shorter substr and fails the comparison
    // without throwing.
    EXPECT_EQ(key.name.substr(0, 10), "leafwright") << key.name;
  }
}

TEST(SettingsAccessors, EachKindRoundTripsAndSurvivesAFreshStore) {
  TempHome home;
  // The values sit at the edges of their kinds: 2147483647 is the largest int32_t, -3 is negative,
  // 0.8f has no exact binary form, and the font name holds quotes that JSON must escape plus one
  // three-byte UTF-8 character.
  const std::vector<std::pair<std::string, SettingValue>> writes = {
      {"leafwrightNightMode", true},
      {"leafwrightCommonAutoSync", false},
      {"leafwrightLatestSyncTime", int32_t{2147483647}},
      {"leafwrightLockedOrientationsStatus", int32_t{-3}},
      {"leafwrightScreenBrightness", 0.8f},
      {"leafwrightAppearanceFontfamily", std::string("DejaVu Sans \"Mono\" \xe4\xb8\xad")},
      {"catalogUsername", std::string("reader@example.org")},
  };
  // The writes finish before the first read, so a set that dropped an earlier key would show in
  // the second loop.
  for (const auto& [key, value] : writes) EXPECT_TRUE(writeThroughAccessor(key, value)) << key;
  for (const auto& [key, value] : writes) EXPECT_EQ(readThroughAccessor(key, value.index()), value) << key;
  // Another process sees only the file: read it as such.
  SettingsStore store(MiscUtils::getSettingsFilePath());
  // The comparison is exact: 0.8f must come back from its text in the file as the very same float.
  EXPECT_EQ(store.get("leafwrightScreenBrightness"), SettingValue(0.8f));
  // Seven keys were set and seven are stored, so defaults of untouched keys are not written along
  // with them.
  EXPECT_EQ(store.getAll().size(), writes.size());
}

TEST(SettingsAccessors, ExplicitDefaultAppliesOnlyToAnAbsentKey) {
  TempHome home;
  EXPECT_EQ(AppSettings::getStringSetting("leafwrightAppearanceFontfamily", "Default font"), "Default font");
  AppSettings::setStringSetting("leafwrightAppearanceFontfamily", "Cantarell");
  EXPECT_EQ(AppSettings::getStringSetting("leafwrightAppearanceFontfamily", "Default font"), "Cantarell");
  // The caller's default also wins over the table's, which is 0 for sortType.
  EXPECT_EQ(AppSettings::getIntSetting("sortType", 3), 3);
}

// The table's default for brightness is 0.0f, so a caller of getFloatSetting cannot tell a stored
// zero from a key that was never set.
TEST(SettingsAccessors, StoredZeroBrightnessReadsLikeAnAbsentKey) {
  TempHome home;
  float absent = AppSettings::getFloatSetting("leafwrightScreenBrightness");
  AppSettings::setFloatSetting("leafwrightScreenBrightness", 0.0f);
  EXPECT_EQ(AppSettings::getFloatSetting("leafwrightScreenBrightness"), absent);
}

TEST(SettingsAccessors, WrongKindAndUnknownKeysWriteNothingAndReadDefaults) {
  TempHome home;
  LogCapture log;
  // The key exists but is of kind bool. The int 1 is refused, not converted to true.
  EXPECT_FALSE(AppSettings::setIntSetting("leafwrightNightMode", 1));
  EXPECT_FALSE(AppSettings::setBoolSetting("leafwrightNoSuchKey", true));
  // Checked after both refused sets and before the reads: neither may have left a file behind.
  EXPECT_FALSE(MiscUtils::isFileExists(MiscUtils::getSettingsFilePath()));
  EXPECT_FALSE(AppSettings::getBoolSetting("leafwrightNoSuchKey"));
  EXPECT_TRUE(log.contains("unknown setting leafwrightNoSuchKey"));
  EXPECT_TRUE(log.contains("setting leafwrightNightMode is of kind bool"));
}

TEST(SettingsAccessors, HandEditedFileOfTheWrongKindsReadsDefaults) {
  TempHome home;
  // Each entry is valid JSON with a value that does not fit its key: text for a bool, a fraction
  // for an int, an integer for a float, and a number beyond the int32_t range.
  writeFile(MiscUtils::getSettingsFilePath(),
            R"({"leafwrightNightMode": "yes", "leafwrightAppearanceTextSize": 1.5,)"
            R"( "leafwrightScreenBrightness": 0, "leafwrightLayoutMargings": 99999999999})");
  EXPECT_FALSE(AppSettings::getBoolSetting("leafwrightNightMode"));
  // 1.5 is not cut down to 1: the whole value is dropped in favour of the default 140.
  EXPECT_EQ(AppSettings::getIntSetting("leafwrightAppearanceTextSize"), 140);
  EXPECT_EQ(AppSettings::getFloatSetting("leafwrightScreenBrightness"), 0.0f);
  // 99999999999 exceeds 2147483647. Reading the default 15 shows that it was not wrapped into some
  // other int32_t.
  EXPECT_EQ(AppSettings::getIntSetting("leafwrightLayoutMargings"), 15);
}

TEST(SettingsAccessors, CorruptFileReadsDefaultsAndIsReplacedByTheNextSet) {
  TempHome home;
  // The text breaks off inside the word true, as a file cut short would.
  writeFile(MiscUtils::getSettingsFilePath(), "{\"leafwrightNightMode\": tr");
  LogCapture log;
  EXPECT_FALSE(AppSettings::getBoolSetting("leafwrightNightMode"));
  EXPECT_TRUE(log.contains("is not readable"));
  // A file that cannot be parsed must not block later writes, or no setting could be saved again.
  EXPECT_TRUE(AppSettings::setIntSetting("sortType", 2));
  EXPECT_EQ(AppSettings::getIntSetting("sortType"), 2);
}

TEST(SettingsSnapshot, TakesStoredValuesAndKeepsThemAfterLaterChanges) {
  TempHome home;
  // Settings holds values taken at the time of the call. The test keeps this object while the
  // store changes, to show that it does not follow.
  Settings fresh = AppSettings::getAllSettings();
  EXPECT_EQ(fresh.CommonBookStoreUrl, SettingKeys::kDefaultBookStoreUrl);
  EXPECT_TRUE(fresh.CommonDisableSleep);
  EXPECT_TRUE(fresh.CommonVerticalSwipeToAdjustBrightness);
  EXPECT_TRUE(fresh.CommonPinchToAdjustTextSize);
  EXPECT_EQ(fresh.AppearanceTextSize, 140);
  EXPECT_EQ(fresh.LayoutMargins, 15);
  EXPECT_EQ(fresh.LayoutLineSpacing, 130);
  EXPECT_EQ(fresh.LayoutParagraphSpacing, 10);
  EXPECT_EQ(fresh.LayoutParagraphIndention, 2);
  EXPECT_FALSE(fresh.NightMode);
  EXPECT_EQ(fresh.ScreenBrightness, 0.0f);

  // The key is spelled differently from the LayoutMargins member it fills. The spelling here must
  // match the key table, or the set is refused as unknown.
  AppSettings::setIntSetting("leafwrightLayoutMargings", 40);
  AppSettings::setBoolSetting("leafwrightNightMode", true);
  AppSettings::setFloatSetting("leafwrightScreenBrightness", 0.5f);
  AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", std::string(SettingKeys::kAlternativeBookStoreUrl));
  EXPECT_EQ(fresh.LayoutMargins, 15);
  EXPECT_FALSE(fresh.NightMode);

  Settings later = AppSettings::getAllSettings();
  EXPECT_EQ(later.LayoutMargins, 40);
  EXPECT_TRUE(later.NightMode);
  EXPECT_EQ(later.ScreenBrightness, 0.5f);
  EXPECT_EQ(later.CommonBookStoreUrl, SettingKeys::kAlternativeBookStoreUrl);
  // The text size was not set in between, so the second snapshot still takes it from the defaults.
  EXPECT_EQ(later.AppearanceTextSize, 140);
}

// Eight threads share one store object and write 40 distinct keys each. A set that read the old
// content and wrote it back without holding a lock throughout would lose values of other threads.
TEST(SettingsStoreConcurrency, WritersOnSeveralThreadsLoseNoValue) {
  TempHome home;
  SettingsStore store(MiscUtils::getSettingsFilePath());
  constexpr int kThreads = 8, kWrites = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &store] {
      for (int i = 0; i < kWrites; ++i) {
        // The value encodes its writer: thread 3 at write 7 stores 3007. As i stays below 1000, no
        // two writes share a value, and a mixed-up one is noticed.
        store.set("thread" + std::to_string(t) + "." + std::to_string(i), int32_t{t * 1000 + i});
        // The result is ignored. The read is here to run between the writes of other threads.
        store.get("thread0.0");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  auto values = store.getAll();
  // 8 * 40 = 320 entries are required before the single values are compared.
  ASSERT_EQ(values.size(), static_cast<size_t>(kThreads * kWrites));
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kWrites; ++i)
      EXPECT_EQ(values["thread" + std::to_string(t) + "." + std::to_string(i)], SettingValue(int32_t{t * 1000 + i}));
}

TEST(SettingsStoreConcurrency, WritersInSeveralProcessesLoseNoValue) {
  TempHome home;
  std::string path = MiscUtils::getSettingsFilePath();
  constexpr int kProcesses = 4, kWrites = 30;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      // The store is opened after the fork, so each child has its own and the writers can be kept
      // apart only by something that works between processes.
      SettingsStore store(path);
      for (int i = 0; i < kWrites; ++i)
        if (!store.set("process" + std::to_string(p) + "." + std::to_string(i), true)) _exit(1);
      // _exit ends the child without running exit handlers or flushing buffers copied from the
      // parent. A plain return would carry on with the test in the child.
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED is tested first. A child
    // whose set failed leaves with 1.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(SettingsStore(path).getAll().size(), static_cast<size_t>(kProcesses * kWrites));
}

TEST(SettingsStoreConcurrency, KilledWriterLeavesAReadableFile) {
  TempHome home;
  std::string path = MiscUtils::getSettingsFilePath();
  // Stored before the fork, this value must outlive the rewrites by the child and its sudden end.
  ASSERT_TRUE(AppSettings::setIntSetting("sortType", 3));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    SettingsStore store(path);
    std::string big(64 * 1024, 'x');
    for (int i = 0;; ++i) {
      // The names repeat after 50 writes, which bounds the file at roughly 50 * 64 KiB. Large
      // values make a write take long enough for the kill to have a chance of landing inside one.
      store.set("bulk" + std::to_string(i % 50), big + std::to_string(i));
      // At i == 20 there are 21 big values stored. The byte tells the parent so, and the child
      // keeps writing until it is killed.
      if (i == 20) {
        char byte = 1;
        if (write(ready[1], &byte, 1) != 1) _exit(1);
      }
    }
  }
  // The parent gives up its copy of the writing end. Otherwise the read below would wait forever
  // if the child ended without sending its byte.
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  kill(pid, SIGKILL);
  // Waiting here makes sure that the writer is gone before the file is examined.
  waitpid(pid, nullptr, 0);

  // With exceptions turned off, parse returns a discarded value for broken JSON. That is no
  // object, so the next assertion fails cleanly.
  nlohmann::json parsed = nlohmann::json::parse(readFile(path), nullptr, false);
  ASSERT_TRUE(parsed.is_object());
  EXPECT_EQ(AppSettings::getIntSetting("sortType"), 3);
  // At least sortType and one bulk value. The exact number depends on when the signal arrived.
  EXPECT_GE(SettingsStore(path).getAll().size(), 2u);
  // The lock died with the writer, so the next set goes through.
  EXPECT_TRUE(AppSettings::setIntSetting("sortType", 1));
  EXPECT_EQ(AppSettings::getIntSetting("sortType"), 1);
}

TEST(SettingsStore, UnwritableFolderFailsWithoutTouchingReads) {
  LogCapture log;
  // No folder can be created under /proc, not even by root, so the set fails whatever rights the
  // test runs with.
  SettingsStore store("/proc/leafwright-no-such-folder/settings.json");
  EXPECT_FALSE(store.set("key", true));
  EXPECT_EQ(store.get("key"), std::nullopt);
  EXPECT_FALSE(log.lines().empty());
}

TEST(ReadingBackground, BuiltInUnlessTheNamedFileExists) {
  TempHome home;
  auto builtIn = AppSettings::getReadingBackground();
  ASSERT_TRUE(builtIn);

  std::string picture = MiscUtils::getDocumentsPath() + "/bg.jpg";
  // gdk_pixbuf_save does not create folders, so the documents folder must exist first.
  MiscUtils::createFoler(MiscUtils::getDocumentsPath());
  // 7 by 5 is a deliberately odd size: it identifies the custom picture, and unequal sides would
  // reveal a swap of width and height.
  GdkPixbuf* custom = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 7, 5);
  gdk_pixbuf_fill(custom, 0x336699ff);
  ASSERT_TRUE(gdk_pixbuf_save(custom, picture.c_str(), "jpeg", nullptr, nullptr));
  g_object_unref(custom);
  AppSettings::setStringSetting("leafwrightAppearanceBackground", picture);
  auto chosen = AppSettings::getReadingBackground();
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen.width(), 7);
  EXPECT_EQ(chosen.height(), 5);

  // The setting still names the path. Only the file is gone, which must lead back to the built-in
  // picture.
  MiscUtils::myDeleteFile(picture);
  auto fallback = AppSettings::getReadingBackground();
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback.width(), builtIn.width());
  EXPECT_EQ(fallback.height(), builtIn.height());
}

TEST(CurrentLang, FollowsTheLocaleEnvironment) {
  const char* previous = g_getenv("LANGUAGE");
  // A copy is needed because g_setenv may invalidate the pointer that g_getenv returned.
  std::string saved = previous ? previous : "";
  for (const char* language : {"zh_CN.UTF-8", "en_US", "de"}) {
    g_setenv("LANGUAGE", language, TRUE);
    EXPECT_EQ(MiscUtils::getCurrentLang(), Lang::currentLanguage()) << language;
  }
  g_setenv("LANGUAGE", "zh_CN.UTF-8", TRUE);
  // The loop proves only that both functions agree. This pins one actual result, so that a shared
  // wrong answer does not pass.
  EXPECT_EQ(MiscUtils::getCurrentLang(), "zh-Hans");
  // The environment belongs to the whole process, so it is put back for later tests. An unset
  // variable is unset again, not left empty.
  if (previous) {
    g_setenv("LANGUAGE", saved.c_str(), TRUE);
  } else {
    g_unsetenv("LANGUAGE");
  }
}

TEST(SettingsAccessors, UntypedFormsFollowTheKeyTable) {
  TempHome home;
  LogCapture log;
  EXPECT_EQ(AppSettings::getSetting("leafwrightLayoutLineSpacing"), SettingValue(int32_t{130}));
  EXPECT_TRUE(AppSettings::setSetting("leafwrightLayoutLineSpacing", int32_t{180}));
  EXPECT_EQ(AppSettings::getSetting("leafwrightLayoutLineSpacing"), SettingValue(int32_t{180}));
  EXPECT_EQ(AppSettings::getIntSetting("leafwrightLayoutLineSpacing"), 180);
  // The text "180" is not parsed into a number, even though the key currently holds 180.
  EXPECT_FALSE(AppSettings::setSetting("leafwrightLayoutLineSpacing", std::string("180")));
  // The untyped form answers nullopt for an unknown key, where getBoolSetting answers false.
  EXPECT_EQ(AppSettings::getSetting("leafwrightNoSuchKey"), std::nullopt);
  EXPECT_TRUE(log.contains("unknown setting leafwrightNoSuchKey"));
}

TEST(SettingsAccessors, TextThatIsNotUtf8IsStoredWithoutLosingTheFile) {
  TempHome home;
  ASSERT_TRUE(AppSettings::setIntSetting("sortType", 2));
  // The byte e9 is é in Latin-1 but starts an incomplete sequence in UTF-8. It is stored as
  // U+FFFD, the bytes ef bf bd, so the path that comes back differs from the one given.
  EXPECT_TRUE(AppSettings::setStringSetting("leafwrightAppearanceFontfamilyUrl", "/fonts/caf\xe9.ttf"));
  EXPECT_EQ(AppSettings::getStringSetting("leafwrightAppearanceFontfamilyUrl"), "/fonts/caf\xef\xbf\xbd.ttf");
  // The earlier setting must still be there after the odd text was written.
  EXPECT_EQ(AppSettings::getIntSetting("sortType"), 2);
}
