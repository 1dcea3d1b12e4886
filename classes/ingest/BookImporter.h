// The background import of loose EPUB files: the scan of the documents folder, or one file
// handed over by another application (fileUrl). Each trigger puts one on a new queue; what
// came of each file reaches the delegate on the main thread.
#pragma once

#include "ingest/ImportResult.h"
#include "platform/OperationQueue.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class BookImporterDelegate {
 public:
  virtual ~BookImporterDelegate() = default;
  // Files found (scan) or 1 (handed-over file), with one result per file; runs on the main
  // thread. openImported is the importer's own flag, handed back.
  virtual void didFinishImportBook(int count, const std::vector<ImportResult>& results, bool openImported) = 0;
};

class BookImporter : public Operation {
 public:
  // delegate is not owned and must outlive the report on the main thread.
  BookImporter(BookImporterDelegate* delegate, std::optional<std::string> fileUrl = std::nullopt);

  void main() override;

  BookImporterDelegate* delegate;
  std::optional<std::string> fileUrl;
  // Imports a copy of fileUrl and leaves the file itself where it is (a desktop hands over
  // the user's own file, not a copy made for us). Without it the file is moved in, and
  // kept in the "Not imported" folder when it is no book.
  bool keepSource = false;
  // The file was opened from the desktop: the shell shows the book once it is in.
  bool openImported = false;
  // Runs on the main thread right after the delegate's report, with the same results: the
  // caller that handed the file over learns what came of it.
  std::function<void(const std::vector<ImportResult>& results)> finished;
};
