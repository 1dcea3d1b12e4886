// The bundled resources that only screens use: interface descriptions and style sheets
// (GTK), apart from Resources so that programs without a display need no GTK.
#pragma once

#include <gdkmm/texture.h>
#include <gtkmm/builder.h>

#include <string>

class ScreenResources {
 public:
  // The interface description resources/ui/<name>.ui, built, its tooltips' "Lang" keys
  // turned into texts and names (AccessibleText::nameFromKeys); empty (and a log line) when
  // it is missing or does not build.
  static Glib::RefPtr<Gtk::Builder> loadInterface(const std::string& name);
  // The image resources/<path>; empty (and a log line) when it is missing or no image.
  static Glib::RefPtr<Gdk::Texture> loadTexture(const std::string& path);
  // Adds the style sheet resources/css/<name>.css (one per screen, named as its interface
  // description) for the whole display, once; nothing without a display, and a log line
  // when it is not bundled.
  static void addStyleSheet(const std::string& name);
};
