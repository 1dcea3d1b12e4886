// LayoutPreferencesViewController: the Layout tab of the preferences: sliders for the
// margins, the line spacing and the paragraph spacing and a segmented control for the
// first-line indent, over the live preview, and a choice of the Chinese conversion of
// vertical pages. Every change is stored at once and marks the tab screen's
// isSettingChanged (the conversion only in vertical mode, the one it changes); the layout
// rows redraw the preview (coalesced while one loads), the conversion, which the preview
// does not show, does not. Main thread only.
#pragma once

#include "prefs/PreferenceTab.h"

#include <gtkmm/box.h>
#include <gtkmm/builder.h>
#include <gtkmm/listbox.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MyUISegmentedControl;
class MyUISlider;
class PreferencePreview;
class PreferenceViewController;

class LayoutPreferencesViewController : public PreferenceTab {
 public:
  // A slider row's key with its bounds and default.
  struct SliderRow {
    std::string key;
    int32_t minimum;
    int32_t maximum;
    int32_t defaultValue;
  };

  // The tab from its interface description "LayoutPreferencesViewController"; nullptr (and
  // a log line) when it or one of its widgets cannot be loaded. tabBarController must
  // outlive the tab.
  static std::unique_ptr<LayoutPreferencesViewController> initWithTabBarController(
      PreferenceViewController& tabBarController);
  ~LayoutPreferencesViewController();

  static const std::vector<std::vector<std::string>>& settingsArray();
  static const std::vector<SliderRow>& sliderRows();
  // The indent's segments, "0em" to "2em"; the stored value is the segment's index.
  static const std::vector<std::string>& indentSegments();
  // The conversion's choices in their order: the configuration stored as the text of
  // "leafwrightVerticalModeConversion", and the Lang key of its label.
  struct ConversionChoice {
    std::string config;
    std::string langKey;
  };
  static const std::vector<ConversionChoice>& conversionChoices();
  // The choice of a stored configuration; the first (the reader's default) for one it does
  // not know.
  static int conversionChoiceIndex(const std::string& config);

  void sliderAction(MyUISlider& slider);
  void segControlAction(MyUISegmentedControl& control);
  // Stores the conversion row's choice.
  void conversionAction();
  // Each time the tab comes into view.
  void viewWillAppear();

  // The control of a row's key; nullptr for another key.
  MyUISlider* sliderForKey(const std::string& key) const;
  MyUISegmentedControl* segmentedControl() const { return indent_; }
  // The conversion's row, a libadwaita combo row.
  Gtk::Widget* conversionRow() const { return conversionRow_; }
  PreferencePreview& preview() { return *preview_; }

  Gtk::ListBox* tableView = nullptr;

 private:
  friend class PreferenceTab;
  LayoutPreferencesViewController(const Glib::RefPtr<Gtk::Builder>& builder,
                                  PreferenceViewController& tabBarController);
  void viewDidLoad();
  GtkWidget* conversionRowFor(const std::string& key);
  // A row of a control that writes key, the control at its end; the row takes no clicks.
  static GtkWidget* controlRow(const std::string& key, Gtk::Widget& control);

  Gtk::Box* previewHolder_ = nullptr;
  std::unique_ptr<PreferencePreview> preview_;
  std::vector<MyUISlider*> sliders_;
  MyUISegmentedControl* indent_ = nullptr;
  Gtk::Widget* conversionRow_ = nullptr;
};
