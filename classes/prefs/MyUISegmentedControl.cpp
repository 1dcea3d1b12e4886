/*
 * Joins toggle buttons into one group and reports a new selection through a single signal.
 */
#include "prefs/MyUISegmentedControl.h"

MyUISegmentedControl::MyUISegmentedControl(std::string key, const std::vector<std::string>& segments)
    : name(std::move(key)) {
  add_css_class("linked");
  set_valign(Gtk::Align::CENTER);
  for (const std::string& segment : segments) {
    auto* button = Gtk::make_managed<Gtk::ToggleButton>(segment);
    if (!buttons_.empty()) button->set_group(*buttons_.front());
    // A change toggles two buttons, one off and one on; emitting only for the active one gives one
    // signal per change.
    button->signal_toggled().connect([this, button] {
      if (button->get_active()) valueChanged_.emit();
    });
    append(*button);
    buttons_.push_back(button);
  }
}

int MyUISegmentedControl::selectedSegmentIndex() const {
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i]->get_active()) return static_cast<int>(i);
  return -1;
}

// An index out of range is ignored and leaves the selection as it was.
void MyUISegmentedControl::setSelectedSegmentIndex(int index) {
  if (index >= 0 && static_cast<size_t>(index) < buttons_.size()) buttons_[static_cast<size_t>(index)]->set_active(true);
}
