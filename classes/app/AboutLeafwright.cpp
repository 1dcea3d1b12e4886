/*
 * Fills libadwaita's about window from one shared table of facts and shows it modally.
 */
#include "app/AboutLeafwright.h"

#include "app/AppDelegate.h"
#include "platform/Lang.h"

#include <adwaita.h>

// Built on the first call and kept for the life of the process, so callers may hold the reference.
const AboutLeafwright::Facts& AboutLeafwright::facts() {
  static const Facts facts = {LEAFWRIGHT_VERSION, "GPL-3.0-or-later", "https://leafwright.org/",
                              "The Leafwright developers"};
  return facts;
}

GtkWindow* AboutLeafwright::present(Gtk::Window* parent) {
  GtkWidget* about = adw_about_window_new();
  AdwAboutWindow* window = ADW_ABOUT_WINDOW(about);
  adw_about_window_set_application_name(window, Lang::get("CFBundleDisplayName").c_str());
  adw_about_window_set_application_icon(window, AppDelegate::kApplicationId);
  adw_about_window_set_version(window, facts().version.c_str());
  adw_about_window_set_developer_name(window, facts().developer.c_str());
  adw_about_window_set_website(window, facts().website.c_str());
  // GTK's licence types are by name; "or later" is the one this type means.
  adw_about_window_set_license_type(window, GTK_LICENSE_GPL_3_0);
  // Without a parent the window still opens, but has no window to stay above.
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(about), parent->gobj());
  // Modality is set before presenting, so input to the application's other windows is blocked from
  // the start.
  gtk_window_set_modal(GTK_WINDOW(about), TRUE);
  // GTK destroys the window when it is closed.
  gtk_window_present(GTK_WINDOW(about));
  return GTK_WINDOW(about);
}
