// MessagesViewController: the message center, the third tab. A grouped list headed by the
// application's name and version: the preferences row and the synchronisation row (last
// exchange time, a spinner while one runs), then one row per book being downloaded with
// its sizes and a pie of its progress. It holds no data of its own: the shell hands it the
// downloads and reloads it whenever they or the synchronisation state change.
//
// The texts and counts are static functions over plain values; reloadData applies them.
// Main thread only, except isSynchronizing, which is atomic.
#pragma once

#include "catalog/CatalogItem.h"

#include <gtkmm/box.h>
#include <gtkmm/builder.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class MessagesViewController {
 public:
  // The screen from its interface description "MessagesViewController"; nullptr (and a
  // log line) when the description cannot be loaded.
  static std::unique_ptr<MessagesViewController> initWithNibName();
  MessagesViewController(const MessagesViewController&) = delete;
  MessagesViewController& operator=(const MessagesViewController&) = delete;

  // ---- Plain values ----------------------------------------------------------------------
  static int32_t numberOfRowsInSection(int32_t section, size_t groupCount, size_t downloadCount);
  // The header line: the "CFBundleDisplayName" text and the version.
  static std::string appNameText();
  // The synchronisation row's detail line for the stored "leafwrightLatestSyncTime".
  static std::string syncDetailText(int32_t latestSyncTime);
  // A download's detail line: its downloaded and total sizes as size labels.
  static std::string downloadDetailText(const CatalogItem& item);

  // ---- The screen ------------------------------------------------------------------------
  Gtk::Widget& view() { return *root_; }
  std::string title() const;

  // Rebuilds the rows from the current downloads and synchronisation state.
  void reloadData();
  bool isSynchronizing() const { return isSynchronizing_.load(); }
  void setIsSynchronizing(bool flag) { isSynchronizing_.store(flag); }
  // Selects a row as a click would: group 0 row 0 the preferences, row 1 the
  // synchronisation; other rows do nothing.
  void didSelectRow(int32_t section, int32_t row);

  // The downloads in progress in the shell's table order.
  std::function<std::vector<std::shared_ptr<CatalogItem>>()> downloadsInProgress;
  // Opens the preferences (the shell sets it).
  std::function<void()> showPreferences;
  // Asks the shell for an exchange (it starts none while one runs).
  std::function<void()> startSyncReadingInfo;

  std::vector<std::string> messageGroupTitles;
  std::vector<std::vector<std::string>> messageGroups;
  Gtk::Label* softInfoAppname = nullptr;
  Gtk::Label* softInfoVersion = nullptr;
  // One list per group, in group order.
  std::vector<Gtk::ListBox*> messageTableView;

 private:
  explicit MessagesViewController(const Glib::RefPtr<Gtk::Builder>& builder);
  void viewDidLoad();

  Glib::RefPtr<Gtk::Builder> builder_;
  Gtk::Widget* root_ = nullptr;
  Gtk::Box* messageTable_ = nullptr;
  // Every widget of the description was found; the factory answers nullptr otherwise.
  bool built_ = false;
  std::atomic<bool> isSynchronizing_{false};
};
