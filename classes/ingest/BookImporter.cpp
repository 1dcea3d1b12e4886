/*
 * Runs one import, by folder scan, copy or move, and posts its results to the main thread.
 */
#include "ingest/BookImporter.h"

#include "ingest/ExternalImport.h"

#include <glib.h>

BookImporter::BookImporter(BookImporterDelegate* delegate, std::optional<std::string> fileUrl)
    : delegate(delegate), fileUrl(std::move(fileUrl)) {}

void BookImporter::main() {
  if (isCancelled()) return;
  std::vector<ImportResult> results;
  if (!fileUrl) {
    results = ExternalImport::importDocumentsFolder();
  } else if (keepSource) {
    results.push_back(ExternalImport::importCopyOf(*fileUrl));
  } else {
    char* path = g_filename_from_uri(fileUrl->c_str(), nullptr, nullptr);
    // A null path means fileUrl is no file URI; it is then taken as a plain path.
    results.push_back(ExternalImport::importMovedFile(path ? path : *fileUrl));
    g_free(path);
  }
  // Copied out so that the closure does not touch this importer, which may be gone by then.
  BookImporterDelegate* target = delegate;
  const int count = static_cast<int>(results.size());
  const bool open = openImported;
  runOnMainThread([target, count, results, open, done = finished] {
    if (target) target->didFinishImportBook(count, results, open);
    if (done) done(results);
  });
}
