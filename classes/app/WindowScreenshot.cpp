/*
 * Takes a picture of a window by waiting for the frame clock's after-paint signal and rendering
 * the window's drawing to a texture, then a PNG. write sets up the wait and render does the work;
 * when there is no drawing yet, render calls write again for another frame.
 */
#include "app/WindowScreenshot.h"

#include <gdkmm/frameclock.h>

#include <gtk/gtk.h>

void WindowScreenshot::write(const std::string& path, Done done) {
  if (!window_.get_mapped()) {
    done(false, "the window is not shown");
    return;
  }
  auto clock = window_.get_frame_clock();
  if (!clock) {
    done(false, "the window has no frame clock");
    return;
  }
  struct Pending {
    std::function<void()> render;
    gulong handler = 0;
  };
  auto* pending = new Pending{life_.guard([this, path, done] { render(path, done); })};
  pending->handler = g_signal_connect_data(
      clock->gobj(), "after-paint", G_CALLBACK(+[](GdkFrameClock* frameClock, gpointer data) {
        // Copied first, because disconnecting frees the object that data points to.
        Pending job = *static_cast<Pending*>(data);
        g_signal_handler_disconnect(frameClock, job.handler);  // frees data
        job.render();
      }),
      pending, +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
  clock->request_phase(Gdk::FrameClock::Phase::PAINT);
  // Without a queued redraw an unchanged window might have nothing to paint.
  window_.queue_draw();
}

void WindowScreenshot::render(const std::string& path, const Done& done) {
  GtkWidget* widget = GTK_WIDGET(window_.gobj());
  int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
  GdkPaintable* paintable = gtk_widget_paintable_new(widget);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), width, height);
  // This consumes the snapshot and gives null when nothing was drawn.
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  g_object_unref(paintable);
  if (!node) {
    // The drawing was dropped: the picture follows the next frame, which has it.
    if (++framesWaited_ < kFrameLimit) {
      write(path, done);
      return;
    }
    framesWaited_ = 0;
    done(false, "cannot draw the window for " + path);
    return;
  }
  framesWaited_ = 0;
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(widget));
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  GdkTexture* texture = renderer ? gsk_renderer_render_texture(renderer, node, &bounds) : nullptr;
  bool ok = texture && gdk_texture_save_to_png(texture, path.c_str());
  if (texture) g_object_unref(texture);
  gsk_render_node_unref(node);
  done(ok, ok ? "" : "cannot write " + path);
}
