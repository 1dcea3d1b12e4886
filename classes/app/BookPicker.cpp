/*
 * Turns a chooser's answer or a drop into local paths and hands them one by one to the open
 * callback. The dialog that choose shows feeds didChoose, which takes every file that has a path;
 * a drop goes straight to didDrop, which also demands the .epub ending.
 */
#include "app/BookPicker.h"

#include "platform/Lang.h"

#include <gtkmm/dialog.h>
#include <gtkmm/filefilter.h>

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <algorithm>

void BookPicker::choose(Gtk::Window& parent) {
  auto chooser = Gtk::FileChooserNative::create(Lang::get("AddBooks"), parent, Gtk::FileChooser::Action::OPEN,
                                                Lang::get("AddBooks"), Lang::get("Cancel"));
  chooser->set_select_multiple(true);
  auto filter = Gtk::FileFilter::create();
  filter->set_name(Lang::get("EpubBooks"));
  filter->add_mime_type("application/epub+zip");
  filter->add_suffix("epub");
  chooser->add_filter(filter);
  chooser_ = chooser;
  chooser->signal_response().connect([this](int response) {
    // Emptied before a file is opened, so chooser() is already empty inside the callback; the
    // local reference keeps the dialog alive meanwhile.
    Glib::RefPtr<Gtk::FileChooserNative> chooser = std::move(chooser_);
    if (chooser) didChoose(response, chooser->get_files());
  });
  chooser->show();
}

void BookPicker::didChoose(int response, const Glib::RefPtr<Gio::ListModel>& files) {
  if (response != Gtk::ResponseType::ACCEPT || !files) return;
  // Through the C interface: the list holds GLocalFile objects, whose class glibmm cannot
  // wrap as a Glib::Object ("Failed to wrap object of type 'GLocalFile'"), only as the
  // Gio::File interface.
  GListModel* list = G_LIST_MODEL(files->gobj());
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    // The list hands out a new reference, released at the end of each round.
    GObject* item = G_OBJECT(g_list_model_get_item(list, i));
    if (G_IS_FILE(item)) {
      char* path = g_file_get_path(G_FILE(item));
      if (path) open_(path);
      g_free(path);
    }
    g_object_unref(item);
  }
}

bool BookPicker::didDrop(const Glib::ValueBase& value) {
  if (!G_VALUE_HOLDS(value.gobj(), GDK_TYPE_FILE_LIST)) return false;
  auto* files = static_cast<GdkFileList*>(g_value_get_boxed(value.gobj()));
  GSList* list = files ? gdk_file_list_get_files(files) : nullptr;
  bool any = false;
  for (GSList* item = list; item; item = item->next) {
    char* path = g_file_get_path(G_FILE(item->data));
    // open_ stands left of || so that one file taken does not keep the later ones from being
    // opened.
    if (path && isEpubPath(path)) any = open_(path) || any;
    g_free(path);
  }
  // Frees the list's nodes only; the files still belong to the value.
  g_slist_free(list);
  return any;
}

bool BookPicker::isEpubPath(const std::string& path) {
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // More than 5, so a bare ".epub" is refused while "A.EPUB" passes.
  return lower.size() > 5 && lower.compare(lower.size() - 5, 5, ".epub") == 0;
}
