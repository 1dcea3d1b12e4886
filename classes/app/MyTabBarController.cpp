/*
 * Builds the tab stack and two switchers over it, one in a bar at the bottom and one for the
 * header. Both drive the same stack_, so the selected tab and the badges live there and the
 * methods read them back instead of keeping copies; names_ records just the order of adding. A
 * property binding reveals the bottom bar when the header switcher falls back to its title.
 */
#include "app/MyTabBarController.h"

#include <adwaita.h>

MyTabBarController::MyTabBarController() : box_(Gtk::Orientation::VERTICAL) {
  stack_ = ADW_VIEW_STACK(adw_view_stack_new());
  Gtk::Widget* stack = Glib::wrap(GTK_WIDGET(stack_));
  stack->set_vexpand(true);
  box_.append(*stack);

  GtkWidget* bar = adw_view_switcher_bar_new();
  adw_view_switcher_bar_set_stack(ADW_VIEW_SWITCHER_BAR(bar), stack_);
  box_.append(*Glib::wrap(bar));

  switcherTitle_ = ADW_VIEW_SWITCHER_TITLE(adw_view_switcher_title_new());
  adw_view_switcher_title_set_stack(switcherTitle_, stack_);
  titleWidget_ = Glib::wrap(GTK_WIDGET(switcherTitle_));
  // The bottom bar shows exactly when the header has no room for the tabs.
  g_object_bind_property(switcherTitle_, "title-visible", bar, "reveal", G_BINDING_SYNC_CREATE);
}

void MyTabBarController::addTab(Gtk::Widget& screen, const std::string& name, const std::string& title,
                                const std::string& iconName) {
  adw_view_stack_add_titled_with_icon(stack_, screen.gobj(), name.c_str(), title.c_str(), iconName.c_str());
  names_.push_back(name);
}

void MyTabBarController::setBadge(const std::string& name, int count) {
  GtkWidget* child = adw_view_stack_get_child_by_name(stack_, name.c_str());
  if (!child) return;
  AdwViewStackPage* page = adw_view_stack_get_page(stack_, child);
  // A negative count becomes 0 before the cast, which would otherwise turn -1 into a huge badge
  // number.
  adw_view_stack_page_set_badge_number(page, count > 0 ? static_cast<guint>(count) : 0);
}

int MyTabBarController::badge(const std::string& name) const {
  GtkWidget* child = adw_view_stack_get_child_by_name(stack_, name.c_str());
  if (!child) return 0;
  return static_cast<int>(adw_view_stack_page_get_badge_number(adw_view_stack_get_page(stack_, child)));
}

bool MyTabBarController::selectTab(const std::string& name) {
  // Checked first because the stack can switch only to a child it has, and the caller learns of an
  // unknown name through false.
  if (!adw_view_stack_get_child_by_name(stack_, name.c_str())) return false;
  adw_view_stack_set_visible_child_name(stack_, name.c_str());
  return true;
}

std::string MyTabBarController::selectedTab() const {
  const char* name = adw_view_stack_get_visible_child_name(stack_);
  return name ? name : "";
}

void MyTabBarController::setTitle(const std::string& title) {
  adw_view_switcher_title_set_title(switcherTitle_, title.c_str());
}

bool MyTabBarController::tabsInHeader() const { return !adw_view_switcher_title_get_title_visible(switcherTitle_); }

// The handler calls tabsInHeader again when title-visible changes, so changed gets the inverted
// value: a visible title means false.
void MyTabBarController::onTabsInHeaderChanged(std::function<void(bool tabsInHeader)> changed) {
  titleWidget_->connect_property_changed("title-visible",
                                         [this, changed = std::move(changed)] { changed(tabsInHeader()); });
}
