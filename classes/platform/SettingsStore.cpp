#include "platform/SettingsStore.h"

#include "platform/Log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Writers of this process queue on the mutex; the lock file orders them against writers
// in other processes.
std::mutex& writeMutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<SettingValue> fromJson(const json& value) {
  switch (value.type()) {
    case json::value_t::boolean:
      return SettingValue(value.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: {
      int64_t number = value.is_number_unsigned()
                           ? static_cast<int64_t>(std::min<uint64_t>(value.get<uint64_t>(), INT64_MAX))
                           : value.get<int64_t>();
      if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
        return std::nullopt;
      return SettingValue(static_cast<int32_t>(number));
    }
    case json::value_t::number_float:
      return SettingValue(static_cast<float>(value.get<double>()));
    case json::value_t::string:
      return SettingValue(value.get<std::string>());
    default:
      return std::nullopt;
  }
}

json toJson(const SettingValue& value) {
  return std::visit([](const auto& v) { return json(v); }, value);
}

// The file as a JSON object; an empty object when it is absent or unreadable.
json readObject(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return json::object();
  std::stringstream bytes;
  bytes << in.rdbuf();
  json object = json::parse(bytes.str(), nullptr, false);
  if (!object.is_object()) {
    logLine("settings store %s is not readable, using defaults", path.c_str());
    return json::object();
  }
  return object;
}

bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes bytes to path through a temporary file and a rename. The caller holds the lock
// file, so a fixed temporary name is safe, and one left behind by a killed writer is
// simply overwritten by the next one.
bool replaceFile(const std::string& path, const std::string& bytes) {
  std::string temp = path + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    logLine("settings store: cannot write %s: %s", temp.c_str(), strerror(errno));
    return false;
  }
  bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    logLine("settings store: cannot replace %s: %s", path.c_str(), strerror(errno));
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself is durable only once the folder is flushed.
  int dir = ::open(fs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace

SettingsStore::SettingsStore(std::string filePath) : filePath_(std::move(filePath)) {}

std::optional<SettingValue> SettingsStore::get(const std::string& key) const {
  json object = readObject(filePath_);
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  return fromJson(*it);
}

std::map<std::string, SettingValue> SettingsStore::getAll() const {
  std::map<std::string, SettingValue> values;
  json object = readObject(filePath_);
  for (auto& [key, value] : object.items()) {
    if (auto converted = fromJson(value)) values.emplace(key, std::move(*converted));
  }
  return values;
}

bool SettingsStore::set(const std::string& key, const SettingValue& value) { return setMany({{key, value}}); }

bool SettingsStore::setMany(const std::map<std::string, SettingValue>& values,
                            std::map<std::string, SettingValue>* merged) {
  std::lock_guard<std::mutex> guard(writeMutex());
  std::error_code error;
  fs::create_directories(fs::path(filePath_).parent_path(), error);
  std::string lockPath = filePath_ + ".lock";
  int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0) {
    logLine("settings store: cannot open %s: %s", lockPath.c_str(), strerror(errno));
    return false;
  }
  while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
  }
  json object = readObject(filePath_);
  for (const auto& [key, value] : values) object[key] = toJson(value);
  // JSON holds only UTF-8: a text that is not (a path from a foreign file system) is stored
  // with replacement characters rather than failing the whole write.
  const std::string bytes = object.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  bool ok = replaceFile(filePath_, bytes);
  ::flock(lockFd, LOCK_UN);
  ::close(lockFd);
  if (ok && merged) {
    merged->clear();
    // As written, with the replacement characters.
    json written = json::parse(bytes, nullptr, false);
    for (auto& [key, value] : written.items())
      if (auto converted = fromJson(value)) merged->emplace(key, std::move(*converted));
  }
  return ok;
}
