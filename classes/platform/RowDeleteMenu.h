// RowDeleteMenu: the context menu by which a row of a list offers its deletion on the
// desktop: the one item "Delete", popped up where the row was clicked. The list decides
// what deleting means, through the action it names.
#pragma once

#include <glibmm/variant.h>
#include <gtkmm/popovermenu.h>

#include <memory>
#include <string>

class RowDeleteMenu {
 public:
  // Pops the menu up at (x, y) of parent, made on first use and kept in menu (which the
  // row must unparent before it goes); choosing "Delete" activates action with target.
  static void popup(std::unique_ptr<Gtk::PopoverMenu>& menu, Gtk::Widget& parent, double x, double y,
                    const std::string& action, const Glib::VariantBase& target);
};
