// MyUISlider: a horizontal slider that carries the settings key it edits, so one handler
// serves every slider of a preference screen. No behaviour of its own.
#pragma once

#include <gtkmm/scale.h>

#include <string>

class MyUISlider : public Gtk::Scale {
 public:
  MyUISlider(std::string key, double minimum, double maximum);
  std::string name;
};
