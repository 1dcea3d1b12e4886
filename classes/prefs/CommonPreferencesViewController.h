// CommonPreferencesViewController: the Common tab of the preferences. A grouped list of the
// settings in settingsArray; every switch row writes its key at once through switchAction.
// The first row opens the bookstore server picker (the default server, the alternative one,
// or an address of the user's own), which slides up from the bottom of the tab.
//
// The tab keeps no copy of any value: every row reads the store when it is built. It marks
// the tab screen's isSettingChanged only for a change the reader's page must be composed
// again for. Main thread only.
#pragma once

#include "prefs/PreferenceTab.h"

#include <gtkmm/builder.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/listbox.h>
#include <gtkmm/revealer.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MyUISwitch;
class PreferenceViewController;

class CommonPreferencesViewController : public PreferenceTab {
 public:
  // The tab from its interface description "CommonPreferencesViewController"; nullptr (and
  // a log line) when it or one of its widgets cannot be loaded. tabBarController must
  // outlive the tab.
  static std::unique_ptr<CommonPreferencesViewController> initWithTabBarController(
      PreferenceViewController& tabBarController);

  // The rows as settings keys, section by section.
  static const std::vector<std::vector<std::string>>& settingsArray();
  // The default server first, then the alternative one.
  static const std::array<std::string, 2>& urlPickerArray();
  // True for a text the picker takes as a server of the user's own: an http or https
  // address with a host.
  static bool isBookStoreUrl(const std::string& text);

  // Writes the switch's key with its state.
  void switchAction(MyUISwitch& control);
  // A click on a row: the server row shows the picker, the other rows of sections 0 and 1
  // hide it.
  void didSelectRow(int32_t section, int32_t row);
  // The picker's choice of one of urlPickerArray.
  void didSelectPickerRow(int32_t row);
  // The user's own server address; false (and nothing stored) for a text isBookStoreUrl
  // refuses.
  bool useOwnBookStoreUrl(const std::string& text);
  void pickerViewAnimation(bool willHide);
  bool isPickerShown() const;

  // The switch of a row's key; nullptr for a row without one.
  MyUISwitch* switchForKey(const std::string& key) const;
  void reloadData();

  Gtk::ListBox* settingTableView = nullptr;
  Gtk::Revealer* pickerView = nullptr;
  Gtk::ListBox* pickerList = nullptr;
  Gtk::Entry* ownUrlEntry = nullptr;

 private:
  friend class PreferenceTab;
  CommonPreferencesViewController(const Glib::RefPtr<Gtk::Builder>& builder,
                                  PreferenceViewController& tabBarController);
  void viewDidLoad();

  Gtk::Button* ownUrlButton_ = nullptr;
  std::vector<MyUISwitch*> switches_;
};
