// PieProgressView: a small round progress indicator that fills a circle sector clockwise
// from twelve o'clock in proportion to a fraction from 0 to 1 (values outside are clamped,
// so a download of unknown length shows an empty pie).
#pragma once

#include <gtkmm/drawingarea.h>

class PieProgressView : public Gtk::DrawingArea {
 public:
  explicit PieProgressView(int size = 32);

  double progress() const { return progress_; }
  void setProgress(double fraction);

  // The clamped fraction a value is drawn with.
  static double clampedProgress(double fraction);
  // Draws the pie of fraction into a width by height box at the origin, in color: for
  // views that paint a pie themselves rather than holding one.
  static void drawPie(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height, double fraction,
                      const Gdk::RGBA& color);

 private:
  void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);

  double progress_ = 0;
};
