// The bundled resources that only screens use: interface descriptions and style sheets
// (GTK), apart from Resources so that programs without a display need no GTK.
#pragma once

#include <gdkmm/texture.h>
#include <gtkmm/builder.h>

#include <string>

class ScreenResources {
 public:
  // The interface description resources/ui/<name>.ui, built; empty (and a log line) when it
  // is missing or does not build.
  static Glib::RefPtr<Gtk::Builder> loadInterface(const std::string& name);
  // The image resources/<path>; empty (and a log line) when it is missing or no image.
  static Glib::RefPtr<Gdk::Texture> loadTexture(const std::string& path);
  // Adds a style sheet for the whole display, once per text; nothing without a display.
  static void addStyleSheet(const char* css);
};
