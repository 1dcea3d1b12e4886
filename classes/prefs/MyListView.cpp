/*
 * Builds a list of texts from an interface description and turns a click into a row position for
 * its owner. initWithArray stores the texts and the selected value before viewDidLoad, which
 * creates the rows from them once; changing the fields later does not alter the rows. A click goes
 * through didSelectRow to doneAction, which the done button also calls directly.
 */
#include "prefs/MyListView.h"

#include "platform/RequiredWidget.h"
#include "platform/ScreenResources.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>

std::unique_ptr<MyListView> MyListView::initWithArray(std::vector<std::string> array, std::string title,
                                                      std::string selected) {
  Glib::RefPtr<Gtk::Builder> builder = ScreenResources::loadInterface("MyListView");
  if (!builder) return nullptr;
  std::unique_ptr<MyListView> list(new MyListView(builder));
  if (!list->built_) return nullptr;
  list->arrayList = std::move(array);
  list->barTitle = std::move(title);
  list->selectedValue = std::move(selected);
  list->viewDidLoad();
  return list;
}

MyListView::MyListView(const Glib::RefPtr<Gtk::Builder>& builder) : builder_(builder) {
  root_ = requiredWidget<Gtk::Box>(builder, "MyListView");
  navBar = requiredWidget<Gtk::Label>(builder, "navBar");
  tableView = requiredWidget<Gtk::ListBox>(builder, "tableView");
  auto* done = requiredWidget<Gtk::Button>(builder, "doneButton");
  built_ = allWidgetsFound(root_, navBar, tableView, done);
  // Connected only when every widget was found, since done may be null otherwise.
  if (built_) done->signal_clicked().connect(sigc::mem_fun(*this, &MyListView::doneAction));
}

void MyListView::viewDidLoad() {
  navBar->set_text(barTitle);
  int32_t marked = markedRow();
  for (size_t i = 0; i < arrayList.size(); ++i) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* label = Gtk::make_managed<Gtk::Label>(arrayList[i]);
    label->set_ellipsize(Pango::EllipsizeMode::END);
    label->set_single_line_mode(true);
    label->set_hexpand(true);
    label->set_xalign(0);
    box->append(*label);
    if (static_cast<int32_t>(i) == marked) {
      auto* check = Gtk::make_managed<Gtk::Image>(ScreenResources::loadTexture("images/check_selected.png"));
      box->append(*check);
    }
    box->set_margin(8);
    tableView->append(*box);
  }
  // track_obj ties the lambda to this list, so the slot is dropped when the list is destroyed
  // before its widget.
  tableView->signal_row_activated().connect(
      sigc::track_obj([this](Gtk::ListBoxRow* row) { didSelectRow(row->get_index()); }, *this));
}

// The first match wins: for "A", "B", "A" with "A" selected the result is 0, so duplicates never
// carry two checks.
int32_t MyListView::markedRow() const {
  for (size_t i = 0; i < arrayList.size(); ++i)
    if (arrayList[i] == selectedValue) return static_cast<int32_t>(i);
  return -1;
}

void MyListView::didSelectRow(int32_t row) {
  if (row < 0 || static_cast<size_t>(row) >= arrayList.size()) return;
  if (didFinishSelectItem) didFinishSelectItem(0, row);
  doneAction();
}

void MyListView::doneAction() {
  if (dismiss) dismiss();
}
