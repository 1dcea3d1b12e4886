#include "reader/PageTurner.h"

#include "platform/WebViewHost.h"
#include "prefs/AppSettings.h"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/widgetpaintable.h>

#include <algorithm>

namespace {

// A chapter of several pages is snapshotted half a second after its load: by then the
// engine has painted it, and a snapshot taken earlier would show an empty page.
constexpr guint kSnapshotDelayMilliseconds = 500;

}  // namespace

PageTurner::PageTurner(Gtk::Fixed& view, Gtk::Fixed& readerView, Gtk::Picture& pageImageView, const SizeVars& sizeVars)
    : view_(view), readerView_(readerView), pageImageView_(pageImageView), sizeVars_(sizeVars) {}

PageTurner::~PageTurner() {
  snapshotTimer_.disconnect();
  snapshotAfterPaint_.disconnect();
  animations_.clear();
}

void PageTurner::layout() {
  const SizeVars& s = sizeVars_;
  placeAtFrame(view_, readerView_, {readerViewX_, 0, s.viewWidth, s.viewHeight});
  placeAtFrame(view_, pageImageView_, {pageImageX_, 0, s.viewWidth, s.viewHeight});
}

void PageTurner::showTurn(int direction, bool vertical, WebViewHost& page) {
  if (AppSettings::getBoolSetting("leafwrightCommonPagingAnimate")) {
    showPageImage();
    animateTurn(PageGeometry::turnTargetX(direction, vertical, sizeVars_.viewWidth), sizeVars_.pageWidth);
    return;
  }
  placeReaderView(0);
  placePageImageView(0);
  hidePageImage();
  // Taken once the new offset is on screen: at once it would still show the old page.
  setPageImageWhenPainted(page);
}

void PageTurner::animateTurn(double targetX, double pageWidth) {
  const double startImage = pageImageX_;
  const double startReader = readerViewX_;
  const double duration = PageGeometry::turnDuration(targetX, startImage, pageWidth);
  auto step = [this, startImage, targetX, startReader](double value) {
    placePageImageView(startImage + (targetX - startImage) * value);
    placeReaderView(startReader * (1 - value));
  };
  auto done = [this] {
    pageImageView_.set_visible(false);
    placeReaderView(0);
    setPageImage();
    std::erase_if(animations_, [](const std::unique_ptr<TimedAnimation>& turn) { return turn->isFinished(); });
  };
  animations_.push_back(std::make_unique<TimedAnimation>(view_, 0, 1, static_cast<unsigned>(duration * 1000), step,
                                                         done, TimedAnimation::Easing::EaseInOutCubic));
  animations_.back()->play();
}

void PageTurner::placeReaderView(double x) {
  readerViewX_ = x;
  view_.move(readerView_, x, 0);
}

void PageTurner::placePageImageView(double x) {
  pageImageX_ = x;
  view_.move(pageImageView_, x, 0);
}

double PageTurner::readerViewX() const {
  GskTransform* placement = gtk_fixed_get_child_transform(GTK_FIXED(view_.gobj()), GTK_WIDGET(readerView_.gobj()));
  float x = 0, y = 0;
  if (placement) gsk_transform_to_translate(placement, &x, &y);
  return x;
}

void PageTurner::showPageImage() {
  pageImageView_.set_visible(true);
  pageImageView_.set_opacity(1);
}

void PageTurner::hidePageImage() {
  pageImageView_.set_visible(false);
  pageImageView_.set_opacity(1);
}

bool PageTurner::isPageImageShown() const { return pageImageView_.get_visible(); }

Glib::RefPtr<Gdk::Texture> PageTurner::pageImage() const {
  return std::dynamic_pointer_cast<Gdk::Texture>(pageImageView_.get_paintable());
}

void PageTurner::setPageImageWhenPainted(WebViewHost& page) {
  // The page view drops its paint callbacks when it goes.
  page.whenPainted(life_.guard([this] { setPageImage(); }));
}

void PageTurner::setPageImageAfterLoad(WebViewHost& page, bool onePage) {
  if (onePage) {
    setPageImageWhenPainted(page);
    return;
  }
  auto snapshot = [this] {
    setPageImage();
    return false;
  };
  snapshotTimer_ = Glib::signal_timeout().connect(life_.guard(snapshot), kSnapshotDelayMilliseconds);
}

void PageTurner::setPageImage() {
  int width = static_cast<int>(sizeVars_.viewWidth);
  int height = static_cast<int>(sizeVars_.viewHeight);
  GtkNative* native = gtk_widget_get_native(GTK_WIDGET(readerView_.gobj()));
  GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
  if (!renderer || width <= 0 || height <= 0) return;
  // A widget paintable copies the drawing GTK made of readerView in its last frame. Before
  // the first layout there is none, and any change inside it since (the engine's frame of a
  // new offset, a label) drops it until the next frame: then the snapshot follows that frame,
  // which shows the change, instead of giving nothing or an older page.
  auto paintable = Gtk::WidgetPaintable::create(readerView_);
  GdkPaintable* image = gdk_paintable_get_current_image(GDK_PAINTABLE(paintable->gobj()));
  int scale = readerView_.get_scale_factor();
  GskRenderNode* node = nullptr;
  if (gdk_paintable_get_intrinsic_width(image) > 0) {
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gtk_snapshot_scale(snapshot, static_cast<float>(scale), static_cast<float>(scale));
    gdk_paintable_snapshot(image, snapshot, width, height);
    node = gtk_snapshot_free_to_node(snapshot);
  }
  g_object_unref(image);
  if (!node) {
    if (!readerView_.get_mapped() || snapshotAfterPaint_.connected()) return;
    auto clock = readerView_.get_frame_clock();
    if (!clock) return;
    auto afterPaint = [this] {
      snapshotAfterPaint_.disconnect();
      setPageImage();
    };
    snapshotAfterPaint_ = clock->signal_paint().connect(life_.guard(afterPaint), true);
    clock->request_phase(Gdk::FrameClock::Phase::LAYOUT);
    return;
  }
  graphene_rect_t bounds =
      GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width * scale), static_cast<float>(height * scale));
  GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
  gsk_render_node_unref(node);
  pageImageView_.set_paintable(Glib::wrap(GDK_PAINTABLE(texture)));
  pageImageView_.set_visible(false);
  pageImageView_.set_opacity(1);
  pageImageX_ = 0;
  placeAtFrame(view_, pageImageView_, {0, 0, static_cast<double>(width), static_cast<double>(height)});
}
