// AppSettings: the one in-memory copy of the settings file per process. It is read once
// (and again only when the file changes under it), so a get costs no file access; it tells
// observers which key changed, whether this process or another one wrote it; and it lets a
// gesture that changes a value at every step write the file once, at its end.
//
// Callers may rely on:
// - get(Key) is the stored value, or the table's default (prefs/SettingKeys.h) when the key
//   is absent or holds another kind; every key's kind is fixed by its Key constant.
// - set() changes the value seen by every later get at once. With Write::Now (the default)
//   the value is on disk when set returns (false when it could not be written; the value
//   still holds in this process and is written with the next write). With Write::Later it is
//   written by the next flush(), which a gesture calls at its end; the shell flushes at quit.
// - A value another process writes (leafwright-tool settings set) is seen: after watchFile()
//   through a file monitor on the main loop (the application); without one, a get checks the
//   file's identity (one stat) and reads it again when it changed (tools, tests).
// - A data folder that changes (LEAFWRIGHT_HOME of another test) is followed at the next get.
// - Observers run on the thread that made the change (main-thread writers for screens) or on
//   the main loop for a change found by the monitor; an Observation ends its observer.
// Safe from any thread.
#pragma once

#include "platform/Pixbuf.h"
#include "platform/SettingsStore.h"
#include "prefs/SettingKeys.h"
#include "prefs/Settings.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <variant>

typedef struct _GFileMonitor GFileMonitor;

class AppSettings {
 public:
  // The process's settings, loaded at the first use.
  static AppSettings& shared();

  // ---- Accessors by key name (Library/Preferences/settings.json) ------------------------
  // Every key is one of the table in prefs/SettingKeys.h and has one kind. The one-argument
  // getters return the table's default when the key is absent; pass a default only where a
  // caller deliberately differs from the table. A value stored with another kind reads as
  // the default; an unknown key, or a set with the wrong kind, logs a line and reads as the
  // default / writes nothing. Every set is on disk before it returns; false when it is not.
  static bool getBoolSetting(const std::string& key);
  static bool getBoolSetting(const std::string& key, bool defaultValue);
  static bool setBoolSetting(const std::string& key, bool value);
  static int32_t getIntSetting(const std::string& key);
  static int32_t getIntSetting(const std::string& key, int32_t defaultValue);
  static bool setIntSetting(const std::string& key, int32_t value);
  static float getFloatSetting(const std::string& key);
  static float getFloatSetting(const std::string& key, float defaultValue);
  static bool setFloatSetting(const std::string& key, float value);
  static std::string getStringSetting(const std::string& key);
  static std::string getStringSetting(const std::string& key, const std::string& defaultValue);
  static bool setStringSetting(const std::string& key, const std::string& value);
  // The same for a key whose kind the caller learns from the table (the tool, tests):
  // the value in the key's kind; nothing (and a log line) for an unknown key.
  static std::optional<SettingValue> getSetting(const std::string& key);
  static bool setSetting(const std::string& key, const SettingValue& value);
  // A snapshot of the composition settings, from one version of the store.
  static Settings getAllSettings();
  // The image behind the reading page: the user's background file when
  // "leafwrightAppearanceBackground" names one that exists, else the built-in "bg.png".
  static Pixbuf getReadingBackground();

  template <typename T>
  T get(const TypedKey<T>& key) {
    return valueOr(std::string(key.name), tableDefault<T>(key.name));
  }
  // A key named at run time (the accessors of MiscUtils, the tool): the stored value when it
  // has the kind T (a float key also takes a stored integer), else fallback.
  template <typename T>
  T valueOr(const std::string& key, const T& fallback) {
    return storedAs<T>(stored(key)).value_or(fallback);
  }
  std::optional<SettingValue> stored(const std::string& key);
  // Every stored value, from one version of the store.
  std::map<std::string, SettingValue> all();

  enum class Write { Now, Later };
  template <typename T>
  bool set(const TypedKey<T>& key, const T& value, Write when = Write::Now) {
    return setValue(std::string(key.name), SettingValue(value), when);
  }
  // value must have the key's kind in the table: otherwise (and for an unknown key) a log
  // line, nothing changes and false.
  bool setValue(const std::string& key, const SettingValue& value, Write when = Write::Now);
  // Writes the values set with Write::Later in one write; true when nothing is left unwritten.
  bool flush();

  // Observers hear the key of every value that changed.
  class Observation {
   public:
    Observation() = default;
    Observation(Observation&& other) noexcept;
    Observation& operator=(Observation&& other) noexcept;
    ~Observation();

   private:
    friend class AppSettings;
    Observation(AppSettings* settings, int token) : settings_(settings), token_(token) {}
    AppSettings* settings_ = nullptr;
    int token_ = 0;
  };
  [[nodiscard]] Observation observe(std::function<void(const std::string& key)> observer);

  // Starts the file monitor on the thread-default main context (the application, once).
  void watchFile();

  // What the store has cost the process so far.
  struct FileCounts {
    int64_t reads = 0;   // whole-file reads
    int64_t writes = 0;  // file replacements
    int64_t checks = 0;  // identity checks (stat) of gets without a monitor
  };
  FileCounts fileCounts() const;

  template <typename T>
  static std::optional<T> storedAs(const std::optional<SettingValue>& stored) {
    if (!stored) return std::nullopt;
    if (const T* value = std::get_if<T>(&*stored)) return *value;
    if constexpr (std::is_same_v<T, float>) {
      if (const int32_t* value = std::get_if<int32_t>(&*stored)) return static_cast<float>(*value);
    }
    return std::nullopt;
  }
  // The table's default of a key of kind T; T{} (and a log line) for a key not in the table
  // or of another kind.
  template <typename T>
  static T tableDefault(std::string_view key) {
    const SettingKey* row = SettingKeys::find(key);
    if (row && std::holds_alternative<T>(row->defaultValue)) return std::get<T>(row->defaultValue);
    logUnknown(key, row);
    return T{};
  }

 private:
  AppSettings() = default;
  ~AppSettings();
  AppSettings(const AppSettings&) = delete;
  AppSettings& operator=(const AppSettings&) = delete;

  static void logUnknown(std::string_view key, const SettingKey* row);
  // Under mutex_: loads the file when it is not the one loaded or (without a monitor) has
  // changed since; the keys whose values changed.
  std::set<std::string> refreshLocked();
  std::set<std::string> loadLocked(const std::string& path);
  void notify(const std::set<std::string>& keys);
  void fileChanged();
  void watchLocked();
  void stopWatchingLocked();
  void unobserve(int token);

  mutable std::mutex mutex_;
  std::string path_;
  bool loaded_ = false;
  std::map<std::string, SettingValue> values_;
  // Set in this process and not yet on disk.
  std::map<std::string, SettingValue> unwritten_;
  struct Identity {
    int64_t device = -1, inode = -1, size = -1, modifiedNs = -1;
    bool operator==(const Identity&) const = default;
  };
  Identity identity_;
  static Identity identityOf(const std::string& path);
  GFileMonitor* monitor_ = nullptr;
  bool watching_ = false;
  FileCounts counts_;
  std::mutex observersMutex_;
  std::map<int, std::function<void(const std::string&)>> observers_;
  int nextToken_ = 0;
};
