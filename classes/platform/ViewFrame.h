// ViewFrame: a rectangle in points in its parent's coordinates, the frame type the screens
// share, the one way a screen puts a child at a frame of a Gtk::Fixed, and how high a
// child wants to be for a width.
#pragma once

#include <gtkmm/fixed.h>

struct ViewFrame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const ViewFrame&) const = default;
};

// Moves child (already a child of parent) to frame's origin and asks for frame's size,
// truncated to whole points.
void placeAtFrame(Gtk::Fixed& parent, Gtk::Widget& child, const ViewFrame& frame);

// The height widget asks for when it is width points wide (its natural height there).
double naturalHeightForWidth(Gtk::Widget& widget, double width);
