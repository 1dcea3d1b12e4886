// Launch of the application to the first painted frame of its window with the library
// listed: a library of 10,000 books against an empty one, alternating, each launch a process
// of its own (this program again with --child HOME). Needs a display (xvfb-run -a with
// GSK_RENDERER=cairo).
#include "app/AppDelegate.h"

#include "BenchLibrary.h"
#include "BenchUtil.h"
#include "platform/OperationQueue.h"

#include <gdk/gdk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Seconds from constructing the application to the end of its window's first paint.
double launchToFirstFrame() {
  auto start = BenchClock::now();
  AppDelegate app(false);
  if (!app.launchForTesting()) return -1;
  bool painted = false;
  double seconds = -1;
  runMainLoopUntil([&] { return app.window()->get_mapped(); }, 10000);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(app.window()->gobj()));
  struct Paint {
    bool* painted;
    double* seconds;
    BenchClock::time_point start;
  } paint{&painted, &seconds, start};
  gulong handler = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                                      auto* p = static_cast<Paint*>(data);
                                      if (*p->painted) return;
                                      *p->painted = true;
                                      *p->seconds = secondsSince(p->start);
                                    }),
                                    &paint);
  app.window()->queue_draw();
  runMainLoopUntil([&] { return painted; }, 10000);
  g_signal_handler_disconnect(clock, handler);
  return seconds;
}

}  // namespace

// One launch in a new process on home; its seconds, -1 when it failed.
double launchInChild(const std::string& home) { return secondsPrintedByChild({"--child", home}); }

int main(int argc, char** argv) {
  setenv("LANGUAGE", "en", 1);
  if (argc == 3 && std::string(argv[1]) == "--child") {
    setenv("LEAFWRIGHT_HOME", argv[2], 1);
    printf("%f\n", launchToFirstFrame());
    return 0;
  }
  char pattern[] = "/tmp/leafwright-bench-XXXXXX";
  std::string scratch = mkdtemp(pattern);
  const std::string empty = scratch + "/empty", full = scratch + "/full";
  fs::create_directories(empty);
  fs::create_directories(full);
  setenv("LEAFWRIGHT_HOME", full.c_str(), 1);
  {
    DbUtils db;
    db.initDb();
    fillLibrary(db, 10000);
  }
  launchInChild(empty);  // warms the file cache, outside the figures
  std::vector<double> emptyTimes, fullTimes;
  for (int round = 0; round < 7; ++round) {
    emptyTimes.push_back(launchInChild(empty));
    fullTimes.push_back(launchInChild(full));
  }
  double e = median(emptyTimes) * 1000, f = median(fullTimes) * 1000;
  printf("launch to first frame: empty library %.1f ms, 10,000 books %.1f ms, ratio %.2fx (goal <= 1.5x)\n", e, f,
         f / e);
  fs::remove_all(scratch);
  return 0;
}
