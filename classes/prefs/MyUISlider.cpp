/*
 * Sets up a slider with steps of 1 and 5 whose value has no decimals.
 */
#include "prefs/MyUISlider.h"

MyUISlider::MyUISlider(std::string key, double minimum, double maximum)
    : Gtk::Scale(Gtk::Orientation::HORIZONTAL), name(std::move(key)) {
  set_range(minimum, maximum);
  set_increments(1, 5);
  set_draw_value(true);
  set_digits(0);
  set_valign(Gtk::Align::CENTER);
}
