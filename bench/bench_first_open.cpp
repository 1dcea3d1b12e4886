// The first book opened after launch, from the call to its positioned first page: with the
// web process the application starts while the library is on screen, against the same
// launch with that process ended before the book is opened (the reader then starts its
// own). Each launch is a process of its own (this program again with --child HOME warm or
// cold), in turn, medians. Needs a display (xvfb-run -a with GSK_RENDERER=cairo).
#include "app/AppDelegate.h"

#include "BenchUtil.h"
#include "TestSupport.h"
#include "platform/OperationQueue.h"
#include "reader/EPubViewController.h"
#include "storage/DbUtils.h"
#include "ingest/ExternalImport.h"
#include "storage/MiscUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The library is on screen this long before the book is opened, as a person looks at it.
constexpr int kLibraryShownMilliseconds = 1500;

double openFirstBook(bool warm) {
  AppDelegate app(false);
  if (!app.launchForTesting()) return -1;
  runMainLoopUntil([&] { return app.window()->get_mapped(); }, 10000);
  runMainLoopUntil([] { return false; }, kLibraryShownMilliseconds);
  if (!warm) EPubViewController::endPrestartedWebProcess();
  std::vector<std::string> ids = DbUtils().getBookIdList();
  if (ids.empty()) return -1;
  auto start = BenchClock::now();
  app.openBook(ids[0]);
  bool opened = runMainLoopUntil(
      [&] {
        EPubViewController* reader = app.reader();
        return reader && reader->pageCountInCurrentChapter() > 0 && !reader->isLoading();
      },
      30000);
  return opened ? secondsSince(start) : -1;
}

double openInChild(const std::string& home, bool warm) {
  return secondsPrintedByChild({"--child", home, warm ? "warm" : "cold"});
}

}  // namespace

int main(int argc, char** argv) {
  setenv("LANGUAGE", "en", 1);
  if (argc == 4 && std::string(argv[1]) == "--child") {
    setenv("LEAFWRIGHT_HOME", argv[2], 1);
    printf("%f\n", openFirstBook(std::string(argv[3]) == "warm"));
    return 0;
  }
  char pattern[] = "/tmp/leafwright-bench-XXXXXX";
  std::string scratch = mkdtemp(pattern);
  const std::string home = scratch + "/home";
  setenv("LEAFWRIGHT_HOME", home.c_str(), 1);
  DbUtils().initDb();
  std::string copy = scratch + "/moby.epub";
  fs::copy_file(corpusPath("feedbooks-epubs/feedbooks-test-catalog-moby.epub"), copy);
  ExternalImport::importMovedFile(copy);
  openInChild(home, true);  // warms the file cache, outside the figures
  std::vector<double> warmTimes, coldTimes;
  for (int round = 0; round < 7; ++round) {
    warmTimes.push_back(openInChild(home, true));
    coldTimes.push_back(openInChild(home, false));
  }
  fs::remove_all(scratch);
  if (*std::min_element(warmTimes.begin(), warmTimes.end()) < 0 ||
      *std::min_element(coldTimes.begin(), coldTimes.end()) < 0) {
    fprintf(stderr, "bench_first_open: a launch failed (is there a display?)\n");
    return 1;
  }
  double w = median(warmTimes) * 1000, c = median(coldTimes) * 1000;
  printf("first book opened after launch, to its positioned page, medians of 7 launches each\n");
  printf("web process started while the library is shown  %8.1f ms\n", w);
  printf("web process started by the reader               %8.1f ms\n", c);
  return 0;
}
