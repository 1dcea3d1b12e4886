/*
 * Builds a one-item menu model on each call and shows it in a popover that is reused.
 */
#include "platform/RowDeleteMenu.h"

#include "platform/Lang.h"

#include <giomm/menu.h>

void RowDeleteMenu::popup(std::unique_ptr<Gtk::PopoverMenu>& menu, Gtk::Widget& parent, double x, double y,
                          const std::string& action, const Glib::VariantBase& target) {
  auto model = Gio::Menu::create();
  auto entry = Gio::MenuItem::create(Lang::get("Delete"), "");
  entry->set_action_and_target(action, target);
  model->append_item(entry);
  if (!menu) {
    menu = std::make_unique<Gtk::PopoverMenu>();
    menu->set_parent(parent);
    menu->set_has_arrow(false);
  }
  // Replaced each time, since the target may differ; the parent is set only on creation.
  menu->set_menu_model(model);
  menu->set_pointing_to(Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
  menu->popup();
}
