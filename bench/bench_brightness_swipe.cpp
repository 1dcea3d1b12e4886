// A brightness swipe of 200 pan steps on the reader's page (a point down each), as the
// application runs it: the settings file watched by its monitor. Prints what the swipe
// cost in settings-file reads, replacements and checks, per step and in all (goal: none per
// step, one write at the end), and the median time of a step against the same step when
// each one wrote the file through at once (the store's synchronous write alone).
// Needs a display: run under `xvfb-run -a`.
#include "BenchUtil.h"
#include "bench_reader.h"
#include "prefs/AppSettings.h"

#include <cstdio>

int main() {
  ReaderBench bench;
  if (!bench.open("bench_brightness_swipe")) return 1;
  AppSettings::shared().watchFile();
  EPubViewController* reader = bench.reader.get();
  const double x = reader->sizeVars().viewWidth / 4, top = reader->sizeVars().viewHeight / 4;
  constexpr int kSteps = 200;

  const AppSettings::FileCounts before = AppSettings::shared().fileCounts();
  std::vector<double> stepTimes;
  reader->handlePan(ReaderGestures::Phase::Began, x, top);
  for (int step = 1; step <= kSteps; ++step) {
    const double y = top + step;
    auto start = BenchClock::now();
    reader->handlePan(ReaderGestures::Phase::Changed, x, y);
    stepTimes.push_back(secondsSince(start));
  }
  const AppSettings::FileCounts during = AppSettings::shared().fileCounts();
  reader->handlePan(ReaderGestures::Phase::Ended, x, top + kSteps);
  const AppSettings::FileCounts after = AppSettings::shared().fileCounts();

  // The step as it was: the value written through to the file at every step.
  std::vector<double> writeTimes;
  SettingsStore store(MiscUtils::getSettingsFilePath());
  for (int step = 0; step < 50; ++step) {
    auto start = BenchClock::now();
    store.set("leafwrightScreenBrightness", step / 100.0f);
    writeTimes.push_back(secondsSince(start));
  }

  printf("brightness swipe of %d pan steps, final dimming %.3f\n", kSteps, reader->debugState().maskOpacity);
  printf("%-40s %8s %8s %8s\n", "settings file", "reads", "writes", "checks");
  printf("%-40s %8lld %8lld %8lld (goal 0 0 0)\n", "during the steps",
         static_cast<long long>(during.reads - before.reads), static_cast<long long>(during.writes - before.writes),
         static_cast<long long>(during.checks - before.checks));
  printf("%-40s %8lld %8lld %8lld (goal 0 1 0)\n", "whole swipe, with its end",
         static_cast<long long>(after.reads - before.reads), static_cast<long long>(after.writes - before.writes),
         static_cast<long long>(after.checks - before.checks));
  printf("%-40s %10.3f ms\n", "median pan step", median(stepTimes) * 1000);
  printf("%-40s %10.3f ms\n", "one write-through of the file, as before", median(writeTimes) * 1000);
  return 0;
}
