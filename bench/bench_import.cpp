// Import of EPUB packages against `unzip -o -q` of the same file into an empty folder, both
// measured in this run. Prints the median of several rounds for each. The packages: Moby-Dick
// from the fixtures, a generated book of 2,000 chapters (as long as the longest real ones), a
// generated manual whose 480 table-of-contents entries are anchors inside 12 files, and every
// .epub in the folder LEAFWRIGHT_BENCH_BOOKS names, when it is set. Then `leafwright-tool import`
// of every fixture book as a whole process (start, library, sync and exit included) against
// `unzip` of the same file, each also a whole process. Goal: import at most 1.3 x unzip.
#include "ingest/EPub.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include "BenchUtil.h"
#include "EpubFixture.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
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
  EPub::import(package);
  return secondsSince(start);
}

// 2,000 chapters of about 6 KB of Devanagari syllables each, with a table of contents.
bool writeLongBook(const std::string& path) {
  static const char* const kSyllables[] = {"क", "मा", "रि", "धु", "ते", "यो", "न", "सं", "प्र", "वी", "ला", "शो"};
  std::mt19937 random(2014);
  EpubFixture book;
  book.metadata = "<dc:title>Generated long book</dc:title>";
  std::string navPoints;
  for (int chapter = 0; chapter < 2000; ++chapter) {
    std::string n = std::to_string(chapter);
    std::string body;
    while (body.size() < 6000) {
      body += "<p>";
      for (int word = 0; word < 40; ++word) {
        for (int length = 2 + random() % 4; length > 0; --length) body += kSyllables[random() % 12];
        body += ' ';
      }
      body += "</p>";
    }
    book.chapter("c" + n, "xhtml/b" + n + ".xhtml", body);
    navPoints += navPoint("अध्याय " + n, "xhtml/b" + n + ".xhtml");
  }
  book.ncx = ncxDocument(navPoints);
  return book.write(path);
}

// A manual of 12 parts of 40 sections of about 2 KB, each section a manifest item of its own
// with an anchored href ("xhtml/part3.xhtml#s7"), listed two levels deep in the table of
// contents.
bool writeAnchoredBook(const std::string& path) {
  static const char* const kWords[] = {"the", "live", "system", "boot", "option", "package", "list", "build",
                                       "config", "image", "file", "hook", "chroot", "binary", "mirror", "user"};
  std::mt19937 random(2015);
  EpubFixture book;
  book.metadata = "<dc:title>Generated manual</dc:title>";
  std::string navPoints;
  for (int part = 0; part < 12; ++part) {
    std::string file = "xhtml/part" + std::to_string(part) + ".xhtml";
    std::string body, sections;
    for (int section = 0; section < 40; ++section) {
      std::string id = "s" + std::to_string(section);
      body += "<h2 id=\"" + id + "\">Section " + id + "</h2>";
      for (int paragraph = 0; paragraph < 6; ++paragraph) {
        body += "<p>";
        for (int word = 0; word < 50; ++word) body += std::string(kWords[random() % 16]) + ' ';
        body += "</p>";
      }
      std::string itemId = "p" + std::to_string(part) + id;
      book.manifest.push_back({itemId, file + "#" + id});
      book.spine.push_back(itemId);
      sections += navPoint("Section " + std::to_string(part) + "." + std::to_string(section), file + "#" + id);
    }
    book.chapter("p" + std::to_string(part), file, body);
    navPoints += navPoint("Part " + std::to_string(part), file, sections);
  }
  book.ncx = ncxDocument(navPoints);
  return book.write(path);
}

// Each fixture book as the command line imports it, against unzip, both whole processes
// taking turns; a book the tool refuses is named as such.
void compareToolImports(const std::string& scratch, int rounds) {
  std::vector<std::string> fixtures;
  std::error_code error;
  for (fs::recursive_directory_iterator entry(corpusPath(""), error), end; !error && entry != end;
       entry.increment(error))
    if (entry->path().extension() == ".epub") fixtures.push_back(entry->path().string());
  std::sort(fixtures.begin(), fixtures.end());
  const std::string target = scratch + "/unzip";
  printf("\nwhole processes: leafwright-tool import against unzip, medians of %d rounds\n", rounds);
  printf("%-52s %8s %10s %10s %7s\n", "fixture", "KB", "unzip ms", "tool ms", "ratio");
  double worst = 0;
  for (const std::string& file : fixtures) {
    std::vector<double> unzip, import;
    bool refused = false;
    for (int round = 0; round < rounds && !refused; ++round) {
      fs::remove_all(target);
      fs::create_directories(target);
      // unzip exits 1 on warnings (an odd entry) and still unpacks the rest.
      ProcessRun unpacked = runProcess({"sh", "-c", "unzip -o -q \"$0\" -d \"$1\" 2>/dev/null; [ $? -le 1 ]", file, target});
      // A refused book's reason goes to standard error; the table says "refused".
      double imported = runProcess({LW_TOOL_PATH, "import", file}, "/dev/null", true).seconds;
      refused = imported < 0;
      unzip.push_back(unpacked.seconds);
      import.push_back(imported);
    }
    std::string name = fs::relative(file, corpusPath("")).string();
    if (refused) {
      printf("%-52s %8.1f %10s %10s %7s\n", name.c_str(), fs::file_size(file) / 1024.0, "-", "refused", "-");
      continue;
    }
    double u = median(unzip) * 1000, i = median(import) * 1000;
    worst = std::max(worst, i / u);
    printf("%-52s %8.1f %10.1f %10.1f %6.2fx\n", name.c_str(), fs::file_size(file) / 1024.0, u, i, i / u);
  }
  printf("worst ratio %.2fx (goal <= 1.3 x unzip for every book)\n", worst);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/leafwright-bench-XXXXXX";
  std::string scratch = mkdtemp(pattern);
  setenv("LEAFWRIGHT_HOME", (scratch + "/home").c_str(), 1);
  // The library screen keeps a connection for its life, so in the application an import's
  // own connection is never the last one: closing it leaves the write-ahead log to later
  // checkpoints instead of syncing it to the file at once.
  DbUtils library;
  library.initDb();

  std::vector<std::string> books = {corpusPath("feedbooks-epubs/feedbooks-test-catalog-moby.epub"),
                                    scratch + "/generated-2000-chapters.epub",
                                    scratch + "/generated-480-anchors.epub"};
  if (!writeLongBook(books[1]) || !writeAnchoredBook(books[2])) {
    fprintf(stderr, "cannot write the generated books in %s\n", scratch.c_str());
    return 1;
  }
  const char* folder = getenv("LEAFWRIGHT_BENCH_BOOKS");
  if (!folder) {
    printf("LEAFWRIGHT_BENCH_BOOKS is not set: no further books measured (name a folder of .epub files)\n");
  } else {
    std::error_code error;
    std::vector<std::string> found;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
      if (entry->path().extension() == ".epub") found.push_back(entry->path().string());
    if (found.empty()) printf("LEAFWRIGHT_BENCH_BOOKS=%s holds no .epub files: none measured from it\n", folder);
    std::sort(found.begin(), found.end());
    books.insert(books.end(), found.begin(), found.end());
  }

  const int rounds = 5;
  printf("%-52s %8s %10s %10s %7s\n", "package", "MB", "unzip ms", "import ms", "ratio");
  for (const std::string& file : books) {
    std::vector<double> unzip, import;
    for (int round = 0; round < rounds; ++round) {
      unzip.push_back(unzipSeconds(file, scratch));
      import.push_back(importSeconds(file, round));
    }
    double u = median(unzip) * 1000, i = median(import) * 1000;
    printf("%-52s %8.1f %10.1f %10.1f %6.2fx\n", fs::path(file).filename().c_str(), fs::file_size(file) / 1048576.0, u,
           i, i / u);
  }
  compareToolImports(scratch, rounds);
  fs::remove_all(scratch);
  return 0;
}
