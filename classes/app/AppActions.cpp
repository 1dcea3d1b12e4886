/*
 * Registers the application's named actions and binds keys to them. Each handler looks at the
 * shell's present state when it runs, because the actions are added at start-up, before the window
 * and its screens are built. Actions with a parameter unpack a string or a number first, and the
 * reader's commands share one wrapper that tests for an open book. Accelerators are set last, from
 * the shortcut table.
 */
#include "app/AppActions.h"

#include "app/AboutLeafwright.h"
#include "app/AppDelegate.h"
#include "app/AppShortcuts.h"
#include "app/KeyboardShortcutsWindow.h"
#include "platform/Log.h"
#include "prefs/PreferenceViewController.h"
#include "reader/EPubViewController.h"
#include "reader/ReaderCommands.h"

void AppActions::install(AppDelegate& app) {
  // The handlers keep a reference to the shell, not a copy, so the shell must outlive any
  // activation of these actions.
  auto add = [&app](const std::string& name, std::function<void()> fn) {
    app.application()->add_action(name, std::move(fn));
  };
  auto addWithText = [&app](const std::string& name, std::function<void(const std::string&)> fn) {
    app.application()->add_action_with_parameter(name, Glib::VARIANT_TYPE_STRING,
                                           [fn](const Glib::VariantBase& parameter) {
                                             // The action is declared with a string parameter, so
                                             // the cast meets the type it expects.
                                             fn(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(
                                                    parameter)
                                                    .get());
                                           });
  };
  add("quit", [&app] { app.quit(); });
  add("add-books", [&app] { app.addBooks(); });
  add("search", [&app] {
    if (!app.libraryViewController() || app.isShowingReader()) return;
    app.selectTab("library");
    app.libraryViewController()->searchBtnClicked();
  });
  add("edit", [&app] {
    if (!app.libraryViewController() || app.isShowingReader()) return;
    app.selectTab("library");
    app.libraryViewController()->enterEditMode();
  });
  add("delete", [&app] {
    // Search and edit switch to the library tab, but this one requires it to be selected already:
    // a Delete pressed on another tab must not remove a book the user cannot see.
    if (!app.libraryViewController() || app.isShowingReader() || app.tabBarController()->selectedTab() != "library") return;
    if (app.libraryViewController()->isEditing())
      app.libraryViewController()->deleteAction();
    else
      app.libraryViewController()->deleteFocusedBook();
  });
  add("escape", [&app] {
    if (!app.libraryViewController()) return;
    if (app.isShowingReader()) {
      EPubViewController* reader = app.reader();
      // The reader is left only when closeTopmost reports that it closed nothing, so one press
      // never does both.
      if (reader && !reader->closeTopmost()) reader->returnToLibrary();
    } else if (app.libraryViewController()->isSearching()) {
      // The search is tested before the edit mode, so with both active the first Escape ends the
      // search and the next one the editing.
      app.libraryViewController()->endSearch();
    } else if (app.libraryViewController()->isEditing()) {
      app.libraryViewController()->exitEditMode();
    } else if (app.tabBarController() && app.tabBarController()->selectedTab() == "catalog") {
      app.bookStoreNavController()->pop();
    } else if (app.tabBarController() && app.tabBarController()->selectedTab() == "messages") {
      app.messagesNavController()->pop();
    }
  });
  add("sync", [&app] { app.startSyncReadingInfo(); });
  add("preferences", [&app] {
    if (app.window() && !app.isShowingReader()) PreferenceViewController::present(app.window(), {});
  });
  add("shortcuts", [&app] { KeyboardShortcutsWindow::present(app.window()); });
  add("about", [&app] { AboutLeafwright::present(app.window()); });
  addWithText("tab", [&app](const std::string& name) {
    if (!app.isShowingReader()) app.selectTab(name);
  });
  addWithText("sort", [&app](const std::string& text) {
    if (!app.libraryViewController()) return;
    // The text must equal a sort number exactly as to_string writes it: "1" picks sort 1, while
    // "01", "x" or a number past the last sort changes nothing.
    for (int32_t i = 0; i < LibraryViewController::kSortTypeCount; ++i)
      if (text == std::to_string(i)) app.libraryViewController()->segmentAction(i);
  });
  addWithText("open-book", [&app](const std::string& bookId) {
    if (!app.libraryViewController() || app.isShowingReader()) return;
    app.selectTab("library");
    app.libraryViewController()->openBook(bookId);
  });
  addWithText("screenshot", [&app](const std::string& path) {
    app.writeScreenshot(path, [path](bool ok, const std::string& error) {
      if (!ok) logLine("screenshot %s: %s", path.c_str(), error.c_str());
    });
  });
  // The reader's commands; they do nothing while no book is open.
  for (const ReaderCommand& command : ReaderCommands::all()) {
    // The command is held by reference, so the list behind all() has to live as long as the
    // actions.
    auto run = [&app, &command](double argument) {
      if (app.reader() && app.isShowingReader()) command.run(*app.reader(), argument);
    };
    if (command.parameter == ReaderCommand::Parameter::Double)
      app.application()->add_action_with_parameter(command.name, Glib::VARIANT_TYPE_DOUBLE,
                                             [run](const Glib::VariantBase& parameter) {
                                               // Declared as a double above, so a caller has to
                                               // send 3.0 and not the integer 3.
                                               run(Glib::VariantBase::cast_dynamic<Glib::Variant<double>>(parameter)
                                                       .get());
                                             });
    else
      app.application()->add_action(command.name, [run] { run(0); });
  }

  // Entries without the accelerator flag are left out here; AppDelegate::launch adds them to the
  // window's own shortcut controller.
  for (const AppShortcut& key : AppShortcuts::all())
    if (key.accelerator) {
      const std::vector<std::string> accels = AppShortcuts::accelerators(key.keys);
      app.application()->set_accels_for_action(key.action, std::vector<Glib::ustring>(accels.begin(), accels.end()));
    }
}
