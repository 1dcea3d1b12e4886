// The background import of loose EPUB files: the scan of the documents folder, or one file
// handed over by another application (fileUrl). Each trigger puts one on a new queue; the
// count reaches the delegate on the main thread.
#pragma once

#include "platform/OperationQueue.h"

#include <optional>
#include <string>

class BookImporterDelegate {
 public:
  virtual ~BookImporterDelegate() = default;
  // Files found (scan) or 1 (handed-over file); runs on the main thread.
  virtual void didFinishImportBook(int count) = 0;
};

class BookImporter : public Operation {
 public:
  // delegate is not owned and must outlive the report on the main thread.
  BookImporter(BookImporterDelegate* delegate, std::optional<std::string> fileUrl = std::nullopt);

  void main() override;

  BookImporterDelegate* delegate;
  std::optional<std::string> fileUrl;
  // Imports a copy of fileUrl and leaves the file itself where it is (a desktop hands over
  // the user's own file, not a copy made for us). A file that cannot be copied counts 0.
  bool keepSource = false;
};
