/*
 * Moves loose EPUB files into the library under fresh numeric ids and has each one unpacked and
 * recorded. The operation picks a folder scan, a direct import that consumes the file, or an
 * import of a staged copy, and posts the count to the main thread. All three end in the same
 * single-file import, which moves the package first and then lets EPub work on it.
 */
#include "ingest/BookImporter.h"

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

BookImporter::BookImporter(BookImporterDelegate* delegate, std::optional<std::string> fileUrl)
    : delegate(delegate), fileUrl(std::move(fileUrl)) {}

void BookImporter::main() {
  if (isCancelled()) return;
  int count = 0;
  if (!fileUrl) {
    count = MiscUtils::importExternalBooks();
  } else if (!keepSource) {
    count = MiscUtils::importExternalBooks(*fileUrl);
  } else {
    // A plain path is not a URI and yields null here, so the string itself is then used as the
    // path.
    char* path = g_filename_from_uri(fileUrl->c_str(), nullptr, nullptr);
    std::string staged = MiscUtils::stagedCopyForImport(path ? path : *fileUrl);
    g_free(path);
    if (!staged.empty()) {
      count = MiscUtils::importExternalBooks(staged);
      // A successful import has already moved the staged copy away; this covers one that left it
      // behind.
      MiscUtils::myDeleteFile(staged);
    }
  }
  // The pointer is copied so that the posted call does not depend on this operation still
  // existing.
  BookImporterDelegate* target = delegate;
  if (target) runOnMainThread([target, count] { target->didFinishImportBook(count); });
}

// ---- MiscUtils: the import helpers ---------------------------------------------------

std::string MiscUtils::importExternalBook(const std::string& path) {
  // From the move on, the package is a running import's, not a leftover.
  ImportLock running = ImportLock::shared();
  // Within one process the choice and the move are one step; across processes the
  // no-replace move refuses a package path another importer took first.
  static std::mutex choosing;
  std::string bookId;
  {
    std::lock_guard<std::mutex> lock(choosing);
    DbUtils db;
    // Ids count up from the current time until one is free as a book row, an unpacked folder and a
    // package file. If the clock gives 1000, 1000 has a row and 1001 has a folder, the book
    // becomes 1002.
    for (int32_t id = getCurTimeStamp();; ++id) {
      std::string candidate = std::to_string(id);
      std::string target = getBookFileById(candidate);
      if (target.empty()) return "";
      if (db.isBookExists(candidate) || isFileExists(getExtractedBookFilePathById(candidate)) ||
          isFileExists(target))
        continue;
      if (myMoveFile(path, target)) {
        bookId = candidate;
        break;
      }
      // A failed move with the target now present means the id was lost to another importer, so
      // the next one is tried. With no target the move itself failed, and trying further ids could
      // loop without end.
      if (!isFileExists(target)) {
        logLine("cannot move %s into the library", path.c_str());
        return "";
      }
    }
  }
  // The constructor does the whole unpacking and recording. It runs after the mutex is released,
  // so a long unpack does not hold up another thread's choice of id.
  EPub epub(getBookFileById(bookId));
  return bookId;
}

int MiscUtils::importExternalBooks() {
  ImportLeftovers::removeStale();
  // Names are gathered before the first import, because each import moves its file out of this
  // folder.
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : getFolderEntries(getDocumentsPath())) {
    std::string name = entry.path().filename().string();
    if (entry.is_regular_file(error) && entry.path().extension() == ".epub") names.push_back(name);
  }
  for (const std::string& name : names) importExternalBook(getDocumentsPath() + "/" + name);
  // Counts the files found: three files of which one cannot be moved still give 3.
  return static_cast<int>(names.size());
}

int MiscUtils::importExternalBooks(const std::string& fileUrl) {
  char* path = g_filename_from_uri(fileUrl.c_str(), nullptr, nullptr);
  importExternalBook(path ? path : fileUrl);
  g_free(path);
  return 1;
}

std::string MiscUtils::stagedCopyForImport(const std::string& source) {
  std::string folder = getCachesPath() + "/import";
  if (!createFoler(folder)) return "";
  std::string pattern = folder + "/book-XXXXXX";
  // g_mkstemp overwrites the X's in place, so it needs a writable, null-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = g_mkstemp(name.data());
  if (fd < 0) {
    logLine("cannot stage %s for import: %s", source.c_str(), strerror(errno));
    return "";
  }
  close(fd);
  std::error_code error;
  // g_mkstemp has already created the file to reserve its name, so without overwrite_existing the
  // copy would fail.
  fs::copy_file(source, name.data(), fs::copy_options::overwrite_existing, error);
  if (error) {
    logLine("cannot stage %s for import: %s", source.c_str(), error.message().c_str());
    fs::remove(name.data(), error);
    return "";
  }
  return name.data();
}
