// BookRowView: the book part of a library row, painted by the row itself: the cover at
// (5, 5) in its own size, the title and the author on one line each (cut short with an
// ellipsis), and at the end the reading progress pie or, in edit mode, the selection mark.
//
// A list view keeps about two hundred rows around what it shows and measures each one
// whenever its content changes. This row has a fixed height and lays out its texts and
// asks for its cover only when it is painted, so changing what a row shows costs almost
// nothing until the row is on screen.
//
// A screen reader hears the row (the list's row that holds it, which takes the focus) as
// accessibleName() says, and, in edit mode, as a checked or unchecked item. Main thread only.
#pragma once

#include <gdkmm/texture.h>
#include <gtkmm/widget.h>
#include <pangomm/layout.h>

#include <functional>
#include <string>

class BookRowView : public Gtk::Widget {
 public:
  static constexpr int kHeight = 85;
  static constexpr int kCoverOrigin = 5;
  static constexpr int kTextGap = 10;
  static constexpr int kPieSize = 32;
  // The pie's distance from the row's end, so its left edge stands 40 from it.
  static constexpr int kPieEndMargin = 8;
  static constexpr int kMarkSize = 24;
  static constexpr int kMarkEndMargin = 12;

  enum class Accessory { Progress, Unselected, Selected };

  // coverOf gives a book's cover (or a placeholder) when a row first paints that book.
  explicit BookRowView(std::function<Glib::RefPtr<Gdk::Texture>(const std::string& bookId)> coverOf);

  // "‹title›, ‹author›, N percent read" (no author part for a book without one); progress
  // is a fraction, shown in whole percents rounded down so that an unfinished book never
  // says 100.
  static std::string accessibleName(const std::string& title, const std::string& author, double progress);

  void setBook(const std::string& bookId);
  void setTexts(const std::string& title, const std::string& author);
  void setProgress(double fraction);
  void setAccessory(Accessory accessory);

  const std::string& title() const { return title_; }
  const std::string& author() const { return author_; }
  // The cover painted last; empty before the row was painted with its book.
  const Glib::RefPtr<Gdk::Texture>& shownCover() const { return cover_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  // The layouts of the texts for the row's width, made again when a text or the width changed.
  void prepareTexts(int width);
  // Tells the row's name and check state to the list row around it (when it shows a book)
  // and to itself.
  void updateAccessible();
  // The list's row widget that holds this one; nullptr when there is none.
  Gtk::Widget* listRow() const;

  std::function<Glib::RefPtr<Gdk::Texture>(const std::string&)> coverOf_;
  std::string bookId_;
  std::string title_;
  std::string author_;
  double progress_ = 0;
  Accessory accessory_ = Accessory::Progress;
  Glib::RefPtr<Gdk::Texture> cover_;
  Glib::RefPtr<Pango::Layout> titleLayout_;
  Glib::RefPtr<Pango::Layout> authorLayout_;
  int layoutWidth_ = -1;
};
