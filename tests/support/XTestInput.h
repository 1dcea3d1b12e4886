// XTestInput: real mouse and keyboard input for a widget on screen, sent through the X server
// of the test display (its XTEST extension), so that it arrives as a user's does: through
// GDK's event queue to the widgets' own controllers and into the web engine.
//
// Other test programs share the display, and new windows open at its top left corner: the
// widget's window is moved out of their way and raised first, and input is refused (false)
// where another window still covers the point. Callers spin the main loop afterwards for
// the events to arrive. Main thread only.
#pragma once

#include <gtkmm/widget.h>

#include <string>

class XTestInput {
 public:
  // True when the display is an X11 one with XTEST; otherwise false with the reason.
  static bool available(std::string* reason = nullptr);
  // Presses and releases button at (x, y) of widget count times in a row (2: a double click).
  static bool click(Gtk::Widget& widget, double x, double y, int count = 1, unsigned button = 1);
  // One wheel notch at (x, y) of widget, down or up, with Control held when control.
  static bool wheel(Gtk::Widget& widget, double x, double y, bool down, bool control = false);
  // Presses and releases the key keyval (a GDK key value) in widget's window, with the
  // modifiers (GDK_CONTROL_MASK, GDK_SHIFT_MASK, GDK_ALT_MASK) held; Shift is held too where
  // the key's symbol is on the shifted level of its key ("question", "plus").
  static bool key(Gtk::Widget& widget, unsigned keyval, unsigned modifiers = 0);
  // Types text (printable ASCII) into widget's window key by key, with Shift where the
  // display's keyboard map needs it.
  static bool type(Gtk::Widget& widget, const std::string& text);
};
