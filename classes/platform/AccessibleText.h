// AccessibleText: what a screen reader says of a widget that shows no text of its own (an
// icon button, a picture, a search entry, a switch beside its row's label), and the states
// it cannot see in the drawing (a tick that marks a row chosen).
//
// Interface descriptions name such widgets by a "Lang" key in tooltip-text; nameFromKeys
// turns each into the text of the current language, shown as the tooltip and given as the
// accessible name. Main thread only.
#pragma once

#include <gtkmm/builder.h>
#include <gtkmm/widget.h>

#include <string>

class AccessibleText {
 public:
  // The tooltip and the accessible name of widget: text.
  static void name(Gtk::Widget& widget, const std::string& text);
  // The accessible name alone (for a widget whose tooltip would only repeat what it shows).
  static void label(Gtk::Widget& widget, const std::string& text);
  // The widget's accessible name is the text of labelWidget (a row's title beside its switch).
  static void labelledBy(Gtk::Widget& widget, Gtk::Widget& labelWidget);
  static void describe(Gtk::Widget& widget, const std::string& text);
  // The widget is a checked (or unchecked) item for a screen reader.
  static void checked(Gtk::Widget& widget, bool isChecked);
  // The widget is decoration (while hidden is true): a screen reader passes over it.
  static void hide(Gtk::Widget& widget, bool hidden = true);
  // Every widget of builder whose tooltip-text is a "Lang" key gets that key's text as its
  // tooltip and, when it shows no text itself (an icon button, an image, an entry, a
  // switch, a slider), as its accessible name.
  static void nameFromKeys(const Glib::RefPtr<Gtk::Builder>& builder);
};
