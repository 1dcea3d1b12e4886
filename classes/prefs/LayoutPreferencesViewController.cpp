/*
 * Turns fixed tables of keys, bounds and choices into rows of sliders, a segmented control and a
 * combo row, and stores what the user sets in them. viewDidLoad creates the preview first and then
 * the rows, each control getting its stored value before its signal is connected. From then on a
 * change runs through sliderAction, segControlAction or conversionAction, which write the store
 * and, where the reader's page is affected, set isSettingChanged on the tab screen. The rows are
 * built once and never rebuilt, so the control pointers kept in the members stay usable as long as
 * the table holds its rows.
 */
#include "prefs/LayoutPreferencesViewController.h"

#include "platform/Lang.h"
#include "prefs/AppSettings.h"
#include "prefs/MyUISegmentedControl.h"
#include "prefs/MyUISlider.h"
#include "prefs/PreferencePreview.h"
#include "prefs/PreferenceViewController.h"
#include "storage/MiscUtils.h"

#include <adwaita.h>

namespace {

// viewDidLoad picks the kind of control by comparing keys, so this text must equal the one in
// settingsArray.
constexpr const char* kIndentKey = "leafwrightLayoutParagraphIndention";
// A segment index, not a length: index 2 is the segment "2em".
constexpr int kIndentDefault = 2;
constexpr const char* kConversionKey = "leafwrightVerticalModeConversion";

}  // namespace

// The control should be a managed widget: the row becomes its parent and keeps it alive from here
// on.
GtkWidget* LayoutPreferencesViewController::controlRow(const std::string& key, Gtk::Widget& control) {
  GtkWidget* row = titledRow(adw_action_row_new(), key);
  adw_action_row_add_suffix(ADW_ACTION_ROW(row), GTK_WIDGET(control.gobj()));
  gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), FALSE);
  return row;
}

std::unique_ptr<LayoutPreferencesViewController> LayoutPreferencesViewController::initWithTabBarController(
    PreferenceViewController& tabBarController) {
  return load<LayoutPreferencesViewController>("LayoutPreferencesViewController", tabBarController);
}

LayoutPreferencesViewController::LayoutPreferencesViewController(const Glib::RefPtr<Gtk::Builder>& builder,
                                                                 PreferenceViewController& tabBarController)
    : PreferenceTab(builder, "LayoutPreferencesViewController", tabBarController),
      tableView(requiredWidget<Gtk::ListBox>(builder, "tableView")),
      previewHolder_(requiredWidget<Gtk::Box>(builder, "previewHolder")) {
  // Keeps a failure already noted by the base class. viewDidLoad uses both widgets unchecked, so
  // it must not run when this is false.
  built_ = built_ && allWidgetsFound(tableView, previewHolder_);
}

// Defined here because the header only declares PreferencePreview, and destroying the unique_ptr
// to it needs the complete type.
LayoutPreferencesViewController::~LayoutPreferencesViewController() = default;

// Gives the order of the rows on screen. A key added here also needs a way to get its control in
// viewDidLoad: a row in sliderRows or a branch of its own.
const std::vector<std::vector<std::string>>& LayoutPreferencesViewController::settingsArray() {
  static const std::vector<std::vector<std::string>> sections = {
      {"leafwrightLayoutMargings", "leafwrightLayoutLineSpacing"},
      {"leafwrightLayoutParagraphSpacing", "leafwrightLayoutParagraphIndention"},
      {kConversionKey}};
  return sections;
}

// Rows are found by key, so their order does not matter. The numbers are minimum, maximum and
// fallback: the margin slider runs from 0 to 50 and is given 15 as the fallback for its stored
// value.
const std::vector<LayoutPreferencesViewController::SliderRow>& LayoutPreferencesViewController::sliderRows() {
  static const std::vector<SliderRow> rows = {{"leafwrightLayoutMargings", 0, 50, 15},
                                              {"leafwrightLayoutLineSpacing", 100, 200, 130},
                                              {"leafwrightLayoutParagraphSpacing", 0, 40, 10}};
  return rows;
}

const std::vector<std::string>& LayoutPreferencesViewController::indentSegments() {
  // The index is what gets stored, so reordering these or inserting one in front would change the
  // meaning of values already saved.
  static const std::vector<std::string> segments = {"0em", "1em", "2em"};
  return segments;
}

const std::vector<LayoutPreferencesViewController::ConversionChoice>&
LayoutPreferencesViewController::conversionChoices() {
  // The config text is stored rather than the position, so the choices can be reordered without
  // changing a saved one. The first entry does have a meaning of its own: conversionChoiceIndex
  // falls back to it.
  static const std::vector<ConversionChoice> choices = {{"s2t", "VerticalModeConversionS2T"},
                                                          {"s2tw", "VerticalModeConversionS2TW"},
                                                          {"s2hk", "VerticalModeConversionS2HK"},
                                                          {"table", "VerticalModeConversionTable"}};
  return choices;
}

// "s2hk" gives 2; a text that matches no config gives 0, so the combo row always has a valid entry
// to select.
int LayoutPreferencesViewController::conversionChoiceIndex(const std::string& config) {
  const std::vector<ConversionChoice>& choices = conversionChoices();
  for (size_t i = 0; i < choices.size(); ++i)
    if (choices[i].config == config) return static_cast<int>(i);
  return 0;
}

// A row that shows the chosen conversion and offers the others in a list of its own: their
// names are too long for buttons side by side in the window.
GtkWidget* LayoutPreferencesViewController::conversionRowFor(const std::string& key) {
  // Labels are appended in the order of conversionChoices, so a position in the combo row is also
  // an index into that table; conversionAction depends on this.
  GtkStringList* labels = gtk_string_list_new(nullptr);
  for (const ConversionChoice& choice : conversionChoices())
    gtk_string_list_append(labels, Lang::get(choice.langKey).c_str());
  GtkWidget* row = titledRow(adw_combo_row_new(), key);
  adw_combo_row_set_model(ADW_COMBO_ROW(row), G_LIST_MODEL(labels));
  // The row took its own reference to the model, so the one from gtk_string_list_new is dropped
  // here and the list goes away with the row.
  g_object_unref(labels);
  // Comes after the model, since there is nothing to select without one, and before the connection
  // below, so that showing the stored choice does not count as a change by the user.
  adw_combo_row_set_selected(ADW_COMBO_ROW(row),
                             static_cast<guint>(conversionChoiceIndex(AppSettings::getStringSetting(key))));
  // Must be set before the signal is connected, because conversionAction reads the selection
  // through this member.
  conversionRow_ = Glib::wrap(row);
  conversionRow_->connect_property_changed(
      "selected", sigc::mem_fun(*this, &LayoutPreferencesViewController::conversionAction));
  return row;
}

void LayoutPreferencesViewController::viewDidLoad() {
  // The handlers connected below call the preview, so it has to exist before any row does.
  preview_ = std::make_unique<PreferencePreview>(false, tabBarController_.relatedWebView());
  previewHolder_->append(preview_->view());
  for (const auto& rows : settingsArray()) {
    for (const std::string& key : rows) {
      if (key == kConversionKey) {
        tableView->append(*Glib::wrap(GTK_LIST_BOX_ROW(conversionRowFor(key))));
        continue;
      }
      // Still null after the branches below if no slider row has the key, and it is dereferenced
      // when the row is appended; each key reaching this point must therefore be the indent's or
      // one in sliderRows.
      Gtk::Widget* control = nullptr;
      if (key == kIndentKey) {
        indent_ = Gtk::make_managed<MyUISegmentedControl>(key, indentSegments());
        indent_->setSelectedSegmentIndex(AppSettings::getIntSetting(key, kIndentDefault));
        indent_->signalValueChanged().connect(sigc::track_obj([this] { segControlAction(*indent_); }, *this));
        control = indent_;
      } else {
        for (const SliderRow& row : sliderRows()) {
          if (row.key != key) continue;
          auto* slider = Gtk::make_managed<MyUISlider>(key, row.minimum, row.maximum);
          slider->set_size_request(160, -1);
          // Set ahead of the connection: otherwise opening the tab would store the value again and
          // mark the settings as changed.
          slider->set_value(AppSettings::getIntSetting(key, row.defaultValue));
          slider->signal_value_changed().connect(sigc::track_obj([this, slider] { sliderAction(*slider); }, *this));
          sliders_.push_back(slider);
          control = slider;
        }
      }
      tableView->append(*Glib::wrap(GTK_LIST_BOX_ROW(controlRow(key, *control))));
    }
  }
  preview_->loadPreviewContent();
  viewWillAppear();
}

void LayoutPreferencesViewController::viewWillAppear() {
  // The other tab may have changed what the preview shows (margins, spacing, font).
  preview_->setPreviewBackground();
  preview_->loadPreviewContent();
}

// Gives nullptr for the indent and conversion keys too, as their controls are not kept in
// sliders_.
MyUISlider* LayoutPreferencesViewController::sliderForKey(const std::string& key) const {
  for (MyUISlider* slider : sliders_)
    if (slider->name == key) return slider;
  return nullptr;
}

void LayoutPreferencesViewController::sliderAction(MyUISlider& slider) {
  // The slider's value is a double and the cast drops the fraction, so 15.9 is stored as 15. The
  // write comes before the preview is loaded, so a load started here finds the new value in the
  // store. This runs at each value change, many times in one drag.
  AppSettings::setIntSetting(slider.name, static_cast<int32_t>(slider.get_value()));
  preview_->loadPreviewContent();
  tabBarController_.isSettingChanged = true;
}

void LayoutPreferencesViewController::segControlAction(MyUISegmentedControl& control) {
  // Choosing "1em" stores 1, the same index viewDidLoad hands back to the control next time.
  AppSettings::setIntSetting(control.name, control.selectedSegmentIndex());
  preview_->loadPreviewContent();
  tabBarController_.isSettingChanged = true;
}

void LayoutPreferencesViewController::conversionAction() {
  const std::vector<ConversionChoice>& choices = conversionChoices();
  guint index = adw_combo_row_get_selected(ADW_COMBO_ROW(conversionRow_->gobj()));
  // With nothing selected libadwaita reports GTK_INVALID_LIST_POSITION, the largest guint, so this
  // check also keeps that case away from the table. A valid index such as 2 goes on to store
  // "s2hk".
  if (index >= choices.size()) return;
  AppSettings::setStringSetting(kConversionKey, choices[index].config);
  // Horizontal pages are not converted: only vertical ones are composed again.
  if (AppSettings::getBoolSetting("leafwrightVerticalMode")) tabBarController_.isSettingChanged = true;
}
