// MyUISegmentedControl: a row of linked toggle buttons of which exactly one is selected,
// carrying the settings key it edits. signalValueChanged fires when the selection changes,
// whether by a click or by setSelectedSegmentIndex.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/togglebutton.h>

#include <string>
#include <vector>

class MyUISegmentedControl : public Gtk::Box {
 public:
  MyUISegmentedControl(std::string key, const std::vector<std::string>& segments);
  std::string name;

  int selectedSegmentIndex() const;
  void setSelectedSegmentIndex(int index);
  sigc::signal<void()>& signalValueChanged() { return valueChanged_; }

 private:
  std::vector<Gtk::ToggleButton*> buttons_;
  sigc::signal<void()> valueChanged_;
};
