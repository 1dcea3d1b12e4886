// DictionaryViewController: the dictionary screen the reader shows for a term. It asks the
// DICT server of the setting "leafwrightDictionaryServer" (default 127.0.0.1:2628, a local
// dictd) and shows every definition found, the term as its title. While the lookup runs
// the screen says so; when no server answers in time, or no dictionary knows the term, it
// says that plainly. The lookup always ends (DictClient's deadline).
//
// The owner keeps the screen until `closed` has been called (after the done button,
// Escape or closing the window). Main thread only.
#pragma once

#include "platform/DictClient.h"
#include "platform/LifeToken.h"

#include <gtkmm/builder.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class DictionaryViewController : public sigc::trackable {
 public:
  // What the screen shows for an answer: the definitions, each after its dictionary's
  // name, or the "Lang" text of what became of the lookup.
  static std::string textForAnswer(const DictAnswer& answer);

  // The screen for term, built from its interface description; nullptr (and a log line)
  // when the description cannot be loaded. timeout bounds the lookup.
  static std::unique_ptr<DictionaryViewController> initWithTerm(
      const std::string& term, std::chrono::milliseconds timeout = DictClient::kDefaultTimeout);
  ~DictionaryViewController();
  DictionaryViewController(const DictionaryViewController&) = delete;
  DictionaryViewController& operator=(const DictionaryViewController&) = delete;

  // Shows the screen, modal over parent when one is given, and starts the lookup.
  void present(Gtk::Window* parent);
  void dismiss();

  const std::string& term() const { return term_; }
  // The text shown now.
  std::string shownText() const;
  // True once the lookup has ended (with or without definitions).
  bool hasAnswer() const { return hasAnswer_; }
  Gtk::Window& window() { return *window_; }

  // Called once the screen has closed; the owner may destroy it from inside.
  std::function<void()> closed;

 private:
  DictionaryViewController(const std::string& term, std::chrono::milliseconds timeout,
                           const Glib::RefPtr<Gtk::Builder>& builder);

  std::string term_;
  DictClient client_;
  Glib::RefPtr<Gtk::Builder> builder_;
  std::unique_ptr<Gtk::Window> window_;
  Gtk::Label* definitionLabel_ = nullptr;
  bool hasAnswer_ = false;
  bool closing_ = false;
  // Every widget of the description was found; the factory answers nullptr otherwise.
  bool built_ = false;
  // Declared last: it ends first, before anything its guarded callbacks touch.
  LifeToken life_;
};
