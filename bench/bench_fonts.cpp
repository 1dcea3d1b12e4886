// getExternalFontList over 100 TrueType files in a documents folder: bytes read per file
// (goal: the name table's neighbourhood, never the glyph data) and time per file, against
// reading each file whole in the same run.
#include "BenchUtil.h"
#include "prefs/MyFont.h"
#include "storage/MiscUtils.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Bytes this process has read through read(2) and friends so far.
long long bytesRead() {
  // Each line of this file is a name and a number, such as "rchar: 4096", which the two
  // extractions take apart. rchar counts what read calls returned even when the page cache served
  // it, so a warm cache does not hide a read; pages touched through mmap are not counted. Reading
  // this file adds to rchar too, so a difference of two calls includes a little of the measurement
  // itself.
  std::ifstream io("/proc/self/io");
  std::string name;
  long long value = 0;
  while (io >> name >> value)
    if (name == "rchar:") return value;
  return -1;
}

std::vector<std::string> systemFonts() {
  std::vector<std::string> fonts;
  for (const char* folder : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation2"}) {
    // With an error code, a folder that does not exist gives an empty range instead of an
    // exception, so either font package alone is enough.
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
      if (entry.path().extension() == ".ttf") fonts.push_back(entry.path());
  }
  // Directory order is unspecified; sorting gives each numbered copy the same source font on every
  // run.
  std::sort(fonts.begin(), fonts.end());
  return fonts;
}

}  // namespace

int main() {
  std::vector<std::string> sources = systemFonts();
  if (sources.empty()) {
    fprintf(stderr, "no TrueType fonts found (install fonts-dejavu-core and fonts-liberation2)\n");
    return 1;
  }
  char pattern[] = "/tmp/leafwright-bench-fonts-XXXXXX";
  std::string home = mkdtemp(pattern);
  g_setenv("LEAFWRIGHT_HOME", home.c_str(), TRUE);
  std::string documents = MiscUtils::getDocumentsPath();
  fs::create_directories(documents);
  constexpr int kFiles = 100;
  long long totalSize = 0;
  for (int i = 0; i < kFiles; ++i) {
    std::string target = documents + "/font" + std::to_string(i) + ".ttf";
    // The sources repeat when there are fewer than 100: with 20 of them, font0, font20 and font40
    // are copies of the same file.
    fs::copy_file(sources[i % sources.size()], target);
    totalSize += static_cast<long long>(fs::file_size(target));
  }

  long long before = bytesRead();
  size_t listed = MyFont::getExternalFontList().size();
  long long listBytes = bytesRead() - before;

  // The listing above yields only a sum over the folder, so each file is parsed alone here to find
  // the largest read.
  long long maxBytes = 0;
  for (int i = 0; i < kFiles; ++i) {
    MyFont font;
    long long start = bytesRead();
    font.getFontInfo(documents + "/font" + std::to_string(i) + ".ttf");
    maxBytes = std::max(maxBytes, bytesRead() - start);
  }

  std::vector<double> listTimes, wholeTimes;
  for (int round = 0; round < 7; ++round) {
    BenchClock::time_point start = BenchClock::now();
    MyFont::getExternalFontList();
    listTimes.push_back(secondsSince(start) * 1e6);

    start = BenchClock::now();
    for (int i = 0; i < kFiles; ++i) {
      std::ifstream in(documents + "/font" + std::to_string(i) + ".ttf", std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
    }
    wholeTimes.push_back(secondsSince(start) * 1e6);
  }
  double listTime = median(listTimes);
  double wholeTime = median(wholeTimes);

  printf("%zu fonts listed from %d files (%zu distinct fonts), %.0f KB per file on average\n", listed, kFiles,
         sources.size(), totalSize / 1024.0 / kFiles);
  printf("bytes read per file: %.0f on average, %lld at most (whole file: %.0f on average)\n",
         static_cast<double>(listBytes) / kFiles, maxBytes, static_cast<double>(totalSize) / kFiles);
  // Both medians cover all 100 files: 2000 us against 20000 us prints as 20.0 us, 200.0 us and
  // 10.0%.
  printf("time per file: %.1f us for the font list, %.1f us to read the file whole (%.1f%%)\n", listTime / kFiles,
         wholeTime / kFiles, 100.0 * listTime / wholeTime);
  fs::remove_all(home);
  return 0;
}
