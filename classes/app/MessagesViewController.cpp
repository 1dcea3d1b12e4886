/*
 * Builds the message center's rows and turns clicks on them into the shell's callbacks. The
 * factory loads the interface description, checks that its widgets were found and only then lets
 * viewDidLoad make one list box per group. reloadData empties and refills those boxes, asking
 * downloadsInProgress for the second group, while the static functions supply counts and texts. A
 * click comes back through the group index captured with each list and ends in didSelectRow.
 */
#include "app/MessagesViewController.h"

#include "platform/Lang.h"
#include "platform/PieProgressView.h"
#include "platform/RequiredWidget.h"
#include "platform/ScreenResources.h"
#include "storage/MiscUtils.h"

#include <adwaita.h>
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
  // Titles can be book titles, which are plain text: with markup on, a title holding & or < would
  // be parsed as markup instead of shown as written.
  adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), FALSE);
  adw_action_row_set_subtitle(ADW_ACTION_ROW(row), subtitle.c_str());
  if (!iconName.empty()) {
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name(iconName);
    icon->set_pixel_size(32);
    adw_action_row_add_prefix(ADW_ACTION_ROW(row), GTK_WIDGET(icon->gobj()));
  }
  if (accessory) adw_action_row_add_suffix(ADW_ACTION_ROW(row), GTK_WIDGET(accessory->gobj()));
  // The caller must put the row into a list, which then owns it.
  return Glib::wrap(GTK_LIST_BOX_ROW(row));
}

}  // namespace

std::unique_ptr<MessagesViewController> MessagesViewController::initWithNibName() {
  Glib::RefPtr<Gtk::Builder> builder = ScreenResources::loadInterface("MessagesViewController");
  if (!builder) return nullptr;
  std::unique_ptr<MessagesViewController> controller(new MessagesViewController(builder));
  // viewDidLoad uses the labels and the table without checking them, so an incomplete description
  // has to be turned away first.
  if (!controller->built_) return nullptr;
  controller->viewDidLoad();
  return controller;
}

MessagesViewController::MessagesViewController(const Glib::RefPtr<Gtk::Builder>& builder) : builder_(builder) {
  root_ = requiredWidget<Gtk::ScrolledWindow>(builder, "MessagesViewController");
  softInfoAppname = requiredWidget<Gtk::Label>(builder, "softInfoAppname");
  softInfoVersion = requiredWidget<Gtk::Label>(builder, "softInfoVersion");
  messageTable_ = requiredWidget<Gtk::Box>(builder, "messageTableView");
  built_ = allWidgetsFound(root_, softInfoAppname, softInfoVersion, messageTable_);
}

std::string MessagesViewController::title() const { return Lang::get("MessageCenter"); }

void MessagesViewController::viewDidLoad() {
  messageGroupTitles = {Lang::get("MsgDownloading"), Lang::get("MsgBookUpdating"), Lang::get("MsgOtherMessage")};
  // The inner lists stay empty; reloadData uses just their number, as the group count.
  messageGroups.assign(messageGroupTitles.size(), {});
  softInfoAppname->set_text(appNameText());
  // The version already stands in the name line, so the second label is cleared.
  softInfoVersion->set_text("");
  for (size_t group = 0; group < messageGroupTitles.size(); ++group) {
    auto* list = Gtk::make_managed<Gtk::ListBox>();
    list->add_css_class("boxed-list");
    list->set_selection_mode(Gtk::SelectionMode::NONE);
    // A row knows its index within its own list only, so the handler keeps the group by value.
    list->signal_row_activated().connect([this, group](Gtk::ListBoxRow* row) {
      didSelectRow(static_cast<int32_t>(group), row->get_index());
    });
    messageTable_->append(*list);
    messageTableView.push_back(list);
  }
  reloadData();
}

// With three groups and five downloads the sections get 2, 5 and 0 rows; without groups there are
// no rows at all.
int32_t MessagesViewController::numberOfRowsInSection(int32_t section, size_t groupCount, size_t downloadCount) {
  if (groupCount == 0) return 0;
  if (section == 0) return 2;
  if (section == 1) return static_cast<int32_t>(downloadCount);
  return 0;
}

std::string MessagesViewController::appNameText() {
  return Lang::get("CFBundleDisplayName") + " " + LEAFWRIGHT_VERSION;
}

std::string MessagesViewController::syncDetailText(int32_t latestSyncTime) {
  if (latestSyncTime <= 0) return Lang::get("NeverSync");
  return Lang::get("LatestSyncAt") + MiscUtils::getTimeStrFromTimeStamp(latestSyncTime);
}

std::string MessagesViewController::downloadDetailText(const CatalogItem& item) {
  return MiscUtils::getSizeStr(item.downloadedSize) + "/" + MiscUtils::getSizeStr(item.totalSize);
}

void MessagesViewController::reloadData() {
  std::vector<std::shared_ptr<CatalogItem>> downloads;
  // Fetched once per reload, so that the row count and the items indexed below come from the same
  // list.
  if (downloadsInProgress) downloads = downloadsInProgress();
  for (size_t group = 0; group < messageTableView.size(); ++group) {
    Gtk::ListBox* list = messageTableView[group];
    while (Gtk::Widget* child = list->get_first_child()) list->remove(*child);
    int32_t rows =
        numberOfRowsInSection(static_cast<int32_t>(group), messageGroups.size(), downloads.size());
    for (int32_t row = 0; row < rows; ++row) {
      if (group == 0 && row == 0) {
        list->append(*makeRow(Lang::get("Preference"), "", "settings", nullptr));
      } else if (group == 0) {
        Gtk::Spinner* spinner = nullptr;
        if (isSynchronizing()) {
          spinner = Gtk::make_managed<Gtk::Spinner>();
          spinner->start();
        }
        list->append(*makeRow(Lang::get("SynchronizeBookmarks"),
                              syncDetailText(MiscUtils::getIntSetting("leafwrightLatestSyncTime")), "synchronize",
                              spinner));
      } else {
        // Only section 1 gets here, since later sections have no rows, and its row count is
        // downloads.size(), which keeps the index in range.
        const CatalogItem& item = *downloads[static_cast<size_t>(row)];
        auto* pie = Gtk::make_managed<PieProgressView>(32);
        pie->setProgress(item.downloadProgress);
        list->append(*makeRow(item.title.value_or(""), downloadDetailText(item), "", pie));
      }
      // Download rows are not activatable, which matches didSelectRow ignoring every section but
      // the first.
      list->get_row_at_index(row)->set_activatable(group == 0);
    }
    // An empty list would still draw its boxed frame, so it is hidden until it has rows.
    list->set_visible(rows > 0);
  }
}

void MessagesViewController::didSelectRow(int32_t section, int32_t row) {
  if (section != 0) return;
  // Either callback may be unset, and the click then does nothing.
  if (row == 0 && showPreferences) showPreferences();
  if (row == 1 && startSyncReadingInfo) startSyncReadingInfo();
}
