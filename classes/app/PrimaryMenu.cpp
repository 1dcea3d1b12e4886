/*
 * Builds a managed menu button whose entries fire application actions by name, so it holds no
 * handlers itself. Marking it primary lets F10 open the menu.
 */
#include "app/PrimaryMenu.h"

#include "platform/AccessibleText.h"
#include "platform/Lang.h"

#include <giomm/menu.h>

Gtk::MenuButton* PrimaryMenu::create() {
  auto menu = Gio::Menu::create();
  menu->append(Lang::get("MenuPreferences"), "app.preferences");
  menu->append(Lang::get("MenuKeyboardShortcuts"), "app.shortcuts");
  menu->append(Lang::get("MenuAbout"), "app.about");
  auto* button = Gtk::make_managed<Gtk::MenuButton>();
  button->set_icon_name("open-menu-symbolic");
  button->set_menu_model(menu);
  button->set_primary(true);
  AccessibleText::name(*button, Lang::get("MainMenu"));
  return button;
}
