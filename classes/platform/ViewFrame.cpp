/*
 * Turns fractional frames and widths into the whole points GTK sizes take, cutting 99.9 to 99,
 * while a child's position in its Gtk::Fixed keeps its fraction.
 */
#include "platform/ViewFrame.h"

void placeAtFrame(Gtk::Fixed& parent, Gtk::Widget& child, const ViewFrame& frame) {
  child.set_size_request(static_cast<int>(frame.width), static_cast<int>(frame.height));
  parent.move(child, frame.x, frame.y);
}

double naturalHeightForWidth(Gtk::Widget& widget, double width) {
  int minimum = 0, natural = 0, minimumBaseline = 0, naturalBaseline = 0;
  widget.measure(Gtk::Orientation::VERTICAL, static_cast<int>(width), minimum, natural, minimumBaseline,
                 naturalBaseline);
  return natural;
}
