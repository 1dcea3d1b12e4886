// A decoded image held in memory (a GdkPixbuf: the image library under GTK, which needs no
// display), shared by every copy. This is the image type of the parts that run without a
// display (the import's cover thumbnail, catalog thumbnails, the reading background);
// screens hand it to GTK through gobj(). Empty when loading or scaling failed.
//
// Pictures come from books and catalogs, whose declared sizes are not to be believed: a few
// kilobytes of PNG can declare 20000 x 20000 pixels (1.6 GB once decoded). decode() and load()
// read the declared size before anything is decoded and refuse a picture over the pixel
// budget (no pixel memory is taken for it), and decode at the size asked for where the
// format allows (JPEG decodes at down to an eighth of its size; other formats are decoded
// whole, within the budget, then scaled).
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// How a picture is decoded: at most maxWidth x maxHeight keeping its proportions (never
// enlarged; 0: no limit), or with stretch exactly that size; refused above pixelBudget
// (by default 4096 x 4096 pixels, 64 MB once decoded: above any cover or picture a book
// page shows).
struct PixbufFit {
  int maxWidth = 0;
  int maxHeight = 0;
  bool stretch = false;
  int64_t pixelBudget = 4096LL * 4096;
};

class Pixbuf {
 public:
  static constexpr int64_t kPixelBudget = PixbufFit().pixelBudget;

  using Fit = PixbufFit;

  Pixbuf() = default;
  // Takes over the caller's reference; nullptr gives an empty image.
  static Pixbuf adopt(GdkPixbuf* pixbuf);
  // The image encoded in bytes (any format the image library reads); empty when they are
  // no image or declare more pixels than fit allows. extension, when given, receives the
  // format's usual file name extension.
  static Pixbuf decode(const std::string& bytes, std::string* extension = nullptr, const Fit& fit = Fit());
  // The same for an image file, read piece by piece; empty (and a log line) when it cannot
  // be read or decoded or is over the budget.
  static Pixbuf load(const std::string& path, const Fit& fit = Fit());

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
