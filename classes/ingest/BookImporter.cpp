#include "ingest/BookImporter.h"

#include "ingest/EPub.h"
#include "platform/Log.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <glib.h>

#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

BookImporter::BookImporter(BookImporterDelegate* delegate, std::optional<std::string> fileUrl)
    : delegate(delegate), fileUrl(std::move(fileUrl)) {}

void BookImporter::main() {
  if (isCancelled()) return;
  int count = fileUrl ? MiscUtils::importExternalBooks(*fileUrl) : MiscUtils::importExternalBooks();
  BookImporterDelegate* target = delegate;
  if (target) runOnMainThread([target, count] { target->didFinishImportBook(count); });
}

// ---- MiscUtils: the import helpers ---------------------------------------------------

std::string MiscUtils::importExternalBook(const std::string& path) {
  // Within one process the choice and the move are one step; across processes the
  // no-replace move refuses a package path another importer took first.
  static std::mutex choosing;
  std::string bookId;
  {
    std::lock_guard<std::mutex> lock(choosing);
    DbUtils db;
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
      if (!isFileExists(target)) {
        logLine("cannot move %s into the library", path.c_str());
        return "";
      }
    }
  }
  EPub epub(getBookFileById(bookId));
  return bookId;
}

int MiscUtils::importExternalBooks() {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : getFolderEntries(getDocumentsPath())) {
    std::string name = entry.path().filename().string();
    if (entry.is_regular_file(error) && entry.path().extension() == ".epub") names.push_back(name);
  }
  for (const std::string& name : names) importExternalBook(getDocumentsPath() + "/" + name);
  return static_cast<int>(names.size());
}

int MiscUtils::importExternalBooks(const std::string& fileUrl) {
  char* path = g_filename_from_uri(fileUrl.c_str(), nullptr, nullptr);
  importExternalBook(path ? path : fileUrl);
  g_free(path);
  return 1;
}
