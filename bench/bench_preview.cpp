// The Layout preview's redraw after one slider step: from the value change to the preview's
// load finished (goal: under 50 ms), median and worst of 40 steps after a warm-up.
#include "BenchUtil.h"
#include "TestSupport.h"
#include "prefs/LayoutPreferencesViewController.h"
#include "prefs/MyUISlider.h"
#include "prefs/PreferencePreview.h"
#include "prefs/PreferenceViewController.h"

#include <adwaita.h>
#include <gtkmm/init.h>

#include <cstdio>

int main() {
  adw_init();
  Gtk::init_gtkmm_internals();
  TempHome home;
  auto screen = PreferenceViewController::initWithUpdatePagination({});
  if (!screen) return 1;
  screen->window().present();
  LayoutPreferencesViewController& layout = screen->layoutTab();
  PreferencePreview& preview = layout.preview();
  MyUISlider* slider = layout.sliderForKey("leafwrightLayoutLineSpacing");
  auto settle = [&] { return spinMainLoopUntil([&] { return !preview.isLoading(); }); };
  if (!settle()) return 1;

  std::vector<double> steps;
  for (int step = 0; step < 45; ++step) {
    BenchClock::time_point start = BenchClock::now();
    slider->set_value(110 + step);
    if (!settle()) return 1;
    if (step >= 5) steps.push_back(secondsSince(start) * 1000);
  }
  std::printf("preview redraw after a slider step: median %.1f ms, worst %.1f ms (%zu steps)\n", median(steps),
              *std::max_element(steps.begin(), steps.end()), steps.size());
  return 0;
}
