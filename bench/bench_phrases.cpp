// Vertical mode's conversion of a 1 MB chapter by phrase (PhraseConverter::convertMarkup in
// each configuration) against GbToBig over the same text in the same run, with what loading
// each configuration takes in time and memory, and OpenCC's own conversion of the same text
// for comparison. Goal: at most 3 times GbToBig, and well under the time a chapter takes to
// load (bench_reader_open).
//
// Two chapters: real prose (a translation of the US Constitution, repeated), and the
// phrases of the dictionary one after another, where every position starts a phrase and
// the whole table is in use: the worst case for the matcher's caches.
#include "BenchUtil.h"
#include "TestSupport.h"
#include "reader/GbBigConverter.h"
#include "reader/PhraseConverter.h"
#include "reader/PhraseDictionary.h"

#include <opencc/opencc.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Paragraphs of the text inside an XHTML chapter, as many times over as 1 MB takes.
std::string chapter(const std::string& text, size_t bytes) {
  std::string result = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
                       "<head><title>第一章</title><link href=\"样式.css\" rel=\"stylesheet\"/></head>\n<body>\n";
  for (size_t paragraph = 0; result.size() < bytes;) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line) && result.size() < bytes;) {
      if (line.empty()) continue;
      result += "<p class=\"正文\" id=\"段落" + std::to_string(paragraph++) + "\">" + line + "</p>\n";
    }
  }
  return result + "</body></html>\n";
}

std::string dictionaryPhrases() {
  std::istringstream lines(readFile(corpusPath("opencc/STPhrases.txt")));
  std::string sample;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') sample += line.substr(0, line.find('\t')) + "，";
  return sample;
}

double medianMilliseconds(int rounds, const std::function<size_t()>& run, size_t& sink) {
  std::vector<double> milliseconds;
  for (int round = 0; round < rounds; ++round) {
    BenchClock::time_point start = BenchClock::now();
    sink += run();
    milliseconds.push_back(secondsSince(start) * 1000);
  }
  return median(milliseconds);
}

// Resident memory of the process in kB.
long residentKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

}  // namespace

int main() {
  size_t sink = 0;
  const std::pair<const char*, std::string> chapters[] = {
      {"prose", chapter(readFile(corpusPath("opencc/us_constitution_zhs.txt")), 1u << 20)},
      {"dictionary phrases", chapter(dictionaryPhrases(), 1u << 20)},
  };

  printf("loading each configuration once (a fresh converter; the reader shares one per configuration):\n");
  for (const char* config : {"table", "s2t", "s2tw", "s2hk"}) {
    long before = residentKilobytes();
    BenchClock::time_point start = BenchClock::now();
    PhraseConverter converter(config);
    double load = secondsSince(start) * 1000;
    printf("%-6s %7.2f ms, %6.2f MB more resident", config, load, (residentKilobytes() - before) / 1024.0);
    std::string error;
    std::unique_ptr<PhraseDictionary> table =
        PhraseDictionary::load(std::string(PhraseConverter::kDataFolder) + "/" + config + ".json", error);
    if (table) printf(" (its tables %.2f MB; the rest is what loading left to the allocator)", table->memoryBytes() / 1048576.0);
    printf("\n");
  }

  for (const auto& [name, text] : chapters) {
    printf("\n%s: %.2f MB of XHTML, medians of 9 rounds\n", name, text.size() / 1048576.0);
    double table = medianMilliseconds(9, [&] { return GbBigConverter::GbToBig(text).size(); }, sink);
    printf("GbToBig            %8.2f ms\n", table);
    for (const char* config : {"table", "s2t", "s2tw", "s2hk"}) {
      const PhraseConverter& converter = PhraseConverter::shared(config);
      double convert = medianMilliseconds(9, [&] { return converter.convertMarkup(text).size(); }, sink);
      printf("%-6s markup      %8.2f ms  = %5.2f x GbToBig (goal <= 3)\n", config, convert, convert / table);
    }
    double plain = medianMilliseconds(9, [&] { return PhraseConverter::shared("s2t").convert(text).size(); }, sink);
    printf("s2t    plain text  %8.2f ms  (markup and all as one text)\n", plain);
    opencc_t opencc = opencc_open((std::string(PhraseConverter::kDataFolder) + "/s2t.json").c_str());
    if (opencc != reinterpret_cast<opencc_t>(-1)) {
      double reference = medianMilliseconds(3, [&] {
        char* converted = opencc_convert_utf8(opencc, text.data(), text.size());
        size_t size = converted ? strlen(converted) : 0;
        opencc_convert_utf8_free(converted);
        return size;
      }, sink);
      printf("OpenCC s2t plain   %8.2f ms  (its own conversion, the same text)\n", reference);
      opencc_close(opencc);
    }
  }
  return sink == 0 ? 1 : 0;
}
