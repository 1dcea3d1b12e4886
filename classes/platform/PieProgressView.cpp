/*
 * Draws a thin ring with a filled sector inside it, in the widget's current text colour.
 * setProgress stores a clamped fraction and queues a redraw; GTK then calls draw, which passes the
 * state to the static drawPie.
 */
#include "platform/PieProgressView.h"

#include <algorithm>
#include <cmath>

PieProgressView::PieProgressView(int size) {
  set_content_width(size);
  set_content_height(size);
  set_halign(Gtk::Align::CENTER);
  set_valign(Gtk::Align::CENTER);
  add_css_class("lw-pie");
  set_draw_func(sigc::mem_fun(*this, &PieProgressView::draw));
}

double PieProgressView::clampedProgress(double fraction) {
  // NaN would pass through std::clamp unchanged; infinity also counts as 0 here, not as a full
  // pie.
  if (!std::isfinite(fraction)) return 0;
  return std::clamp(fraction, 0.0, 1.0);
}

void PieProgressView::setProgress(double fraction) {
  double value = clampedProgress(fraction);
  if (value == progress_) return;
  progress_ = value;
  queue_draw();
}

void PieProgressView::draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
  drawPie(cr, width, height, progress_, get_style_context()->get_color());
}

void PieProgressView::drawPie(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height, double fraction,
                              const Gdk::RGBA& color) {
  const double cx = width / 2.0, cy = height / 2.0;
  // The margin keeps the ring's stroke within the box: at size 32 the radius is 14.5 and the
  // sector's is 12.
  const double radius = std::min(width, height) / 2.0 - 1.5;
  if (radius <= 0) return;
  const double progress = clampedProgress(fraction);
  cr->set_line_width(1.5);
  cr->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), 0.55);
  cr->arc(cx, cy, radius, 0, 2 * M_PI);
  cr->stroke();
  if (progress <= 0) return;
  const double start = -M_PI / 2;
  cr->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), 0.85);
  cr->move_to(cx, cy);
  // Cairo's y axis points down, so growing angles run clockwise: 0.25 goes from -90 to 0 degrees,
  // twelve to three o'clock.
  cr->arc(cx, cy, radius - 2.5, start, start + progress * 2 * M_PI);
  cr->close_path();
  cr->fill();
}
