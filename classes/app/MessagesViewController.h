// MessagesViewController: the message center, the third tab. A grouped list headed by the
// application's name and version: the preferences row and the synchronisation row (last
// exchange time, the last failure and its reason until an exchange succeeds, a spinner
// while one runs), then one row per book being downloaded with its sizes, a pie of its
// progress and a Cancel button, then one row per failed download with its reason and
// Retry / Remove buttons, then the notices of files that were not imported. Apart from those
// notices it holds no data of its own: the shell hands it the downloads and
// reloads it whenever they or the synchronisation state change. Times read in the user's
// own time zone, with the date when they are not of today.
//
// The texts and counts are static functions over plain values; reloadData applies them.
// Main thread only, except isSynchronizing, which is atomic.
#pragma once

#include "catalog/CatalogItem.h"
#include "catalog/DownloadFailure.h"
#include "platform/LifeToken.h"
#include "sync/ReadingInfoSyncCoordinator.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/builder.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PieProgressView;

class MessagesViewController {
 public:
  // The screen from its interface description "MessagesViewController"; nullptr (and a
  // log line) when the description cannot be loaded.
  static std::unique_ptr<MessagesViewController> initWithNibName();
  MessagesViewController(const MessagesViewController&) = delete;
  MessagesViewController& operator=(const MessagesViewController&) = delete;

  // ---- Plain values ----------------------------------------------------------------------
  static int32_t numberOfRowsInSection(int32_t section, size_t groupCount, size_t downloadCount,
                                       size_t noticeCount = 0);
  // The header line: the "CFBundleDisplayName" text and the version.
  static std::string appNameText();
  // The synchronisation row's detail line for the stored "leafwrightLatestSyncTime" and the
  // failure since the last success, at time now; zone as getLocalTimeStr takes it.
  static std::string syncDetailText(int32_t latestSyncTime,
                                    const std::optional<ReadingInfoSyncCoordinator::Failure>& failure, int32_t now,
                                    const std::string& zone = "");
  // A download's detail line: its downloaded and total sizes as size labels.
  static std::string downloadDetailText(const CatalogItem& item);
  // A failed download's detail line: when and why.
  static std::string failureDetailText(const DownloadFailure& failure, int32_t now, const std::string& zone = "");

  // ---- The screen ------------------------------------------------------------------------
  Gtk::Widget& view() { return *root_; }
  std::string title() const;

  // Rebuilds the rows from the current downloads and synchronisation state.
  void reloadData();
  // Shows the downloads' new sizes and progress in the rows as they are (so that a button
  // under the pointer stays the same button); rebuilds them when the downloads changed.
  void refreshDownloadProgress();
  // A message of the third group (a file that was not imported), newest first; shown at once.
  struct Notice {
    std::string title;
    std::string detail;
  };
  void addNotice(const std::string& title, const std::string& detail);
  const std::vector<Notice>& notices() const { return notices_; }
  bool isSynchronizing() const { return isSynchronizing_.load(); }
  void setIsSynchronizing(bool flag) { isSynchronizing_.store(flag); }
  // Selects a row as a click would: group 0 row 0 the preferences, row 1 the
  // synchronisation; other rows do nothing.
  void didSelectRow(int32_t section, int32_t row);

  // What the screen shows and asks for, given by the shell: each may be left empty.
  struct Source {
    // The downloads in progress in the shell's table order, then the failed ones, newest last.
    std::function<std::vector<std::shared_ptr<CatalogItem>>()> downloadsInProgress;
    std::function<std::vector<DownloadFailure>()> failedDownloads;
    // The download rows' buttons, with the entry's bookUrl.
    std::function<void(const std::string& bookUrl)> cancelDownload;
    std::function<void(const std::string& bookUrl)> retryDownload;
    std::function<void(const std::string& bookUrl)> removeFailedDownload;
    // The last failed exchange since the last successful one.
    std::function<std::optional<ReadingInfoSyncCoordinator::Failure>()> syncFailure;
    // Opens the preferences.
    std::function<void()> showPreferences;
    // Asks the shell for an exchange (it starts none while one runs).
    std::function<void()> startSyncReadingInfo;
  };
  void setSource(Source source) { source_ = std::move(source); }

  const std::vector<std::string>& messageGroupTitles() const { return messageGroupTitles_; }
  Gtk::Label* softInfoAppname() const { return softInfoAppname_; }
  Gtk::Label* softInfoVersion() const { return softInfoVersion_; }
  // One list per group, in group order.
  const std::vector<Gtk::ListBox*>& messageTableView() const { return messageTableView_; }
  // The button labelled label in row row of the downloads group; null when there is none.
  Gtk::Button* downloadRowButton(int32_t row, const std::string& label) const;
  // The title and detail line of a row, as shown.
  std::string rowTitle(int32_t section, int32_t row) const;
  std::string rowDetail(int32_t section, int32_t row) const;

 private:
  explicit MessagesViewController(const Glib::RefPtr<Gtk::Builder>& builder);
  void viewDidLoad();
  // A row button's handler: action with the row's bookUrl, once the click has been handled.
  std::function<void()> afterClick(std::function<void(const std::string&)> Source::*action,
                                   const std::string& bookUrl);

  // The rows of the downloads in progress, in their order.
  struct ProgressRow {
    std::shared_ptr<CatalogItem> item;
    Gtk::ListBoxRow* row = nullptr;
    PieProgressView* pie = nullptr;
  };
  std::vector<ProgressRow> progressRows_;

  Source source_;
  std::vector<std::string> messageGroupTitles_;
  Gtk::Label* softInfoAppname_ = nullptr;
  Gtk::Label* softInfoVersion_ = nullptr;
  std::vector<Gtk::ListBox*> messageTableView_;
  Glib::RefPtr<Gtk::Builder> builder_;
  Gtk::Widget* root_ = nullptr;
  Gtk::Box* messageTable_ = nullptr;
  // Every widget of the description was found; the factory answers nullptr otherwise.
  bool built_ = false;
  std::atomic<bool> isSynchronizing_{false};
  std::vector<Notice> notices_;
  LifeToken life_;  // last: ends before the members its callbacks use
};
