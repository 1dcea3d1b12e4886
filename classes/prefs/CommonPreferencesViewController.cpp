/*
 * Builds the list of common settings and the sliding picker for the bookstore server, and writes
 * each change to the settings store as it happens. viewDidLoad connects the signals and calls
 * reloadData, which creates one row for each key of settingsArray: an arrow for the server, a
 * switch for the rest. A click travels from the list's running row index through sectionAndRow to
 * didSelectRow, which opens or closes the picker. A server picked from the list or typed into the
 * entry is stored first, then the picker is closed and the rows are rebuilt. Rebuilding destroys
 * the switches, so switches_ is refilled in the same pass.
 */
#include "prefs/CommonPreferencesViewController.h"

#include "platform/Lang.h"
#include "platform/Log.h"
#include "prefs/AppSettings.h"
#include "prefs/MyUISwitch.h"
#include "prefs/PreferenceViewController.h"
#include "prefs/SettingKeys.h"
#include "storage/MiscUtils.h"

#include <adwaita.h>
#include <glib.h>
#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

namespace {

// Length of the slide; after a hide is asked for, the picker stays visible until the slide has
// ended.
constexpr guint kPickerAnimationMs = 300;

}  // namespace

std::unique_ptr<CommonPreferencesViewController> CommonPreferencesViewController::initWithTabBarController(
    PreferenceViewController& tabBarController) {
  // PreferenceTab is a friend of this class, which lets load reach the private constructor and
  // viewDidLoad.
  return load<CommonPreferencesViewController>("CommonPreferencesViewController", tabBarController);
}

CommonPreferencesViewController::CommonPreferencesViewController(const Glib::RefPtr<Gtk::Builder>& builder,
                                                                 PreferenceViewController& tabBarController)
    : PreferenceTab(builder, "CommonPreferencesViewController", tabBarController),
      settingTableView(requiredWidget<Gtk::ListBox>(builder, "settingTableView")),
      pickerView(requiredWidget<Gtk::Revealer>(builder, "pickerView")),
      pickerList(requiredWidget<Gtk::ListBox>(builder, "pickerList")),
      ownUrlEntry(requiredWidget<Gtk::Entry>(builder, "ownUrlEntry")),
      ownUrlButton_(requiredWidget<Gtk::Button>(builder, "ownUrlButton")) {
  // A false built_ from the base constructor stays false even when all five widgets are found.
  // viewDidLoad uses these pointers unchecked, so it must run only on a tab whose built_ is true.
  built_ = built_ && allWidgetsFound(settingTableView, pickerView, pickerList, ownUrlEntry, ownUrlButton_);
}

// The order here is the order on screen, and didSelectRow relies on it: section 0, row 0 must stay
// the server key. The list counts rows straight through, so index 1 is section 0, row 1, index 2
// is section 1, row 0, and index 6 is the paging row in section 2.
const std::vector<std::vector<std::string>>& CommonPreferencesViewController::settingsArray() {
  static const std::vector<std::vector<std::string>> sections = {
      {"leafwrightCommonBookStoreUrl", "leafwrightCommonAutoSync"},
      {"leafwrightCommonDisableAutoRotation", "leafwrightCommonDisableSleep",
       "leafwrightCommonVerticalSwipeToAdjustBrightness", "leafwrightCommonPinchToAdjustTextSize"},
      {"leafwrightCommonPagingAnimate"}};
  return sections;
}

// A position here is also the row index in pickerList, since viewDidLoad appends one label per
// entry in this order and didSelectPickerRow indexes back with it.
const std::array<std::string, 2>& CommonPreferencesViewController::urlPickerArray() {
  static const std::array<std::string, 2> urls = {std::string(SettingKeys::kDefaultBookStoreUrl),
                                                  std::string(SettingKeys::kAlternativeBookStoreUrl)};
  return urls;
}

bool CommonPreferencesViewController::isBookStoreUrl(const std::string& text) {
  // A text that does not parse as an absolute URI gives null and is refused at once.
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
  const char* host = g_uri_get_host(uri);
  // An address can parse and still have no host or an empty one, so both are tested. The host
  // pointer belongs to uri, so the result is worked out before the unref.
  bool ok = (scheme == "http" || scheme == "https") && host && *host;
  g_uri_unref(uri);
  return ok;
}

void CommonPreferencesViewController::viewDidLoad() {
  auto activated = [this](Gtk::ListBoxRow* row) {
    auto [section, index] = sectionAndRow(settingsArray(), row->get_index());
    didSelectRow(section, index);
  };
  // track_obj ties the lambda to the tab: once the tab is destroyed the slot is dropped, so a late
  // signal cannot reach a dead this. The other connections here rely on the same.
  settingTableView->signal_row_activated().connect(sigc::track_obj(activated, *this));
  for (const std::string& url : urlPickerArray()) {
    auto* label = Gtk::make_managed<Gtk::Label>(url);
    label->set_margin(8);
    label->set_xalign(0);
    pickerList->append(*label);
  }
  pickerList->signal_row_activated().connect(
      sigc::track_obj([this](Gtk::ListBoxRow* row) { didSelectPickerRow(row->get_index()); }, *this));
  // Shared by the Enter key and the button, so both mark a refused address in the same way.
  auto useOwn = [this] {
    if (!useOwnBookStoreUrl(ownUrlEntry->get_text())) ownUrlEntry->add_css_class("error");
  };
  ownUrlEntry->signal_activate().connect(sigc::track_obj(useOwn, *this));
  ownUrlButton_->signal_clicked().connect(sigc::track_obj(useOwn, *this));
  ownUrlEntry->signal_changed().connect(sigc::track_obj([this] { ownUrlEntry->remove_css_class("error"); }, *this));
  pickerView->set_transition_duration(kPickerAnimationMs);
  // The picker can be made invisible only when its closing slide is over, or the slide would be
  // cut off. The same signal also fires at the end of opening, when get_reveal_child is true and
  // nothing must be hidden.
  auto revealed = [this] {
    if (!pickerView->get_reveal_child()) pickerView->set_visible(false);
  };
  pickerView->property_child_revealed().signal_changed().connect(sigc::track_obj(revealed, *this));
  reloadData();
}

void CommonPreferencesViewController::reloadData() {
  while (Gtk::ListBoxRow* row = settingTableView->get_row_at_index(0)) settingTableView->remove(*row);
  // The switches went with the rows removed above, so these pointers must not outlive that loop.
  switches_.clear();
  for (const auto& rows : settingsArray()) {
    for (const std::string& key : rows) {
      GtkWidget* row = titledRow(adw_action_row_new(), key);
      if (key == "leafwrightCommonBookStoreUrl") {
        auto* arrow = Gtk::make_managed<Gtk::Image>();
        arrow->set_from_icon_name("go-next-symbolic");
        adw_action_row_add_suffix(ADW_ACTION_ROW(row), GTK_WIDGET(arrow->gobj()));
      } else {
        auto* control = Gtk::make_managed<MyUISwitch>(key);
        // Set before the signal is connected, so that building a row does not write the value
        // straight back through switchAction.
        control->set_active(AppSettings::getBoolSetting(key, true));
        control->property_active().signal_changed().connect(
            sigc::track_obj([this, control] { switchAction(*control); }, *this));
        adw_action_row_add_suffix(ADW_ACTION_ROW(row), GTK_WIDGET(control->gobj()));
        switches_.push_back(control);
      }
      settingTableView->append(*Glib::wrap(GTK_LIST_BOX_ROW(row)));
      settingTableView->get_last_child()->set_focusable(true);
      // Switch rows are activatable too, because a click on one has to reach didSelectRow to close
      // an open picker.
      gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), TRUE);
    }
  }
}

// A returned pointer is good only until the next reloadData, which replaces the switches.
MyUISwitch* CommonPreferencesViewController::switchForKey(const std::string& key) const {
  for (MyUISwitch* control : switches_)
    if (control->name == key) return control;
  return nullptr;
}

void CommonPreferencesViewController::switchAction(MyUISwitch& control) {
  AppSettings::setBoolSetting(control.name, control.get_active());
  // The reader's page geometry depends on whether it may turn with the device.
  if (control.name == "leafwrightCommonDisableAutoRotation") tabBarController_.isSettingChanged = true;
}

// The paging row in section 2 matches neither branch, so a click on it leaves the picker as it is.
void CommonPreferencesViewController::didSelectRow(int32_t section, int32_t row) {
  if (section == 0 && row == 0)
    pickerViewAnimation(false);
  else if (section == 0 || section == 1)
    pickerViewAnimation(true);
}

void CommonPreferencesViewController::didSelectPickerRow(int32_t row) {
  // With two servers only rows 0 and 1 pass; anything else returns with nothing stored and the
  // picker still open.
  if (row < 0 || static_cast<size_t>(row) >= urlPickerArray().size()) return;
  AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", urlPickerArray()[static_cast<size_t>(row)]);
  pickerViewAnimation(true);
  reloadData();
}

bool CommonPreferencesViewController::useOwnBookStoreUrl(const std::string& text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  // Trims blanks at both ends: for "  abc\n" first is 2 and the last non-blank is 4, so 4 - 2 + 1
  // = 3 characters are kept. A text of blanks alone becomes empty, which isBookStoreUrl then
  // refuses.
  std::string url = first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(blanks) - first + 1);
  if (!isBookStoreUrl(url)) {
    logLine("not a book store address: %s", url.c_str());
    return false;
  }
  AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", url);
  pickerViewAnimation(true);
  reloadData();
  return true;
}

void CommonPreferencesViewController::pickerViewAnimation(bool willHide) {
  if (!willHide) {
    // A hidden revealer does not animate, so it is made visible before the reveal is set below.
    // The entry is refilled at each opening, which drops an address typed earlier but not stored.
    pickerView->set_visible(true);
    ownUrlEntry->set_text(AppSettings::getStringSetting("leafwrightCommonBookStoreUrl"));
  }
  pickerView->set_reveal_child(!willHide);
}

// Tells the state aimed for, not the one on screen: it is already false while the picker is still
// sliding shut.
bool CommonPreferencesViewController::isPickerShown() const { return pickerView->get_reveal_child(); }
