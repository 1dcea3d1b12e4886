// What GTK shows of a widget, read back: its next frame as pixels, rendered at its own
// size, one pixel a point, by the renderer of its window; and the texts of its labels.
#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/widget.h>

#include <cstdint>
#include <string>

// nullptr when the widget has no window or draws nothing within ten seconds.
Glib::RefPtr<Gdk::Pixbuf> paintedWidget(Gtk::Widget& widget);
// The pixel at (x, y) as 0xRRGGBB.
uint32_t pixelAt(const Glib::RefPtr<Gdk::Pixbuf>& image, int x, int y);
// Every label's text under root, in the order of the widget tree, one a line.
std::string shownTexts(Gtk::Widget& root);
// How well text stands out in area of image: the WCAG contrast ratio (1 to 21) between the
// area's most common colour (its background) and the colour farthest from it in luminance
// (the strokes of the text). 1 for an area without pixels.
double textContrast(const Glib::RefPtr<Gdk::Pixbuf>& image, const Gdk::Rectangle& area);
// The area widget covers in the image of ancestor that paintedWidget made.
Gdk::Rectangle areaIn(Gtk::Widget& widget, Gtk::Widget& ancestor);
