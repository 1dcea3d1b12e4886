// PreferenceViewController: the modal preferences window with its three tabs (Common,
// Appearance, Layout). The tabs write every setting at once; the window only remembers
// whether a change needs the reader's page composed again (isSettingChanged) and, when it
// is destroyed after such a change, calls the reader's updatePagination exactly once.
// Opened from the message center it has no reader and calls nothing. Escape and Ctrl+W close
// it, as its Done button does.
//
// The window owns its tabs; present() hands the screen to its own window, which destroys it
// once closed. Main thread only, except isSettingChanged, which is atomic.
#pragma once

#include <gtkmm/builder.h>
#include <gtkmm/stack.h>
#include <gtkmm/window.h>

#include <atomic>
#include <functional>
#include <memory>

class AppearancePreferencesViewController;
class CommonPreferencesViewController;
class LayoutPreferencesViewController;
class WebViewHost;

class PreferenceViewController {
 public:
  // The screen from its interface description "PreferenceViewController"; updatePagination
  // is the reader's (empty when no reader opened it), relatedWebView a web view of the
  // reader's that outlives the screen, whose web process the previews then share. nullptr
  // (and a log line) when a description or one of its widgets cannot be loaded.
  static std::unique_ptr<PreferenceViewController> initWithUpdatePagination(
      std::function<void()> updatePagination, const WebViewHost* relatedWebView = nullptr);
  // Shows a new screen modal over parent; it lives until its window is closed (the pointer
  // is valid until then). nullptr when it cannot be built.
  static PreferenceViewController* present(Gtk::Window* parent, std::function<void()> updatePagination,
                                           const WebViewHost* relatedWebView = nullptr);
  ~PreferenceViewController();
  PreferenceViewController(const PreferenceViewController&) = delete;
  PreferenceViewController& operator=(const PreferenceViewController&) = delete;

  Gtk::Window& window() { return *window_; }
  // The tab's name ("common", "appearance", "layout") shown now.
  std::string selectedTab() const;
  void selectTab(const std::string& name);
  // Closes the whole modal window.
  void returnToLastView();

  CommonPreferencesViewController& commonTab() { return *common_; }
  AppearancePreferencesViewController& appearanceTab() { return *appearance_; }
  LayoutPreferencesViewController& layoutTab() { return *layout_; }
  // The web view a preview is made related to: the reader's, else the Appearance
  // preview's once it exists; nullptr for none.
  const WebViewHost* relatedWebView() const;

  std::atomic<bool> isSettingChanged{false};

 private:
  PreferenceViewController(const Glib::RefPtr<Gtk::Builder>& builder, std::function<void()> updatePagination,
                           const WebViewHost* relatedWebView);
  bool viewDidLoad();

  Glib::RefPtr<Gtk::Builder> builder_;
  std::function<void()> updatePagination_;
  const WebViewHost* relatedWebView_ = nullptr;
  std::unique_ptr<Gtk::Window> window_;
  Gtk::Stack* tabs_ = nullptr;
  std::unique_ptr<CommonPreferencesViewController> common_;
  std::unique_ptr<AppearancePreferencesViewController> appearance_;
  std::unique_ptr<LayoutPreferencesViewController> layout_;
};
