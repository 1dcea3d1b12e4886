// PreferencePreview: the live preview of the Appearance and Layout tabs: a small web view
// over the reading background that shows the sample text with the reader's own text rules
// (TextStyle) for the settings as they are stored now, inset by the page margins.
//
// At most one load is in flight: a redraw asked for while one loads is remembered, and all
// such requests become one more load once the current one has finished, so the preview
// always ends on the last stored values. A load that fails keeps the guard up (the preview
// stays as it is) until the tab is opened again. Main thread only.
#pragma once

#include "platform/ViewFrame.h"
#include "prefs/Settings.h"
#include "prefs/TextStyle.h"

#include <gtkmm/fixed.h>
#include <gtkmm/picture.h>

#include <functional>
#include <memory>
#include <string>

class WebViewHost;

class PreferencePreview {
 public:
  // withFontFaces false: the text rules name the chosen family but declare no font file.
  // related, when given and alive for the preview's life, lends it its web process (and
  // shares its settings, which the preview leaves as they are).
  explicit PreferencePreview(bool withFontFaces, const WebViewHost* related = nullptr);
  ~PreferencePreview();
  PreferencePreview(const PreferencePreview&) = delete;
  PreferencePreview& operator=(const PreferencePreview&) = delete;

  // The preview area (previewView), a fixed size.
  Gtk::Widget& view() { return *previewView_; }

  // The page the preview loads: the text rules after "html{padding: 0px; }", and sample.
  static std::string previewPage(const Settings& settings, const TextStyle::Fonts& fonts, const std::string& sample);
  // The web view's frame in a preview area of width x height for margins.
  static ViewFrame webViewFrame(int32_t margins, double width, double height);

  // Redraws from the stored settings, or remembers to once the present load has finished.
  void loadPreviewContent();
  // The reading background (getReadingBackground) behind the page; night mode is not shown.
  void setPreviewBackground();

  bool isLoading() const { return isLoading_; }
  // Loads started since the preview was made, and the page of the last one.
  int loadCount() const { return loadCount_; }
  const std::string& loadedPage() const { return loadedPage_; }
  const ViewFrame& webFrame() const;
  const WebViewHost& webView() const { return *webView_; }
  // Runs after every finished load (tests and the benchmark wait on it).
  std::function<void()> didFinishLoad;

 private:
  void startLoad();
  void webViewDidFinishLoad();

  bool withFontFaces_;
  Gtk::Fixed* previewView_ = nullptr;
  Gtk::Picture* background_ = nullptr;
  std::unique_ptr<WebViewHost> webView_;
  bool isLoading_ = false;
  bool redrawPending_ = false;
  int loadCount_ = 0;
  std::string loadedPage_;
};
