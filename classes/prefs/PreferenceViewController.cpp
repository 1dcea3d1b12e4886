/*
 * Builds the preferences window from its interface description, fills its stack with the three
 * tabs and ties the controller's life to the window. The constructor only looks widgets up;
 * viewDidLoad checks them, connects the signals and creates the tabs, and a false from it drops
 * the half-built screen. Under present(), closing the window hides it, the hide queues the
 * deletion, and the destructor tells the reader if a setting changed.
 */
#include "prefs/PreferenceViewController.h"

#include "platform/Lang.h"
#include "platform/RequiredWidget.h"
#include "platform/ScreenResources.h"
#include "prefs/AppearancePreferencesViewController.h"
#include "prefs/CommonPreferencesViewController.h"
#include "prefs/LayoutPreferencesViewController.h"
#include "prefs/PreferencePreview.h"

#include <glibmm/main.h>
#include <gtkmm/button.h>
#include <gtkmm/shortcut.h>
#include <gtkmm/shortcutaction.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/shortcuttrigger.h>

#include <algorithm>

std::unique_ptr<PreferenceViewController> PreferenceViewController::initWithUpdatePagination(
    std::function<void()> updatePagination, const WebViewHost* relatedWebView) {
  Glib::RefPtr<Gtk::Builder> builder = ScreenResources::loadInterface("PreferenceViewController");
  if (!builder) return nullptr;
  std::unique_ptr<PreferenceViewController> controller(
      new PreferenceViewController(builder, std::move(updatePagination), relatedWebView));
  if (!controller->viewDidLoad()) return nullptr;
  return controller;
}

PreferenceViewController* PreferenceViewController::present(Gtk::Window* parent, std::function<void()> updatePagination,
                                                            const WebViewHost* relatedWebView) {
  std::unique_ptr<PreferenceViewController> owned =
      initWithUpdatePagination(std::move(updatePagination), relatedWebView);
  if (!owned) return nullptr;
  // Ownership passes to the hide handler below, which deletes the controller; callers only borrow
  // the pointer.
  PreferenceViewController* controller = owned.release();
  if (parent) {
    controller->window_->set_transient_for(*parent);
    // A sheet over a phone-sized window is no larger than that window.
    int width = 0, height = 0;
    controller->window_->get_default_size(width, height);
    // A parent not yet laid out reports 0, which must not shrink the sheet. A default width of 480
    // over a parent 360 wide becomes 360; over one 900 wide it stays 480.
    if (parent->get_width() > 0) width = std::min(width, parent->get_width());
    if (parent->get_height() > 0) height = std::min(height, parent->get_height());
    controller->window_->set_default_size(width, height);
  }
  // Destroyed only after the hide has run to its end: the window is still in its handler.
  controller->window_->signal_hide().connect(
      [controller] { Glib::signal_idle().connect_once([controller] { delete controller; }); });
  controller->window_->present();
  return controller;
}

PreferenceViewController::PreferenceViewController(const Glib::RefPtr<Gtk::Builder>& builder,
                                                   std::function<void()> updatePagination,
                                                   const WebViewHost* relatedWebView)
    : builder_(builder),
      updatePagination_(std::move(updatePagination)),
      relatedWebView_(relatedWebView),
      window_(requiredWidget<Gtk::Window>(builder, "PreferenceViewController")),
      tabs_(requiredWidget<Gtk::Stack>(builder, "tabs")) {}

PreferenceViewController::~PreferenceViewController() {
  if (window_) window_->hide();
  // The members are still alive here, so the tabs exist during the callback. An empty function is
  // skipped, since calling it would throw.
  if (updatePagination_ && isSettingChanged.load()) updatePagination_();
}

bool PreferenceViewController::viewDidLoad() {
  auto* done = requiredWidget<Gtk::Button>(builder_, "doneButton");
  // No use of done or tabs_ may move above this check.
  if (!allWidgetsFound(window_.get(), tabs_, done)) return false;
  isSettingChanged = false;
  window_->set_title(Lang::get("Preference"));
  done->signal_clicked().connect([this] { returnToLastView(); });
  // Escape and Ctrl+W close the sheet as they close a dialog, whatever in it has the focus.
  auto keys = Gtk::ShortcutController::create();
  keys->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string("Escape|<Control>w"),
                                           Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
                                             returnToLastView();
                                             // True marks the key as handled, so it travels no
                                             // further.
                                             return true;
                                           })));
  window_->add_controller(keys);
  // Appearance is created before Layout so that, without a reader's web view, relatedWebView can
  // already offer Appearance's preview while Layout is built.
  common_ = CommonPreferencesViewController::initWithTabBarController(*this);
  appearance_ = AppearancePreferencesViewController::initWithTabBarController(*this);
  layout_ = LayoutPreferencesViewController::initWithTabBarController(*this);
  if (!common_ || !appearance_ || !layout_) return false;
  // The names given here are those selectedTab returns and the handler below compares; only the
  // titles go through Lang.
  tabs_->add(common_->view(), "common", Lang::get("Common"))->set_icon_name("preferences-system-symbolic");
  tabs_->add(appearance_->view(), "appearance", Lang::get("Appearance"))->set_icon_name("applications-graphics-symbolic");
  tabs_->add(layout_->view(), "layout", Lang::get("Layout"))->set_icon_name("format-justify-fill-symbolic");
  // Each switch to Appearance or Layout runs that tab's viewWillAppear. Connected after the pages
  // are added, as a stack shows its first page by itself.
  tabs_->property_visible_child_name().signal_changed().connect([this] {
    // The stack changes its child while the window is torn down, after the tabs are gone.
    if (selectedTab() == "appearance" && appearance_) appearance_->viewWillAppear();
    if (selectedTab() == "layout" && layout_) layout_->viewWillAppear();
  });
  tabs_->set_visible_child("common");
  return true;
}

const WebViewHost* PreferenceViewController::relatedWebView() const {
  if (relatedWebView_) return relatedWebView_;
  // Null while Appearance is itself being built. layout_ is declared after appearance_, so it is
  // destroyed before the web view it may share.
  return appearance_ ? &appearance_->preview().webView() : nullptr;
}

std::string PreferenceViewController::selectedTab() const { return tabs_->get_visible_child_name(); }

// Switching also runs the handler set in viewDidLoad; a name no page carries leaves the shown tab
// in place.
void PreferenceViewController::selectTab(const std::string& name) { tabs_->set_visible_child(name); }

void PreferenceViewController::returnToLastView() { window_->close(); }
