// MiscUtils' settings accessors: typed reads and writes of the process's settings
// (prefs/AppSettings.h) by the keys of the one table (prefs/SettingKeys.h), and the snapshots
// the reader composes from.
#include "storage/MiscUtils.h"

#include "platform/Log.h"
#include "prefs/AppSettings.h"
#include "prefs/SettingKeys.h"
#include "prefs/Settings.h"

#include <map>
#include <type_traits>

namespace {

template <typename T>
T tableDefault(const std::string& key) {
  return AppSettings::tableDefault<T>(key);
}

// T follows from the default, so the type of the default decides the type the value is read as.
template <typename T>
T readSetting(const std::string& key, const T& defaultValue) {
  return AppSettings::shared().valueOr(key, defaultValue);
}

// The value is wrapped as the T it came in with, so an int32_t is stored as an int32_t and never
// as a float. The result is the one setValue gives.
template <typename T>
bool writeSetting(const std::string& key, const T& value) {
  return AppSettings::shared().setValue(key, SettingValue(value));
}

// Reads from a map already fetched, not from the live store. A key that is absent, or whose value
// storedAs cannot give as T, falls back to the table's default, so the caller always gets a usable
// value.
template <typename T>
T snapshotValue(const std::map<std::string, SettingValue>& values, const std::string& key) {
  auto it = values.find(key);
  std::optional<T> stored = it == values.end() ? std::nullopt : AppSettings::storedAs<T>(it->second);
  return stored ? *stored : tableDefault<T>(key);
}

}  // namespace

// The form with only a key takes its default from the table; the one with a second argument uses
// the caller's and does not consult the table here. The int, float and string pairs below work
// alike.
bool MiscUtils::getBoolSetting(const std::string& key) { return readSetting(key, tableDefault<bool>(key)); }
bool MiscUtils::getBoolSetting(const std::string& key, bool defaultValue) { return readSetting(key, defaultValue); }
bool MiscUtils::setBoolSetting(const std::string& key, bool value) { return writeSetting(key, value); }

int32_t MiscUtils::getIntSetting(const std::string& key) { return readSetting(key, tableDefault<int32_t>(key)); }
int32_t MiscUtils::getIntSetting(const std::string& key, int32_t defaultValue) { return readSetting(key, defaultValue); }
bool MiscUtils::setIntSetting(const std::string& key, int32_t value) { return writeSetting(key, value); }

float MiscUtils::getFloatSetting(const std::string& key) { return readSetting(key, tableDefault<float>(key)); }
float MiscUtils::getFloatSetting(const std::string& key, float defaultValue) { return readSetting(key, defaultValue); }
bool MiscUtils::setFloatSetting(const std::string& key, float value) { return writeSetting(key, value); }

std::string MiscUtils::getStringSetting(const std::string& key) {
  return readSetting(key, tableDefault<std::string>(key));
}
std::string MiscUtils::getStringSetting(const std::string& key, const std::string& defaultValue) {
  return readSetting(key, defaultValue);
}
bool MiscUtils::setStringSetting(const std::string& key, const std::string& value) { return writeSetting(key, value); }

// For callers that do not know a setting's type. The type held by the table's default picks it:
// for a bool default the visitor runs readSetting with bool and wraps the answer again. A key
// missing from the table has no type to go by, so it is logged and gives nullopt.
std::optional<SettingValue> MiscUtils::getSetting(const std::string& key) {
  const SettingKey* row = SettingKeys::find(key);
  if (!row) {
    logLine("unknown setting %s", key.c_str());
    return std::nullopt;
  }
  return std::visit([&key](const auto& fallback) { return SettingValue(readSetting(key, fallback)); },
                    row->defaultValue);
}

// The value goes on with the type it already holds, so the caller has to pick the one the key is
// read as.
bool MiscUtils::setSetting(const std::string& key, const SettingValue& value) {
  return AppSettings::shared().setValue(key, value);
}

Settings MiscUtils::getAllSettings() {
  // One copy of the store serves all the fields below, so they belong to the same moment even if a
  // setting changes later. Not every key is copied: paging animation and vertical mode, for
  // example, have no field here.
  std::map<std::string, SettingValue> values = AppSettings::shared().all();
  Settings settings;
  settings.CommonBookStoreUrl = snapshotValue<std::string>(values, "leafwrightCommonBookStoreUrl");
  settings.CommonDisableSleep = snapshotValue<bool>(values, "leafwrightCommonDisableSleep");
  settings.CommonVerticalSwipeToAdjustBrightness =
      snapshotValue<bool>(values, "leafwrightCommonVerticalSwipeToAdjustBrightness");
  settings.CommonPinchToAdjustTextSize = snapshotValue<bool>(values, "leafwrightCommonPinchToAdjustTextSize");
  settings.AppearanceTextSize = snapshotValue<int32_t>(values, "leafwrightAppearanceTextSize");
  // The key is spelled "Margings" wherever it is used, unlike the field; correcting it in one
  // place would cut this read off from the stored value.
  settings.LayoutMargins = snapshotValue<int32_t>(values, "leafwrightLayoutMargings");
  settings.LayoutLineSpacing = snapshotValue<int32_t>(values, "leafwrightLayoutLineSpacing");
  settings.LayoutParagraphSpacing = snapshotValue<int32_t>(values, "leafwrightLayoutParagraphSpacing");
  settings.LayoutParagraphIndention = snapshotValue<int32_t>(values, "leafwrightLayoutParagraphIndention");
  settings.NightMode = snapshotValue<bool>(values, "leafwrightNightMode");
  settings.ScreenBrightness = snapshotValue<float>(values, "leafwrightScreenBrightness");
  return settings;
}

Pixbuf MiscUtils::getReadingBackground() {
  std::string background = getStringSetting("leafwrightAppearanceBackground");
  // A stored path counts only while its file exists. If the picture has been removed, or is there
  // but cannot be loaded, control falls through to the built-in background, and the setting itself
  // is left unchanged.
  if (background != "default" && isFileExists(background)) {
    if (Pixbuf image = loadImage(background)) return image;
  }
  return loadResourceImage("images/bg.png");
}
