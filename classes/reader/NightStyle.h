// NightStyle: how the reader's night mode meets the desktop's dark style. Until the user
// has used the reader's day/night switch, the page is at night when the stored setting
// says so or the desktop's style is dark; once the switch has been used
// ("leafwrightNightModeChosen"), the stored setting alone decides. So a reader in a dark
// desktop opens at night, and a choice made in the reader stays whatever the desktop does.
//
// The static functions read the settings and the style at the time of the call. An
// instance watches the style for a screen while it lives. Main thread only.
#pragma once

#include "prefs/Settings.h"

#include <glib.h>

#include <functional>

class NightStyle {
 public:
  static bool shownNight(bool storedNight, bool chosen, bool styleDark);
  // The rule over the present settings and the desktop's style (light where no style
  // manager runs, as in the tools).
  static bool isNight();
  // The settings with NightMode as the rule has it.
  static Settings shownSettings();
  // The reader's switch: the other of what is shown, stored as chosen.
  static void toggle();

  // Calls changed whenever the desktop's style changes while the switch has not been used.
  explicit NightStyle(std::function<void()> changed);
  ~NightStyle();
  NightStyle(const NightStyle&) = delete;
  NightStyle& operator=(const NightStyle&) = delete;

 private:
  std::function<void()> changed_;
  gpointer manager_ = nullptr;
  gulong handler_ = 0;
};
