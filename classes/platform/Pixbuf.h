// A decoded image held in memory (a GdkPixbuf: the image library under GTK, which needs no
// display), shared by every copy. This is the image type of the parts that run without a
// display (the import's cover thumbnail, catalog thumbnails, the reading background);
// screens hand it to GTK through gobj(). Empty when loading or scaling failed.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <memory>
#include <string>

class Pixbuf {
 public:
  Pixbuf() = default;
  // Takes over the caller's reference; nullptr gives an empty image.
  static Pixbuf adopt(GdkPixbuf* pixbuf);
  // The image encoded in bytes (any format the image library reads); empty when they are
  // no image. extension, when given, receives the format's usual file name extension.
  static Pixbuf decode(const std::string& bytes, std::string* extension = nullptr);

  explicit operator bool() const { return static_cast<bool>(pixbuf_); }
  GdkPixbuf* gobj() const { return pixbuf_.get(); }
  int width() const;
  int height() const;
  // A copy stretched to exactly width x height; empty for an empty image or a size below 1.
  Pixbuf scaled(int width, int height, GdkInterpType interpolation = GDK_INTERP_BILINEAR) const;
  // The image's mean colour, red, green and blue from 0 to 1; white for an empty image.
  std::array<double, 3> meanColor() const;

 private:
  std::shared_ptr<GdkPixbuf> pixbuf_;
};
