// What GTK paints of a widget, read back as pixels: the widget's next frame rendered at
// its own size, one pixel a point, by the renderer of its window.
#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/widget.h>

#include <cstdint>

// nullptr when the widget has no window or draws nothing within ten seconds.
Glib::RefPtr<Gdk::Pixbuf> paintedWidget(Gtk::Widget& widget);
// The pixel at (x, y) as 0xRRGGBB.
uint32_t pixelAt(const Glib::RefPtr<Gdk::Pixbuf>& image, int x, int y);
