#include "platform/Pixbuf.h"

Pixbuf Pixbuf::adopt(GdkPixbuf* pixbuf) {
  Pixbuf image;
  if (pixbuf) image.pixbuf_.reset(pixbuf, g_object_unref);
  return image;
}

Pixbuf Pixbuf::decode(const std::string& bytes, std::string* extension) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool loaded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  loaded = gdk_pixbuf_loader_close(loader, nullptr) && loaded;
  GdkPixbuf* image = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (image && extension) {
    extension->clear();
    GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
    gchar** extensions = format ? gdk_pixbuf_format_get_extensions(format) : nullptr;
    if (extensions && extensions[0]) *extension = extensions[0];
    g_strfreev(extensions);
  }
  Pixbuf decoded = adopt(image ? GDK_PIXBUF(g_object_ref(image)) : nullptr);
  g_object_unref(loader);
  return decoded;
}

int Pixbuf::width() const { return pixbuf_ ? gdk_pixbuf_get_width(pixbuf_.get()) : 0; }

int Pixbuf::height() const { return pixbuf_ ? gdk_pixbuf_get_height(pixbuf_.get()) : 0; }

Pixbuf Pixbuf::scaled(int width, int height, GdkInterpType interpolation) const {
  if (!pixbuf_ || width <= 0 || height <= 0) return {};
  return adopt(gdk_pixbuf_scale_simple(pixbuf_.get(), width, height, interpolation));
}

std::array<double, 3> Pixbuf::meanColor() const {
  Pixbuf mean = scaled(1, 1, GDK_INTERP_TILES);
  const guint8* pixel = mean ? gdk_pixbuf_read_pixels(mean.gobj()) : nullptr;
  if (!pixel) return {1, 1, 1};
  return {pixel[0] / 255.0, pixel[1] / 255.0, pixel[2] / 255.0};
}
