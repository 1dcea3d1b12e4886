// MyListView: a single-choice list with a title bar: one row per text, the row equal to the
// selected value marked with a check. Choosing a row reports its position through
// didFinishSelectItem and then asks its container to close through dismiss; doneAction
// closes without a choice. The list keeps only the texts it was given. Its container may
// keep its widget longer than the list: the widget's signals are tracked by the list.
#pragma once

#include <gtkmm/builder.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <sigc++/trackable.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class MyListView : public sigc::trackable {
 public:
  // The list from its interface description "MyListView"; nullptr (and a log line) when it
  // or one of its widgets cannot be loaded.
  static std::unique_ptr<MyListView> initWithArray(std::vector<std::string> array, std::string title,
                                                   std::string selected);
  MyListView(const MyListView&) = delete;
  MyListView& operator=(const MyListView&) = delete;

  Gtk::Widget& view() { return *root_; }

  // The row that carries the check mark; -1 when selectedValue matches none.
  int32_t markedRow() const;
  // A click on row (section 0).
  void didSelectRow(int32_t row);
  void doneAction();

  std::function<void(int32_t section, int32_t row)> didFinishSelectItem;
  std::function<void()> dismiss;

  std::vector<std::string> arrayList;
  std::string barTitle;
  std::string selectedValue;
  Gtk::Label* navBar = nullptr;
  Gtk::ListBox* tableView = nullptr;

 private:
  explicit MyListView(const Glib::RefPtr<Gtk::Builder>& builder);
  void viewDidLoad();

  Glib::RefPtr<Gtk::Builder> builder_;
  Gtk::Widget* root_ = nullptr;
  bool built_ = false;
};
