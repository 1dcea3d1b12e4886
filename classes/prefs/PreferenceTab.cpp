/*
 * Holds the parts shared by the preference tabs: finding the root widget, closing the tab screen
 * and handling grouped rows. The constructor sets built_ from the root alone.
 */
#include "prefs/PreferenceTab.h"

#include "platform/Lang.h"
#include "prefs/PreferenceViewController.h"

#include <adwaita.h>

PreferenceTab::PreferenceTab(const Glib::RefPtr<Gtk::Builder>& builder, const std::string& name,
                             PreferenceViewController& tabBarController)
    : builder_(builder), tabBarController_(tabBarController), root_(requiredWidget<Gtk::Widget>(builder, name)) {
  built_ = allWidgetsFound(root_);
}

void PreferenceTab::returnToLastView() { tabBarController_.returnToLastView(); }

// Subtracts each section's size until index fits: with sections of 2 and 3 rows, index 3 gives
// section 1, row 1. An index past the last row gives a section equal to the number of sections.
std::pair<int32_t, int32_t> PreferenceTab::sectionAndRow(const std::vector<std::vector<std::string>>& sections,
                                                         int index) {
  int32_t section = 0;
  for (const auto& rows : sections) {
    if (index < static_cast<int>(rows.size())) break;
    index -= static_cast<int>(rows.size());
    ++section;
  }
  return {section, index};
}

GtkWidget* PreferenceTab::titledRow(GtkWidget* row, const std::string& key) {
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), Lang::get(key).c_str());
  adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), FALSE);
  return row;
}
