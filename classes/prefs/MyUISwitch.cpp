/*
 * Stores the key and centres the switch, so a tall row does not stretch it.
 */
#include "prefs/MyUISwitch.h"

MyUISwitch::MyUISwitch(std::string key) : name(std::move(key)) { set_valign(Gtk::Align::CENTER); }
