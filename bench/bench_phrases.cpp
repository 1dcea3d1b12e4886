// Vertical mode's conversion of a 1 MB chapter by phrase (PhraseConverter::convertMarkup in
// each configuration) against GbToBig over the same text in the same run. Goal: at most
// 3 times GbToBig, and well under the time a chapter takes to load (bench_reader_open).
#include "BenchUtil.h"
#include "reader/GbBigConverter.h"
#include "reader/PhraseConverter.h"

#include <cstdio>
#include <string>

namespace {

// Paragraphs of everyday prose, many of whose words only convert right as phrases.
std::string chapter(size_t bytes) {
  const char* sentences[] = {
      "她把头发扎起来，走进里面的房间，看着窗外的台风。",
      "历史书上说，皇后对这位将军一见钟情，后来却没有再见面。",
      "我们准备了一只干净的碗，为什么面条还没有煮好？",
      "理发店的钟表停了，出发以前他尝试修理，但是发现零件不够。",
      "“你说话要小心，”老师说，“卫生间里面很热闹。”",
  };
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
                     "<head><title>第一章</title><link href=\"样式.css\" rel=\"stylesheet\"/></head>\n<body>\n";
  for (size_t i = 0; text.size() < bytes; ++i) {
    text += "<p class=\"正文\" id=\"段落" + std::to_string(i) + "\">";
    for (size_t j = 0; j < 4; ++j) text += sentences[(i + j) % std::size(sentences)];
    text += "</p>\n";
  }
  return text + "</body></html>\n";
}

}  // namespace

int main() {
  std::string text = chapter(1u << 20);
  size_t sink = 0;
  auto rounds = [&](auto&& run) {
    std::vector<double> milliseconds;
    for (int round = 0; round < 7; ++round) {
      BenchClock::time_point start = BenchClock::now();
      sink += run().size();
      milliseconds.push_back(secondsSince(start) * 1000);
    }
    return median(milliseconds);
  };

  printf("chapter: %.2f MB of XHTML\n", text.size() / 1048576.0);
  double table = rounds([&] { return GbBigConverter::GbToBig(text); });
  printf("medians of 7 rounds:\n");
  printf("GbToBig            %8.2f ms\n", table);
  for (const char* config : {"table", "s2t", "s2tw", "s2hk"}) {
    BenchClock::time_point start = BenchClock::now();
    PhraseConverter converter(config);
    double load = secondsSince(start) * 1000;
    double convert = rounds([&] { return converter.convertMarkup(text); });
    printf("%-6s markup      %8.2f ms  = %6.2f x GbToBig (goal <= 3); loading the dictionaries %.2f ms\n", config,
           convert, convert / table, load);
  }
  PhraseConverter plain("s2t");
  printf("s2t    plain text  %8.2f ms  (the same chapter as one text, markup and all)\n",
         rounds([&] { return plain.convert(text); }));
  return sink == 0 ? 1 : 0;
}
