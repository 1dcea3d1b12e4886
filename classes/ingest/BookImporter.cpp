#include "ingest/BookImporter.h"

#include "storage/MiscUtils.h"

BookImporter::BookImporter(BookImporterDelegate* delegate, std::optional<std::string> fileUrl)
    : delegate(delegate), fileUrl(std::move(fileUrl)) {}

void BookImporter::main() {
  if (isCancelled()) return;
  int count = fileUrl ? MiscUtils::importExternalBooks(*fileUrl) : MiscUtils::importExternalBooks();
  BookImporterDelegate* target = delegate;
  if (target) runOnMainThread([target, count] { target->didFinishImportBook(count); });
}
