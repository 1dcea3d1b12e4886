/*
 * Takes EPUB files from outside the catalog into the library by moving each to the package path of
 * an unused id and running EPub::import on it. The documents scan and the copy of a handed-over
 * file both end in importMovedFile, which moves away the very file it is given, so importCopyOf
 * passes it a staged copy. The id is chosen under a process-wide mutex, while the import itself
 * runs outside it. The shared import lock spans the work, and the scan's clean-up has to come
 * before it is taken.
 */
#include "ingest/ExternalImport.h"

#include "ingest/EPub.h"
#include "ingest/ImportLeftovers.h"
#include "ingest/ImportLock.h"
#include "platform/Log.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

std::string ExternalImport::notImportedFolder() { return MiscUtils::getDocumentsPath() + "/Not imported"; }

std::string ExternalImport::keepNotImported(const std::string& path, const std::string& name) {
  const std::string folder = notImportedFolder();
  if (!MiscUtils::createFoler(folder)) {
    logLine("cannot create %s: the refused file stays at %s", folder.c_str(), path.c_str());
    return "";
  }
  const fs::path file(name.empty() ? fs::path(path).filename().string() : name);
  for (int n = 1; n < 10000; ++n) {
    // The number goes before the extension: for "Dune.epub", n = 2 gives "Dune (2).epub", which is
    // still an EPUB by name.
    std::string candidate = folder + "/" +
                            (n == 1 ? file.string()
                                    : file.stem().string() + " (" + std::to_string(n) + ")" + file.extension().string());
    if (MiscUtils::isFileExists(candidate)) continue;
    if (MiscUtils::myMoveFile(path, candidate)) return candidate;
    // Taken meanwhile by another process: try the next name.
    if (!MiscUtils::isFileExists(candidate)) break;
  }
  logLine("cannot keep %s in %s: %s", path.c_str(), folder.c_str(), strerror(errno));
  return "";
}

ImportResult ExternalImport::importMovedFile(const std::string& path, bool keepRefused, bool joinSameBook) {
  const std::string fileName = fs::path(path).filename().string();
  // Each return goes through here, so the result carries the name the file came with and not the
  // "<id>.epub" it has after the move.
  auto named = [&](ImportResult result) {
    result.fileName = fileName;
    return result;
  };
  // From the move on, the package is a running import's, not a leftover.
  ImportLock running = ImportLock::shared();
  // Within one process the choice and the move are one step; across processes the
  // no-replace move refuses a package path another importer took first.
  static std::mutex choosing;
  std::string bookId;
  {
    // Released before the slow unpacking: by then the file lying at target marks the id as taken
    // for the next caller.
    std::lock_guard<std::mutex> lock(choosing);
    DbUtils db;
    // No end condition: the loop ends with a successful move or a return. If 1700000000 is taken,
    // 1700000001 is tried next.
    for (int32_t id = MiscUtils::getCurTimeStamp();; ++id) {
      std::string candidate = std::to_string(id);
      std::string target = MiscUtils::getBookFileById(candidate);
      if (target.empty()) return named(ImportResult::refused(ImportResult::Failure::FileUnreadable, "books folder"));
      if (db.isBookExists(candidate) || MiscUtils::isFileExists(MiscUtils::getExtractedBookFilePathById(candidate)) ||
          MiscUtils::isFileExists(target))
        continue;
      if (MiscUtils::myMoveFile(path, target)) {
        bookId = candidate;
        break;
      }
      // With target still absent, the move itself failed and another id would not help; if target
      // exists now, another importer took it and the loop goes on.
      if (!MiscUtils::isFileExists(target)) {
        logLine("cannot move %s into the library", path.c_str());
        return named(ImportResult::refused(ImportResult::Failure::FileUnreadable));
      }
    }
  }
  const std::string package = MiscUtils::getBookFileById(bookId);
  ImportResult result = EPub::import(package, joinSameBook);
  if (!result.ok()) {
    if (keepRefused) result.keptAt = keepNotImported(package, fileName);
    if (result.keptAt.empty()) MiscUtils::myDeleteFile(package);
  }
  return named(std::move(result));
}

std::vector<ImportResult> ExternalImport::importDocumentsFolder() {
  // Must precede the listing, so that packages it returns to the documents folder are found by
  // this same scan.
  ImportLeftovers::removeStale();
  // Names are gathered before the first import, because importing moves files out of the folder
  // being listed.
  std::vector<std::string> names;
  std::error_code error;
  const std::string documents = MiscUtils::getDocumentsPath();
  for (const fs::directory_entry& entry : MiscUtils::getFolderEntries(documents)) {
    std::string name = entry.path().filename().string();
    if (entry.is_regular_file(error) && entry.path().extension() == ".epub") names.push_back(name);
  }
  std::vector<ImportResult> results;
  for (const std::string& name : names) results.push_back(importMovedFile(documents + "/" + name));
  // Books of a library made before languages and reading directions were kept.
  for (const std::string& bookId : DbUtils().getBookIdsWithoutPackageFacts()) EPub::recordPackageFacts(bookId);
  return results;
}

ImportResult ExternalImport::importCopyOf(const std::string& pathOrUrl, bool joinSameBook) {
  // Yields null for a plain path, which is then used as it stands.
  char* converted = g_filename_from_uri(pathOrUrl.c_str(), nullptr, nullptr);
  const std::string path = converted ? converted : pathOrUrl;
  g_free(converted);
  // Held until the staged copy is gone: until then it is this import's, not a leftover.
  ImportLock running = ImportLock::shared();
  std::string why;
  const std::string staged = stagedCopyForImport(path, &why);
  if (staged.empty()) {
    ImportResult refused = ImportResult::refused(ImportResult::Failure::FileUnreadable, why);
    refused.fileName = fs::path(path).filename().string();
    return refused;
  }
  ImportResult result = importMovedFile(staged, false, joinSameBook);
  // Matters when the move out of the staging folder failed; otherwise the copy has already left
  // this path.
  MiscUtils::myDeleteFile(staged);
  // Replaces the staged "book-" name that importMovedFile recorded.
  result.fileName = fs::path(path).filename().string();
  if (!result.ok()) result.keptAt = path;
  return result;
}

std::string ExternalImport::stagedCopyForImport(const std::string& source, std::string* failure) {
  std::string folder = MiscUtils::getStagingPath();
  if (!MiscUtils::createFoler(folder)) {
    if (failure) *failure = "cannot create " + folder;
    return "";
  }
  std::string pattern = folder + "/book-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // Writes the chosen name into the buffer, hence the writable, null-terminated vector, and
  // creates the file, which reserves the name.
  int fd = g_mkstemp(name.data());
  if (fd < 0) {
    if (failure) *failure = strerror(errno);
    logLine("cannot stage %s for import: %s", source.c_str(), strerror(errno));
    return "";
  }
  close(fd);
  std::error_code error;
  // Needs overwrite_existing, since the empty file is already there.
  fs::copy_file(source, name.data(), fs::copy_options::overwrite_existing, error);
  if (error) {
    if (failure) *failure = error.message();
    logLine("cannot stage %s for import: %s", source.c_str(), error.message().c_str());
    // Drops a partial copy; this call reuses error, so its message has to be read first.
    fs::remove(name.data(), error);
    return "";
  }
  return name.data();
}
