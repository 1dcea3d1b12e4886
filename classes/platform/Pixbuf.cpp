#include "platform/Pixbuf.h"

Pixbuf Pixbuf::adopt(GdkPixbuf* pixbuf) {
  Pixbuf image;
  if (pixbuf) image.pixbuf_.reset(pixbuf, g_object_unref);
  return image;
}

int Pixbuf::width() const { return pixbuf_ ? gdk_pixbuf_get_width(pixbuf_.get()) : 0; }

int Pixbuf::height() const { return pixbuf_ ? gdk_pixbuf_get_height(pixbuf_.get()) : 0; }

Pixbuf Pixbuf::scaled(int width, int height, GdkInterpType interpolation) const {
  if (!pixbuf_ || width <= 0 || height <= 0) return {};
  return adopt(gdk_pixbuf_scale_simple(pixbuf_.get(), width, height, interpolation));
}
