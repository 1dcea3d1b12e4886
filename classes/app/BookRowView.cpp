/*
 * Paints one library row from plain values. The setters store what changed, mark the text layouts
 * stale by setting layoutWidth_ to -1 where the space or the words differ, and queue a redraw. The
 * next snapshot_vfunc calls prepareTexts, which fills in the cover and the layouts, and then draws
 * cover, texts and accessory from left to right. Alongside the painting, updateAccessible puts the
 * same title, author and progress into words for the screen reader.
 */
#include "app/BookRowView.h"

#include "platform/AccessibleText.h"
#include "platform/Lang.h"
#include "platform/PieProgressView.h"

#include <gtkmm/icontheme.h>
#include <gtkmm/snapshot.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace {

// Both sizes are absolute, so prepareTexts scales them by PANGO_SCALE and the font resolution does
// not change them.
constexpr int kTitleSize = 20;
constexpr int kAuthorSize = 18;
// The author line is dimmed as a dim-label is.
constexpr double kAuthorAlpha = 0.55;

// Moves add up: each call starts from the origin the last one left, until the snapshot is
// restored.
void translate(const Glib::RefPtr<Gtk::Snapshot>& snapshot, float x, float y) {
  graphene_point_t point = GRAPHENE_POINT_INIT(x, y);
  gtk_snapshot_translate(snapshot->gobj(), &point);
}

}  // namespace

BookRowView::BookRowView(std::function<Glib::RefPtr<Gdk::Texture>(const std::string&)> coverOf)
    : Glib::ObjectBase("LwBookRowView"), coverOf_(std::move(coverOf)) {
  set_hexpand(true);
  // The list reuses its row for headers too: a row that shows no book says nothing of one.
  signal_show().connect([this] { updateAccessible(); });
  // Hiding takes back what updateAccessible put on the list's row; showing puts it there again.
  signal_hide().connect([this] {
    if (Gtk::Widget* row = listRow()) {
      gtk_accessible_reset_property(GTK_ACCESSIBLE(row->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL);
      gtk_accessible_reset_state(GTK_ACCESSIBLE(row->gobj()), GTK_ACCESSIBLE_STATE_CHECKED);
    }
  });
}

std::string BookRowView::accessibleName(const std::string& title, const std::string& author, double progress) {
  // The small addend makes up for binary rounding: 0.29 * 100 gives 28.999999999999996, which
  // would floor to 28 instead of 29. It is too small to lift 99.9 to 100.
  const int percent = static_cast<int>(std::floor(PieProgressView::clampedProgress(progress) * 100 + 1e-9));
  return title + (author.empty() ? "" : ", " + author) + ", " + Lang::format("PercentRead", percent);
}

// Walks up by accessible role, not by widget type or a fixed depth, so widgets placed between the
// list's row and this one do not matter.
Gtk::Widget* BookRowView::listRow() const {
  for (Gtk::Widget* widget = const_cast<BookRowView*>(this)->get_parent(); widget; widget = widget->get_parent())
    if (gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(widget->gobj())) == GTK_ACCESSIBLE_ROLE_LIST_ITEM)
      return widget;
  return nullptr;
}

void BookRowView::updateAccessible() {
  const std::string name = accessibleName(title_, author_, progress_);
  AccessibleText::label(*this, name);
  // A hidden row updates only its own label. The show handler calls this again, so texts set while
  // hidden still reach the list's row.
  Gtk::Widget* row = get_visible() ? listRow() : nullptr;
  if (!row) return;
  AccessibleText::label(*row, name);
  // With the pie the state is removed, not set to false: false would announce an unchecked item
  // where nothing can be checked.
  if (accessory_ == Accessory::Progress)
    gtk_accessible_reset_state(GTK_ACCESSIBLE(row->gobj()), GTK_ACCESSIBLE_STATE_CHECKED);
  else
    AccessibleText::checked(*row, accessory_ == Accessory::Selected);
}

void BookRowView::setBook(const std::string& bookId) {
  if (bookId == bookId_) return;
  bookId_ = bookId;
  cover_.reset();
  // The texts start after the cover, whose width may differ for the new book, so the layouts go
  // stale with it.
  layoutWidth_ = -1;
  queue_draw();
}

void BookRowView::setTexts(const std::string& title, const std::string& author) {
  if (title == title_ && author == author_) return;
  title_ = title;
  author_ = author;
  layoutWidth_ = -1;
  updateAccessible();
  queue_draw();
}

// Layouts stay valid here, since the pie takes the same room at any progress. In edit mode the
// value changes only the spoken name, so nothing is redrawn.
void BookRowView::setProgress(double fraction) {
  double value = PieProgressView::clampedProgress(fraction);
  if (value == progress_) return;
  progress_ = value;
  updateAccessible();
  if (accessory_ == Accessory::Progress) queue_draw();
}

void BookRowView::setAccessory(Accessory accessory) {
  if (accessory == accessory_) return;
  accessory_ = accessory;
  // The pie reserves 32 + 8 = 40 at the end and the mark 24 + 12 = 36, so the room for the texts
  // changes.
  layoutWidth_ = -1;
  updateAccessible();
  queue_draw();
}

Gtk::SizeRequestMode BookRowView::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void BookRowView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                int& naturalBaseline) const {
  // A width of 0 asks for no room of its own; the row expands into what its container gives. The
  // baselines of -1 mean it has none.
  minimum = natural = orientation == Gtk::Orientation::VERTICAL ? kHeight : 0;
  minimumBaseline = naturalBaseline = -1;
}

void BookRowView::prepareTexts(int width) {
  // The cover comes before the layouts because its width decides where the texts start. While
  // coverOf_ gives nothing, each paint asks again.
  if (!cover_ && coverOf_ && !bookId_.empty()) cover_ = coverOf_(bookId_);
  if (width == layoutWidth_ && titleLayout_) return;
  layoutWidth_ = width;
  const int textX = kCoverOrigin + (cover_ ? cover_->get_width() : 0) + kTextGap;
  const int end = accessory_ == Accessory::Progress ? kPieSize + kPieEndMargin : kMarkSize + kMarkEndMargin;
  // For a 400 wide row with a 50 wide cover and the pie: textX is 5 + 50 + 10 = 65, end is 40, and
  // 400 - 65 - 40 - 10 leaves 285. The floor of 0 matters, as Pango takes a negative width as no
  // limit and would not shorten the text.
  const int textWidth = std::max(0, width - textX - end - kTextGap);
  Pango::FontDescription font = get_pango_context()->get_font_description();
  auto line = [&](const std::string& text, int size) {
    Glib::RefPtr<Pango::Layout> layout = create_pango_layout(text);
    Pango::FontDescription sized = font;
    sized.set_absolute_size(size * PANGO_SCALE);
    layout->set_font_description(sized);
    // Keeps a line break inside a title from starting a second line.
    layout->set_single_paragraph_mode(true);
    layout->set_ellipsize(Pango::EllipsizeMode::END);
    layout->set_width(textWidth * PANGO_SCALE);
    return layout;
  };
  titleLayout_ = line(title_, kTitleSize);
  authorLayout_ = line(author_, kAuthorSize);
}

void BookRowView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const int width = get_width(), height = get_height();
  prepareTexts(width);
  if (cover_)
    snapshot->append_texture(cover_,
                             Gdk::Rectangle(kCoverOrigin, kCoverOrigin, cover_->get_width(), cover_->get_height()));

  const Gdk::RGBA color = get_style_context()->get_color();
  Gdk::RGBA dimmed = color;
  // Scales the style's own alpha, so a colour that is already translucent is dimmed further.
  dimmed.set_alpha(color.get_alpha() * kAuthorAlpha);
  int titleWidth = 0, titleHeight = 0, authorWidth = 0, authorHeight = 0;
  titleLayout_->get_pixel_size(titleWidth, titleHeight);
  authorLayout_->get_pixel_size(authorWidth, authorHeight);
  const float textX = static_cast<float>(kCoverOrigin + (cover_ ? cover_->get_width() : 0) + kTextGap);
  // Centres the two lines as one block: heights of 27 and 24 in a row of 85 start at (85 - 51) / 2
  // = 17.
  const float textY = static_cast<float>(height - titleHeight - authorHeight) / 2;
  snapshot->save();
  translate(snapshot, textX, textY);
  snapshot->append_layout(titleLayout_, color);
  translate(snapshot, 0, static_cast<float>(titleHeight));
  snapshot->append_layout(authorLayout_, dimmed);
  snapshot->restore();

  if (accessory_ == Accessory::Progress) {
    const int x = width - kPieEndMargin - kPieSize, y = (height - kPieSize) / 2;
    Cairo::RefPtr<Cairo::Context> cr = snapshot->append_cairo(Gdk::Rectangle(x, y, kPieSize, kPieSize));
    // The Cairo context uses the row's coordinates; the move puts the pie's corner at its origin.
    cr->translate(x, y);
    PieProgressView::drawPie(cr, kPieSize, kPieSize, progress_, color);
    return;
  }
  auto theme = Gtk::IconTheme::get_for_display(get_display());
  auto icon = theme->lookup_icon(accessory_ == Accessory::Selected ? "check_selected" : "check_empty", kMarkSize,
                                 get_scale_factor(), get_direction());
  if (!icon) return;
  snapshot->save();
  translate(snapshot, static_cast<float>(width - kMarkEndMargin - kMarkSize),
            static_cast<float>(height - kMarkSize) / 2);
  icon->snapshot(snapshot, kMarkSize, kMarkSize);
  snapshot->restore();
}
