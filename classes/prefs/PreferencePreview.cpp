#include "prefs/PreferencePreview.h"

#include "platform/AccessibleText.h"
#include "platform/Lang.h"
#include "platform/Log.h"
#include "platform/WebViewHost.h"
#include "prefs/AppSettings.h"
#include "storage/MiscUtils.h"

#include <glib.h>

namespace {

// The preview page's size: about a phone page's upper half, so margins read as on a page.
constexpr double kPreviewWidth = 320;
constexpr double kPreviewHeight = 240;

}  // namespace

PreferencePreview::PreferencePreview(bool withFontFaces, const WebViewHost* related) : withFontFaces_(withFontFaces) {
  previewView_ = Gtk::make_managed<Gtk::Fixed>();
  previewView_->set_size_request(static_cast<int>(kPreviewWidth), static_cast<int>(kPreviewHeight));
  previewView_->set_halign(Gtk::Align::CENTER);
  previewView_->set_overflow(Gtk::Overflow::HIDDEN);
  background_ = Gtk::make_managed<Gtk::Picture>();
  background_->set_content_fit(Gtk::ContentFit::COVER);
  background_->set_can_shrink(true);
  // The page's background behind the preview's text: nothing a listener needs.
  AccessibleText::hide(*background_);
  previewView_->put(*background_, 0, 0);
  placeAtFrame(*previewView_, *background_, {0, 0, kPreviewWidth, kPreviewHeight});

  webView_ = std::make_unique<WebViewHost>(webViewFrame(0, kPreviewWidth, kPreviewHeight), related);
  webView_->setUserScrollingEnabled(false);
  webView_->webViewDidFinishLoad = [this] { webViewDidFinishLoad(); };
  webView_->didFailLoadWithError = [](const std::string& description) {
    logLine("preview load error: %s", description.c_str());
  };
  previewView_->put(webView_->widget(), 0, 0);
  webView_->setHidden(false);
}

PreferencePreview::~PreferencePreview() {
  // Both callbacks are cleared before the members go, so a late load event cannot call into a
  // preview being destroyed.
  webView_->webViewDidFinishLoad = nullptr;
  webView_->didFailLoadWithError = nullptr;
}

std::string PreferencePreview::previewPage(const Settings& settings, const TextStyle::Fonts& fonts,
                                           const std::string& sample) {
  // The sample is escaped so that characters such as < and & show as text instead of being read as
  // tags.
  gchar* escaped = g_markup_escape_text(sample.c_str(), -1);
  std::string page = "<html><style type='text/css'>html{padding: 0px; }" + TextStyle::composeTextRules(settings, fonts) +
                     "</style><body><p>" + escaped + "</p></body></html>";
  g_free(escaped);
  return page;
}

// Margins of 20 in a 320 x 240 area give a frame at 20, 20 of 280 x 200. Margins of 130 would make
// the height -20, which is held at 0.
ViewFrame PreferencePreview::webViewFrame(int32_t margins, double width, double height) {
  double m = margins;
  return {m, m, std::max(0.0, width - 2 * m), std::max(0.0, height - 2 * m)};
}

const ViewFrame& PreferencePreview::webFrame() const { return webView_->frame(); }

void PreferencePreview::loadPreviewContent() {
  if (isLoading_) {
    redrawPending_ = true;
    return;
  }
  startLoad();
}

void PreferencePreview::startLoad() {
  Settings settings = AppSettings::getAllSettings();
  // Night mode shows only in the reader: the preview sits on the day background.
  settings.NightMode = false;
  TextStyle::Fonts fonts = TextStyle::storedFonts();
  if (!withFontFaces_) {
    fonts.useMultiFontFamily = false;
    fonts.externalFonts.clear();
    fonts.fontFamilyUrl.clear();
  }
  ViewFrame frame = webViewFrame(settings.LayoutMargins, kPreviewWidth, kPreviewHeight);
  webView_->setFrame(frame);
  placeAtFrame(*previewView_, webView_->widget(), frame);

  loadedPage_ = previewPage(settings, fonts, Lang::get("PreviewContents"));
  gchar* uri = g_filename_to_uri(MiscUtils::getDocumentsPath().c_str(), nullptr, nullptr);
  std::string baseUrl = uri ? std::string(uri) + "/" : "";
  g_free(uri);
  isLoading_ = true;
  redrawPending_ = false;
  ++loadCount_;
  webView_->loadHTMLString(loadedPage_, baseUrl);
}

void PreferencePreview::webViewDidFinishLoad() {
  isLoading_ = false;
  // startLoad raises isLoading_ again, so didFinishLoad may run while the next load is already in
  // flight.
  if (redrawPending_) startLoad();
  if (didFinishLoad) didFinishLoad();
}

void PreferencePreview::setPreviewBackground() {
  Pixbuf image = AppSettings::getReadingBackground();
  // The page is an opaque sheet of the background's mean colour, as in the reader: the
  // engine paints a clear page's every render over the last one (see
  // WebViewHost::setBackgroundColor), and a slider drag left a pile of texts.
  const std::array<double, 3> backdrop = image.meanColor();
  webView_->setBackgroundColor(backdrop[0], backdrop[1], backdrop[2], 1);
  if (!image) return;
  background_->set_pixbuf(Glib::wrap(image.gobj(), true));
}
