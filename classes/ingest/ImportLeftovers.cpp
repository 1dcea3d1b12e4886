#include "ingest/ImportLeftovers.h"

#include "ingest/ImportLock.h"
#include "platform/Log.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <glib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// The book id an entry of a shard folder belongs to; nothing for anything else found there.
std::optional<std::string> bookIdOf(const fs::directory_entry& entry) {
  std::error_code error;
  std::string name = entry.path().filename().string();
  if (entry.is_symlink(error)) return std::nullopt;
  if (entry.is_directory(error)) return name;
  const std::string extension = ".epub";
  if (entry.is_regular_file(error) && name.size() > extension.size() &&
      name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
    return name.substr(0, name.size() - extension.size());
  return std::nullopt;
}

// A free name for file in the documents folder: its own, or "<stem>-<n>.epub".
std::string freeDocumentsPath(const fs::path& file) {
  const std::string folder = MiscUtils::getDocumentsPath() + "/";
  std::string candidate = folder + file.filename().string();
  for (int n = 1; MiscUtils::isFileExists(candidate); ++n)
    candidate = folder + file.stem().string() + "-" + std::to_string(n) + file.extension().string();
  return candidate;
}

int64_t secondsUntouched(const fs::path& path, int64_t now) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? now - info.st_mtime : 0;
}

}  // namespace

int ImportLeftovers::removeStale() {
  std::optional<ImportLock> lock = ImportLock::exclusiveIfFree();
  if (!lock) return 0;
  DbUtils db;
  // isBookExists cannot tell "no such book" from "no answer": against a database that does
  // not answer, every book folder would look like a leftover.
  if (!db.execSqlChar("select id from books limit 1")) {
    logLine("the library database does not answer: leftovers of interrupted imports are kept");
    return 0;
  }
  const int64_t now = g_get_real_time() / G_USEC_PER_SEC;
  int removed = 0;
  for (const fs::directory_entry& shard : MiscUtils::getFolderEntries(MiscUtils::getBooksPath())) {
    std::error_code error;
    if (!shard.is_directory(error) || shard.is_symlink(error)) continue;
    for (const fs::directory_entry& entry : MiscUtils::getFolderEntries(shard.path().string())) {
      std::optional<std::string> bookId = bookIdOf(entry);
      if (!bookId || db.isBookExists(*bookId) || secondsUntouched(entry.path(), now) <= kMinimumAge) continue;
      if (entry.is_regular_file(error)) {
        // The package is the user's book, moved in by the interrupted scan: it goes back to
        // the documents folder, where this scan imports it again, rather than being lost.
        const std::string target = freeDocumentsPath(entry.path());
        if (MiscUtils::myMoveFile(entry.path().string(), target)) {
          logLine("returned the package of an interrupted import to %s", target.c_str());
          ++removed;
        }
        continue;
      }
      if (MiscUtils::myDeleteFile(entry.path().string())) {
        logLine("removed the leftover of an interrupted import: %s", entry.path().c_str());
        ++removed;
      }
    }
  }
  return removed;
}
