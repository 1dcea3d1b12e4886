// One row of a catalog level, from the layout resource "BookStoreTableViewCell" (reuse
// identifier "OnlineCatalogTableCell"): an entry's thumbnail, title and author or summary
// with a checkmark or a disclosure arrow, or the placeholder row ("Loading" with its
// spinner, or "NullCatalog"), or the failure row of a page that could not be listed (its
// reason and a "Retry" button). Where each part goes is layoutFor, a pure function of sizes.
// Main thread only.
#pragma once

#include "platform/WebViewHost.h"  // ViewFrame

#include <gdkmm/texture.h>
#include <gtkmm/builder.h>
#include <gtkmm/button.h>
#include <gtkmm/fixed.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/picture.h>
#include <gtkmm/spinner.h>

#include <memory>
#include <string>

class BookStoreTableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "OnlineCatalogTableCell";
  static constexpr int kMinimumRowHeight = 60;
  static constexpr int kFailureRowHeight = 64;

  // Null (and a log line) when the layout resource or one of its widgets cannot be loaded.
  static std::unique_ptr<BookStoreTableViewCell> create();

  Gtk::Widget& view() { return *root_; }

  // An entry's row: the image shown (null: none), the row's height, whether the book is in
  // the library, and the list's width.
  void showEntry(const std::string& title, const std::string& detail, const Glib::RefPtr<Gdk::Texture>& image,
                 double rowHeight, bool inLibrary, double viewWidth);
  // The heading of a group of entries: its title alone, larger, with the disclosure arrow
  // only when the heading opens a level of its own.
  void showHeading(const std::string& title, bool opensLevel, double viewWidth);
  static constexpr int kHeadingRowHeight = 48;
  // The placeholder row: the spinner and "Loading" while loading, else "NullCatalog".
  void showPlaceholder(bool loading, double viewWidth);
  // The failure row: the reason, wrapped to two lines, and the Retry button at its right.
  void showFailure(const std::string& reason, double viewWidth);
  // The failure row's button; its owner connects it once.
  Gtk::Button& retryButton() { return *retryButton_; }

  Gtk::Label* mTextLabel = nullptr;
  Gtk::Label* mDetailTextLabel = nullptr;
  Gtk::Picture* mThumbImageView = nullptr;

  struct Layout {
    double rowHeight = 0;
    ViewFrame thumb;
    ViewFrame title;
    ViewFrame detail;
  };
  // Image width w (0 for none) in a row H high: the image at (5, 5, w, H - 10), scaled to fit
  // and centred; the text column from w + 10, (viewWidth - 22) - (w + 10) wide; the title
  // (t high) at H/2 - t, or H/2 - t/2 when the detail text is empty; the detail (d high) at H/2.
  static Layout layoutFor(double imageWidth, double rowHeight, double viewWidth, double titleHeight,
                          double detailHeight, bool detailEmpty);
  // 60, or for a cached thumbnail taller than that its height cut to a whole number + 10.
  static int rowHeight(double thumbHeight);

 private:
  explicit BookStoreTableViewCell(const Glib::RefPtr<Gtk::Builder>& builder);

  Glib::RefPtr<Gtk::Builder> builder_;
  Gtk::Fixed* root_ = nullptr;
  Gtk::Image* accessoryView_ = nullptr;
  Gtk::Spinner* loadingSpinner_ = nullptr;
  Gtk::Label* loadingLabel_ = nullptr;
  Gtk::Label* nullCatalogLabel_ = nullptr;
  Gtk::Label* failureLabel_ = nullptr;
  Gtk::Button* retryButton_ = nullptr;
  bool built_ = false;
};
