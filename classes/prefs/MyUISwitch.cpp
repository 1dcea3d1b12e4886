#include "prefs/MyUISwitch.h"

#include "platform/AccessibleText.h"
#include "platform/Lang.h"

MyUISwitch::MyUISwitch(std::string key) : name(std::move(key)) {
  set_valign(Gtk::Align::CENTER);
  // Its row is titled with the key's text.
  AccessibleText::label(*this, Lang::get(name));
}
