// PageMarks: the marks the reader draws over its page for the user's bookmarks and
// notes. It owns the bookmark flag (the small image in the page's top right corner) and
// decides nothing about pages: the reader screen (EPubViewController) tells it which
// page is shown. Main thread only; it must not outlive the widgets it was given.
#pragma once

#include <gtkmm/builder.h>
#include <gtkmm/fixed.h>

#include "reader/PageGeometry.h"

class PageMarks {
 public:
  // The flag of builder's reader description, a child of readerView.
  PageMarks(const Glib::RefPtr<Gtk::Builder>& builder, Gtk::Fixed& readerView);

  // Puts the flag in the page's top right corner, inside the margin.
  void layout(const SizeVars& sizeVars);
  // Past the chapter's edge during a drag there is no page to carry a mark.
  void hideBookmarkFlag();
  bool isBookmarkFlagShown() const;

 private:
  Gtk::Fixed& readerView_;
  Gtk::Widget* bookmarkFlagView_ = nullptr;
};
