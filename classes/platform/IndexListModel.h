// IndexListModel: a GListModel of places 0..size-1 whose items a callback hands out when a
// view asks for them, so a list of ten thousand rows makes only the items that are shown.
// The owner says when places come or go (itemsChanged); what an existing place shows may
// change without a signal, the owner then redraws the rows on screen itself.
// Main thread only.
#pragma once

#include <glibmm/object.h>

#include <gio/gio.h>

#include <functional>

class IndexListModel {
 public:
  // itemAt(position) gives the item of a place below size(); the model takes a reference.
  explicit IndexListModel(std::function<Glib::RefPtr<Glib::Object>(guint position)> itemAt);
  ~IndexListModel();
  IndexListModel(const IndexListModel&) = delete;
  IndexListModel& operator=(const IndexListModel&) = delete;

  // The model itself (gtkmm has no wrapper for a model of our own type): hand it to a
  // view with a reference of the view's own.
  GListModel* gobj() const { return model_; }
  guint size() const;
  // The places [position, position + removed) were replaced by added new ones.
  void itemsChanged(guint position, guint removed, guint added);

 private:
  GListModel* model_;
};
