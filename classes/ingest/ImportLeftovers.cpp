#include "ingest/ImportLeftovers.h"

#include "ingest/ImportLock.h"
#include "platform/Log.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// When the latest damaged database was set aside for a new library (the change time of its
// file is the moment of the move); 0 when none was.
int64_t damagedLibrarySetAside() {
  const std::string prefix = fs::path(DbUtils::databaseFile()).filename().string() + ".damaged-";
  int64_t latest = 0;
  for (const fs::directory_entry& entry : MiscUtils::getFolderEntries(MiscUtils::getDatabasePath())) {
    struct stat info;
    if (entry.path().filename().string().rfind(prefix, 0) == 0 && lstat(entry.path().c_str(), &info) == 0)
      latest = std::max<int64_t>(latest, info.st_ctime);
  }
  return latest;
}

}  // namespace

int ImportLeftovers::removeStale() {
  std::optional<ImportLock> lock = ImportLock::exclusiveIfFree();
  if (!lock) return 0;
  const int64_t now = g_get_real_time() / G_USEC_PER_SEC;
  int removed = 0;
  // A staged copy is only ever a copy of a file that stays where it was: whatever the
  // database says, it can go.
  for (const fs::directory_entry& staged : MiscUtils::getFolderEntries(MiscUtils::getStagingPath())) {
    if (secondsUntouched(staged.path(), now) <= kMinimumAge) continue;
    if (MiscUtils::myDeleteFile(staged.path().string())) {
      logLine("removed the staged copy of an interrupted import: %s", staged.path().c_str());
      ++removed;
    }
  }

  struct Candidate {
    fs::directory_entry entry;
    std::string bookId;
  };
  std::vector<Candidate> candidates;
  // The books of a library whose database was set aside as damaged are no rows of the new
  // one, yet no leftovers either: what was there before the move stays.
  const int64_t setAside = damagedLibrarySetAside();
  for (const fs::directory_entry& shard : MiscUtils::getFolderEntries(MiscUtils::getBooksPath())) {
    std::error_code error;
    if (!shard.is_directory(error) || shard.is_symlink(error)) continue;
    for (const fs::directory_entry& entry : MiscUtils::getFolderEntries(shard.path().string())) {
      std::optional<std::string> bookId = bookIdOf(entry);
      const int64_t untouched = secondsUntouched(entry.path(), now);
      if (bookId && untouched > kMinimumAge && now - untouched > setAside) candidates.push_back({entry, *bookId});
    }
  }
  if (candidates.empty()) return removed;

  // Only a database that is sound and answers every lookup can say that a folder has no
  // book: a damaged index page answers "no such book" for books that exist, and every book
  // folder would look like a leftover. So nothing is touched unless all of it holds.
  DbUtils db;
  if (std::string problem = db.checkIntegrity(); !problem.empty()) {
    logLine("the library database %s fails its integrity check (%s): leftovers of interrupted imports are kept",
            DbUtils::databaseFile().c_str(), problem.c_str());
    return removed;
  }
  std::vector<const Candidate*> leftovers;
  for (const Candidate& candidate : candidates) {
    std::optional<bool> known = db.lookUpBook(candidate.bookId);
    if (!known) {
      logLine("the library database cannot look up book %s (%s): leftovers of interrupted imports are kept",
              candidate.bookId.c_str(), db.failure().c_str());
      return removed;
    }
    if (!*known) leftovers.push_back(&candidate);
  }
  for (const Candidate* leftover : leftovers) {
    const fs::path& path = leftover->entry.path();
    std::error_code error;
    if (leftover->entry.is_regular_file(error)) {
      // The package is the user's book, moved in by the interrupted scan: it goes back to
      // the documents folder, where this scan imports it again, rather than being lost.
      const std::string target = freeDocumentsPath(path);
      if (MiscUtils::myMoveFile(path.string(), target)) {
        logLine("returned the package of an interrupted import to %s", target.c_str());
        ++removed;
      }
      continue;
    }
    if (MiscUtils::myDeleteFile(path.string())) {
      logLine("removed the leftover of an interrupted import: %s", path.c_str());
      ++removed;
    }
  }
  return removed;
}
