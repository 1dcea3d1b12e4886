#include "reader/PageMarks.h"

#include <gtkmm/image.h>

namespace {

constexpr double kFlagSize = 24;

}  // namespace

PageMarks::PageMarks(const Glib::RefPtr<Gtk::Builder>& builder, Gtk::Fixed& readerView)
    : readerView_(readerView), bookmarkFlagView_(builder->get_widget<Gtk::Image>("bookmarkFlagView")) {}

void PageMarks::layout(const SizeVars& s) {
  placeAtFrame(readerView_, *bookmarkFlagView_, {s.viewWidth - s.pageMargin - kFlagSize, 0, kFlagSize, kFlagSize});
}

void PageMarks::hideBookmarkFlag() { bookmarkFlagView_->set_visible(false); }

bool PageMarks::isBookmarkFlagShown() const { return bookmarkFlagView_->get_visible(); }
