// AppearancePreferencesViewController: the Appearance tab of the preferences: the font
// (a list of "default" and the external fonts in a popover), whether books may use every
// external font, the reading background (the built-in one or a picture of the user's own,
// stored as "bg.jpg" in the documents folder), and the header and footer lines, over the
// live preview. Every change is stored at once; those the reader's page must be composed
// again for mark the tab screen's isSettingChanged. Main thread only.
#pragma once

#include "platform/LifeToken.h"
#include "prefs/PreferenceTab.h"
#include "storage/MiscUtils.h"

#include <gtkmm/box.h>
#include <gtkmm/builder.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/listbox.h>
#include <gtkmm/popover.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MyListView;
class MyUISwitch;
class PreferencePreview;
class PreferenceViewController;

class AppearancePreferencesViewController : public PreferenceTab {
 public:
  // The tab from its interface description "AppearancePreferencesViewController"; nullptr
  // (and a log line) when it or one of its widgets cannot be loaded. tabBarController must
  // outlive the tab.
  static std::unique_ptr<AppearancePreferencesViewController> initWithTabBarController(
      PreferenceViewController& tabBarController);
  ~AppearancePreferencesViewController();

  // The rows as settings keys for whether the default background is on.
  static std::vector<std::vector<std::string>> listArrayFor(bool useDefaultBackground);
  // The font list's texts: the "default" text, then each external font's friendly name.
  static std::vector<std::string> fontListItems();
  // The font list's entry of the stored font: the friendly name of the external font whose
  // file is stored, else the "Lang" text of the stored family ("default" when none).
  static std::string selectedFontItem();
  // Decodes the picture at sourcePath, scales it down (keeping its shape) to fit screen
  // when it is larger, and writes it as JPEG to "<documents>/bg.jpg", replacing the last one
  // only once the new one is complete. The path written; empty (and a log line) when the
  // picture cannot be decoded or written.
  static std::string saveBackgroundImage(const std::string& sourcePath, const ScreenSize& screen);

  void loadListArray();
  const std::vector<std::vector<std::string>>& settingsArray() const { return settingsArray_; }
  void switchAction(MyUISwitch& control);
  // The font list's choice (section 0, row).
  void didFinishSelectItem(int32_t section, int32_t row);
  // A picture chosen for the background: stored, or refused with the old one kept.
  bool didFinishPickingImage(const std::string& path);
  // A click on a row: the font row opens the font list, the background row the chooser.
  void didSelectRow(int32_t section, int32_t row);
  void viewWillAppear();
  void reloadData();

  MyUISwitch* switchForKey(const std::string& key) const;
  // The font list while it is open; nullptr otherwise.
  MyListView* fontList() const { return fontList_.get(); }
  PreferencePreview& preview() { return *preview_; }
  // The text shown for the background when the last picture was refused; empty otherwise.
  const std::string& backgroundError() const { return backgroundError_; }

  Gtk::ListBox* tableView = nullptr;

 private:
  friend class PreferenceTab;
  AppearancePreferencesViewController(const Glib::RefPtr<Gtk::Builder>& builder,
                                      PreferenceViewController& tabBarController);
  void viewDidLoad();
  void showFontList(Gtk::Widget& row);
  void showImagePicker();

  Gtk::Box* previewHolder_ = nullptr;
  std::unique_ptr<PreferencePreview> preview_;
  std::vector<std::vector<std::string>> settingsArray_;
  std::vector<MyUISwitch*> switches_;
  Gtk::Popover* popoverController_ = nullptr;
  std::unique_ptr<MyListView> fontList_;
  Glib::RefPtr<Gtk::FileChooserNative> imgPickerCtrller_;
  std::string backgroundError_;
  // Declared last: it ends first, before anything its guarded callbacks touch.
  LifeToken life_;
};
