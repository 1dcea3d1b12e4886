/*
 * Builds the message center from a builder description: the factory constructs the controller,
 * drops it if a widget is missing, and then lets viewDidLoad create one list box per group title.
 * reloadData redraws everything by asking the callbacks in source_ for the current downloads and
 * failures, and records the download rows in progressRows_. refreshDownloadProgress updates those
 * rows in place while the downloads are the same, and otherwise falls back to reloadData. Clicks
 * travel back through source_, directly for rows and through an idle callback for buttons.
 */
#include "app/MessagesViewController.h"

#include "platform/Lang.h"
#include "platform/PieProgressView.h"
#include "platform/RequiredWidget.h"
#include "platform/ScreenResources.h"
#include "prefs/AppSettings.h"
#include "storage/MiscUtils.h"

#include <adwaita.h>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>

namespace {

// A subtitled row with an icon at its start and an optional accessory at its end.
Gtk::ListBoxRow* makeRow(const std::string& title, const std::string& subtitle, const std::string& iconName,
                         Gtk::Widget* accessory) {
  GtkWidget* row = adw_action_row_new();
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), title.c_str());
  // With markup off, a & or < in a book title or a failure reason shows as plain text instead of
  // being parsed as Pango markup.
  adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), FALSE);
  adw_action_row_set_subtitle(ADW_ACTION_ROW(row), subtitle.c_str());
  if (!iconName.empty()) {
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name(iconName);
    icon->set_pixel_size(32);
    adw_action_row_add_prefix(ADW_ACTION_ROW(row), GTK_WIDGET(icon->gobj()));
  }
  if (accessory) adw_action_row_add_suffix(ADW_ACTION_ROW(row), GTK_WIDGET(accessory->gobj()));
  // A reason or a failed exchange takes what lines it needs rather than an ellipsis.
  adw_action_row_set_subtitle_lines(ADW_ACTION_ROW(row), 0);
  // The new row is still floating and belongs to nobody, so the caller has to append it to a list,
  // which then takes ownership.
  return Glib::wrap(GTK_LIST_BOX_ROW(row));
}

// A row's buttons side by side, centred on the row's height.
Gtk::Box* buttonBox(const std::vector<std::pair<std::string, std::function<void()>>>& buttons,
                    Gtk::Widget* leading = nullptr) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  box->set_valign(Gtk::Align::CENTER);
  if (leading) box->append(*leading);
  for (const auto& [label, action] : buttons) {
    auto* button = Gtk::make_managed<Gtk::Button>(label);
    button->set_valign(Gtk::Align::CENTER);
    button->signal_clicked().connect(action);
    box->append(*button);
  }
  return box;
}

// Depth-first search below root: each child is tested before its own subtree, and root itself is
// not tested. A null root yields nullptr, which downloadRowButton relies on when its row does not
// exist.
template <typename Found>
Found* findDescendant(Gtk::Widget* root, const std::function<bool(Found&)>& matches) {
  for (Gtk::Widget* child = root ? root->get_first_child() : nullptr; child; child = child->get_next_sibling()) {
    if (auto* found = dynamic_cast<Found*>(child); found && matches(*found)) return found;
    if (Found* deeper = findDescendant<Found>(child, matches)) return deeper;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<MessagesViewController> MessagesViewController::initWithNibName() {
  Glib::RefPtr<Gtk::Builder> builder = ScreenResources::loadInterface("MessagesViewController");
  if (!builder) return nullptr;
  std::unique_ptr<MessagesViewController> controller(new MessagesViewController(builder));
  // viewDidLoad dereferences the labels and the box, so a controller with a missing widget must be
  // dropped before that call.
  if (!controller->built_) return nullptr;
  controller->viewDidLoad();
  return controller;
}

MessagesViewController::MessagesViewController(const Glib::RefPtr<Gtk::Builder>& builder) : builder_(builder) {
  root_ = requiredWidget<Gtk::ScrolledWindow>(builder, "MessagesViewController");
  softInfoAppname_ = requiredWidget<Gtk::Label>(builder, "softInfoAppname");
  softInfoVersion_ = requiredWidget<Gtk::Label>(builder, "softInfoVersion");
  messageTable_ = requiredWidget<Gtk::Box>(builder, "messageTableView");
  built_ = allWidgetsFound(root_, softInfoAppname_, softInfoVersion_, messageTable_);
}

std::string MessagesViewController::title() const { return Lang::get("MessageCenter"); }

// Runs once, from the factory and so before the shell can call setSource: the first reloadData
// finds empty callbacks and shows just the two fixed rows of group 0.
void MessagesViewController::viewDidLoad() {
  messageGroupTitles_ = {Lang::get("MsgDownloading"), Lang::get("MsgBookUpdating"), Lang::get("MsgOtherMessage")};
  softInfoAppname_->set_text(appNameText());
  softInfoVersion_->set_text("");
  for (size_t group = 0; group < messageGroupTitles_.size(); ++group) {
    auto* list = Gtk::make_managed<Gtk::ListBox>();
    list->add_css_class("boxed-list");
    list->set_selection_mode(Gtk::SelectionMode::NONE);
    list->signal_row_activated().connect([this, group](Gtk::ListBoxRow* row) {
      didSelectRow(static_cast<int32_t>(group), row->get_index());
    });
    messageTable_->append(*list);
    messageTableView_.push_back(list);
  }
  reloadData();
}

// downloadCount covers both running and failed downloads, because reloadData passes their sum:
// with 2 running and 1 failed, section 1 has 3 rows. No groups, or a section past 2, gives 0.
int32_t MessagesViewController::numberOfRowsInSection(int32_t section, size_t groupCount, size_t downloadCount,
                                                      size_t noticeCount) {
  if (groupCount == 0) return 0;
  if (section == 0) return 2;
  if (section == 1) return static_cast<int32_t>(downloadCount);
  if (section == 2) return static_cast<int32_t>(noticeCount);
  return 0;
}

// Inserting at the front keeps the index in notices_ equal to the row index in group 2, so
// reloadData can look a notice up by row directly.
void MessagesViewController::addNotice(const std::string& title, const std::string& detail) {
  notices_.insert(notices_.begin(), Notice{title, detail});
  reloadData();
}

std::string MessagesViewController::appNameText() {
  return Lang::get("CFBundleDisplayName") + " " + LEAFWRIGHT_VERSION;
}

// A time of 0 or less counts as never synchronised. A failure adds a second line rather than
// replacing the first, so with latestSyncTime 0 the row can read the NeverSync text followed by
// the failure's time and reason.
std::string MessagesViewController::syncDetailText(int32_t latestSyncTime,
                                                   const std::optional<ReadingInfoSyncCoordinator::Failure>& failure,
                                                   int32_t now, const std::string& zone) {
  std::string text = latestSyncTime <= 0 ? Lang::get("NeverSync")
                                         : Lang::get("LatestSyncAt") + MiscUtils::getLocalTimeStr(latestSyncTime, now, zone);
  if (failure)
    text += "\n" + Lang::get("FailedAt") + MiscUtils::getLocalTimeStr(failure->time, now, zone) + ": " + failure->reason;
  return text;
}

std::string MessagesViewController::failureDetailText(const DownloadFailure& failure, int32_t now,
                                                      const std::string& zone) {
  return Lang::get("FailedAt") + MiscUtils::getLocalTimeStr(failure.time, now, zone) + ": " + failure.reason;
}

std::string MessagesViewController::downloadDetailText(const CatalogItem& item) {
  return MiscUtils::getSizeStr(item.downloadedSize) + "/" + MiscUtils::getSizeStr(item.totalSize);
}

// The handler stores which Source member to call, not the function itself, so it uses whatever
// source_ holds when the idle call runs, and does nothing if that member is empty.
std::function<void()> MessagesViewController::afterClick(
    std::function<void(const std::string&)> Source::*action, const std::string& bookUrl) {
  // Not from inside the button's own handler: the reload that follows removes its row.
  return [this, action, bookUrl] {
    // The guard ties the queued call to life_, so that it does not reach a controller destroyed
    // between the click and the idle call.
    Glib::signal_idle().connect_once(life_.guard([this, action, bookUrl] {
      if (source_.*action) (source_.*action)(bookUrl);
    }));
  };
}

void MessagesViewController::reloadData() {
  std::vector<std::shared_ptr<CatalogItem>> downloads;
  if (source_.downloadsInProgress) downloads = source_.downloadsInProgress();
  std::vector<DownloadFailure> failures;
  if (source_.failedDownloads) failures = source_.failedDownloads();
  const int32_t now = MiscUtils::getCurTimeStamp();
  // These entries hold raw pointers to rows and pies that the loop below removes from their lists,
  // so they are dropped first.
  progressRows_.clear();
  for (size_t group = 0; group < messageTableView_.size(); ++group) {
    Gtk::ListBox* list = messageTableView_[group];
    while (Gtk::Widget* child = list->get_first_child()) list->remove(*child);
    int32_t rows = numberOfRowsInSection(static_cast<int32_t>(group), messageGroupTitles_.size(),
                                         downloads.size() + failures.size(), notices_.size());
    for (int32_t row = 0; row < rows; ++row) {
      if (group == 0 && row == 0) {
        list->append(*makeRow(Lang::get("Preference"), "", "settings", nullptr));
      } else if (group == 0) {
        Gtk::Spinner* spinner = nullptr;
        // The flag is read only while the row is being built: setIsSynchronizing stores it without
        // touching the screen, so a reloadData must follow for the spinner to appear or go.
        if (isSynchronizing()) {
          spinner = Gtk::make_managed<Gtk::Spinner>();
          spinner->start();
        }
        std::optional<ReadingInfoSyncCoordinator::Failure> failure;
        if (source_.syncFailure) failure = source_.syncFailure();
        list->append(*makeRow(Lang::get("SynchronizeBookmarks"),
                              syncDetailText(AppSettings::getIntSetting("leafwrightLatestSyncTime"), failure, now),
                              "synchronize", spinner));
      } else if (group == 2) {
        const Notice& notice = notices_[static_cast<size_t>(row)];
        list->append(*makeRow(notice.title, notice.detail, "dialog-warning-symbolic", nullptr));
      } else if (static_cast<size_t>(row) < downloads.size()) {
        const CatalogItem& item = *downloads[static_cast<size_t>(row)];
        const std::string bookUrl = item.bookUrl.value_or("");
        auto* pie = Gtk::make_managed<PieProgressView>(32);
        pie->setProgress(item.downloadProgress);
        Gtk::ListBoxRow* shown = makeRow(item.title.value_or(""), downloadDetailText(item), "",
                                         buttonBox({{Lang::get("Cancel"),
                                                     afterClick(&Source::cancelDownload, bookUrl)}},
                                                   pie));
        list->append(*shown);
        progressRows_.push_back({downloads[static_cast<size_t>(row)], shown, pie});
      } else {
        // Failures follow the running downloads in the same list, so their index is offset: with 2
        // downloads, row 2 is failures[0] and row 3 is failures[1].
        const DownloadFailure& failure = failures[static_cast<size_t>(row) - downloads.size()];
        // A failure may carry no item; its row then has an empty title and its buttons pass an
        // empty bookUrl.
        const std::string bookUrl = failure.item ? failure.item->bookUrl.value_or("") : "";
        const std::string title = failure.item ? failure.item->title.value_or("") : "";
        list->append(*makeRow(title, failureDetailText(failure, now), "",
                              buttonBox({{Lang::get("Retry"), afterClick(&Source::retryDownload, bookUrl)},
                                         {Lang::get("Remove"),
                                          afterClick(&Source::removeFailedDownload, bookUrl)}})));
      }
      // Only the preferences and synchronisation rows react to activation; download rows work
      // through their buttons, and notices just show text.
      list->get_row_at_index(row)->set_activatable(group == 0);
    }
    list->set_visible(rows > 0);
  }
}

// Compares the current downloads with progressRows_ by size, order and pointer identity. Since
// progressRows_ shares ownership of its items, their addresses cannot be reused, and equal
// pointers mean the same download. An added, finished or reordered entry triggers a full rebuild;
// otherwise failed rows, notices and the synchronisation row stay as they are.
void MessagesViewController::refreshDownloadProgress() {
  std::vector<std::shared_ptr<CatalogItem>> downloads;
  if (source_.downloadsInProgress) downloads = source_.downloadsInProgress();
  bool same = downloads.size() == progressRows_.size();
  for (size_t i = 0; same && i < downloads.size(); ++i) same = downloads[i] == progressRows_[i].item;
  if (!same) return reloadData();
  for (const ProgressRow& shown : progressRows_) {
    adw_action_row_set_subtitle(ADW_ACTION_ROW(shown.row->gobj()), downloadDetailText(*shown.item).c_str());
    shown.pie->setProgress(shown.item->downloadProgress);
  }
}

Gtk::Button* MessagesViewController::downloadRowButton(int32_t row, const std::string& label) const {
  if (messageTableView_.size() < 2) return nullptr;
  return findDescendant<Gtk::Button>(messageTableView_[1]->get_row_at_index(row),
                                     [&label](Gtk::Button& button) { return button.get_label().raw() == label; });
}

// Reads the text back from the widget, not from the data behind it. An unknown section or row
// gives an empty string.
std::string MessagesViewController::rowTitle(int32_t section, int32_t row) const {
  if (section < 0 || static_cast<size_t>(section) >= messageTableView_.size()) return "";
  Gtk::ListBoxRow* shown = messageTableView_[static_cast<size_t>(section)]->get_row_at_index(row);
  if (!shown) return "";
  const char* title = adw_preferences_row_get_title(ADW_PREFERENCES_ROW(shown->gobj()));
  return title ? title : "";
}

// The cast to an action row holds because reloadData fills the lists only with rows from makeRow.
std::string MessagesViewController::rowDetail(int32_t section, int32_t row) const {
  if (section < 0 || static_cast<size_t>(section) >= messageTableView_.size()) return "";
  Gtk::ListBoxRow* shown = messageTableView_[static_cast<size_t>(section)]->get_row_at_index(row);
  if (!shown) return "";
  const char* subtitle = adw_action_row_get_subtitle(ADW_ACTION_ROW(shown->gobj()));
  return subtitle ? subtitle : "";
}

// The row numbers here must match the order in which reloadData builds group 0, preferences first.
void MessagesViewController::didSelectRow(int32_t section, int32_t row) {
  if (section != 0) return;
  if (row == 0 && source_.showPreferences) source_.showPreferences();
  if (row == 1 && source_.startSyncReadingInfo) source_.startSyncReadingInfo();
}
