/*
 * Swaps a screen in and out of a stack whose permanent child is the tabs. Presenting adds the
 * screen, its keys and the focus; dismissing undoes the header at once but removes the screen only
 * after the fade. screen_ marks the shown screen and is cleared first, so isShowing is already
 * false during the fade.
 */
#include "app/ReaderStage.h"

#include "platform/Lang.h"

#include <memory>

ReaderStage::ReaderStage(Gtk::Widget& tabs, Gtk::Widget& title)
    : title_(title), stack_(Gtk::make_managed<Gtk::Stack>()), back_(Gtk::make_managed<Gtk::Button>()) {
  back_->set_icon_name("go-previous-symbolic");
  back_->set_tooltip_text(Lang::get("Back"));
  gtk_accessible_update_property(GTK_ACCESSIBLE(back_->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, Lang::get("Back").c_str(),
                                 -1);
  back_->set_action_name("app.escape");
  back_->set_visible(false);
  stack_->set_transition_type(Gtk::StackTransitionType::CROSSFADE);
  // dismiss finds its way back through this child name.
  stack_->add(tabs, "tabs");
}

void ReaderStage::present(Gtk::Widget& screen, const Glib::RefPtr<Gtk::ShortcutController>& keys) {
  if (screen_) return;
  screen_ = &screen;
  stack_->add(screen, "reader");
  stack_->set_visible_child(screen);
  back_->set_visible(true);
  // The screen shows its own title; the header keeps only the way back.
  title_.set_visible(false);
  if (keys) screen.add_controller(keys);
  keys_ = keys;
  screen.set_focusable(true);
  screen.grab_focus();
}

void ReaderStage::dismiss(std::function<void()> done) {
  Gtk::Widget* screen = screen_;
  if (!screen) {
    if (done) done();
    return;
  }
  screen_ = nullptr;
  stack_->set_visible_child("tabs");
  back_->set_visible(false);
  title_.set_visible(true);
  if (keys_) screen->remove_controller(keys_);
  keys_.reset();
  auto finish = [this, screen, done] {
    if (screen->get_parent() == stack_) stack_->remove(*screen);
    if (done) done();
  };
  // With no fade running, no change of the property would come to trigger the removal, so it
  // happens now.
  if (!stack_->get_transition_running()) {
    finish();
    return;
  }
  // Shared with the handler, which needs its own connection to end it after one fade.
  auto connection = std::make_shared<sigc::connection>();
  *connection = stack_->property_transition_running().signal_changed().connect([this, finish, connection] {
    if (stack_->get_transition_running()) return;
    connection->disconnect();
    finish();
  });
}

void ReaderStage::takeDown() {
  if (!screen_) return;
  if (keys_) screen_->remove_controller(keys_);
  keys_.reset();
  // The header is left as it is and no callback runs, unlike in dismiss.
  if (screen_->get_parent() == stack_) stack_->remove(*screen_);
  screen_ = nullptr;
}

void ReaderStage::withoutTransition(const std::function<void()>& change) {
  const Gtk::StackTransitionType transition = stack_->get_transition_type();
  stack_->set_transition_type(Gtk::StackTransitionType::NONE);
  change();
  stack_->set_transition_type(transition);
}
