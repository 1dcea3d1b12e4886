// The clean-up of what interrupted imports leave behind: in the books folder a book folder
// or a package file ("<id>.epub") whose id has no books row, and in the staging folder a
// copy made for an import; each last changed more than kMinimumAge seconds ago and not part
// of an import that is still running (ImportLock). Folders and staged copies are removed; a
// package goes back to the documents folder (under a free name), so that a scan imports it
// again and no book of the user's is lost. A download's partial file (".part") is its
// downloader's to remove and is left alone, and so is whatever the books folder held when a
// damaged database was last set aside for a new library (DbUtils::moveDamagedAside): the
// books of the damaged library.
#pragma once

#include <cstdint>

class ImportLeftovers {
 public:
  static constexpr int64_t kMinimumAge = 60;

  // Cleans up every such leftover and returns how many; 0 without doing anything while any
  // import holds the lock (the next scan tries again). Must not be called while the caller
  // itself holds the import lock. Nothing of the books folder is touched (a log line says
  // why) unless the library database passes its integrity check and answers the lookup of
  // every id found.
  static int removeStale();
};
