/*
 * Draws one row of a catalog list in one of four forms: an entry, a heading, a loading or empty
 * notice, or a failure with a retry button. The forms share one set of widgets in a fixed
 * container, so each show method sets the visibility of every part and a row can change from one
 * form to another. Positions are computed by hand from the view width passed in, so a row has to
 * be shown again when that width changes. create() hands out a cell only if all its widgets were
 * found.
 */
#include "catalog/BookStoreTableViewCell.h"

#include "platform/AccessibleText.h"
#include "platform/Lang.h"
#include "platform/Log.h"
#include "platform/RequiredWidget.h"
#include "platform/ScreenResources.h"
#include "storage/MiscUtils.h"

#include <algorithm>
#include <cmath>

namespace {

// The height of one line of text in the label's font.
double lineHeight(Gtk::Label& label, const std::string& text) {
  // The layout uses the label's current style, so style classes must be set before measuring. A
  // space stands in for empty text.
  Glib::RefPtr<Pango::Layout> layout = label.create_pango_layout(text.empty() ? " " : text);
  int width = 0;
  int height = 0;
  layout->get_pixel_size(width, height);
  return height;
}

constexpr char kHeadingStyle[] = "title-4";

// Sizes are cut to whole pixels and kept at zero or above, because GTK reads -1 as "no size set".
// A text width of -12 in a very narrow view thus becomes 0.
void place(Gtk::Fixed& fixed, Gtk::Widget& child, const ViewFrame& frame) {
  child.set_size_request(std::max(0, static_cast<int>(frame.width)), std::max(0, static_cast<int>(frame.height)));
  fixed.move(child, frame.x, frame.y);
}

}  // namespace

std::unique_ptr<BookStoreTableViewCell> BookStoreTableViewCell::create() {
  Glib::RefPtr<Gtk::Builder> builder = ScreenResources::loadInterface("BookStoreTableViewCell");
  if (!builder) return nullptr;
  std::unique_ptr<BookStoreTableViewCell> cell(new BookStoreTableViewCell(builder));
  if (!cell->built_) return nullptr;
  return cell;
}

BookStoreTableViewCell::BookStoreTableViewCell(const Glib::RefPtr<Gtk::Builder>& builder) : builder_(builder) {
  root_ = requiredWidget<Gtk::Fixed>(builder, "BookStoreTableViewCell");
  mThumbImageView = requiredWidget<Gtk::Picture>(builder, "mThumbImageView");
  mTextLabel = requiredWidget<Gtk::Label>(builder, "mTextLabel");
  mDetailTextLabel = requiredWidget<Gtk::Label>(builder, "mDetailTextLabel");
  accessoryView_ = requiredWidget<Gtk::Image>(builder, "accessoryView");
  loadingSpinner_ = requiredWidget<Gtk::Spinner>(builder, "loadingSpinner");
  loadingLabel_ = requiredWidget<Gtk::Label>(builder, "loadingLabel");
  nullCatalogLabel_ = requiredWidget<Gtk::Label>(builder, "nullCatalogLabel");
  failureLabel_ = requiredWidget<Gtk::Label>(builder, "failureLabel");
  retryButton_ = requiredWidget<Gtk::Button>(builder, "retryButton");
  built_ = allWidgetsFound(root_, mThumbImageView, mTextLabel, mDetailTextLabel, accessoryView_, loadingSpinner_,
                           loadingLabel_, nullCatalogLabel_, failureLabel_, retryButton_);
  // The label is set only when all widgets were found, since retryButton_ may be null otherwise.
  if (built_) retryButton_->set_label(Lang::get("Retry"));
}

int BookStoreTableViewCell::rowHeight(double thumbHeight) {
  // The added 10 is the margin of 5 above and below the picture that layoutFor() takes off again.
  // Above the minimum, a picture 150.7 high gives 150 + 10 = 160.
  return thumbHeight > kMinimumRowHeight ? static_cast<int>(std::floor(thumbHeight)) + 10 : kMinimumRowHeight;
}

// Pure arithmetic, without touching widgets. With an image 60 wide, a row of 100, a view of 320
// and a title 20 high, the picture is at 5, 5 with size 60 by 90, and the texts start at 70 and
// are 320 - 22 - 70 = 228 wide. The title is at 30 above a detail that starts at 50, or centred at
// 40 when there is no detail.
BookStoreTableViewCell::Layout BookStoreTableViewCell::layoutFor(double imageWidth, double rowHeight,
                                                                 double viewWidth, double titleHeight,
                                                                 double detailHeight, bool detailEmpty) {
  Layout layout;
  layout.rowHeight = rowHeight;
  double half = layout.rowHeight / 2;
  layout.thumb = {5, 5, imageWidth, layout.rowHeight - 10};
  double textX = imageWidth + 10;
  // The 22 at the right keeps the texts clear of the accessory icon, which showEntry() puts 20
  // from the edge.
  double textWidth = (viewWidth - 22) - textX;
  layout.title = {textX, detailEmpty ? half - titleHeight / 2 : half - titleHeight, textWidth, titleHeight};
  layout.detail = {textX, half, textWidth, detailHeight};
  return layout;
}

void BookStoreTableViewCell::showEntry(const std::string& title, const std::string& detail,
                                       const Glib::RefPtr<Gdk::Texture>& image, double rowHeight, bool inLibrary,
                                       double viewWidth) {
  loadingSpinner_->stop();
  loadingSpinner_->set_visible(false);
  loadingLabel_->set_visible(false);
  nullCatalogLabel_->set_visible(false);
  failureLabel_->set_visible(false);
  retryButton_->set_visible(false);
  mThumbImageView->set_visible(true);
  mTextLabel->set_visible(true);
  // A row last used as a heading still has the heading style, which must go before lineHeight()
  // measures the title.
  mTextLabel->remove_css_class(kHeadingStyle);
  mDetailTextLabel->set_visible(true);
  accessoryView_->set_visible(true);

  mTextLabel->set_text(title);
  mDetailTextLabel->set_text(detail);
  mThumbImageView->set_paintable(image);
  // Without an image the width is 0, so the texts move left and start at 10.
  double width = image ? image->get_width() : 0;
  Layout layout = layoutFor(width, rowHeight, viewWidth, lineHeight(*mTextLabel, title),
                            lineHeight(*mDetailTextLabel, detail), MiscUtils::stringIsEmpty(detail));
  place(*root_, *mThumbImageView, layout.thumb);
  place(*root_, *mTextLabel, layout.title);
  place(*root_, *mDetailTextLabel, layout.detail);
  accessoryView_->set_from_icon_name(inLibrary ? "object-select-symbolic" : "go-next-symbolic");
  // The tick says something the row's texts do not; the arrow only that the row leads on.
  if (inLibrary) AccessibleText::label(*accessoryView_, Lang::get("InLibrary"));
  AccessibleText::hide(*accessoryView_, !inLibrary);
  // Centres the icon, 16 high, in the row: a row of 100 puts it at 42.
  place(*root_, *accessoryView_, {viewWidth - 20, layout.rowHeight / 2 - 8, 16, 16});
  // Only the height is fixed; -1 leaves the width to the container.
  root_->set_size_request(-1, static_cast<int>(layout.rowHeight));
}

void BookStoreTableViewCell::showHeading(const std::string& title, bool opensLevel, double viewWidth) {
  loadingSpinner_->stop();
  loadingSpinner_->set_visible(false);
  loadingLabel_->set_visible(false);
  nullCatalogLabel_->set_visible(false);
  failureLabel_->set_visible(false);
  retryButton_->set_visible(false);
  mThumbImageView->set_visible(false);
  mDetailTextLabel->set_visible(false);
  mTextLabel->set_visible(true);
  // Must come before the measurement below, which would otherwise use the height of the normal
  // font.
  mTextLabel->add_css_class(kHeadingStyle);
  mTextLabel->set_text(title);
  const double height = lineHeight(*mTextLabel, title);
  // Sets the title near the bottom of the row, 6 above its edge, so the free space lies above the
  // heading. The width ends 12 before the arrow: 12 + (viewWidth - 44) is viewWidth - 32, and the
  // arrow starts at viewWidth - 20.
  place(*root_, *mTextLabel, {12, kHeadingRowHeight - height - 6, viewWidth - 44, height});
  accessoryView_->set_visible(opensLevel);
  accessoryView_->set_from_icon_name("go-next-symbolic");
  // Puts the arrow's middle level with the title's. For a title 20 high both middles lie 16 above
  // the bottom of the row.
  place(*root_, *accessoryView_, {viewWidth - 20, kHeadingRowHeight - height / 2 - 14, 16, 16});
  root_->set_size_request(-1, kHeadingRowHeight);
}

// One method serves both notices: the spinner with its label and the text for an empty catalog are
// never visible together.
void BookStoreTableViewCell::showPlaceholder(bool loading, double viewWidth) {
  mThumbImageView->set_visible(false);
  mTextLabel->set_visible(false);
  mDetailTextLabel->set_visible(false);
  accessoryView_->set_visible(false);
  failureLabel_->set_visible(false);
  retryButton_->set_visible(false);
  loadingSpinner_->set_visible(loading);
  loadingLabel_->set_visible(loading);
  nullCatalogLabel_->set_visible(!loading);
  if (loading) {
    loadingSpinner_->start();
    loadingLabel_->set_text(Lang::get("Loading"));
    root_->move(*loadingSpinner_, 10, 18);
    root_->move(*loadingLabel_, 40, 10);
  } else {
    loadingSpinner_->stop();
    nullCatalogLabel_->set_text(Lang::get("NullCatalog"));
    // In a view narrower than 20 the width is held at 0.
    place(*root_, *nullCatalogLabel_, {10, 30, std::max(0.0, viewWidth - 20), 24});
  }
  root_->set_size_request(-1, kMinimumRowHeight);
}

void BookStoreTableViewCell::showFailure(const std::string& reason, double viewWidth) {
  for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{mThumbImageView, mTextLabel, mDetailTextLabel,
                                                               accessoryView_, loadingSpinner_, loadingLabel_,
                                                               nullCatalogLabel_})
    part->set_visible(false);
  loadingSpinner_->stop();
  // The button has to be visible before it is measured below, because GTK reports a size of zero
  // for a hidden widget.
  failureLabel_->set_visible(true);
  retryButton_->set_visible(true);
  failureLabel_->set_text(reason);
  int buttonWidth = 0;
  int natural = 0;
  int baseline = 0;
  // Only the natural width is used; the minimum and the baselines are there because the call needs
  // them.
  retryButton_->measure(Gtk::Orientation::HORIZONTAL, -1, buttonWidth, natural, baseline, baseline);
  // The button sits 12 from the right edge and the reason gets what is left, with a gap of 10. In
  // a view of 320 with a button 70 wide, the button starts at 238 and the label runs from 10 to
  // 228. In a very narrow view the button stops at 10 and the label's width falls to 0.
  double buttonX = std::max(10.0, viewWidth - 12 - natural);
  place(*root_, *failureLabel_, {10, 8, std::max(0.0, buttonX - 20), kFailureRowHeight - 16.0});
  // Centres the button on the assumption that it is 34 high; its real height is not measured.
  root_->move(*retryButton_, buttonX, (kFailureRowHeight - 34) / 2.0);
  root_->set_size_request(-1, kFailureRowHeight);
}
