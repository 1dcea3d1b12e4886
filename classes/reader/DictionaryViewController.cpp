/*
 * Shows one dictionary term in its own window and fills in the result when the lookup ends.
 * present() starts the lookup, whose callback replaces the waiting text with the definitions or
 * with a message saying why there are none. The done button, Escape and the window's close request
 * all go through dismiss(), which cancels the lookup, hides the window and tells the owner later
 * from the main loop. The lookup's callback holds a plain pointer to the screen, so the destructor
 * cancels the client as well.
 */
#include "reader/DictionaryViewController.h"

#include "platform/Lang.h"
#include "platform/RequiredWidget.h"
#include "platform/ScreenResources.h"
#include "prefs/AppSettings.h"
#include "storage/MiscUtils.h"

#include <gtkmm/button.h>
#include <gtkmm/eventcontrollerkey.h>
#include <glibmm/main.h>

std::string DictionaryViewController::textForAnswer(const DictAnswer& answer) {
  switch (answer.status) {
    case DictAnswer::Status::Found: break;
    case DictAnswer::Status::NotFound: return Lang::get("DictionaryNotFound");
    case DictAnswer::Status::NoServer: return Lang::get("DictionaryNoServer");
    case DictAnswer::Status::TimedOut: return Lang::get("DictionaryTimedOut");
    case DictAnswer::Status::Failed: return Lang::get("DictionaryFailed");
  }
  // Found is the case that leaves the switch; the other statuses have returned their message by
  // now.
  std::string text;
  for (const DictDefinition& definition : answer.definitions) {
    if (!text.empty()) text += "\n\n";
    // The longer name is preferred and the database's own name is the fallback. With both empty
    // the heading line is left out.
    const std::string& source = definition.databaseName.empty() ? definition.database : definition.databaseName;
    if (!source.empty()) text += "— " + source + " —\n";
    text += definition.text;
  }
  if (answer.truncated) text += "\n\n" + Lang::get("DictionaryTruncated");
  return text;
}

std::unique_ptr<DictionaryViewController> DictionaryViewController::initWithTerm(const std::string& term,
                                                                               std::chrono::milliseconds timeout) {
  Glib::RefPtr<Gtk::Builder> builder = ScreenResources::loadInterface("DictionaryViewController");
  if (!builder) return nullptr;
  std::unique_ptr<DictionaryViewController> screen(new DictionaryViewController(term, timeout, builder));
  if (!screen->built_) return nullptr;
  return screen;
}

DictionaryViewController::DictionaryViewController(const std::string& term, std::chrono::milliseconds timeout,
                                                   const Glib::RefPtr<Gtk::Builder>& builder)
    : term_(term),
      client_(AppSettings::getStringSetting("leafwrightDictionaryServer"), timeout),
      builder_(builder),
      // A top-level window from a builder belongs to whoever takes it.
      window_(requiredWidget<Gtk::Window>(builder, "DictionaryViewController")),
      definitionLabel_(requiredWidget<Gtk::Label>(builder, "definitionLabel")) {
  auto* termLabel = requiredWidget<Gtk::Label>(builder, "termLabel");
  auto* done = requiredWidget<Gtk::Button>(builder, "doneButton");
  // Checked before a widget is touched: initWithTerm() reads built_ and drops the screen when one
  // is missing.
  built_ = allWidgetsFound(window_.get(), definitionLabel_, termLabel, done);
  if (!built_) return;
  window_->set_title(term_);
  termLabel->set_text(term_);
  done->set_label(Lang::get("Done"));
  done->signal_clicked().connect([this] { dismiss(); });
  window_->signal_close_request().connect(
      [this] {
        // Returning true stops GTK's own handling, which would destroy the window that window_
        // still owns. The false after the lambda connects it ahead of that default handler.
        dismiss();
        return true;
      },
      false);
  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect(
      [this](guint key, guint, Gdk::ModifierType) {
        if (key != GDK_KEY_Escape) return false;
        dismiss();
        return true;
      },
      false);
  window_->add_controller(keys);
  definitionLabel_->set_text(Lang::get("DictionaryLookingUp"));
}

DictionaryViewController::~DictionaryViewController() {
  client_.cancel();
  if (window_) window_->hide();
}

void DictionaryViewController::present(Gtk::Window* parent) {
  if (parent) window_->set_transient_for(*parent);
  window_->present();
  client_.define(term_, [this](const DictAnswer& answer) {
    hasAnswer_ = true;
    definitionLabel_->set_text(textForAnswer(answer));
  });
}

void DictionaryViewController::dismiss() {
  // closing_ is not set back, so a second click or Escape cannot queue `closed` twice.
  if (closing_) return;
  closing_ = true;
  client_.cancel();
  window_->hide();
  // Not from inside the window's own handler that brought us here; a slot tracked by this
  // screen is dropped with it.
  auto finish = life_.guard([this] {
    if (closed) closed();
  });
  Glib::signal_idle().connect_once(finish);
}

std::string DictionaryViewController::shownText() const { return definitionLabel_->get_text(); }
