/*
 * Decodes pictures from memory or from a file by feeding them piecewise to a GdkPixbufLoader, and
 * offers scaling and a mean colour on the result. decode and load differ only in the read function
 * they hand to decodePieces. While a piece is being written, the loader calls onSizePrepared,
 * which refuses a picture over the pixel budget or sets a smaller target size. Failure gives an
 * empty Pixbuf, on which the other methods still work.
 */
#include "platform/Pixbuf.h"

#include "platform/Log.h"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Pieces handed to the loader: a refused picture stops being read after the piece that
// declared its size.
constexpr size_t kPieceSize = 64 * 1024;

// Lives on decodePieces's stack and is reached by onSizePrepared through the signal's data
// pointer, so it must outlast the loader.
struct Decoding {
  Pixbuf::Fit fit;
  bool refused = false;
  int declaredWidth = 0;
  int declaredHeight = 0;
};

void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* decoding = static_cast<Decoding*>(data);
  decoding->declaredWidth = width;
  decoding->declaredHeight = height;
  const Pixbuf::Fit& fit = decoding->fit;
  // The product is taken in 64 bits: 65536 x 65536 would overflow an int and could slip under the
  // budget.
  if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > fit.pixelBudget) {
    // A size of 0 tells the format's loader to stop before it takes any pixel memory.
    decoding->refused = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
    return;
  }
  if (fit.maxWidth <= 0 || fit.maxHeight <= 0) return;
  if (fit.stretch) return gdk_pixbuf_loader_set_size(loader, fit.maxWidth, fit.maxHeight);
  // The 1.0 prevents enlarging. For 4000 x 3000 in a 1000 x 1000 box the scale is min(1, 0.25,
  // 0.33) = 0.25, giving 1000 x 750. For 5000 x 2 in 100 x 100 it is 0.02, and the height of 0.04
  // rounds to 0, so it is raised to 1.
  double scale = std::min({1.0, static_cast<double>(fit.maxWidth) / width, static_cast<double>(fit.maxHeight) / height});
  if (scale < 1)
    gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(std::lround(width * scale))),
                               std::max(1, static_cast<int>(std::lround(height * scale))));
}

// Feeds the pieces that read() gives (false at the end) to a loader; what it decoded, or an
// empty image with the reason in *why.
Pixbuf decodePieces(const std::function<bool(std::string&)>& read, const Pixbuf::Fit& fit, std::string* extension,
                    std::string* why) {
  Decoding decoding;
  decoding.fit = fit;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &decoding);
  GError* error = nullptr;
  bool written = true;
  std::string piece;
  while (written && !decoding.refused && read(piece))
    written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(piece.data()), piece.size(), &error);
  // A loader must be closed before its last reference goes, even after a failed write. The error
  // is passed only if the write left it unset, since a GError must not be overwritten. A failed
  // close, as for a truncated file, discards the partial picture.
  bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  GdkPixbuf* image = written && closed && !decoding.refused ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (decoding.refused) {
    *why = "it declares " + std::to_string(decoding.declaredWidth) + " x " + std::to_string(decoding.declaredHeight) +
           " pixels, more than " + std::to_string(fit.pixelBudget);
  } else if (!image) {
    *why = error ? error->message : "not an image";
  }
  g_clear_error(&error);
  if (image && extension) {
    extension->clear();
    GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
    gchar** extensions = format ? gdk_pixbuf_format_get_extensions(format) : nullptr;
    if (extensions && extensions[0]) *extension = extensions[0];
    g_strfreev(extensions);
  }
  // The loader owns its pixbuf, so an extra reference is taken for adopt before the loader is
  // released.
  Pixbuf decoded = Pixbuf::adopt(image ? GDK_PIXBUF(g_object_ref(image)) : nullptr);
  g_object_unref(loader);
  return decoded;
}

}  // namespace

// Takes over the caller's reference without adding one; null gives an empty image.
Pixbuf Pixbuf::adopt(GdkPixbuf* pixbuf) {
  Pixbuf image;
  if (pixbuf) image.pixbuf_.reset(pixbuf, g_object_unref);
  return image;
}

Pixbuf Pixbuf::decode(const std::string& bytes, std::string* extension, const Fit& fit) {
  size_t offset = 0;
  auto read = [&](std::string& piece) {
    if (offset >= bytes.size()) return false;
    // The last piece may be shorter: 150000 bytes go out as 65536, 65536 and 18928.
    piece.assign(bytes, offset, kPieceSize);
    offset += piece.size();
    return true;
  };
  std::string why;
  Pixbuf image = decodePieces(read, fit, extension, &why);
  // Bytes that are simply not an image give an empty result without a log line. The word searched
  // for comes from decodePieces's refusal text, so the two must change together.
  if (!image && why.find("declares") != std::string::npos) logLine("picture refused: %s", why.c_str());
  return image;
}

Pixbuf Pixbuf::load(const std::string& path, const Fit& fit) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  GFileInputStream* stream = g_file_read(file, nullptr, &error);
  g_object_unref(file);
  if (!stream) {
    logLine("cannot load image %s: %s", path.c_str(), error ? error->message : "");
    g_clear_error(&error);
    return {};
  }
  bool failedRead = false;
  auto read = [&](std::string& piece) {
    piece.resize(kPieceSize);
    gssize got = g_input_stream_read(G_INPUT_STREAM(stream), piece.data(), piece.size(), nullptr, &error);
    if (got < 0) failedRead = true;
    piece.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return got > 0;
  };
  std::string why;
  Pixbuf image = decodePieces(read, fit, nullptr, &why);
  // decodePieces takes a read error for the end of the data, so the stream's own reason replaces
  // the one it gave.
  if (failedRead) why = error ? error->message : "read error";
  g_clear_error(&error);
  g_object_unref(stream);
  if (!image) logLine("cannot load image %s: %s", path.c_str(), why.c_str());
  return image;
}

int Pixbuf::width() const { return pixbuf_ ? gdk_pixbuf_get_width(pixbuf_.get()) : 0; }

int Pixbuf::height() const { return pixbuf_ ? gdk_pixbuf_get_height(pixbuf_.get()) : 0; }

Pixbuf Pixbuf::scaled(int width, int height, GdkInterpType interpolation) const {
  if (!pixbuf_ || width <= 0 || height <= 0) return {};
  return adopt(gdk_pixbuf_scale_simple(pixbuf_.get(), width, height, interpolation));
}

std::array<double, 3> Pixbuf::meanColor() const {
  // Shrinking to a single pixel with TILES averages the whole picture. A channel byte of 51
  // becomes 0.2; an empty image counts as white.
  Pixbuf mean = scaled(1, 1, GDK_INTERP_TILES);
  const guint8* pixel = mean ? gdk_pixbuf_read_pixels(mean.gobj()) : nullptr;
  if (!pixel) return {1, 1, 1};
  return {pixel[0] / 255.0, pixel[1] / 255.0, pixel[2] / 255.0};
}
