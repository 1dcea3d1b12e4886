/*
 * Serves settings from one in-memory map per process, reloads that map when the file on disk
 * changes, and writes changes back through the store. The static accessors go through shared() to
 * stored(), all() or setValue(), which first bring the map up to date with refreshLocked(). mutex_
 * guards the map, the unwritten values and the monitor, while observersMutex_ guards the
 * observers. Methods ending in Locked expect mutex_ to be held already. Changed keys are gathered
 * under mutex_ and handed to notify() after it is released, because an observer may read or set a
 * setting itself.
 */
#include "prefs/AppSettings.h"

#include "platform/Log.h"
#include "storage/MiscUtils.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <utility>
#include <vector>

// ---- Accessors by key name --------------------------------------------------------------

namespace {

template <typename T>
T readSetting(const std::string& key, const T& defaultValue) {
  return AppSettings::shared().valueOr(key, defaultValue);
}

template <typename T>
bool writeSetting(const std::string& key, const T& value) {
  // The wrapped value carries the kind of T, which setValue compares with the table:
  // setBoolSetting on an integer key changes nothing and returns false.
  return AppSettings::shared().setValue(key, SettingValue(value));
}

template <typename T>
T snapshotValue(const std::map<std::string, SettingValue>& values, const std::string& key) {
  auto it = values.find(key);
  // A value of another kind gives nullopt, so text stored under an integer key reads as the
  // table's default.
  std::optional<T> stored = it == values.end() ? std::nullopt : AppSettings::storedAs<T>(it->second);
  return stored ? *stored : AppSettings::tableDefault<T>(key);
}

}  // namespace

// The table's default is looked up before the stored value, so a key of another kind logs a line
// at each such read, even when a value is stored.
bool AppSettings::getBoolSetting(const std::string& key) { return readSetting(key, tableDefault<bool>(key)); }
bool AppSettings::getBoolSetting(const std::string& key, bool defaultValue) { return readSetting(key, defaultValue); }
bool AppSettings::setBoolSetting(const std::string& key, bool value) { return writeSetting(key, value); }

int32_t AppSettings::getIntSetting(const std::string& key) { return readSetting(key, tableDefault<int32_t>(key)); }
int32_t AppSettings::getIntSetting(const std::string& key, int32_t defaultValue) { return readSetting(key, defaultValue); }
bool AppSettings::setIntSetting(const std::string& key, int32_t value) { return writeSetting(key, value); }

float AppSettings::getFloatSetting(const std::string& key) { return readSetting(key, tableDefault<float>(key)); }
float AppSettings::getFloatSetting(const std::string& key, float defaultValue) { return readSetting(key, defaultValue); }
bool AppSettings::setFloatSetting(const std::string& key, float value) { return writeSetting(key, value); }

std::string AppSettings::getStringSetting(const std::string& key) {
  return readSetting(key, tableDefault<std::string>(key));
}
std::string AppSettings::getStringSetting(const std::string& key, const std::string& defaultValue) {
  return readSetting(key, defaultValue);
}
bool AppSettings::setStringSetting(const std::string& key, const std::string& value) { return writeSetting(key, value); }

std::optional<SettingValue> AppSettings::getSetting(const std::string& key) {
  const SettingKey* row = SettingKeys::find(key);
  if (!row) {
    logLine("unknown setting %s", key.c_str());
    return std::nullopt;
  }
  // The type of the row's default picks T, so the result has the key's kind: an integer 1 stored
  // for a float key comes back as 1.0f.
  return std::visit([&key](const auto& fallback) { return SettingValue(readSetting(key, fallback)); },
                    row->defaultValue);
}

bool AppSettings::setSetting(const std::string& key, const SettingValue& value) {
  return AppSettings::shared().setValue(key, value);
}

Settings AppSettings::getAllSettings() {
  // One copy feeds every field. Separate gets could mix values from before and after a write on
  // another thread.
  std::map<std::string, SettingValue> values = shared().all();
  Settings settings;
  settings.CommonBookStoreUrl = snapshotValue<std::string>(values, "leafwrightCommonBookStoreUrl");
  settings.CommonDisableSleep = snapshotValue<bool>(values, "leafwrightCommonDisableSleep");
  settings.CommonVerticalSwipeToAdjustBrightness =
      snapshotValue<bool>(values, "leafwrightCommonVerticalSwipeToAdjustBrightness");
  settings.CommonPinchToAdjustTextSize = snapshotValue<bool>(values, "leafwrightCommonPinchToAdjustTextSize");
  settings.AppearanceTextSize = snapshotValue<int32_t>(values, "leafwrightAppearanceTextSize");
  // The key is looked up by its exact text, so a respelling here alone would miss the values
  // stored under it.
  settings.LayoutMargins = snapshotValue<int32_t>(values, "leafwrightLayoutMargings");
  settings.LayoutLineSpacing = snapshotValue<int32_t>(values, "leafwrightLayoutLineSpacing");
  settings.LayoutParagraphSpacing = snapshotValue<int32_t>(values, "leafwrightLayoutParagraphSpacing");
  settings.LayoutParagraphIndention = snapshotValue<int32_t>(values, "leafwrightLayoutParagraphIndention");
  settings.NightMode = snapshotValue<bool>(values, "leafwrightNightMode");
  settings.ScreenBrightness = snapshotValue<float>(values, "leafwrightScreenBrightness");
  return settings;
}

Pixbuf AppSettings::getReadingBackground() {
  std::string background = getStringSetting("leafwrightAppearanceBackground");
  if (background != "default" && MiscUtils::isFileExists(background)) {
    // A file that exists but yields no image falls through to the built-in one.
    if (Pixbuf image = MiscUtils::loadImage(background)) return image;
  }
  return MiscUtils::loadResourceImage("images/bg.png");
}

// ---- The process's copy ------------------------------------------------------------------

AppSettings& AppSettings::shared() {
  // Never destroyed: worker threads and static destructors may still read at exit. The
  // shell flushes what is unwritten before it goes.
  static AppSettings* settings = new AppSettings();
  return *settings;
}

// The monitor's callback holds a bare pointer to this object, so the monitor has to be cancelled
// first.
AppSettings::~AppSettings() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopWatchingLocked();
}

// A null row means the key is not in the table; otherwise the key exists with another kind. The
// length goes into the format because a string_view need not end in a null character.
void AppSettings::logUnknown(std::string_view key, const SettingKey* row) {
  if (!row)
    logLine("unknown setting %.*s", static_cast<int>(key.size()), key.data());
  else
    logLine("setting %.*s is of kind %s", static_cast<int>(key.size()), key.data(),
            std::string(SettingKeys::kindName(row->kind)).c_str());
}

AppSettings::Identity AppSettings::identityOf(const std::string& path) {
  struct stat info {};
  // Without a readable entry all fields stay -1. Two such results compare equal, so a file that
  // stays missing is not read again at each get.
  if (::stat(path.c_str(), &info) != 0) return Identity{};
  // Seconds and nanoseconds become one number: 5 s and 20 ns give 5000000020. The inode tells a
  // file replaced by rename from the old one even when size and time agree.
  return Identity{static_cast<int64_t>(info.st_dev), static_cast<int64_t>(info.st_ino),
                  static_cast<int64_t>(info.st_size),
                  static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// Replaces values_ with the file's content plus the unwritten values, and returns the keys that
// differ between the old map and the new one.
std::set<std::string> AppSettings::loadLocked(const std::string& path) {
  std::map<std::string, SettingValue> fresh = SettingsStore(path).getAll();
  ++counts_.reads;
  identity_ = identityOf(path);
  // What this process set and has not written yet stays what it set.
  for (const auto& [key, value] : unwritten_) fresh[key] = value;
  std::set<std::string> changed;
  // Going from {a:1, b:2} to {a:1, b:3, c:4} reports b and c. At the first load the old map is
  // empty, so every key counts as changed.
  for (const auto& [key, value] : fresh) {
    auto old = values_.find(key);
    if (old == values_.end() || old->second != value) changed.insert(key);
  }
  // Keys that vanished from the store are changes too: their readers now get the default.
  for (const auto& [key, value] : values_)
    if (!fresh.count(key)) changed.insert(key);
  values_ = std::move(fresh);
  return changed;
}

// Loads at the first use or after the path changed, trusts the map while a monitor runs, and
// otherwise compares the file's identity before reading again.
std::set<std::string> AppSettings::refreshLocked() {
  std::string path = MiscUtils::getSettingsFilePath();
  if (!loaded_ || path != path_) {
    // Another data folder is another store: nothing of the old one carries over.
    const bool moved = loaded_ && path != path_;
    if (moved) {
      unwritten_.clear();
      // This monitor watches the old path. Stopping it also clears monitor_, without which
      // watchLocked() below would return early.
      if (monitor_) stopWatchingLocked();
    }
    path_ = path;
    loaded_ = true;
    std::set<std::string> changed = loadLocked(path_);
    if (moved && watching_) watchLocked();
    return changed;
  }
  // With a monitor running, fileChanged() does the reloading, so a get needs no stat.
  if (monitor_) return {};
  ++counts_.checks;
  if (identityOf(path_) == identity_) return {};
  return loadLocked(path_);
}

std::optional<SettingValue> AppSettings::stored(const std::string& key) {
  std::set<std::string> changed;
  std::optional<SettingValue> value;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    changed = refreshLocked();
    auto found = values_.find(key);
    if (found != values_.end()) value = found->second;
  }
  // Called outside the lock: mutex_ is not recursive, and an observer that reads a setting would
  // deadlock.
  notify(changed);
  return value;
}

std::map<std::string, SettingValue> AppSettings::all() {
  std::set<std::string> changed;
  std::map<std::string, SettingValue> values;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    changed = refreshLocked();
    values = values_;
  }
  notify(changed);
  return values;
}

bool AppSettings::setValue(const std::string& key, const SettingValue& value, Write when) {
  const SettingKey* row = SettingKeys::find(key);
  // Kinds must match exactly on writing. An integer for a float key is refused here, although
  // storedAs() accepts one on reading.
  if (!row || row->defaultValue.index() != value.index()) {
    logUnknown(key, row);
    return false;
  }
  std::set<std::string> changed;
  bool ok = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    changed = refreshLocked();
    auto old = values_.find(key);
    // Setting an equal value reports no change, yet it is still queued and written.
    if (old == values_.end() || old->second != value) changed.insert(key);
    values_[key] = value;
    unwritten_[key] = value;
  }
  // flush() takes mutex_ itself, so it runs after the block above. It writes the whole of
  // unwritten_, including earlier Write::Later values. Observers are told even if it fails, since
  // the value holds in memory.
  if (when == Write::Now) ok = flush();
  notify(changed);
  return ok;
}

bool AppSettings::flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (unwritten_.empty()) return true;
  std::map<std::string, SettingValue> merged;
  // On failure unwritten_ is kept, so the next flush tries the same values again.
  if (!SettingsStore(path_).setMany(unwritten_, &merged)) return false;
  ++counts_.writes;
  unwritten_.clear();
  // The write read the file under its lock: what other processes had stored comes along.
  values_ = std::move(merged);
  // Recording the identity of the file just written keeps the next get or monitor event from
  // reading it back.
  identity_ = identityOf(path_);
  return true;
}

AppSettings::Observation AppSettings::observe(std::function<void(const std::string& key)> observer) {
  std::lock_guard<std::mutex> lock(observersMutex_);
  // Tokens start at 1 and count up, so the map holds observers in the order they registered.
  int token = ++nextToken_;
  observers_.emplace(token, std::move(observer));
  return Observation(this, token);
}

void AppSettings::unobserve(int token) {
  std::lock_guard<std::mutex> lock(observersMutex_);
  observers_.erase(token);
}

void AppSettings::notify(const std::set<std::string>& keys) {
  if (keys.empty()) return;
  std::vector<std::pair<int, std::function<void(const std::string&)>>> observers;
  {
    std::lock_guard<std::mutex> lock(observersMutex_);
    // The calls are made from a copy with the lock released, so an observer may add or end
    // observers. One added meanwhile is not called in this round.
    observers.assign(observers_.begin(), observers_.end());
  }
  for (const std::string& key : keys)
    for (const auto& [token, observer] : observers) {
      bool present = false;
      {
        // An observer that an earlier one ended hears nothing more.
        std::lock_guard<std::mutex> lock(observersMutex_);
        present = observers_.count(token) > 0;
      }
      if (present) observer(key);
    }
}

void AppSettings::watchFile() {
  std::set<std::string> changed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    watching_ = true;
    // The refresh comes first because watchLocked() needs path_. watching_ stays set so that a
    // later change of folder starts a new monitor.
    changed = refreshLocked();
    watchLocked();
  }
  notify(changed);
}

void AppSettings::watchLocked() {
  if (monitor_) return;
  GFile* file = g_file_new_for_path(path_.c_str());
  GError* error = nullptr;
  // The store is replaced by a rename: watching the file itself, a monitor reports the new
  // one as a change of it.
  monitor_ = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
  g_object_unref(file);
  // Without a monitor, gets fall back to the stat check in refreshLocked().
  if (!monitor_) {
    logLine("settings: cannot watch %s: %s", path_.c_str(), error ? error->message : "");
    g_clear_error(&error);
    return;
  }
  g_signal_connect(monitor_, "changed",
                   G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
                     // Plain CHANGED events are passed over: a file still being written can send
                     // many, and the done hint follows them.
                     if (event == G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT || event == G_FILE_MONITOR_EVENT_CREATED ||
                         event == G_FILE_MONITOR_EVENT_RENAMED || event == G_FILE_MONITOR_EVENT_MOVED_IN ||
                         event == G_FILE_MONITOR_EVENT_DELETED)
                       static_cast<AppSettings*>(data)->fileChanged();
                   }),
                   this);
}

void AppSettings::stopWatchingLocked() {
  if (!monitor_) return;
  g_file_monitor_cancel(monitor_);
  g_object_unref(monitor_);
  monitor_ = nullptr;
}

// One replacement may send several events. The first reload records the new identity, so the
// others end at the comparison.
void AppSettings::fileChanged() {
  std::set<std::string> changed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // This process's own write is no news.
    if (identityOf(path_) == identity_) return;
    changed = loadLocked(path_);
  }
  notify(changed);
}

AppSettings::FileCounts AppSettings::fileCounts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

// The source loses its settings_ pointer, so the observer is ended once, by the new owner.
AppSettings::Observation::Observation(Observation&& other) noexcept
    : settings_(std::exchange(other.settings_, nullptr)), token_(other.token_) {}

AppSettings::Observation& AppSettings::Observation::operator=(Observation&& other) noexcept {
  if (this != &other) {
    // The observer held so far ends before the other's is taken over. The self-check above keeps
    // an object from ending its own.
    if (settings_) settings_->unobserve(token_);
    settings_ = std::exchange(other.settings_, nullptr);
    token_ = other.token_;
  }
  return *this;
}

AppSettings::Observation::~Observation() {
  // Default-built and moved-from objects hold null and end nothing.
  if (settings_) settings_->unobserve(token_);
}
