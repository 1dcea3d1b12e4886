/*
 * Keeps a list of pages in step with a Gtk::Stack and the bar above it. push and pop change the
 * list first, then showTop copies its last entry into the stack, the title, the back button and
 * the bar's end. A popped page leaves the list at once but stays a child of the stack until the
 * slide is over, when release removes it and runs its callback.
 */
#include "platform/NavigationStack.h"

#include "platform/AccessibleText.h"
#include "platform/Lang.h"

NavigationStack::NavigationStack() : Gtk::Box(Gtk::Orientation::VERTICAL) {
  add_css_class("lw-navigation-stack");
  bar_.add_css_class("toolbar");
  bar_.add_css_class("lw-navigation-bar");
  back_.set_icon_name("go-previous-symbolic");
  AccessibleText::name(back_, Lang::get("Back"));
  back_.signal_clicked().connect([this] { pop(); });
  back_.set_visible(false);
  title_.add_css_class("title");
  title_.set_ellipsize(Pango::EllipsizeMode::END);
  barEnd_.set_spacing(6);
  bar_.set_start_widget(back_);
  bar_.set_center_widget(title_);
  bar_.set_end_widget(barEnd_);
  stack_.set_vexpand(true);
  stack_.set_hexpand(true);
  stack_.set_transition_duration(250);
  append(bar_);
  append(stack_);
}

// Detaches the remaining pages without running their popped callbacks.
NavigationStack::~NavigationStack() {
  while (!pages_.empty()) {
    Page page = pages_.back();
    pages_.pop_back();
    stack_.remove(*page.widget);
  }
}

void NavigationStack::push(Gtk::Widget& page, const std::string& title, Gtk::Widget* barItem,
                           std::function<void()> popped) {
  pages_.push_back({&page, title, barItem, std::move(popped)});
  stack_.add(page);
  stack_.set_transition_type(pages_.size() == 1 ? Gtk::StackTransitionType::NONE
                                                : Gtk::StackTransitionType::SLIDE_LEFT);
  showTop();
}

bool NavigationStack::pop() {
  if (pages_.size() < 2) return false;
  Page page = pages_.back();
  pages_.pop_back();
  stack_.set_transition_type(Gtk::StackTransitionType::SLIDE_RIGHT);
  // The slide has to start before release, which asks the stack whether a transition is running to
  // decide when the page may go.
  showTop();
  release(std::move(page));
  return true;
}

void NavigationStack::popToRoot() {
  while (pop()) {
  }
}

void NavigationStack::setTitle(Gtk::Widget& page, const std::string& title) {
  for (Page& entry : pages_)
    if (entry.widget == &page) entry.title = title;
  if (topPage() == &page) title_.set_text(title);
}

// Needs at least one page: back() on an empty list is undefined.
void NavigationStack::showTop() {
  const Page& top = pages_.back();
  stack_.set_visible_child(*top.widget);
  title_.set_text(top.title);
  back_.set_visible(pages_.size() > 1);
  while (Gtk::Widget* child = barEnd_.get_first_child()) barEnd_.remove(*child);
  if (top.barItem) barEnd_.append(*top.barItem);
}

void NavigationStack::release(Page page) {
  // The slide-out still draws the page; it leaves the stack once the transition is over.
  Gtk::Widget* widget = page.widget;
  // The connection exists only after finish has been captured, so both share it through this
  // pointer; when finish runs directly, disconnecting the still empty connection does nothing.
  auto done = std::make_shared<sigc::connection>();
  auto finish = [this, widget, popped = std::move(page.popped), done] {
    done->disconnect();
    if (widget->get_parent() == &stack_) stack_.remove(*widget);
    if (popped) popped();
  };
  if (!stack_.get_transition_running()) {
    finish();
    return;
  }
  *done = stack_.property_transition_running().signal_changed().connect([this, finish] {
    if (!stack_.get_transition_running()) finish();
  });
}
