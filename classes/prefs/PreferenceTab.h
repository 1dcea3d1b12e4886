// PreferenceTab: what the three tabs of the preferences have in common: the interface
// description each is built from (its root widget is the object named as the tab), the
// tab screen it belongs to, and the rows of its grouped list of settings. A tab's slots are
// tracked by it. Main thread only.
#pragma once

#include "platform/RequiredWidget.h"
#include "platform/ScreenResources.h"

#include <gtkmm/builder.h>
#include <gtkmm/widget.h>
#include <sigc++/trackable.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class PreferenceViewController;

class PreferenceTab : public sigc::trackable {
 public:
  PreferenceTab(const PreferenceTab&) = delete;
  PreferenceTab& operator=(const PreferenceTab&) = delete;

  Gtk::Widget& view() { return *root_; }
  // Closes the whole tab screen.
  void returnToLastView();

 protected:
  PreferenceTab(const Glib::RefPtr<Gtk::Builder>& builder, const std::string& name,
                PreferenceViewController& tabBarController);
  ~PreferenceTab() = default;

  // The tab Tab from its interface description name, set up by its viewDidLoad; nullptr
  // (and a log line) when the description or one of its widgets cannot be loaded. Tab
  // befriends PreferenceTab and sets built_ false for a widget it lacks.
  template <typename Tab>
  static std::unique_ptr<Tab> load(const std::string& name, PreferenceViewController& tabBarController) {
    Glib::RefPtr<Gtk::Builder> builder = ScreenResources::loadInterface(name);
    if (!builder) return nullptr;
    std::unique_ptr<Tab> tab(new Tab(builder, tabBarController));
    if (!tab->built_) return nullptr;
    tab->viewDidLoad();
    return tab;
  }

  // The section and the row in it of a grouped list's row at index.
  static std::pair<int32_t, int32_t> sectionAndRow(const std::vector<std::vector<std::string>>& sections,
                                                   int index);
  // row (a libadwaita preferences row) titled with key's "Lang" text, taken as plain text.
  static GtkWidget* titledRow(GtkWidget* row, const std::string& key);

  Glib::RefPtr<Gtk::Builder> builder_;
  PreferenceViewController& tabBarController_;
  Gtk::Widget* root_ = nullptr;
  bool built_ = false;
};
