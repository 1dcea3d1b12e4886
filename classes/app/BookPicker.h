// BookPicker: the ways a person hands the library books from the desktop besides the command
// line: the Add books chooser (several EPUB files at once) and files dropped on the window.
// It owns the chooser while it is shown; every chosen file, and every dropped file named
// .epub, goes to the open callback as a path.
#pragma once

#include <giomm/listmodel.h>
#include <glibmm/value.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/window.h>

#include <functional>
#include <string>

class BookPicker {
 public:
  // open imports one handed-over file; true when it took it.
  explicit BookPicker(std::function<bool(const std::string& path)> open) : open_(std::move(open)) {}

  void choose(Gtk::Window& parent);
  // The chooser while it is shown; empty otherwise.
  const Glib::RefPtr<Gtk::FileChooserNative>& chooser() const { return chooser_; }
  // The chooser's answer: on ACCEPT every chosen file is opened.
  void didChoose(int response, const Glib::RefPtr<Gio::ListModel>& files);
  // A drop target's value (a GdkFileList): opens the .epub files among them; true when it
  // took one.
  bool didDrop(const Glib::ValueBase& value);

  static bool isEpubPath(const std::string& path);

 private:
  std::function<bool(const std::string&)> open_;
  Glib::RefPtr<Gtk::FileChooserNative> chooser_;
};
