/*
 * Sets up a horizontal slider over the given range that displays whole numbers and moves by 1, or
 * by 5 per page.
 */
#include "prefs/MyUISlider.h"

#include "platform/AccessibleText.h"
#include "platform/Lang.h"

MyUISlider::MyUISlider(std::string key, double minimum, double maximum)
    : Gtk::Scale(Gtk::Orientation::HORIZONTAL), name(std::move(key)) {
  set_range(minimum, maximum);
  set_increments(1, 5);
  set_draw_value(true);
  set_digits(0);
  set_valign(Gtk::Align::CENTER);
  // Its row is titled with the key's text.
  AccessibleText::label(*this, Lang::get(name));
}
