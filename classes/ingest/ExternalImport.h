// Books that reach the library without the catalog: the EPUB files of the documents folder
// and files handed over by the desktop. Each file goes to the package path of a fresh book
// id and through EPub::import; a file that is not imported is never lost: a file of the
// documents folder moves to its "Not imported" folder under its own name, a handed-over
// file stays where the user has it. Safe to call from any thread; each call uses its own
// database connection.
#pragma once

#include "ingest/ImportResult.h"

#include <string>
#include <vector>

class ExternalImport {
 public:
  // Documents/Not imported: where files of the documents folder that are no book go.
  static std::string notImportedFolder();

  // Scan form: first removes what interrupted imports left (ImportLeftovers), then imports
  // every top-level "*.epub" (exact, lower case) of the documents folder; one result per
  // file found, in listing order. Then gives library books imported before languages and
  // reading directions were kept theirs (EPub::recordPackageFacts).
  static std::vector<ImportResult> importDocumentsFolder();
  // Moves the file at path to the package path of a fresh book id and imports it. Ids are
  // never reused: a time stamp that already names a books row, a book folder or a package
  // file moves on a second. Refused, the file goes to notImportedFolder() (keepRefused) or
  // is removed.
  // A book the library has already (EPub::import's identity) is not added again unless
  // joinSameBook is false (leafwright-tool import adds every file it is given).
  static ImportResult importMovedFile(const std::string& path, bool keepRefused = true, bool joinSameBook = true);
  // Imports a copy of the file at path (a file:// URL or a plain path) and leaves the file
  // itself where it is, whatever comes of it.
  static ImportResult importCopyOf(const std::string& pathOrUrl, bool joinSameBook = true);
  // A copy of source in the staging folder (MiscUtils::getStagingPath), so that an import's
  // move leaves the user's own file alone; empty (and a log line) when it cannot be made,
  // with the system's reason ("No space left on device") in failure when given. The caller
  // holds the import lock (ImportLock::shared) until the copy is gone, or a clean-up may
  // take it for a leftover.
  static std::string stagedCopyForImport(const std::string& source, std::string* failure = nullptr);
  // Moves path into notImportedFolder() as name, or as "name (2)", "name (3)"... when that
  // is taken; the path it now has, empty when it could not be moved.
  static std::string keepNotImported(const std::string& path, const std::string& name);
};
