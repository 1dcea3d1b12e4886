// `leafwright-tool convert` as a whole process over 64 MB of simplified Chinese UTF-8, against
// `cat` of the same file, taking turns in this run. Prints the medians of several rounds and
// the tool's throughput. Goal: at least 100 MB/s.
#include "BenchUtil.h"
#include "TestSupport.h"
#include "reader/GbBigConverter.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// Characters of the conversion table (three bytes each) in lines of 60 with punctuation.
std::string chineseText(size_t bytes) {
  std::u16string_view table = GbBigConverter::simplifiedTable();
  std::mt19937 random(2026);
  std::string text;
  text.reserve(bytes + 256);
  while (text.size() < bytes) {
    for (int i = 0; i < 60; ++i) {
      char16_t unit = table[random() % table.size()];
      text += static_cast<char>(0xE0 | (unit >> 12));
      text += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (unit & 0x3F));
    }
    text += "，ok。\n";
  }
  return text;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/leafwright-bench-XXXXXX";
  std::string scratch = mkdtemp(pattern);
  std::string input = scratch + "/simplified.txt";
  const std::string text = chineseText(64u << 20);
  if (!writeFile(input, text)) {
    fprintf(stderr, "cannot write %s\n", input.c_str());
    return 1;
  }

  std::vector<double> tool, cat;
  for (int round = 0; round < 7; ++round) {
    tool.push_back(runSeconds({LW_TOOL_PATH, "convert"}, input));
    cat.push_back(runSeconds({"/bin/cat"}, input));
  }
  std::filesystem::remove_all(scratch);
  if (std::min(median(tool), median(cat)) <= 0) {
    fprintf(stderr, "a run failed\n");
    return 1;
  }
  double megabytes = text.size() / 1e6, t = median(tool), c = median(cat);
  printf("input: %.1f MB of UTF-8; medians of 7 rounds, whole processes, start-up included\n", megabytes);
  printf("cat                      %8.1f ms  %8.0f MB/s\n", c * 1000, megabytes / c);
  printf("leafwright-tool convert  %8.1f ms  %8.0f MB/s (goal >= 100)  = %.1f x cat\n", t * 1000, megabytes / t,
         t / c);
  return 0;
}
