/*
 * Turns a live widget into pixels and measures on them. The widget is recorded as a render node,
 * drawn to a texture by its own window's renderer and carried through an in-memory PNG into a
 * pixbuf. The image starts at the widget's top left corner with one pixel per widget unit, so a
 * rectangle from areaIn for that widget as ancestor can go straight into textContrast, which reads
 * the image through pixelAt.
 */
#include "WidgetPixels.h"

#include "TestSupport.h"

#include <gtk/gtk.h>
#include <gtkmm/label.h>

#include <algorithm>
#include <cmath>
#include <map>

Glib::RefPtr<Gdk::Pixbuf> paintedWidget(Gtk::Widget& widget) {
  GtkNative* native = gtk_widget_get_native(widget.gobj());
  GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
  const int width = widget.get_width(), height = widget.get_height();
  if (!renderer || width <= 0 || height <= 0) return {};
  GdkPaintable* paintable = gtk_widget_paintable_new(widget.gobj());
  GskRenderNode* node = nullptr;
  // GTK drops the last frame's drawing while anything in it changes: wait for a frame that
  // keeps it.
  spinMainLoopUntil([&] {
    // Freeing a snapshot to its node consumes it, so each attempt starts a new one. A null node
    // means that nothing was recorded, and the loop tries again.
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), width, height);
    node = gtk_snapshot_free_to_node(snapshot);
    return node != nullptr;
  });
  g_object_unref(paintable);
  if (!node) return {};
  // The viewport fixes the texture at the widget's size and origin. Without it the renderer would
  // take the node's own bounds, and widget coordinates would no longer match pixels.
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
  gsk_render_node_unref(node);
  GBytes* png = gdk_texture_save_to_png_bytes(texture);
  g_object_unref(texture);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(png);
  GdkPixbuf* image = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  g_bytes_unref(png);
  return image ? Glib::wrap(image) : Glib::RefPtr<Gdk::Pixbuf>();
}

uint32_t pixelAt(const Glib::RefPtr<Gdk::Pixbuf>& image, int x, int y) {
  // Rows may be padded, so the step down is the rowstride and not width times channels. Nothing
  // checks x and y: callers keep them inside the image. An alpha channel is ignored.
  const guint8* p = image->get_pixels() + y * image->get_rowstride() + x * image->get_n_channels();
  return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}

std::string shownTexts(Gtk::Widget& root) {
  std::string texts;
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
    // A label's text comes before the texts of its own children, which the recursion below adds.
    if (auto* label = dynamic_cast<Gtk::Label*>(child)) texts += label->get_text().raw() + "\n";
    texts += shownTexts(*child);
  }
  return texts;
}

namespace {

double luminance(uint32_t rgb) {
  // Undoes the sRGB curve so that the channels can be added as light: 0x80 is 0.502 of full scale
  // but gives about 0.216.
  auto channel = [](uint32_t value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(rgb >> 16 & 0xff) + 0.7152 * channel(rgb >> 8 & 0xff) + 0.0722 * channel(rgb & 0xff);
}

}  // namespace

double textContrast(const Glib::RefPtr<Gdk::Pixbuf>& image, const Gdk::Rectangle& area) {
  std::map<uint32_t, int> counts;
  // The area is clipped to the image because pixelAt does not check its coordinates.
  const int x0 = std::max(0, area.get_x()), y0 = std::max(0, area.get_y());
  const int x1 = std::min(image->get_width(), area.get_x() + area.get_width());
  const int y1 = std::min(image->get_height(), area.get_y() + area.get_height());
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) ++counts[pixelAt(image, x, y)];
  if (counts.empty()) return 1;
  uint32_t background = counts.begin()->first;
  // On equal counts the lower colour value stays, since the map runs in ascending order and the
  // comparison is strict.
  for (const auto& [colour, count] : counts)
    if (count > counts[background]) background = colour;
  const double base = luminance(background);
  double farthest = base;
  for (const auto& [colour, count] : counts)
    if (std::abs(luminance(colour) - base) > std::abs(farthest - base)) farthest = luminance(colour);
  // Black on white gives (1 + 0.05) / (0 + 0.05) = 21; an area of a single colour gives 1.
  return (std::max(base, farthest) + 0.05) / (std::min(base, farthest) + 0.05);
}

Gdk::Rectangle areaIn(Gtk::Widget& widget, Gtk::Widget& ancestor) {
  graphene_rect_t bounds;
  // The empty rectangle makes textContrast return 1, as it finds no pixels there.
  if (!gtk_widget_compute_bounds(widget.gobj(), ancestor.gobj(), &bounds)) return Gdk::Rectangle(0, 0, 0, 0);
  return Gdk::Rectangle(static_cast<int>(bounds.origin.x), static_cast<int>(bounds.origin.y),
                        static_cast<int>(bounds.size.width), static_cast<int>(bounds.size.height));
}
