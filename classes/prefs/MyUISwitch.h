// MyUISwitch: an on/off switch that carries the settings key it edits, so one handler
// serves every switch of a preference screen. A screen reader names it as its row is titled
// (the key's "Lang" text). No behaviour of its own.
#pragma once

#include <gtkmm/switch.h>

#include <string>

class MyUISwitch : public Gtk::Switch {
 public:
  explicit MyUISwitch(std::string key);
  std::string name;
};
