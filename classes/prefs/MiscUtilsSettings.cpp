// MiscUtils' settings accessors: typed reads and writes of the settings store through the
// one table of keys (prefs/SettingKeys.h), and the snapshots the reader composes from.
#include "storage/MiscUtils.h"

#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "prefs/SettingKeys.h"
#include "prefs/Settings.h"

#include <map>
#include <type_traits>

namespace {

// The stored value when it has the kind T; a float key also takes a stored integer, which
// is what a hand-edited "0" in the file is.
template <typename T>
std::optional<T> storedAs(const std::optional<SettingValue>& stored) {
  if (!stored) return std::nullopt;
  // The kinds must match exactly: a float stored under an integer key is not converted and counts
  // as missing.
  if (const T* value = std::get_if<T>(&*stored)) return *value;
  // A stored 1 read as float gives 1.0; the other kinds compile without this branch.
  if constexpr (std::is_same_v<T, float>) {
    if (const int32_t* value = std::get_if<int32_t>(&*stored)) return static_cast<float>(*value);
  }
  return std::nullopt;
}

// The table's row of key when it holds values of kind T; nullptr (and a log line) else.
template <typename T>
const SettingKey* settingRow(const std::string& key) {
  const SettingKey* row = SettingKeys::find(key);
  if (!row) {
    logLine("unknown setting %s", key.c_str());
    return nullptr;
  }
  // The alternative held by the row's default decides which T is accepted, so changing a default's
  // type changes the key's kind.
  if (!std::holds_alternative<T>(row->defaultValue)) {
    logLine("setting %s is of kind %s", key.c_str(), std::string(SettingKeys::kindName(row->kind)).c_str());
    return nullptr;
  }
  return row;
}

// An unknown key, or one of another kind, gives T{}: false, 0, 0.0 or an empty string.
template <typename T>
T tableDefault(const std::string& key) {
  const SettingKey* row = settingRow<T>(key);
  return row ? std::get<T>(row->defaultValue) : T{};
}

// The path is asked for on each access, and nothing here keeps a store between calls.
SettingsStore settingsStore() { return SettingsStore(MiscUtils::getSettingsFilePath()); }

// Falls back to defaultValue when nothing is stored and also when the stored value is of another
// kind. The key is not checked against the table here.
template <typename T>
T readSetting(const std::string& key, const T& defaultValue) {
  return storedAs<T>(settingsStore().get(key)).value_or(defaultValue);
}

// The check comes before the store is touched: an unknown key or a T other than the row's kind
// gives false and writes nothing. An int32_t for a float key is refused too, although reading
// accepts one.
template <typename T>
bool writeSetting(const std::string& key, const T& value) {
  if (!settingRow<T>(key)) return false;
  return settingsStore().set(key, value);
}

// Does what readSetting does, but on values already fetched, and looks up the table default only
// when no usable value is found.
template <typename T>
T snapshotValue(const std::map<std::string, SettingValue>& values, const std::string& key) {
  auto it = values.find(key);
  std::optional<T> stored = it == values.end() ? std::nullopt : storedAs<T>(it->second);
  return stored ? *stored : tableDefault<T>(key);
}

}  // namespace


// The table default is computed before the read, so an unknown key is logged even when the store
// holds a value for it; that value is still returned.
bool MiscUtils::getBoolSetting(const std::string& key) { return readSetting(key, tableDefault<bool>(key)); }
// With the caller's default the table is not consulted, so a key it lacks is read without a log
// line.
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

// The row's default picks the kind: visit calls readSetting with the type it holds and passes it
// as the fallback. The result is empty only for an unknown key.
std::optional<SettingValue> MiscUtils::getSetting(const std::string& key) {
  const SettingKey* row = SettingKeys::find(key);
  if (!row) {
    logLine("unknown setting %s", key.c_str());
    return std::nullopt;
  }
  return std::visit([&key](const auto& fallback) { return SettingValue(readSetting(key, fallback)); },
                    row->defaultValue);
}

// The type held by value picks T, which writeSetting then compares with the table.
bool MiscUtils::setSetting(const std::string& key, const SettingValue& value) {
  return std::visit([&key](const auto& typed) { return writeSetting(key, typed); }, value);
}

Settings MiscUtils::getAllSettings() {
  // One getAll serves all the fields below, so they come from a single read.
  std::map<std::string, SettingValue> values = settingsStore().getAll();
  Settings settings;
  settings.CommonBookStoreUrl = snapshotValue<std::string>(values, "leafwrightCommonBookStoreUrl");
  settings.CommonDisableSleep = snapshotValue<bool>(values, "leafwrightCommonDisableSleep");
  settings.CommonVerticalSwipeToAdjustBrightness =
      snapshotValue<bool>(values, "leafwrightCommonVerticalSwipeToAdjustBrightness");
  settings.CommonPinchToAdjustTextSize = snapshotValue<bool>(values, "leafwrightCommonPinchToAdjustTextSize");
  settings.AppearanceTextSize = snapshotValue<int32_t>(values, "leafwrightAppearanceTextSize");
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
  if (background != "default" && isFileExists(background)) {
    // An image that fails to load falls through to the bundled one, as do "default" and a path
    // with no file.
    if (Pixbuf image = loadImage(background)) return image;
  }
  return loadResourceImage("images/bg.png");
}
