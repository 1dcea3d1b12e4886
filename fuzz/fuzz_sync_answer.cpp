// The merge of a synchronisation answer into the library over arbitrary answer bodies.
#include "FuzzSupport.h"
#include "storage/DbUtils.h"
#include "sync/ReadingInfoSynchronizer.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  prepareFuzzLibrary();
  static DbUtils db;
  ReadingInfoSynchronizer::mergeSyncAnswer(std::string(reinterpret_cast<const char*>(data), size), db);
  // The library would grow with every run; only the bookmarks table takes answer rows.
  db.execSql("delete from bookmarks");
  return 0;
}
