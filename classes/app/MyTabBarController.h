// MyTabBarController: the root screen's tabs. A view stack shows one tab at a time; a
// switcher bar at the bottom (as on a phone) and a switcher in the header bar when the
// window is wide enough pick the tab. A tab may carry a badge number.
//
// The tabs never rotate: there is nothing to rotate on a desktop window, and the widget
// keeps one orientation. Main thread only.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/widget.h>

#include <functional>
#include <string>
#include <vector>

typedef struct _AdwViewStack AdwViewStack;
typedef struct _AdwViewSwitcherTitle AdwViewSwitcherTitle;

class MyTabBarController {
 public:
  MyTabBarController();
  MyTabBarController(const MyTabBarController&) = delete;
  MyTabBarController& operator=(const MyTabBarController&) = delete;

  // Adds a tab after the others. name identifies it (selectTab); iconName is looked up in
  // the icon theme, which also holds the bundled images.
  void addTab(Gtk::Widget& screen, const std::string& name, const std::string& title, const std::string& iconName);
  // The badge on a tab: count > 0 shows it, anything else removes it.
  void setBadge(const std::string& name, int count);
  int badge(const std::string& name) const;
  // False when there is no such tab.
  bool selectTab(const std::string& name);
  std::string selectedTab() const;
  const std::vector<std::string>& tabNames() const { return names_; }

  // The tabs with their bottom bar, for the window's content.
  Gtk::Widget& view() { return box_; }
  // The switcher for the header bar: the tabs when the window is wide, else the title.
  Gtk::Widget& titleWidget() { return *titleWidget_; }
  void setTitle(const std::string& title);
  // Whether the header shows the tabs (a wide window) rather than the title; changed runs
  // with the new answer whenever it changes.
  bool tabsInHeader() const;
  void onTabsInHeaderChanged(std::function<void(bool tabsInHeader)> changed);

 private:
  Gtk::Box box_;
  AdwViewStack* stack_ = nullptr;
  AdwViewSwitcherTitle* switcherTitle_ = nullptr;
  Gtk::Widget* titleWidget_ = nullptr;
  std::vector<std::string> names_;
};
