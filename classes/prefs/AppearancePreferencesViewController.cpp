/*
 * Builds and runs the appearance tab: a list of font, background and header/footer settings above
 * which choices are stored through AppSettings and shown in a preview. loadListArray() decides
 * which keys are listed, reloadData() turns them into rows, and didSelectRow() maps a click back
 * to a key's position. The font popover and the image chooser report to didFinishSelectItem() and
 * didFinishPickingImage(), the switches to switchAction(). Each of these stores the setting first
 * and then refreshes what depends on it. viewDidLoad() has to run before the others, since it
 * creates the preview and the chooser they use.
 */
#include "prefs/AppearancePreferencesViewController.h"

#include "platform/Lang.h"
#include "platform/Log.h"
#include "prefs/AppSettings.h"
#include "prefs/MyFont.h"
#include "prefs/MyListView.h"
#include "prefs/MyUISwitch.h"
#include "prefs/PreferencePreview.h"
#include "prefs/PreferenceViewController.h"

#include <adwaita.h>
#include <gdk/gdk.h>
#include <glib/gstdio.h>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/dialog.h>
#include <gtkmm/filefilter.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <cmath>

namespace {

// The primary monitor's size, which a chosen background is fitted to; 0 x 0 without one.
ScreenSize primaryScreenSize() {
  GdkDisplay* display = gdk_display_get_default();
  // An empty size is a valid answer: saveBackgroundImage() then keeps the picture at its own size.
  if (!display) return {};
  GListModel* monitors = gdk_display_get_monitors(display);
  if (!monitors || g_list_model_get_n_items(monitors) == 0) return {};
  // The list model hands out a reference of its own, which is released below once the geometry is
  // copied.
  GdkMonitor* monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  g_object_unref(monitor);
  return {static_cast<double>(area.width), static_cast<double>(area.height)};
}

constexpr const char* kFontKey = "leafwrightAppearanceFontfamily";
constexpr const char* kBackgroundKey = "leafwrightAppearanceBackground";
// This key holds a yes or no, while kBackgroundKey holds the picture's path or "default".
constexpr const char* kDefaultBackgroundKey = "leafwrightAppearanceUseDefaultBackground";
constexpr int kThumbnailSize = 32;

// A switch's default: only the all-fonts switch starts off.
bool switchDefault(const std::string& key) { return key != "leafwrightAppearanceUseMultiFontfamily"; }

// The stored word "default" goes through Lang::get, so it matches the first entry of
// fontListItems() in the user's language.
std::string storedFamilyText() { return Lang::get(AppSettings::getStringSetting(kFontKey, "default")); }

}  // namespace

std::unique_ptr<AppearancePreferencesViewController> AppearancePreferencesViewController::initWithTabBarController(
    PreferenceViewController& tabBarController) {
  return load<AppearancePreferencesViewController>("AppearancePreferencesViewController", tabBarController);
}

AppearancePreferencesViewController::AppearancePreferencesViewController(const Glib::RefPtr<Gtk::Builder>& builder,
                                                                         PreferenceViewController& tabBarController)
    : PreferenceTab(builder, "AppearancePreferencesViewController", tabBarController),
      tableView(requiredWidget<Gtk::ListBox>(builder, "tableView")),
      previewHolder_(requiredWidget<Gtk::Box>(builder, "previewHolder")) {
  // The base class may already have cleared built_; the conjunction keeps that failure even when
  // both widgets here are found.
  built_ = built_ && allWidgetsFound(tableView, previewHolder_);
}

AppearancePreferencesViewController::~AppearancePreferencesViewController() {
  // The popover was attached with set_parent, so the table does not drop it as it drops its rows;
  // it has to be detached by hand before the table goes.
  if (popoverController_) popoverController_->unparent();
}

// didSelectRow() relies on these positions. With the default background the sections have 2, 1 and
// 2 rows; without it 2, 2 and 2, the picture row being section 1, row 1.
std::vector<std::vector<std::string>> AppearancePreferencesViewController::listArrayFor(bool useDefaultBackground) {
  std::vector<std::string> background = {kDefaultBackgroundKey};
  if (!useDefaultBackground) background.push_back(kBackgroundKey);
  return {{kFontKey, "leafwrightAppearanceUseMultiFontfamily"},
          background,
          {"leafwrightAppearanceShowHeader", "leafwrightAppearanceShowFooter"}};
}

std::string AppearancePreferencesViewController::selectedFontItem() {
  // The list shows friendly names, the store keeps the family and its file: the file says
  // which entry is the stored one.
  if (AppSettings::getStringSetting(kFontKey, "default") != "default") {
    // For example, a stored family name may differ from the friendly name in the list, but the
    // file path is the same in both places.
    const std::string url = AppSettings::getStringSetting("leafwrightAppearanceFontfamilyUrl");
    for (const MyFont& font : MyFont::getExternalFontList())
      if (font.font_filepath == url) return font.friendly_name;
  }
  // Reached for the default font, and for a stored font whose file is no longer in the list.
  return storedFamilyText();
}

// The default takes index 0, so font number i of the external list stands at i + 1.
// didFinishSelectItem() undoes this shift.
std::vector<std::string> AppearancePreferencesViewController::fontListItems() {
  std::vector<std::string> items = {Lang::get("default")};
  for (const MyFont& font : MyFont::getExternalFontList()) items.push_back(font.friendly_name);
  return items;
}

// Turns the chosen picture into a JPEG no larger than the screen and returns its path, or an empty
// string when any step fails.
std::string AppearancePreferencesViewController::saveBackgroundImage(const std::string& sourcePath,
                                                                     const ScreenSize& screen) {
  GError* error = nullptr;
  GdkPixbuf* decoded = gdk_pixbuf_new_from_file(sourcePath.c_str(), &error);
  if (!decoded) {
    logLine("background image error: %s", error ? error->message : sourcePath.c_str());
    g_clear_error(&error);
    return "";
  }
  // The rotation noted in a photo is applied before measuring, since it can swap width and height.
  // The call returns a separate reference, so decoded is released on its own.
  Pixbuf image = Pixbuf::adopt(gdk_pixbuf_apply_embedded_orientation(decoded));
  g_object_unref(decoded);
  if (!image) return "";
  double scale = 1;
  // The smallest factor wins and 1.0 forbids enlarging: 4000 x 3000 on a 1920 x 1080 screen gives
  // min(1, 0.48, 0.36) = 0.36, hence 1440 x 1080.
  if (screen.width > 0 && screen.height > 0)
    scale = std::min({1.0, screen.width / image.width(), screen.height / image.height()});
  // A very flat picture could round to nothing: 10000 x 2 on a screen 1920 wide scales by 0.192,
  // and the height 0.384 rounds to 0. One pixel is the least.
  int width = std::max(1, static_cast<int>(std::lround(image.width() * scale)));
  int height = std::max(1, static_cast<int>(std::lround(image.height() * scale)));
  // JPEG has no transparency: transparent parts come out white, as they show on a page.
  Pixbuf opaque = Pixbuf::adopt(gdk_pixbuf_composite_color_simple(image.gobj(), width, height, GDK_INTERP_BILINEAR,
                                                                  255, 8, 0xffffffu, 0xffffffu));
  if (!opaque) return "";
  const std::string path = MiscUtils::getDocumentsPath() + "/bg.jpg";
  // The picture is written beside its target and then renamed over it, so a failed save leaves the
  // previous background whole.
  const std::string partial = path + ".part";
  if (!gdk_pixbuf_save(opaque.gobj(), partial.c_str(), "jpeg", &error, "quality", "80", nullptr) ||
      g_rename(partial.c_str(), path.c_str()) != 0) {
    // When only the rename failed, error is still null and the path is logged instead.
    logLine("write background image error: %s", error ? error->message : path.c_str());
    g_clear_error(&error);
    g_remove(partial.c_str());
    return "";
  }
  return path;
}

void AppearancePreferencesViewController::viewDidLoad() {
  // The rows' keys must be known before reloadData() builds from them.
  loadListArray();
  imgPickerCtrller_ = Gtk::FileChooserNative::create(Lang::get(kBackgroundKey), Gtk::FileChooser::Action::OPEN);
  auto images = Gtk::FileFilter::create();
  images->set_name(Lang::get(kBackgroundKey));
  images->add_pixbuf_formats();
  imgPickerCtrller_->add_filter(images);
  auto picked = [this](int response) {
    // Cancelling the dialog also sends a response, so only an accepted one with a file counts.
    if (response == Gtk::ResponseType::ACCEPT && imgPickerCtrller_->get_file())
      didFinishPickingImage(imgPickerCtrller_->get_file()->get_path());
  };
  // track_obj ties the handler to this object: it is disconnected when the controller is
  // destroyed.
  imgPickerCtrller_->signal_response().connect(sigc::track_obj(picked, *this));
  preview_ = std::make_unique<PreferencePreview>(true, tabBarController_.relatedWebView());
  previewHolder_->append(preview_->view());
  auto activated = [this](Gtk::ListBoxRow* row) {
    // The table is one flat list. With sections of 2, 2 and 2 rows, flat index 3 is section 1, row
    // 1.
    auto [section, index] = sectionAndRow(settingsArray_, row->get_index());
    didSelectRow(section, index);
  };
  tableView->signal_row_activated().connect(sigc::track_obj(activated, *this));
  reloadData();
  preview_->loadPreviewContent();
  viewWillAppear();
}

void AppearancePreferencesViewController::loadListArray() {
  // A setting never stored counts as true, so the picture row is hidden at first. Rows on screen
  // follow only after reloadData().
  settingsArray_ = listArrayFor(AppSettings::getBoolSetting(kDefaultBackgroundKey, true));
}

void AppearancePreferencesViewController::reloadData() {
  // Rows only: the font list's popover is a child of the table too.
  while (Gtk::ListBoxRow* row = tableView->get_row_at_index(0)) tableView->remove(*row);
  // The switches went with the removed rows, so their pointers must not be kept.
  switches_.clear();
  for (const auto& rows : settingsArray_) {
    for (const std::string& key : rows) {
      GtkWidget* row = titledRow(adw_action_row_new(), key);
      bool activatable = false;
      if (key == kFontKey) {
        adw_action_row_set_subtitle(ADW_ACTION_ROW(row), Lang::get("fontHint").c_str());
        auto* family = Gtk::make_managed<Gtk::Label>(storedFamilyText());
        family->set_ellipsize(Pango::EllipsizeMode::END);
        family->set_max_width_chars(16);
        adw_action_row_add_suffix(ADW_ACTION_ROW(row), GTK_WIDGET(family->gobj()));
        activatable = true;
      } else if (key == kBackgroundKey) {
        Pixbuf image = AppSettings::getReadingBackground();
        auto* thumbnail = Gtk::make_managed<Gtk::Image>();
        // The scaled picture is a temporary that releases its reference at the end of the
        // statement; passing true makes the wrapper take its own.
        if (image) thumbnail->set(Glib::wrap(image.scaled(kThumbnailSize, kThumbnailSize).gobj(), true));
        thumbnail->set_pixel_size(kThumbnailSize);
        // The message of a refused picture is kept in a member because the row itself is rebuilt
        // each time.
        if (!backgroundError_.empty()) adw_action_row_set_subtitle(ADW_ACTION_ROW(row), backgroundError_.c_str());
        adw_action_row_add_suffix(ADW_ACTION_ROW(row), GTK_WIDGET(thumbnail->gobj()));
        activatable = true;
      } else {
        if (key == "leafwrightAppearanceUseMultiFontfamily")
          adw_action_row_set_subtitle(ADW_ACTION_ROW(row), Lang::get("LoadAllExteralFontHint").c_str());
        auto* control = Gtk::make_managed<MyUISwitch>(key);
        // The state is set before the handler is connected. The other way round, building a row
        // could run switchAction() and store a value nobody chose.
        control->set_active(AppSettings::getBoolSetting(key, switchDefault(key)));
        control->property_active().signal_changed().connect(
            sigc::track_obj([this, control] { switchAction(*control); }, *this));
        adw_action_row_add_suffix(ADW_ACTION_ROW(row), GTK_WIDGET(control->gobj()));
        switches_.push_back(control);
      }
      // Only the font and picture rows answer a click as a whole; the others are worked by their
      // switch.
      gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), activatable);
      tableView->append(*Glib::wrap(GTK_LIST_BOX_ROW(row)));
    }
  }
}

// Gives null for a key that has no switch, such as the font's. The pointer holds until the next
// reloadData().
MyUISwitch* AppearancePreferencesViewController::switchForKey(const std::string& key) const {
  for (MyUISwitch* control : switches_)
    if (control->name == key) return control;
  return nullptr;
}

void AppearancePreferencesViewController::didSelectRow(int32_t section, int32_t row) {
  if (section == 0 && row == 0) {
    // The font row is the first of the first section, so its flat index is 0 with either
    // background choice.
    if (Gtk::ListBoxRow* fontRow = tableView->get_row_at_index(0)) showFontList(*fontRow);
  } else if (section == 1 && row == 1) {
    showImagePicker();
  }
}

void AppearancePreferencesViewController::showFontList(Gtk::Widget& row) {
  // The list is made anew at each opening, so it shows the present fonts and selection; the
  // popover is made once and reused.
  fontList_ = MyListView::initWithArray(fontListItems(), Lang::get("SelectFont"), selectedFontItem());
  if (!fontList_) return;
  fontList_->didFinishSelectItem = [this](int32_t section, int32_t index) { didFinishSelectItem(section, index); };
  if (!popoverController_) {
    popoverController_ = Gtk::make_managed<Gtk::Popover>();
    // The parent is the table and not the row, because reloadData() removes the rows while the
    // popover lives on.
    popoverController_->set_parent(*tableView);
    auto closed = [this] {
      // The list may be the one reporting a choice right now: release it afterwards.
      Glib::signal_idle().connect_once(life_.guard([this] {
        // If the popover was opened again before this idle call runs, fontList_ is already the new
        // list and has to stay.
        if (popoverController_ && !popoverController_->get_visible()) fontList_.reset();
      }));
    };
    popoverController_->signal_closed().connect(sigc::track_obj(closed, *this));
  }
  fontList_->dismiss = [this] { popoverController_->popdown(); };
  popoverController_->set_child(fontList_->view());
  Gdk::Rectangle frame;
  // A row's allocation is relative to the table, which is also the popover's parent, so it can
  // serve as the pointing rectangle unchanged.
  Gtk::Allocation allocation = row.get_allocation();
  frame = Gdk::Rectangle(allocation.get_x(), allocation.get_y(), allocation.get_width(), allocation.get_height());
  popoverController_->set_pointing_to(frame);
  popoverController_->popup();
}

void AppearancePreferencesViewController::showImagePicker() {
  // Before the tab sits in a window the cast gives null, and the dialog opens without a parent.
  if (auto* window = dynamic_cast<Gtk::Window*>(root_->get_root())) imgPickerCtrller_->set_transient_for(*window);
  imgPickerCtrller_->show();
}

void AppearancePreferencesViewController::didFinishSelectItem(int32_t section, int32_t row) {
  if (popoverController_) popoverController_->popdown();
  if (row == 0) {
    AppSettings::setStringSetting(kFontKey, "default");
    AppSettings::setStringSetting("leafwrightAppearanceFontfamilyUrl", "");
  } else {
    std::vector<MyFont> fonts = MyFont::getExternalFontList();
    // The fonts are fetched again here and may be fewer than when the list was shown. Index 1 is
    // fonts[0], so an index equal to the size is still valid.
    if (row < 1 || static_cast<size_t>(row) > fonts.size()) return;
    const MyFont& font = fonts[static_cast<size_t>(row - 1)];
    // A font without a family name is stored as empty text; selectedFontItem() can still find it
    // by its file path.
    AppSettings::setStringSetting(kFontKey, font.font_family_name.value_or(""));
    AppSettings::setStringSetting("leafwrightAppearanceFontfamilyUrl", font.font_filepath);
  }
  preview_->loadPreviewContent();
  reloadData();
  tabBarController_.isSettingChanged = true;
}

void AppearancePreferencesViewController::switchAction(MyUISwitch& control) {
  AppSettings::setBoolSetting(control.name, control.get_active());
  if (control.name == kDefaultBackgroundKey) {
    // Switching the default on forgets the chosen path. Switching it off changes no path: the
    // picture row appears, and the built-in image stays until one is picked.
    if (control.get_active()) AppSettings::setStringSetting(kBackgroundKey, "default");
    backgroundError_.clear();
    preview_->setPreviewBackground();
    // The new list is needed before the idle call below rebuilds the rows from it.
    loadListArray();
    // The switch reporting this change is one of the rows rebuilt: rebuild after it returns.
    Glib::signal_idle().connect_once(life_.guard([this] { reloadData(); }));
    // Background changes end here, so isSettingChanged is set only for the other switches.
    return;
  }
  tabBarController_.isSettingChanged = true;
}

bool AppearancePreferencesViewController::didFinishPickingImage(const std::string& path) {
  std::string stored = saveBackgroundImage(path, primaryScreenSize());
  if (stored.empty()) {
    // A refused picture leaves the stored background as it was; only the message under the row is
    // new.
    backgroundError_ = Lang::get("BackgroundImageRefused");
  } else {
    backgroundError_.clear();
    AppSettings::setStringSetting(kBackgroundKey, stored);
  }
  // Each accepted picture is saved under the same path, so the setting's value may not change at
  // all. The thumbnail and the preview are therefore refreshed directly.
  reloadData();
  preview_->setPreviewBackground();
  return !stored.empty();
}

void AppearancePreferencesViewController::viewWillAppear() {
  // The other tab may have changed what the preview shows (margins, spacing, font).
  preview_->setPreviewBackground();
  preview_->loadPreviewContent();
}
