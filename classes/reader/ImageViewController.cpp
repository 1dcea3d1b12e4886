/*
 * Shows one picture of a book over the reader page, lets the user zoom, drag and save it, then
 * fades away. A new viewer gets its widgets and book details first, then reads and decodes the
 * picture, keeping both the original bytes for saving and a texture for display. The scale that
 * fits the window is chosen later, once the size watcher has reported the view's size. Double
 * taps, pinches and Ctrl+wheel all end in showZoom, which sets the scale and the centring insets
 * together and hands the scroll position to layoutContent. Closing calls the closing handler at
 * once and the closed handler only after the fade, from the main loop.
 */
#include "reader/ImageViewController.h"

#include "platform/DocumentScheme.h"
#include "platform/Lang.h"
#include "platform/Log.h"
#include "platform/MyAlertView.h"
#include "platform/Pixbuf.h"
#include "platform/RequiredWidget.h"
#include "platform/ScreenResources.h"
#include "platform/TimedAnimation.h"
#include "reader/EPubViewController.h"
#include "storage/MiscUtils.h"

#include <gdk/gdk.h>
#include <glibmm/main.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/gesturezoom.h>
#include <gtkmm/window.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>

namespace {

// A double-tap zoom animates over 0.3 s, and the viewer fades in and out as fast. (A slide
// would lay the picture out at the size of the sliding child until the slide ends.)
constexpr unsigned kZoomMilliseconds = 300;
constexpr unsigned kFadeMilliseconds = 300;
// One Ctrl+wheel notch zooms by a tenth.
constexpr double kWheelZoomStep = 1.1;
// Saving gives up after this many names already taken.
constexpr int kSaveAttempts = 10000;

// The comparison is bounded by the prefix's length, so a text shorter than the prefix does not
// match. It folds ASCII letters only and ignores the locale, as URL schemes need.
bool startsWithNoCase(const std::string& text, const char* prefix) {
  return g_ascii_strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

}  // namespace

// ---- Rules over plain values -------------------------------------------------------------

ImageViewController::Centring ImageViewController::centring(const ViewFrame& image, double boundsWidth,
                                                           double boundsHeight) {
  // One side shorter than the bounds is enough to centre the offset on both axes. A 400x300 image
  // in 1000x200 bounds gives the offset (200 - 500, 150 - 100) = (-300, 50), a left inset of 300
  // and a top inset of 0.
  Centring result;
  if (image.width < boundsWidth || image.height < boundsHeight) {
    result.movesOffset = true;
    result.offset = {image.x + image.width / 2 - 0.5 * boundsWidth, image.y + image.height / 2 - 0.5 * boundsHeight};
  }
  result.top = boundsHeight > image.height ? (boundsHeight - image.height) * 0.5 : 0;
  result.left = boundsWidth > image.width ? (boundsWidth - image.width) * 0.5 : 0;
  result.bottom = -result.top;
  result.right = -result.left;
  return result;
}

// automaticZooming stays set while a double-tap zoom runs, so a second one cannot start over it.
// The count must be exactly 2: the third press of a triple click does nothing.
bool ImageViewController::startsDoubleTapZoom(bool automaticZooming, int tapCount) {
  return !automaticZooming && tapCount == 2;
}

// Toggles on the scale at which the last zoom ended: anything above 1 goes back to 1, and 1 or
// less goes to 5. The result is only a wish, since zoomForRect clamps it to the zoom limits.
double ImageViewController::doubleTapScale(float lastZoomScale) { return lastZoomScale > 1.0f ? 1.0 : 5.0; }

// The rectangle that would fill the scroll view at the given scale, centred on (x, y), with its
// origin cut to whole pixels. A 1000x800 scroll view at scale 5 and the point (600, 400) give a
// 200x160 rectangle at (500, 320).
ViewFrame ImageViewController::zoomRect(double x, double y, double scale, double viewWidth, double viewHeight,
                                        double scrollWidth, double scrollHeight) {
  const int32_t boundsWidth = static_cast<int32_t>(viewWidth);
  const int32_t boundsHeight = static_cast<int32_t>(viewHeight);
  const double w = scrollWidth / scale;
  const double h = scrollHeight / scale;
  int32_t rx = static_cast<int32_t>(x - w * 0.5);
  int32_t ry = static_cast<int32_t>(y - h * 0.5);
  // Only a far corner is pulled back; a negative origin is left to the scroll view.
  if (rx > boundsWidth) rx = 0;
  if (ry > boundsHeight) ry = 0;
  return {static_cast<double>(rx), static_cast<double>(ry), w, h};
}

// Turns a rectangle in the picture's unscaled units into a scale and a scroll offset. The smaller
// of the two ratios is taken so that the whole rectangle stays visible, and the offset puts its
// middle in the middle of the bounds. For the rectangle (500, 320, 200, 160) in 1000x800 bounds,
// with limits that allow it, the scale is 5 and the offset before clamping is (600 * 5 - 500, 400
// * 5 - 400) = (2500, 1600).
ImageViewController::Zoom ImageViewController::zoomForRect(const ViewFrame& rect, double boundsWidth,
                                                           double boundsHeight, double minimumScale,
                                                           double maximumScale, double imageWidth,
                                                           double imageHeight) {
  Zoom zoom;
  // An empty rectangle would divide by zero below.
  if (rect.width <= 0 || rect.height <= 0) return zoom;
  zoom.scale = std::clamp(std::min(boundsWidth / rect.width, boundsHeight / rect.height), minimumScale, maximumScale);
  // Keeps the offset inside the scaled picture, which also absorbs a negative origin from
  // zoomRect. The inner max keeps the upper limit from dropping below 0 when the picture is
  // smaller than the bounds; std::clamp is undefined for reversed limits.
  auto within = [](double value, double content, double bounds) {
    return std::clamp(value, 0.0, std::max(0.0, content - bounds));
  };
  zoom.offset = {within((rect.x + rect.width / 2) * zoom.scale - boundsWidth / 2, imageWidth * zoom.scale, boundsWidth),
                 within((rect.y + rect.height / 2) * zoom.scale - boundsHeight / 2, imageHeight * zoom.scale,
                        boundsHeight)};
  return zoom;
}

// Decides what the viewer may read. A data: URL carries its own bytes and needs no path; any other
// address must resolve to a file through DocumentScheme::fileFor for this book, and one that does
// not comes back without a path.
ImageViewController::Source ImageViewController::admitImagePath(const std::string& url, const std::string& bookHost,
                                                                const std::string& bookFolder) {
  Source source;
  if (startsWithNoCase(url, "data:")) {
    source.kind = Source::Kind::Data;
    return source;
  }
  const std::optional<std::string> file = DocumentScheme::fileFor(url, bookHost, bookFolder);
  if (!file) return source;
  source.kind = Source::Kind::File;
  source.path = *file;
  return source;
}

// Splits the URL at its first comma into header and payload, undoes the percent escapes and then
// the base64, if the header asks for it. Returns nothing when the prefix or the comma is missing
// or an escape is malformed.
std::optional<std::string> ImageViewController::dataUrlBytes(const std::string& url) {
  const size_t comma = url.find(',');
  if (!startsWithNoCase(url, "data:") || comma == std::string::npos) return std::nullopt;
  // The prefix is known to match and holds no comma, so the comma is at 5 or later and the
  // subtraction cannot wrap. For "data:image/png;base64,AAAA" the comma is at 21 and the header is
  // the 16 characters "image/png;base64", whose last 7 are compared next.
  const std::string header = url.substr(5, comma - 5);
  const bool base64 = header.size() >= 7 && g_ascii_strcasecmp(header.c_str() + header.size() - 7, ";base64") == 0;
  const std::string escaped = url.substr(comma + 1);
  // Escapes are undone before base64 because characters such as '+' and '=' may arrive as %2B and
  // %3D. The bytes variant is needed since an unescaped payload may contain zero bytes.
  GBytes* unescaped = g_uri_unescape_bytes(escaped.c_str(), static_cast<gssize>(escaped.size()), nullptr, nullptr);
  if (!unescaped) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(unescaped, &size));
  // Copied before the unref below frees the data. GLib may return a null pointer for an empty
  // payload, hence the fallback.
  std::string bytes(data ? data : "", size);
  g_bytes_unref(unescaped);
  if (!base64) return bytes;
  gsize decodedSize = 0;
  guchar* decoded = g_base64_decode(bytes.c_str(), &decodedSize);
  std::string result(reinterpret_cast<const char*>(decoded), decodedSize);
  g_free(decoded);
  return result;
}

// Attempt 0 is the name itself; later ones put a number, counted from 2, before the last
// extension. Attempt 1 turns "map.png" into "map-2.png". A name without a dot, or whose only dot
// is its first character, gets the number at its end.
std::string ImageViewController::savedFileName(const std::string& name, int attempt) {
  if (attempt <= 0) return name;
  const std::string number = "-" + std::to_string(attempt + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name + number;
  return name.substr(0, dot) + number + name.substr(dot);
}

// Writes the bytes under the first free name and returns the full path, or an empty string, with a
// log line, on failure.
std::string ImageViewController::writeNewFile(const std::string& folder, const std::string& name,
                                              const std::string& bytes) {
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
    logLine("cannot make the folder %s: %s", folder.c_str(), g_strerror(errno));
    return "";
  }
  for (int attempt = 0; attempt < kSaveAttempts; ++attempt) {
    const std::string path = folder + "/" + savedFileName(name, attempt);
    // Created exclusively: a picture of the same name that is there, or appears meanwhile,
    // is never replaced.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // Only a taken name is worth another attempt; any other error, such as a folder without write
    // permission, ends the save.
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      logLine("cannot save the picture %s: %s", path.c_str(), g_strerror(errno));
      return "";
    }
    size_t written = 0;
    // write may store fewer bytes than asked for, so the loop continues from where it stopped; an
    // interrupting signal only repeats the step.
    while (written < bytes.size()) {
      const ssize_t step = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (step < 0 && errno == EINTR) continue;
      if (step <= 0) break;
      written += static_cast<size_t>(step);
    }
    // errno is read before close, which could overwrite it.
    const int writeError = written == bytes.size() ? 0 : errno;
    // A failed close counts as a failed save, because some file systems report write errors only
    // then. The incomplete file is then removed, so no broken picture stays behind under that
    // name.
    const bool closed = ::close(fd) == 0;
    if (writeError != 0 || !closed) {
      logLine("cannot save the picture %s: %s", path.c_str(), g_strerror(writeError != 0 ? writeError : errno));
      ::unlink(path.c_str());
      return "";
    }
    return path;
  }
  logLine("cannot save the picture %s: every name is taken", name.c_str());
  return "";
}

// The desktop may have no pictures folder configured, and GLib then returns null. The fallback
// folder need not exist: writeNewFile creates it.
std::string ImageViewController::picturesFolder() {
  const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
  if (pictures && *pictures) return pictures;
  return std::string(g_get_home_dir()) + "/Pictures";
}

// ---- The screen --------------------------------------------------------------------------

std::unique_ptr<ImageViewController> ImageViewController::create(EPubViewController& reader,
                                                                  const std::string& imagePath) {
  // Returns nullptr when the interface description or one of its objects is missing. A picture
  // that cannot be read does not count as a failure here: the viewer still opens, without a
  // picture. The paths and the host must be set before viewDidLoad, which reads them.
  Glib::RefPtr<Gtk::Builder> builder = ScreenResources::loadInterface("ImageViewController");
  if (!builder) return nullptr;
  std::unique_ptr<ImageViewController> viewer(new ImageViewController(builder));
  if (!viewer->built_) return nullptr;
  viewer->epubViewController = &reader;
  viewer->imagePath = imagePath;
  viewer->bookFolder_ = MiscUtils::getExtractedBookFilePathById(reader.loadedBookId());
  viewer->bookHost_ = DocumentScheme::hostFor(reader.loadedBookId());
  viewer->viewDidLoad();
  return viewer;
}

// Looks up the widgets and connects them only if all are there; otherwise built_ stays false and
// create drops the object.
ImageViewController::ImageViewController(const Glib::RefPtr<Gtk::Builder>& builder) : builder_(builder) {
  ScreenResources::addStyleSheet("ImageViewController");
  root_ = requiredWidget<Gtk::Overlay>(builder, "ImageViewController");
  scrollView = requiredWidget<Gtk::ScrolledWindow>(builder, "scrollView");
  imageView = requiredWidget<Gtk::Picture>(builder, "imageView");
  zoomContent_ = requiredWidget<Gtk::Fixed>(builder, "zoomContent");
  backButton_ = requiredWidget<Gtk::Button>(builder, "backButton");
  saveButton_ = requiredWidget<Gtk::Button>(builder, "saveButton");
  auto* sizeWatcher = requiredWidget<Gtk::DrawingArea>(builder, "sizeWatcher");
  // An adjustment is not a widget, so it is looked up and logged separately. Its lower and upper
  // values are the smallest and largest zoom scale.
  zoomLimits_ = builder->get_object<Gtk::Adjustment>("zoomLimits");
  if (!zoomLimits_) logLine("interface description lacks the object zoomLimits");
  built_ = allWidgetsFound(root_, scrollView, imageView, zoomContent_, backButton_, saveButton_, sizeWatcher) &&
           zoomLimits_;
  if (!built_) return;
  backButton_->set_tooltip_text(Lang::get("Back"));
  saveButton_->set_tooltip_text(Lang::get("SaveImage"));
  backButton_->signal_clicked().connect([this] { backToReading(); });
  saveButton_->signal_clicked().connect([this] { saveImageToPhotosAlbum(); });
  sizeWatcher->signal_resize().connect([this](int width, int height) { boundsChanged(width, height); });
  // The keyboard leaves the page under the viewer once the viewer is on screen.
  root_->signal_map().connect([this] { backButton_->grab_focus(); });
  installGestures();
  fade_.set_transition_type(Gtk::RevealerTransitionType::CROSSFADE);
  fade_.set_transition_duration(kFadeMilliseconds);
  // Starts hidden, so that presentOver has something to fade in.
  fade_.set_reveal_child(false);
  fade_.set_child(*root_);
}

// The zoom animation goes first, since its steps write to the scroll view and to members of this
// object.
ImageViewController::~ImageViewController() {
  zoomAnimation_.reset();
  alertView_.reset();
  // The widgets may outlive the viewer in the builder: none of their events may reach it.
  for (const auto& controller : controllers_) controller->get_widget()->remove_controller(controller);
  // overlay_ is unset if the viewer was never presented. It is a plain pointer, so the overlay
  // must outlive the viewer.
  if (overlay_) overlay_->remove_overlay(fade_);
}

// Each controller is also put into controllers_, from which the destructor detaches it; a new
// controller needs the same. The handlers capture their own controller as a raw pointer, because a
// reference-counted one would keep the controller alive through its own signal.
void ImageViewController::installGestures() {
  auto taps = Gtk::GestureClick::create();
  taps->set_button(GDK_BUTTON_PRIMARY);
  taps->signal_pressed().connect([this](int presses, double x, double y) { touchesBegan(x, y, presses); });
  scrollView->add_controller(taps);
  controllers_.push_back(taps);

  auto pinch = Gtk::GestureZoom::create();
  // Capture lets the pinch see the touches before the scroll view's inner handling does.
  pinch->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  auto centre = [pinch = pinch.get()] {
    double x = 0, y = 0;
    pinch->get_bounding_box_center(x, y);
    return std::pair{x, y};
  };
  pinch->signal_begin().connect([this, pinch = pinch.get(), centre](Gdk::EventSequence*) {
    // Claiming the touches takes them away from the other gestures, which would otherwise scroll
    // the picture during the pinch.
    pinch->set_state(Gtk::EventSequenceState::CLAIMED);
    auto [x, y] = centre();
    handlePinch(Phase::Began, 1, x, y);
  });
  pinch->signal_scale_changed().connect([this, centre](double scale) {
    auto [x, y] = centre();
    handlePinch(Phase::Changed, scale, x, y);
  });
  pinch->signal_end().connect([this, pinch = pinch.get(), centre](Gdk::EventSequence*) {
    auto [x, y] = centre();
    handlePinch(Phase::Ended, pinch->get_scale_delta(), x, y);
  });
  scrollView->add_controller(pinch);
  controllers_.push_back(pinch);

  // Ctrl+wheel zooms around the middle of the view; a plain wheel scrolls.
  auto wheel = Gtk::EventControllerScroll::create();
  wheel->set_flags(Gtk::EventControllerScroll::Flags::VERTICAL);
  wheel->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  wheel->signal_scroll().connect(
      [this, wheel = wheel.get()](double, double dy) {
        if ((wheel->get_current_event_state() & Gdk::ModifierType::CONTROL_MASK) != Gdk::ModifierType::CONTROL_MASK)
          return false;
        // One scroll event is played as a complete pinch: the first call records the present
        // scale, the second multiplies it and records the end. Scrolling up one notch (dy = -1)
        // gives a factor of 1.1, down one notch about 0.91, and a touchpad's fractions
        // proportionally less.
        handlePinch(Phase::Began, 1, boundsWidth_ / 2, boundsHeight_ / 2);
        handlePinch(Phase::Ended, std::pow(kWheelZoomStep, -dy), boundsWidth_ / 2, boundsHeight_ / 2);
        return true;
      },
      false);
  scrollView->add_controller(wheel);
  controllers_.push_back(wheel);

  // The scroll view pans under a finger by itself; a mouse drags the picture here.
  auto drag = Gtk::GestureDrag::create();
  drag->set_button(GDK_BUTTON_PRIMARY);
  // Touch drags are refused so that the picture is not moved twice. A drag whose device is unknown
  // is treated as a mouse drag.
  drag->signal_drag_begin().connect([this, drag = drag.get()](double, double) {
    Glib::RefPtr<Gdk::Device> device = drag->get_device();
    if (device && device->get_source() == Gdk::InputSource::TOUCHSCREEN) {
      drag->set_state(Gtk::EventSequenceState::DENIED);
      return;
    }
    // The updates report the distance from the press and not from the last update, so they are
    // subtracted from this fixed start.
    dragStart_ = {scrollView->get_hadjustment()->get_value(), scrollView->get_vadjustment()->get_value()};
  });
  drag->signal_drag_update().connect([this](double dx, double dy) {
    scrollView->get_hadjustment()->set_value(dragStart_.x - dx);
    scrollView->get_vadjustment()->set_value(dragStart_.y - dy);
  });
  scrollView->add_controller(drag);
  controllers_.push_back(drag);

  // Keys reach this controller only while the focus is inside root_, which the grab on mapping
  // provides. Keys other than Escape are passed on.
  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect(
      [this](guint key, guint, Gdk::ModifierType) {
        if (key != GDK_KEY_Escape) return false;
        backToReading();
        return true;
      },
      false);
  root_->add_controller(keys);
  controllers_.push_back(keys);
}

// Reads, decodes and shows the picture. On any failure the bytes and the size are left untouched;
// saving, fitting and pinching each check for a missing picture themselves.
void ImageViewController::viewDidLoad() {
  const Source source = admitImagePath(imagePath, bookHost_, bookFolder_);
  std::optional<std::string> bytes;
  switch (source.kind) {
    case Source::Kind::File: {
      gchar* contents = nullptr;
      gsize size = 0;
      GError* error = nullptr;
      if (g_file_get_contents(source.path.c_str(), &contents, &size, &error)) {
        bytes = std::string(contents, size);
        imageName_ = std::filesystem::path(source.path).filename().string();
      } else {
        logLine("cannot read the picture %s: %s", source.path.c_str(), error ? error->message : "");
        g_clear_error(&error);
      }
      // Also reached after a failed read, where GLib has set the pointer to null and freeing it
      // does nothing.
      g_free(contents);
      break;
    }
    case Source::Kind::Data:
      bytes = dataUrlBytes(imagePath);
      break;
    case Source::Kind::Refused:
      logLine("the picture viewer reads no address outside the book: %s", imagePath.c_str());
      break;
  }
  std::string extension;
  Pixbuf picture = bytes ? Pixbuf::decode(*bytes, &extension) : Pixbuf();
  if (bytes && !picture)
    logLine("the picture %s does not decode",
            source.kind == Source::Kind::File ? source.path.c_str() : "of a data: URL");
  if (picture) {
    // A data: URL has no file name, so one is made from the format the decoder found, for example
    // "Picture.png".
    if (source.kind == Source::Kind::Data) imageName_ = extension.empty() ? "Picture" : "Picture." + extension;
    // The undecoded bytes are kept, so saving writes the picture exactly as the book holds it.
    // They are moved out here, so bytes must not be used after this.
    imageBytes_ = std::move(*bytes);
    imageWidth_ = picture.width();
    imageHeight_ = picture.height();
    // The new texture's reference passes to the wrapper, so there is nothing to release here.
    imageView->set_paintable(Glib::wrap(GDK_PAINTABLE(gdk_texture_new_for_pixbuf(picture.gobj()))));
  }
  zoomScale_ = 1;
  scrollViewDidZoom();
}

void ImageViewController::presentOver(Gtk::Overlay& overlay) {
  overlay_ = &overlay;
  // Added before it is revealed: a revealer animates only while it is mapped.
  overlay.add_overlay(fade_);
  fade_.set_reveal_child(true);
}

void ImageViewController::backToReading() {
  // Escape or the button may come again during the fade; the handlers must not run twice for that.
  if (closing_) return;
  closing_ = true;
  if (closing) closing();
  dismiss();
}

// Fades the viewer out and reports closed when the fade is over.
void ImageViewController::dismiss() {
  zoomAnimation_.reset();
  // The reader takes its taps again while the viewer fades away.
  fade_.set_can_target(false);
  fade_.set_reveal_child(false);
  // A slot tracked by this viewer is dropped with it.
  auto finish = life_.guard(
      [this] {
        if (closed) closed();
      });
  // Without being mapped the revealer runs no transition to wait for, so the end is reported
  // directly. Both ways go through an idle call, so that a closed handler that destroys the viewer
  // does not do so in the middle of this method or of the revealer's own notification.
  if (!fade_.get_mapped()) {
    Glib::signal_idle().connect_once(finish);
    return;
  }
  fade_.property_child_revealed().signal_changed().connect([this, finish] {
    // The property also changes when a fade-in completes; only the change to hidden ends the
    // viewer.
    if (!fade_.get_child_revealed()) Glib::signal_idle().connect_once(finish);
  });
}

void ImageViewController::saveImageToPhotosAlbum() { saveImageToFolder(picturesFolder()); }

// Tells the user about success and failure alike. savedPath_ changes only on success, so after a
// failure it still holds the path of the last picture saved.
bool ImageViewController::saveImageToFolder(const std::string& folder) {
  std::string path;
  if (imageBytes_.empty())
    logLine("the picture viewer has no picture to save");
  else
    path = writeNewFile(folder, imageName_, imageBytes_);
  if (!path.empty()) savedPath_ = path;
  noticeKey_ = path.empty() ? "ImageSaveFailed" : "ImageSavedToPhotoAlbum";
  alertView_ = std::make_unique<MyAlertView>("", Lang::get(noticeKey_), nullptr, Lang::get("Ok"));
  alertView_->showAlert(dynamic_cast<Gtk::Window*>(root_->get_root()));
  return !path.empty();
}

// ---- Zooming -----------------------------------------------------------------------------

double ImageViewController::minimumZoomScale() const { return zoomLimits_->get_lower(); }

double ImageViewController::maximumZoomScale() const { return zoomLimits_->get_upper(); }

// The new bounds are stored at once, but the layout waits for an idle call. If several sizes
// arrive before it runs, each queued call works with the latest one.
void ImageViewController::boundsChanged(int width, int height) {
  boundsWidth_ = width;
  boundsHeight_ = height;
  if (width <= 0 || height <= 0) return;
  // Told in the middle of GTK's layout, which must not be changed under it: a picture
  // placed from here is drawn only at some later frame, until then the viewer is black.
  auto place = [this] {
    // Only the first usable size chooses the scale. Later sizes keep the user's zoom and just
    // centre and clamp it again.
    if (fitted_) {
      scrollViewDidZoom();
      return;
    }
    fitted_ = true;
    showZoom(fittedScale(imageWidth_, imageHeight_, boundsWidth_, boundsHeight_, minimumZoomScale(),
                         maximumZoomScale()),
             {0, 0});
    zoomContent_->queue_draw();
  };
  Glib::signal_idle().connect_once(life_.guard(place));
}

// The largest scale at which the whole picture is visible, but never above its natural size unless
// the lower limit demands it. A 2000x1000 picture in 1000x800 bounds gives min(1, 0.5, 0.8) = 0.5,
// and a 200x100 one stays at 1. An unknown size gives 1 instead of a division by zero.
double ImageViewController::fittedScale(double imageWidth, double imageHeight, double boundsWidth,
                                        double boundsHeight, double minimumScale, double maximumScale) {
  if (imageWidth <= 0 || imageHeight <= 0 || boundsWidth <= 0 || boundsHeight <= 0) return 1;
  return std::clamp(std::min({1.0, boundsWidth / imageWidth, boundsHeight / imageHeight}), minimumScale, maximumScale);
}

void ImageViewController::touchesBegan(double x, double y, int tapCount) {
  if (!startsDoubleTapZoom(automaticZooming, tapCount)) return;
  const ScrollPoint offset = contentOffset();
  // Set before the animation starts and cleared by scrollViewDidEndZooming; until then further
  // double taps are ignored.
  automaticZooming = true;
  zoomToPointInRootView(x + offset.x, y + offset.y, doubleTapScale(lastZoomScale));
}

// Works out the target scale and offset, then moves both there together from the values at the
// start.
void ImageViewController::zoomToPointInRootView(double x, double y, double scale) {
  const ViewFrame rect =
      zoomRect(x, y, scale, root_->get_width(), root_->get_height(), scrollView->get_width(), scrollView->get_height());
  const Zoom target = zoomForRect(rect, boundsWidth_, boundsHeight_, minimumZoomScale(), maximumZoomScale(),
                                  imageWidth_, imageHeight_);
  const double fromScale = zoomScale_;
  const ScrollPoint from = contentOffset();
  auto step = [this, fromScale, from, target](double t) {
    showZoom(fromScale + (target.scale - fromScale) * t,
             {from.x + (target.offset.x - from.x) * t, from.y + (target.offset.y - from.y) * t});
  };
  // Passes on the clamped scale, not the requested one, so the next double tap decides by what is
  // really shown.
  auto done = [this, scale = target.scale] { scrollViewDidEndZooming(scale); };
  zoomAnimation_ = std::make_unique<TimedAnimation>(*scrollView, 0, 1, kZoomMilliseconds, step, done);
  zoomAnimation_->play();
}

// scale is relative to the start of the pinch, so it is multiplied by the scale recorded at Began;
// every pinch must therefore begin with that phase.
void ImageViewController::handlePinch(Phase phase, double scale, double x, double y) {
  if (imageWidth_ <= 0 || imageHeight_ <= 0) return;
  if (phase == Phase::Began) {
    // A zoom still running is finished before the scale is read, or its later steps would work
    // against the fingers.
    if (zoomAnimation_) zoomAnimation_->skip();
    pinchStartScale_ = zoomScale_;
    return;
  }
  const double target = std::clamp(pinchStartScale_ * scale, minimumZoomScale(), maximumZoomScale());
  // The point of the picture under the fingers stays under them (unless it is centred).
  const ScrollPoint offset = contentOffset();
  // Converts the point to unscaled picture units. At scale 1 with offset 50, a finger at x = 100
  // is on picture column 150; at scale 2 the new offset is 150 * 2 - 100 = 200, which keeps that
  // column under it.
  const double px = (offset.x + x) / zoomScale_;
  const double py = (offset.y + y) / zoomScale_;
  showZoom(target, {px * target - x, py * target - y});
  if (phase == Phase::Ended) scrollViewDidEndZooming(target);
}

// Every finished zoom must come through here: it allows double taps again and records the scale
// they toggle on.
void ImageViewController::scrollViewDidEndZooming(double scale) {
  lastZoomScale = static_cast<float>(scale);
  automaticZooming = false;
}

// Lays the picture out again at its present scale, after loading or a change of bounds.
void ImageViewController::scrollViewDidZoom() { showZoom(zoomScale_, contentOffset()); }

// The scale and the insets change together here. An offset taken from contentOffset must be read
// before this call, because it depends on the old insets. It is ignored when the picture is
// centred.
void ImageViewController::showZoom(double scale, const ScrollPoint& offset) {
  zoomScale_ = scale;
  insets_ = centring({0, 0, imageWidth_ * scale, imageHeight_ * scale}, boundsWidth_, boundsHeight_);
  layoutContent(insets_.movesOffset ? insets_.offset : offset);
}

void ImageViewController::layoutContent(const ScrollPoint& offset) {
  const double width = imageWidth_ * zoomScale_;
  const double height = imageHeight_ * zoomScale_;
  placeAtFrame(*zoomContent_, *imageView, {insets_.left, insets_.top, width, height});
  // The insets become margins of the content: GTK's scroll views start at 0.
  const double contentWidth = width + 2 * insets_.left;
  // The margin is counted on both sides. A picture 400 wide in bounds of 1000 has a left inset of
  // 300, so the content is 400 + 600 = 1000 wide and does not scroll.
  const double contentHeight = height + 2 * insets_.top;
  zoomContent_->set_size_request(static_cast<int>(contentWidth), static_cast<int>(contentHeight));
  auto place = [](const Glib::RefPtr<Gtk::Adjustment>& adjustment, double value, double content, double bounds) {
    // The range is never smaller than the view, which keeps the clamp's limits in order. Range and
    // value are set together, because GTK would update the range only at its next layout and hold
    // the new value to the old one.
    const double upper = std::max(content, bounds);
    adjustment->configure(std::clamp(value, 0.0, upper - bounds), 0, upper, bounds * 0.1, bounds * 0.9, bounds);
  };
  // Adding the inset turns an offset that is negative for a centred picture into a scroll position
  // from 0: -300 + 300 = 0.
  place(scrollView->get_hadjustment(), offset.x + insets_.left, contentWidth, boundsWidth_);
  place(scrollView->get_vadjustment(), offset.y + insets_.top, contentHeight, boundsHeight_);
}

// The reverse of the shift in layoutContent: the view's origin relative to the picture's corner,
// negative where there is a margin.
ScrollPoint ImageViewController::contentOffset() const {
  return {scrollView->get_hadjustment()->get_value() - insets_.left,
          scrollView->get_vadjustment()->get_value() - insets_.top};
}

// The picture's place as seen in the view: scrolled 200 to the right without a margin, its left
// edge is at -200.
ViewFrame ImageViewController::imageFrame() const {
  return {insets_.left - scrollView->get_hadjustment()->get_value(),
          insets_.top - scrollView->get_vadjustment()->get_value(), imageWidth_ * zoomScale_,
          imageHeight_ * zoomScale_};
}
