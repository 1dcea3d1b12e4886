// Import of real EPUB packages against `unzip -o -q` of the same file into an empty folder,
// both measured in this run. Prints the median of several rounds for each.
#include "ingest/EPub.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include "BenchUtil.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

double unzipSeconds(const std::string& file, const std::string& scratch) {
  std::string target = scratch + "/unzip";
  fs::remove_all(target);
  fs::create_directories(target);
  std::string command = "unzip -o -q '" + file + "' -d '" + target + "' >/dev/null 2>&1";
  auto start = BenchClock::now();
  if (system(command.c_str()) < 0) return 0;
  return secondsSince(start);
}

double importSeconds(const std::string& file, int round) {
  std::string id = "bench" + std::to_string(round);
  MiscUtils::deleteBookFiles(id);
  {
    DbUtils db;
    db.deleteBookRecords(id);
  }
  std::string package = MiscUtils::getBookFileById(id);
  fs::copy_file(file, package, fs::copy_options::overwrite_existing);
  auto start = BenchClock::now();
  { EPub epub(package); }
  return secondsSince(start);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/leafwright-bench-XXXXXX";
  std::string scratch = mkdtemp(pattern);
  setenv("LEAFWRIGHT_HOME", (scratch + "/home").c_str(), 1);
  DbUtils().initDb();

  const char* books[] = {"epub3-samples/mahabharata.epub", "feedbooks-epubs/feedbooks-test-catalog-moby.epub"};
  const int rounds = 5;
  printf("%-52s %10s %10s %7s\n", "package", "unzip ms", "import ms", "ratio");
  for (const char* book : books) {
    std::string file = std::string(LW_CORPUS_DIR) + "/" + book;
    std::vector<double> unzip, import;
    for (int round = 0; round < rounds; ++round) {
      unzip.push_back(unzipSeconds(file, scratch));
      import.push_back(importSeconds(file, round));
    }
    double u = median(unzip) * 1000, i = median(import) * 1000;
    printf("%-52s %10.1f %10.1f %6.2fx\n", book, u, i, i / u);
  }
  fs::remove_all(scratch);
  return 0;
}
