#include "prefs/AppSettings.h"

#include "platform/Log.h"
#include "storage/MiscUtils.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <utility>
#include <vector>

AppSettings& AppSettings::shared() {
  // Never destroyed: worker threads and static destructors may still read at exit. The
  // shell flushes what is unwritten before it goes.
  static AppSettings* settings = new AppSettings();
  return *settings;
}

AppSettings::~AppSettings() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopWatchingLocked();
}

void AppSettings::logUnknown(std::string_view key, const SettingKey* row) {
  if (!row)
    logLine("unknown setting %.*s", static_cast<int>(key.size()), key.data());
  else
    logLine("setting %.*s is of kind %s", static_cast<int>(key.size()), key.data(),
            std::string(SettingKeys::kindName(row->kind)).c_str());
}

AppSettings::Identity AppSettings::identityOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return Identity{};
  return Identity{static_cast<int64_t>(info.st_dev), static_cast<int64_t>(info.st_ino),
                  static_cast<int64_t>(info.st_size),
                  static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

std::set<std::string> AppSettings::loadLocked(const std::string& path) {
  std::map<std::string, SettingValue> fresh = SettingsStore(path).getAll();
  ++counts_.reads;
  identity_ = identityOf(path);
  // What this process set and has not written yet stays what it set.
  for (const auto& [key, value] : unwritten_) fresh[key] = value;
  std::set<std::string> changed;
  for (const auto& [key, value] : fresh) {
    auto old = values_.find(key);
    if (old == values_.end() || old->second != value) changed.insert(key);
  }
  for (const auto& [key, value] : values_)
    if (!fresh.count(key)) changed.insert(key);
  values_ = std::move(fresh);
  return changed;
}

std::set<std::string> AppSettings::refreshLocked() {
  std::string path = MiscUtils::getSettingsFilePath();
  if (!loaded_ || path != path_) {
    // Another data folder is another store: nothing of the old one carries over.
    const bool moved = loaded_ && path != path_;
    if (moved) {
      unwritten_.clear();
      if (monitor_) stopWatchingLocked();
    }
    path_ = path;
    loaded_ = true;
    std::set<std::string> changed = loadLocked(path_);
    if (moved && watching_) watchLocked();
    return changed;
  }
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
    if (old == values_.end() || old->second != value) changed.insert(key);
    values_[key] = value;
    unwritten_[key] = value;
  }
  if (when == Write::Now) ok = flush();
  notify(changed);
  return ok;
}

bool AppSettings::flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (unwritten_.empty()) return true;
  std::map<std::string, SettingValue> merged;
  if (!SettingsStore(path_).setMany(unwritten_, &merged)) return false;
  ++counts_.writes;
  unwritten_.clear();
  // The write read the file under its lock: what other processes had stored comes along.
  values_ = std::move(merged);
  identity_ = identityOf(path_);
  return true;
}

AppSettings::Observation AppSettings::observe(std::function<void(const std::string& key)> observer) {
  std::lock_guard<std::mutex> lock(observersMutex_);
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
  if (!monitor_) {
    logLine("settings: cannot watch %s: %s", path_.c_str(), error ? error->message : "");
    g_clear_error(&error);
    return;
  }
  g_signal_connect(monitor_, "changed",
                   G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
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

AppSettings::Observation::Observation(Observation&& other) noexcept
    : settings_(std::exchange(other.settings_, nullptr)), token_(other.token_) {}

AppSettings::Observation& AppSettings::Observation::operator=(Observation&& other) noexcept {
  if (this != &other) {
    if (settings_) settings_->unobserve(token_);
    settings_ = std::exchange(other.settings_, nullptr);
    token_ = other.token_;
  }
  return *this;
}

AppSettings::Observation::~Observation() {
  if (settings_) settings_->unobserve(token_);
}
