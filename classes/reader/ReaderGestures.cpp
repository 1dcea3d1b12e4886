/*
 * Holds the arithmetic behind taps, links, pans and pinches, apart from any widget. The static
 * rules depend on their arguments alone, while the pan methods share three points: start, last and
 * current. A pan has to begin with panBegan; panMoved then measures from the last point, which
 * moves on only when the caller takes the current one.
 */
#include "reader/ReaderGestures.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/DocumentScheme.h"
#include "platform/Log.h"

namespace {

// The dimming layer never hides the page: at most 0.8 of black over it.
constexpr float kMaxBrightness = 0.8f;

}  // namespace

// The width is cut to a whole number and the thirds use integer division: 400.9 gives 400 and the
// borders 133 and 266. Both borders belong to the middle, and an x outside the page falls in the
// nearer side zone.
ReaderGestures::TapAction ReaderGestures::tapZoneAction(double x, double pageWidth, bool verticalMode) {
  const int32_t w = static_cast<int32_t>(pageWidth);
  if (x < w / 3) return verticalMode ? TapAction::NextPage : TapAction::PreviousPage;
  if (x > 2 * w / 3) return verticalMode ? TapAction::PreviousPage : TapAction::NextPage;
  return TapAction::ShowPanel;
}

// Only the text between the first and a second '#' becomes the anchor: "#a#b" gives "a".
ReaderGestures::LinkTarget ReaderGestures::linkTarget(const std::string& url, const std::vector<Chapter>& spine) {
  LinkTarget target;
  const std::string::size_type hash = url.find('#');
  const std::string address = url.substr(0, hash);
  if (hash != std::string::npos) {
    const std::string::size_type next = url.find('#', hash + 1);
    target.anchor = url.substr(hash + 1, next == std::string::npos ? std::string::npos : next - hash - 1);
  }
  // Compared as file names: the page and the library escape the same path differently.
  gchar* file = g_filename_from_uri(address.c_str(), nullptr, nullptr);
  // No file path comes out of an address with another scheme, so no chapter can match; callers go
  // by chapterIndex, as the anchor may still be set here.
  if (!file) return target;
  const std::string path = file;
  g_free(file);
  for (size_t i = 0; i < spine.size(); ++i) {
    if (spine[i].filePath() == path) {
      target.chapterIndex = static_cast<int32_t>(i);
      return target;
    }
  }
  target.anchor.clear();
  return target;
}

// The fragment is added after the conversion, because g_filename_to_uri would escape its '#' as
// part of the file name.
std::string ReaderGestures::fileUrlFor(const std::string& pageUrl, const std::string& host,
                                       const std::string& folder) {
  const std::optional<std::string> relative = DocumentScheme::relativePath(pageUrl, host);
  if (!relative || folder.empty()) return pageUrl;
  const std::string root = folder.back() == '/' ? folder : folder + "/";
  gchar* uri = g_filename_to_uri((root + *relative).c_str(), nullptr, nullptr);
  if (!uri) return pageUrl;
  std::string result = uri;
  g_free(uri);
  const std::string::size_type hash = pageUrl.find('#');
  return hash == std::string::npos ? result : result + pageUrl.substr(hash);
}

// Equal amounts count as a page drag. On a page 300 wide, a vertical pan from x 200 is already a
// bookmark pull.
ReaderGestures::PanMode ReaderGestures::choosePanMode(double dx, double dy, double startX, double pageWidth) {
  if (std::fabs(dy) > std::fabs(dx))
    return startX < 2 * pageWidth / 3 ? PanMode::BrightnessSwipe : PanMode::BookmarkPull;
  return PanMode::PageDrag;
}

// The value is the opacity of the dimming, so a downward move darkens: 0.25 and a move of 100 in a
// view 800 high give 0.375.
float ReaderGestures::brightnessAfterSwipe(float brightness, double dy, double viewHeight) {
  if (viewHeight <= 0) return std::clamp(brightness, 0.0f, kMaxBrightness);
  return std::clamp(static_cast<float>(brightness + dy / viewHeight), 0.0f, kMaxBrightness);
}

// The step is one plus the change in scale, limited so that factor times step stays within 0.5 and
// 2. At factor 1.6 a step of 1.5 is cut to 1.25.
double ReaderGestures::pinchStep(double lastScale, double scale, double factor) {
  const double step = 1 - (lastScale - scale);
  if (factor <= 0) return step;
  return std::clamp(step, 0.5 / factor, 2 / factor);
}

// The fraction is dropped: 110 at a factor of 1.25 gives 137.
int32_t ReaderGestures::textSizeAfterPinch(int32_t textSize, double factor) {
  return static_cast<int32_t>(textSize * factor);
}

int32_t ReaderGestures::textSizeAfterSteps(int32_t textSize, int steps) {
  return std::clamp(textSize + steps * kTextSizeStep, 50, 200);
}

// All three points start equal, so the first movement is measured from the touch itself. The mode
// is left as it was.
void ReaderGestures::panBegan(double x, double y) {
  startX_ = lastX_ = currentX_ = x;
  startY_ = lastY_ = currentY_ = y;
  pullMark_ = 0;
}

ReaderGestures::Movement ReaderGestures::panMoved(double x, double y) {
  // One bad coordinate drops the whole point, so the error branch below is reached only when the
  // pan itself began at such a point.
  if (!std::isnan(x) && !std::isnan(y)) {
    currentX_ = x;
    currentY_ = y;
  }
  Movement movement;
  if (std::isnan(currentX_) || std::isnan(currentY_) || std::isnan(lastX_) || std::isnan(lastY_)) {
    logLine("pos error");
    movement.dragDistance = currentX_ - startX_;
    return movement;
  }
  movement.dy = currentY_ - lastY_;
  movement.dx = currentX_ - lastX_;
  movement.dragDistance = currentX_ - startX_;
  // Upward movement leaves the mark alone, so a later release above it shows that the finger went
  // back.
  if (movement.dy > 0) pullMark_ = static_cast<int32_t>(currentY_);
  return movement;
}
