/*
 * Decides whether the reader shows night by combining two stored settings with libadwaita's dark
 * flag. The answer is worked out afresh at each call; an instance only holds the signal connection
 * that tells a screen to ask again.
 */
#include "reader/NightStyle.h"

#include "prefs/AppSettings.h"

#include <adwaita.h>

namespace {

// The style manager once the application has started libadwaita; nullptr before (a
// style manager made earlier would not follow the display's settings).
AdwStyleManager* styleManager() { return adw_is_initialized() ? adw_style_manager_get_default() : nullptr; }

}  // namespace

bool NightStyle::shownNight(bool storedNight, bool chosen, bool styleDark) {
  return storedNight || (!chosen && styleDark);
}

bool NightStyle::isNight() {
  AdwStyleManager* manager = styleManager();
  return shownNight(AppSettings::getBoolSetting("leafwrightNightMode"),
                    AppSettings::getBoolSetting("leafwrightNightModeChosen"),
                    manager && adw_style_manager_get_dark(manager));
}

Settings NightStyle::shownSettings() {
  Settings settings = AppSettings::getAllSettings();
  settings.NightMode = isNight();
  return settings;
}

void NightStyle::toggle() {
  // Read before either write, since storing the choice changes what isNight answers: on a dark
  // desktop with false stored and no choice made, night is shown, so the switch must store false.
  const bool night = !isNight();
  AppSettings::setBoolSetting("leafwrightNightModeChosen", true);
  AppSettings::setBoolSetting("leafwrightNightMode", night);
}

NightStyle::NightStyle(std::function<void()> changed) : changed_(std::move(changed)) {
  AdwStyleManager* manager = styleManager();
  if (!manager) return;
  manager_ = g_object_ref(manager);
  handler_ = g_signal_connect_swapped(manager, "notify::dark", G_CALLBACK(+[](NightStyle* self) {
                                        // Tested at each signal, so an instance made before the
                                        // switch was used falls silent afterwards.
                                        if (!AppSettings::getBoolSetting("leafwrightNightModeChosen") && self->changed_)
                                          self->changed_();
                                      }),
                                      this);
}

NightStyle::~NightStyle() {
  if (!manager_) return;
  // The handler carries a bare this, so it must not outlive the object.
  g_signal_handler_disconnect(manager_, handler_);
  g_object_unref(manager_);
}
