// GbToBig over 10 MB of simplified Chinese text (UTF-16), against a plain copy of the same
// text in the same run. Goal: at most 3 times the copy. The UTF-8 form is measured too.
#include "BenchUtil.h"
#include "TestSupport.h"
#include "reader/GbBigConverter.h"

#include <glib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Phrases of the dictionary, one after another, with Chinese punctuation between them.
std::string chineseText(size_t utf16Bytes) {
  std::ifstream in(corpusPath("opencc/STPhrases.txt"));
  std::string line, sample;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    sample += line.substr(0, line.find('\t')) + "，";
  }
  std::string text;
  size_t units = 0;
  size_t sampleUnits = g_utf8_strlen(sample.c_str(), static_cast<gssize>(sample.size()));
  while (units < utf16Bytes / 2) {
    text += sample;
    units += sampleUnits;
  }
  return text;
}

}  // namespace

int main() {
  std::string utf8 = chineseText(10u << 20);
  glong length = 0;
  gunichar2* units = g_utf8_to_utf16(utf8.c_str(), static_cast<glong>(utf8.size()), nullptr, &length, nullptr);
  std::u16string text(reinterpret_cast<const char16_t*>(units), static_cast<size_t>(length));
  g_free(units);

  // Each run repeats on its own, so that the allocator serves all of them from the same
  // warm state: taking turns would give one of them fresh pages to fault in every time.
  size_t sink = 0;
  auto rounds = [](auto&& run) {
    std::vector<double> milliseconds;
    for (int round = 0; round < 9; ++round) {
      BenchClock::time_point start = BenchClock::now();
      run();
      milliseconds.push_back(secondsSince(start) * 1000);
    }
    return median(milliseconds);
  };
  double copy = rounds([&] {
    std::u16string copied(text);
    sink += copied[copied.size() / 2];
  });
  double convert = rounds([&] { sink += GbBigConverter::GbToBig(text)[text.size() / 2]; });
  double copy8 = rounds([&] {
    std::string copied(utf8);
    sink += static_cast<unsigned char>(copied[copied.size() / 2]);
  });
  double convert8 = rounds([&] { sink += GbBigConverter::GbToBig(utf8).size(); });

  printf("text: %.1f MB UTF-16 (%zu units), %.1f MB UTF-8\n", text.size() * 2 / 1048576.0, text.size(),
         utf8.size() / 1048576.0);
  printf("medians of 9 rounds:\n");
  printf("UTF-16 copy     %8.2f ms\n", copy);
  printf("UTF-16 GbToBig  %8.2f ms  = %.2f x copy (goal <= 3)\n", convert, convert / copy);
  printf("UTF-8 copy      %8.2f ms\n", copy8);
  printf("UTF-8 GbToBig   %8.2f ms  = %.2f x copy\n", convert8, convert8 / copy8);
  return sink == 0 ? 1 : 0;
}
