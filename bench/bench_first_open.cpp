// The first book opened after launch, from the call to its positioned first page: with the
// web process the application starts while the library is on screen, against the same
// launch with that process ended before the book is opened (the reader then starts its
// own). Each launch is a process of its own (this program again with --child HOME warm or
// cold), in turn, medians. Then the application as a person starts it, whole processes in
// turn: `leafwright --open BOOK --screenshot` (to the book's positioned, painted page), a
// plain launch after a session that ended inside the book (which opens it again), and
// `leafwright --tab library --screenshot` (to the library's first painted frame). Goal: a
// launch into the book at most 1.3 x the library's. Needs a display (xvfb-run -a with
// GSK_RENDERER=cairo) and a session bus (dbus-run-session).
#include "app/AppDelegate.h"

#include "BenchUtil.h"
#include "TestSupport.h"
#include "platform/OperationQueue.h"
#include "prefs/AppSettings.h"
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

void compareLaunches(const std::string& scratch, const std::string& bookId) {
  const std::vector<std::string> open = {LW_APP_PATH, "--open", bookId, "--screenshot", scratch + "/open.png"};
  const std::vector<std::string> reopen = {LW_APP_PATH, "--screenshot", scratch + "/reopen.png"};
  const std::vector<std::string> library = {LW_APP_PATH, "--tab", "library", "--screenshot", scratch + "/library.png"};
  runSeconds(open);  // warms the file cache, outside the figures
  std::vector<double> openTimes, reopenTimes, libraryTimes;
  for (int round = 0; round < 11; ++round) {
    openTimes.push_back(runSeconds(open));
    // The run before ended inside the book: a plain launch opens it again.
    reopenTimes.push_back(runSeconds(reopen));
    libraryTimes.push_back(runSeconds(library));
  }
  for (const auto* times : {&openTimes, &reopenTimes, &libraryTimes})
    if (*std::min_element(times->begin(), times->end()) < 0) {
      fprintf(stderr, "bench_first_open: a launch of the application failed (is there a session bus?)\n");
      return;
    }
  const double o = median(openTimes) * 1000, r = median(reopenTimes) * 1000, l = median(libraryTimes) * 1000;
  printf("\nwhole processes, medians of 11 launches each, to the picture of the first frame shown\n");
  printf("leafwright --open BOOK, to the book's page          %8.1f ms = %.2f x the library's (goal <= 1.3)\n", o,
         o / l);
  printf("leafwright after a session ended in the book        %8.1f ms = %.2f x the library's (goal <= 1.3)\n", r,
         r / l);
  printf("leafwright --tab library, to the library            %8.1f ms\n", l);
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
  // Nothing of the runs reaches for the catalog server.
  AppSettings::setBoolSetting("leafwrightCommonAutoSync", false);
  std::string copy = scratch + "/moby.epub";
  fs::copy_file(corpusPath("feedbooks-epubs/feedbooks-test-catalog-moby.epub"), copy);
  ExternalImport::importMovedFile(copy);
  openInChild(home, true);  // warms the file cache, outside the figures
  std::vector<double> warmTimes, coldTimes;
  for (int round = 0; round < 7; ++round) {
    warmTimes.push_back(openInChild(home, true));
    coldTimes.push_back(openInChild(home, false));
  }
  if (*std::min_element(warmTimes.begin(), warmTimes.end()) < 0 ||
      *std::min_element(coldTimes.begin(), coldTimes.end()) < 0) {
    fprintf(stderr, "bench_first_open: a launch failed (is there a display?)\n");
    fs::remove_all(scratch);
    return 1;
  }
  double w = median(warmTimes) * 1000, c = median(coldTimes) * 1000;
  printf("first book opened after launch, to its positioned page, medians of 7 launches each\n");
  printf("web process started while the library is shown  %8.1f ms\n", w);
  printf("web process started by the reader               %8.1f ms\n", c);
  fs::create_directories(home);
  setenv("LEAFWRIGHT_HOME", home.c_str(), 1);
  compareLaunches(scratch, DbUtils().getBookIdList().front());
  fs::remove_all(scratch);
  return 0;
}
