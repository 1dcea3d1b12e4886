/*
 * Gives fuzz harnesses a throwaway library to import packages into. Harnesses call
 * prepareFuzzLibrary before importing, so that the book files and records land in the scratch
 * folder. Folder and set-up are function-local statics, made on first use and shared by later runs
 * in the process.
 */
#include "FuzzSupport.h"

#include "ingest/EPub.h"
#include "platform/Log.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <glib.h>
#include <minizip/zip.h>

#include <cstdio>
#include <cstdlib>

const std::string& fuzzScratchFolder() {
  // Never destroyed: the exit handler below still needs it after static destructors ran.
  static const std::string* folder = [] {
    // In memory where the system has it: every import commits to SQLite, and a synced
    // write per run would make disk speed the fuzzer's pace.
    gchar* path = g_file_test("/dev/shm", G_FILE_TEST_IS_DIR) ? g_strdup("/dev/shm/leafwright-fuzz-XXXXXX")
                                                              : g_build_filename(g_get_tmp_dir(), "leafwright-fuzz-XXXXXX", nullptr);
    // Replaces the XXXXXX in path in place, so the name is copied only afterwards.
    if (!g_mkdtemp(path)) abort();
    auto* made = new std::string(path);
    g_free(path);
    atexit([] { MiscUtils::myDeleteFile(fuzzScratchFolder()); });
    return made;
  }();
  return *folder;
}

void prepareFuzzLibrary() {
  static const bool ready = [] {
    // Set before the database is opened; TRUE overrides a value inherited from the environment.
    g_setenv("LEAFWRIGHT_HOME", fuzzScratchFolder().c_str(), TRUE);
    setLogSink([](const std::string&) {});
    DbUtils db;
    if (!db.initDb()) abort();
    return true;
  }();
  (void)ready;
}

bool writeFuzzZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return false;
  bool ok = true;
  for (const auto& [name, bytes] : entries) {
    zip_fileinfo info{};
    ok = ok && zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                     Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK;
    // The close call stands left of && so that it runs even when ok is already false; after a
    // failure, later entries are neither opened nor written.
    ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
  }
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

void importFuzzPackage(const std::string& bytes) {
  static unsigned long run = 0;
  // Counts up before use, so runs get the ids "1", "2", "3".
  const std::string bookId = std::to_string(++run);
  std::string package = MiscUtils::getBookFileById(bookId);
  if (package.empty() || !g_file_set_contents(package.c_str(), bytes.data(), static_cast<gssize>(bytes.size()), nullptr))
    abort();
  // The outcome is ignored: rejected input is cleaned up like an imported book.
  EPub::import(package);
  MiscUtils::myDeleteFile(package);
  MiscUtils::deleteBookFiles(bookId);
  DbUtils db;
  db.deleteBookRecords(bookId);
}
