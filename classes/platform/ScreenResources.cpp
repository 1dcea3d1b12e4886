/*
 * Turns bundled resources into GTK objects. The two loaders catch Glib::Error and answer an empty
 * pointer after a log line, so callers test the result instead of catching; style sheets go to the
 * default display.
 */
#include "platform/ScreenResources.h"

#include "platform/AccessibleText.h"
#include "platform/Log.h"
#include "platform/Resources.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <set>

Glib::RefPtr<Gtk::Builder> ScreenResources::loadInterface(const std::string& name) {
  Resources::ensureRegistered();
  try {
    Glib::RefPtr<Gtk::Builder> builder = Gtk::Builder::create_from_resource(Resources::resourcePath("ui/" + name + ".ui"));
    AccessibleText::nameFromKeys(builder);
    return builder;
  } catch (const Glib::Error& error) {
    logLine("cannot load %s: %s", name.c_str(), error.what());
    return {};
  }
}

Glib::RefPtr<Gdk::Texture> ScreenResources::loadTexture(const std::string& path) {
  Resources::ensureRegistered();
  try {
    return Gdk::Texture::create_from_resource(Resources::resourcePath(path));
  } catch (const Glib::Error& error) {
    logLine("cannot load image %s: %s", path.c_str(), error.what());
    return {};
  }
}

void ScreenResources::addStyleSheet(const std::string& name) {
  // A name enters the set only after its provider was added, so a call made before there is a
  // display, or one whose sheet loads empty, leaves the name open for a later try.
  static std::set<std::string> added;
  auto display = Gdk::Display::get_default();
  if (!display || added.count(name)) return;
  std::string css = Resources::load("css/" + name + ".css");
  if (css.empty()) return;
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(css);
  Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  added.insert(name);
}
