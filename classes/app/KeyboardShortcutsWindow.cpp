/*
 * Turns the two key tables into a shortcuts window in three steps: groups() collects translated
 * titles and accelerators, interfaceXml() writes them as a GtkBuilder description, and present()
 * builds and shows it. A new window is made on each call, so it follows the tables and the
 * language in use at that time.
 */
#include "app/KeyboardShortcutsWindow.h"

#include "app/AppShortcuts.h"
#include "platform/Lang.h"
#include "platform/Log.h"
#include "reader/ReaderCommands.h"

#include <gtk/gtk.h>

namespace {

// Titles and accelerators go into XML text, where a plain "&" or an accelerator such as
// "<Control>f" would break the parse. GLib allocates the escaped copy, which is freed here.
std::string escaped(const std::string& text) {
  gchar* markup = g_markup_escape_text(text.c_str(), -1);
  std::string result(markup);
  g_free(markup);
  return result;
}

}  // namespace

std::string KeyboardShortcutsWindow::shownAccelerator(const std::string& keys) {
  std::string shown;
  for (const std::string& accel : AppShortcuts::accelerators(keys)) {
    // Matches anywhere in the accelerator, so a keypad key with modifiers is left out as well.
    if (accel.find("KP_") != std::string::npos) continue;
    shown += (shown.empty() ? "" : " ") + accel;
  }
  return shown;
}

std::vector<KeyboardShortcutsWindow::Group> KeyboardShortcutsWindow::groups() {
  Group app{Lang::get("ShortcutsApplication"), {}};
  for (const AppShortcut& shortcut : AppShortcuts::all())
    app.items.push_back({shownAccelerator(shortcut.keys), Lang::get(AppShortcuts::titleKey(shortcut.action))});
  Group reader{Lang::get("ShortcutsReader"), {}};
  for (const ReaderCommand& command : ReaderCommands::all())
    if (!command.keys.empty())
      reader.items.push_back({shownAccelerator(command.keys), Lang::get(AppShortcuts::titleKey(command.name))});
  return {app, reader};
}

// Nests shortcuts in groups in a single section, the structure GtkShortcutsWindow expects. The
// max-height of 12 limits the rows in a column before the groups flow into the next.
std::string KeyboardShortcutsWindow::interfaceXml(const std::vector<Group>& groups) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><interface>"
      "<object class=\"GtkShortcutsWindow\" id=\"shortcuts\"><property name=\"modal\">true</property>"
      "<child><object class=\"GtkShortcutsSection\"><property name=\"section-name\">shortcuts</property>"
      "<property name=\"max-height\">12</property>";
  for (const Group& group : groups) {
    xml += "<child><object class=\"GtkShortcutsGroup\"><property name=\"title\">" + escaped(group.title) +
           "</property>";
    for (const Item& item : group.items)
      xml += "<child><object class=\"GtkShortcutsShortcut\"><property name=\"accelerator\">" +
             escaped(item.accelerator) + "</property><property name=\"title\">" + escaped(item.title) +
             "</property></object></child>";
    xml += "</object></child>";
  }
  return xml + "</object></child></object></interface>";
}

GtkWindow* KeyboardShortcutsWindow::present(Gtk::Window* parent) {
  GError* error = nullptr;
  GtkBuilder* builder = gtk_builder_new();
  const std::string xml = interfaceXml(groups());
  if (!gtk_builder_add_from_string(builder, xml.c_str(), -1, &error)) {
    logLine("cannot build the keyboard shortcuts window: %s", error->message);
    g_error_free(error);
    g_object_unref(builder);
    return nullptr;
  }
  // The id must match the one interfaceXml() writes. The pointer is borrowed from the builder, so
  // the builder is released only after the window has been presented.
  GtkWindow* window = GTK_WINDOW(gtk_builder_get_object(builder, "shortcuts"));
  if (parent) gtk_window_set_transient_for(window, parent->gobj());
  // GTK keeps the window until it is closed, and then destroys it.
  gtk_window_present(window);
  g_object_unref(builder);
  return window;
}
