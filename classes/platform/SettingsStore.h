// The persistent key-value store behind the settings: one JSON file, read afresh on every
// get so that a value written by another thread or process is seen by the next read.
//
// Every set is a read-modify-write of the whole file under a process-wide mutex and an
// exclusive lock on a lock file beside it (so threads and processes do not lose each
// other's values), written to a temporary file, flushed and renamed over the old one: a
// crash never leaves a torn or empty store, and a value is on disk when set returns.
// The store knows nothing of keys, kinds or defaults; that is the settings table's job.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

// A stored value: boolean, signed 32-bit integer, 32-bit float or text.
using SettingValue = std::variant<bool, int32_t, float, std::string>;

class SettingsStore {
 public:
  // filePath names the store file; its folder is created on the first set.
  explicit SettingsStore(std::string filePath);

  // The stored value of key; nothing when the key, or the whole file, is absent. A file
  // that cannot be parsed reads as empty (and logs a line).
  std::optional<SettingValue> get(const std::string& key) const;
  // Every stored value, read in one go (one consistent version of the file).
  std::map<std::string, SettingValue> getAll() const;
  // Stores value under key and flushes it to disk; false (and a log line) on failure,
  // in which case the file keeps its previous content.
  bool set(const std::string& key, const SettingValue& value);
  // Stores every value of values in one write (one lock, one flush), leaving the file's
  // other keys as they are; false as set. With merged given, it receives the whole store as
  // written (also the values other writers had stored), so that a caller needs no read after.
  bool setMany(const std::map<std::string, SettingValue>& values,
               std::map<std::string, SettingValue>* merged = nullptr);

  const std::string& filePath() const { return filePath_; }

 private:
  std::string filePath_;
};
