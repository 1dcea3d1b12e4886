// Opening the contents list of a book as long as the largest sample (2,014 chapters, as
// the Mahabharata of the EPUB 3 samples has) while reading chapter 1,000: from the
// contents button to the first frame of the list scrolled to that chapter, and the list's
// own reload. Medians of several rounds after a warm-up. Needs a display: run under
// `xvfb-run -a`.
#include "BenchUtil.h"
#include "bench_reader.h"
#include "reader/ChapterListViewController.h"

#include <cstdio>

namespace {

constexpr int kChapters = 2014;
constexpr int32_t kCurrentChapter = 1000;

std::string addLongBook(const std::string& bookId) {
  DbUtils db;
  db.initDb();
  const std::string folder = MiscUtils::getExtractedBookFilePathById(bookId);
  std::filesystem::create_directories(folder);
  db.addBook(bookId, std::string("Long Book"), std::string("Bench"), std::nullopt, std::nullopt, std::nullopt,
             MiscUtils::getCurTimeStamp());
  for (int i = 0; i < kChapters; ++i) {
    const std::string path = folder + "c" + std::to_string(i) + ".xhtml";
    const std::string html = "<html><head><title>c</title></head><body><p>Chapter " + std::to_string(i) +
                             " of the long book.</p></body></html>";
    writeFile(path, html);
    db.addChapter(i % 3 + 1, bookId, "Chapter " + std::to_string(i) + " of the long book", path,
                  static_cast<long>(html.size()), i);
  }
  return bookId;
}

}  // namespace

int main() {
  ReaderBench bench;
  if (!bench.open("bench_chapter_list")) return 1;
  bench.reader.reset();
  bench.reader = EPubViewController::initWithBookId(addLongBook("longbook"));
  EPubViewController* reader = bench.reader.get();
  bench.window->set_child(reader->view());
  spinUntil([&] { return reader->view().get_width() == 320; });
  reader->viewWillAppear();
  spinUntil([&] { return !reader->isLoading(); });
  reader->loadSpine(kCurrentChapter, int32_t{0});
  spinUntil([&] { return !reader->isLoading(); });

  const int rounds = 10;
  std::vector<double> openTimes, reloadTimes;
  for (int round = -2; round < rounds; ++round) {
    auto start = BenchClock::now();
    reader->showChapterList();
    ChapterListViewController* list = reader->chapterListViewController();
    if (!list) {
      fprintf(stderr, "bench_chapter_list: the list did not open\n");
      return 1;
    }
    // Shown: laid out and scrolled to the current chapter, which happens on its first frame.
    spinUntil([&] { return list->scrollAdjustment()->get_value() > 0; });
    const double opened = secondsSince(start);
    start = BenchClock::now();
    list->loadArray(ChapterListViewController::kContents);
    const double reloaded = secondsSince(start);
    if (round >= 0) {
      openTimes.push_back(opened);
      reloadTimes.push_back(reloaded);
    }
    list->backToReading();
    spinUntil([&] { return reader->chapterListViewController() == nullptr; });
  }
  printf("contents list of %d chapters: open to first scrolled frame %.1f ms, reload %.1f ms (median of %d)\n",
         kChapters, median(openTimes) * 1000, median(reloadTimes) * 1000, rounds);
  return 0;
}
