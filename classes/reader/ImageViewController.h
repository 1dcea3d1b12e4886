// ImageViewController: one picture of the open chapter over the whole reader, zoomable by
// pinch (Ctrl+wheel on desktop) and by double tap between its natural size and five times
// it, with a button back to reading (Escape too) and one that saves the picture into the
// user's pictures folder.
//
// The viewer reads only files inside the open book's folder (after resolving "..", "." and
// symbolic links) and data: URLs: a book cannot make it read anything else. Any other
// address, or bytes that are no picture, give an empty viewer whose back button still works.
// Saving never replaces an existing file, and its notice says whether the file was written.
//
// The reader owns the viewer while it is presented: `closing` tells it that it takes taps
// again, `closed` that the viewer has faded out and may be destroyed. The zoom, centring,
// admission and naming rules are static functions over plain values. Main thread only.
#pragma once

#include "platform/LifeToken.h"
#include "platform/ViewFrame.h"
#include "platform/WebViewHost.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/builder.h>
#include <gtkmm/button.h>
#include <gtkmm/eventcontroller.h>
#include <gtkmm/fixed.h>
#include <gtkmm/overlay.h>
#include <gtkmm/picture.h>
#include <gtkmm/revealer.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class EPubViewController;
class MyAlertView;
class TimedAnimation;

class ImageViewController : public sigc::trackable {
 public:
  // ---- Plain values and decisions ------------------------------------------------------

  // Where the picture sits in the scroll view after a zoom change: the content insets, and
  // the content offset when it is to be moved (offsets may be negative by the insets).
  struct Centring {
    bool movesOffset = false;
    ScrollPoint offset;
    double top = 0, left = 0, bottom = 0, right = 0;
  };
  // image: the picture's frame as zoomed; a picture smaller than the bounds either way is
  // centred on both axes.
  static Centring centring(const ViewFrame& image, double boundsWidth, double boundsHeight);
  // A touch with tapCount starts a double-tap zoom: exactly two taps, none under way.
  static bool startsDoubleTapZoom(bool automaticZooming, int tapCount);
  // The scale a double tap zooms to: back to 1 after a zoom that ended above 1, else 5.
  static double doubleTapScale(float lastZoomScale);
  // The rectangle, in the picture's points, that a zoom to scale around point (x, y) shows,
  // in a view of viewWidth x viewHeight over a scroll view of scrollWidth x scrollHeight.
  static ViewFrame zoomRect(double x, double y, double scale, double viewWidth, double viewHeight,
                            double scrollWidth, double scrollHeight);
  // The scale (within the limits) and the content offset that show rect in bounds, for a
  // picture of imageWidth x imageHeight at scale 1; the offset stays within the content.
  struct Zoom {
    double scale = 1;
    ScrollPoint offset;
  };
  // The scale a picture opens at: the whole of it in the bounds, and never above its own
  // size (a small picture opens at 1, centred), within the limits.
  static double fittedScale(double imageWidth, double imageHeight, double boundsWidth, double boundsHeight,
                            double minimumScale, double maximumScale);
  static Zoom zoomForRect(const ViewFrame& rect, double boundsWidth, double boundsHeight, double minimumScale,
                          double maximumScale, double imageWidth, double imageHeight);

  // Where the viewer may read a picture from.
  struct Source {
    enum class Kind { Refused, File, Data };
    Kind kind = Kind::Refused;
    std::string path;  // for a file: its real path
  };
  // url as the page reports it: a document address of the book (under bookHost) naming a
  // regular file inside bookFolder once resolved (DocumentScheme::fileFor), or a data: URL;
  // anything else is refused.
  static Source admitImagePath(const std::string& url, const std::string& bookHost, const std::string& bookFolder);
  // The bytes a data: URL carries (base64 or percent-encoded); nullopt when it is malformed.
  static std::optional<std::string> dataUrlBytes(const std::string& url);
  // The name of the attempt'th try (from 0) at saving a picture named name: "cover.png",
  // then "cover-2.png", "cover-3.png", ...
  static std::string savedFileName(const std::string& name, int attempt);
  // Writes bytes into folder (made when missing) as a new file under the first free
  // savedFileName. Never replaces a file; a failed write leaves nothing behind. The path
  // written; empty (and a log line) on failure.
  static std::string writeNewFile(const std::string& folder, const std::string& name, const std::string& bytes);
  // The user's pictures folder: the XDG one, else ~/Pictures.
  static std::string picturesFolder();

  // ---- The screen ----------------------------------------------------------------------

  // The viewer of imagePath over reader, built from its interface description; nullptr
  // (and a log line) when the description cannot be loaded. An unreadable picture gives an
  // empty viewer, not nullptr.
  static std::unique_ptr<ImageViewController> create(EPubViewController& reader, const std::string& imagePath);
  ~ImageViewController();
  ImageViewController(const ImageViewController&) = delete;
  ImageViewController& operator=(const ImageViewController&) = delete;

  // Fades the viewer in over overlay (the reader's own view) and takes the keyboard.
  void presentOver(Gtk::Overlay& overlay);
  Gtk::Widget& view() { return *root_; }

  // Reads and decodes the picture; it is shown fitted to the viewer (fittedScale) once
  // the viewer has its size.
  void viewDidLoad();
  // The reader takes taps again, and the viewer fades out.
  void backToReading();
  // Saves the picture into the pictures folder and shows the notice.
  void saveImageToPhotosAlbum();
  // The same into folder; true when the file was written.
  bool saveImageToFolder(const std::string& folder);
  // Zooms, animated, so that point (in the scroll view's coordinates) is the centre of the
  // visible area at scale.
  void zoomToPointInRootView(double x, double y, double scale);
  // Centres a picture smaller than the scroll view; run after every zoom change.
  void scrollViewDidZoom();
  // Any zoom has ended at scale.
  void scrollViewDidEndZooming(double scale);
  // A touch began at (x, y) in the scroll view's widget with its tap count.
  void touchesBegan(double x, double y, int tapCount);
  // A pinch: its scale since it began around the point (x, y) of the scroll view's widget.
  enum class Phase { Began, Changed, Ended };
  void handlePinch(Phase phase, double scale, double x, double y);

  // ---- What the screen shows -------------------------------------------------------------

  // The picture's size at scale 1 (0 x 0 for an empty viewer).
  int imageWidth() const { return imageWidth_; }
  int imageHeight() const { return imageHeight_; }
  double zoomScale() const { return zoomScale_; }
  double minimumZoomScale() const;
  double maximumZoomScale() const;
  // The content offset in the scroll view's terms (negative by the insets).
  ScrollPoint contentOffset() const;
  // The picture's frame in the scroll view's widget, as now placed and scrolled.
  ViewFrame imageFrame() const;
  // The "Lang" key of the notice last shown after a save; empty before.
  const std::string& noticeKey() const { return noticeKey_; }
  // The file the last successful save wrote.
  const std::string& savedPath() const { return savedPath_; }
  bool isClosing() const { return closing_; }

  // ---- State (named as the reader uses it) ---------------------------------------------

  EPubViewController* epubViewController = nullptr;
  std::string imagePath;
  Gtk::ScrolledWindow* scrollView = nullptr;
  Gtk::Picture* imageView = nullptr;
  bool automaticZooming = false;
  // The scale at which the latest zoom of any viewer ended, for the whole run.
  static inline float lastZoomScale = 0.0f;

  std::function<void()> closing;
  // Called once the viewer has faded out; the owner may destroy it from inside.
  std::function<void()> closed;

 private:
  ImageViewController(const Glib::RefPtr<Gtk::Builder>& builder);
  void installGestures();
  void boundsChanged(int width, int height);
  // Shows the picture at scale with the content offset (in the scroll view's terms).
  void showZoom(double scale, const ScrollPoint& offset);
  void layoutContent(const ScrollPoint& offset);
  void dismiss();

  Glib::RefPtr<Gtk::Builder> builder_;
  Gtk::Widget* root_ = nullptr;
  Gtk::Fixed* zoomContent_ = nullptr;
  Gtk::Button* backButton_ = nullptr;
  Gtk::Button* saveButton_ = nullptr;
  Glib::RefPtr<Gtk::Adjustment> zoomLimits_;
  Gtk::Revealer fade_;
  Gtk::Overlay* overlay_ = nullptr;
  std::vector<Glib::RefPtr<Gtk::EventController>> controllers_;
  std::string bookFolder_;
  std::string bookHost_;
  std::string imageBytes_;
  std::string imageName_;
  int imageWidth_ = 0;
  int imageHeight_ = 0;
  double zoomScale_ = 1;
  Centring insets_;
  double boundsWidth_ = 0;
  double boundsHeight_ = 0;
  double pinchStartScale_ = 1;
  ScrollPoint dragStart_;
  std::unique_ptr<TimedAnimation> zoomAnimation_;
  std::unique_ptr<MyAlertView> alertView_;
  std::string noticeKey_;
  std::string savedPath_;
  bool closing_ = false;
  bool built_ = false;
  // Whether the picture has been fitted to the first bounds it got.
  bool fitted_ = false;
  // Declared last: it ends first, before anything its guarded callbacks touch.
  LifeToken life_;
};
