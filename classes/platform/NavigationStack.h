// NavigationStack: a stack of screens with a navigation bar, as one tab of the window holds
// it. The bar shows the top screen's title, a back button from the second screen on, and
// the top screen's own bar items at its end; pushing slides the new screen in from the
// right, popping slides it out again.
//
// The stack shows the widgets it is given but does not own the screens behind them: a
// caller keeps a screen alive while it is on the stack and may free it when its popped
// callback runs (by then the widget is no longer a child of the stack). Main thread only.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/centerbox.h>
#include <gtkmm/label.h>
#include <gtkmm/stack.h>

#include <functional>
#include <string>
#include <vector>

class NavigationStack : public Gtk::Box {
 public:
  NavigationStack();
  ~NavigationStack() override;

  // Puts page on top. barItem (may be null) shows at the bar's end while page is on top.
  // popped runs once the page has left the stack.
  void push(Gtk::Widget& page, const std::string& title, Gtk::Widget* barItem = nullptr,
            std::function<void()> popped = {});
  // Removes the top page; never the root. False when only the root is left.
  bool pop();
  void popToRoot();

  // Hides the bar (a screen that searches shows its own search bar instead).
  void setBarHidden(bool hidden) { bar_.set_visible(!hidden); }
  bool isBarHidden() const { return !bar_.get_visible(); }

  // Renames a page on the stack; the bar follows when it is the top one.
  void setTitle(Gtk::Widget& page, const std::string& title);

  size_t depth() const { return pages_.size(); }
  Gtk::Widget* topPage() const { return pages_.empty() ? nullptr : pages_.back().widget; }
  std::string topTitle() const { return pages_.empty() ? std::string() : pages_.back().title; }
  Gtk::Button& backButton() { return back_; }

 private:
  struct Page {
    Gtk::Widget* widget;
    std::string title;
    Gtk::Widget* barItem;
    std::function<void()> popped;
  };

  void showTop();
  void release(Page page);

  std::vector<Page> pages_;
  Gtk::CenterBox bar_;
  Gtk::Button back_;
  Gtk::Label title_;
  Gtk::Box barEnd_;
  Gtk::Stack stack_;
};
