/*
 * Builds one shortcut controller from the command table and moves it to whichever window the
 * screen is rooted in. A key pressed there runs its action only if the screen is mapped and the
 * focus rule gives the reader the key; otherwise it travels on. A second controller, on the
 * screen, watches Tab without consuming it and afterwards asks the page where the focus landed.
 * Work put off to idle or to the page's answer is guarded by life_, as it uses this object.
 */
#include "reader/ReaderKeys.h"

#include "reader/EPubViewController.h"
#include "reader/PageGeometry.h"
#include "reader/PageScript.h"
#include "reader/ReaderCommands.h"

#include <glibmm/main.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/shortcut.h>
#include <gtkmm/shortcutaction.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/shortcuttrigger.h>
#include <gtkmm/window.h>

#include <sstream>
#include <string>

namespace {

bool isInside(const Gtk::Widget* widget, const Gtk::Widget& ancestor) {
  return widget && (widget == &ancestor || widget->is_ancestor(const_cast<Gtk::Widget&>(ancestor)));
}

}  // namespace

// Shift is not in the mask, so Shift+Left counts as a plain key. With a slider focused, Left
// leaves held empty, falls outside F1 to F35 and is refused, while Control+Left is taken.
bool ReaderKeys::takesKey(guint keyval, Gdk::ModifierType modifiers, bool focusOnControl) {
  if (!focusOnControl) return true;
  const Gdk::ModifierType held = modifiers & (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK);
  if (held != Gdk::ModifierType{}) return true;
  return (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F35) || keyval == GDK_KEY_Menu;
}

// No focus at all counts as no control, so plain keys then still go to the reader. With a null
// page, any focused widget but the screen is a control.
bool ReaderKeys::isControl(const Gtk::Widget* focus, const Gtk::Widget& screen, const Gtk::Widget* page) {
  if (!focus || focus == &screen) return false;
  return !(page && isInside(focus, *page));
}

ReaderKeys::ReaderKeys(Gtk::Widget& screen, EPubViewController& reader) : screen_(screen), reader_(reader) {
  screen_.set_focusable(true);
  // Caught on their way to the focus: the web view would take the arrows and the space
  // bar for scrolling.
  commandKeys_ = Gtk::ShortcutController::create();
  commandKeys_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  for (const ReaderCommand& command : ReaderCommands::all()) {
    // The action is activated without an argument, so a command that needs a parameter gets no key
    // here.
    if (command.keys.empty() || command.parameter != ReaderCommand::Parameter::None) continue;
    std::istringstream alternatives(command.keys);
    // A keys text of the form a|b gives two shortcuts that run the same action; an alternative GTK
    // cannot parse is skipped alone.
    for (std::string accelerator; std::getline(alternatives, accelerator, '|');) {
      guint keyval = 0;
      GdkModifierType modifiers{};
      if (!gtk_accelerator_parse(accelerator.c_str(), &keyval, &modifiers)) continue;
      const auto held = static_cast<Gdk::ModifierType>(modifiers);
      auto run = [this, keyval, held, action = "app." + command.name](Gtk::Widget&, const Glib::VariantBase&) {
        // The controller sits on the window, so it can see keys while the screen is unmapped.
        // Returning false leaves the key to the focused widget.
        if (!screen_.get_mapped() || !takesKey(keyval, held, focusOnControl())) return false;
        screen_.activate_action(action);
        return true;
      };
      commandKeys_->add_shortcut(Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(keyval, held),
                                                       Gtk::CallbackAction::create(run)));
    }
  }

  auto tab = Gtk::EventControllerKey::create();
  tab->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  tab->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType) {
        if (keyval != GDK_KEY_Tab && keyval != GDK_KEY_ISO_Left_Tab && keyval != GDK_KEY_KP_Tab) return false;
        // Once the key has reached the page and the page has moved its focus (the page's
        // answers come in the order it was asked, after the key).
        Glib::signal_idle().connect_once(life_.guard([this] {
          MyWebView* page = reader_.webView();
          auto* window = dynamic_cast<Gtk::Window*>(screen_.get_root());
          if (!page || !window || !isInside(window->get_focus(), page->widget())) return;
          PageScript(*page).focusedOffset(page->isVerticalMode, life_.guard([this, page](int32_t offset) {
            // The answer comes later, so the page is compared again: it may have been replaced or
            // begun a load meanwhile. A negative offset moves nothing.
            if (offset >= 0 && reader_.webView() == page && !reader_.isLoading())
              reader_.showPage(PageGeometry::pagesIn(offset, page->pageExtent()), 0);
          }));
        }));
        return false;
      },
      false);
  screen_.add_controller(tab);
  controllers_.push_back(tab);

  rootWatch_ = screen_.property_root().signal_changed().connect([this] { watchWindow(); });
  watchWindow();
}

ReaderKeys::~ReaderKeys() {
  rootWatch_.disconnect();
  focusWatch_.disconnect();
  for (const auto& controller : controllers_) screen_.remove_controller(controller);
  // These keys hang on the window, which can outlive this object, and their callbacks use it;
  // get_widget() is null when they are on no window.
  if (Gtk::Widget* window = commandKeys_->get_widget()) window->remove_controller(commandKeys_);
}

void ReaderKeys::watchWindow() {
  focusWatch_.disconnect();
  auto* window = dynamic_cast<Gtk::Window*>(screen_.get_root());
  if (!window) {
    if (Gtk::Widget* previous = commandKeys_->get_widget()) previous->remove_controller(commandKeys_);
    return;
  }
  // A focused control that is hidden or removed leaves its window without a focus, and
  // the keys would reach the window alone.
  // In the window's capture phase: the window would give F10 to its header bar before the
  // screen saw it.
  if (Gtk::Widget* previous = commandKeys_->get_widget()) previous->remove_controller(commandKeys_);
  window->add_controller(commandKeys_);
  focusWatch_ = window->property_focus_widget().signal_changed().connect([this] {
    // Put off to idle because grabbing the focus here would change the property while its last
    // change is still being reported.
    Glib::signal_idle().connect_once(life_.guard([this] { keepFocus(); }));
  });
}

void ReaderKeys::keepFocus() {
  auto* window = dynamic_cast<Gtk::Window*>(screen_.get_root());
  if (!window || !screen_.get_mapped()) return;
  Gtk::Widget* focus = window->get_focus();
  if (!focus || !focus->get_mapped()) screen_.grab_focus();
}

void ReaderKeys::focusScreen() {
  if (screen_.get_mapped()) screen_.grab_focus();
}

bool ReaderKeys::focusOnControl() const {
  auto* window = dynamic_cast<Gtk::Window*>(screen_.get_root());
  MyWebView* page = reader_.webView();
  return window && isControl(window->get_focus(), screen_, page ? &page->widget() : nullptr);
}
