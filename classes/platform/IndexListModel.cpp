/*
 * Implements GListModel with a small GObject type registered by hand, whose items come from a
 * std::function instead of stored data. IndexListModel owns one reference to such an object and
 * sets its callback and initial size. Views then pull items through the interface functions, and
 * itemsChanged() adjusts the size and tells them about it.
 */
#include "platform/IndexListModel.h"

#include <gio/gio.h>

namespace {

struct LwIndexModel {
  GObject parent;
  guint size;
  // Held by pointer because GObject hands out zeroed raw memory and runs no C++ constructor for
  // this field; modelFinalize deletes it.
  std::function<Glib::RefPtr<Glib::Object>(guint)>* itemAt;
};

struct LwIndexModelClass {
  GObjectClass parent;
};

GType lw_index_model_get_type();

GType modelItemType(GListModel*) { return G_TYPE_OBJECT; }

guint modelSize(GListModel* model) { return reinterpret_cast<LwIndexModel*>(model)->size; }

gpointer modelItem(GListModel* model, guint position) {
  auto* self = reinterpret_cast<LwIndexModel*>(model);
  if (position >= self->size || !self->itemAt || !*self->itemAt) return nullptr;
  Glib::RefPtr<Glib::Object> item = (*self->itemAt)(position);
  // get_item gives its caller a reference of its own, so one is added before the RefPtr drops its
  // own on return.
  return item ? g_object_ref(item->gobj()) : nullptr;
}

void modelInterfaceInit(GListModelInterface* iface) {
  iface->get_item_type = modelItemType;
  iface->get_n_items = modelSize;
  iface->get_item = modelItem;
}

void modelFinalize(GObject* object) {
  delete reinterpret_cast<LwIndexModel*>(object)->itemAt;
  G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

void modelClassInit(gpointer klass, gpointer) { G_OBJECT_CLASS(klass)->finalize = modelFinalize; }

void modelInit(GTypeInstance*, gpointer) {}

GType lw_index_model_get_type() {
  // The static local registers the type once, since GLib refuses a second type of the same name.
  static GType type = [] {
    GTypeInfo info = {};
    info.class_size = sizeof(LwIndexModelClass);
    info.class_init = modelClassInit;
    info.instance_size = sizeof(LwIndexModel);
    info.instance_init = modelInit;
    GType registered = g_type_register_static(G_TYPE_OBJECT, "LwIndexModel", &info, GTypeFlags(0));
    GInterfaceInfo listModel = {reinterpret_cast<GInterfaceInitFunc>(modelInterfaceInit), nullptr, nullptr};
    g_type_add_interface_static(registered, G_TYPE_LIST_MODEL, &listModel);
    return registered;
  }();
  return type;
}

LwIndexModel* self(GListModel* model) { return reinterpret_cast<LwIndexModel*>(model); }

}  // namespace

IndexListModel::IndexListModel(std::function<Glib::RefPtr<Glib::Object>(guint position)> itemAt) {
  auto* object = static_cast<LwIndexModel*>(g_object_new(lw_index_model_get_type(), nullptr));
  object->size = 0;
  object->itemAt = new std::function<Glib::RefPtr<Glib::Object>(guint)>(std::move(itemAt));
  model_ = G_LIST_MODEL(object);
}

IndexListModel::~IndexListModel() {
  // Views may keep the model a little longer; it hands out nothing once its owner is gone.
  *self(model_)->itemAt = nullptr;
  g_object_unref(model_);
}

guint IndexListModel::size() const { return self(model_)->size; }

void IndexListModel::itemsChanged(guint position, guint removed, guint added) {
  LwIndexModel* object = self(model_);
  // The size changes before the signal, because handlers may ask for the new count at once.
  // removed must not exceed the size: 10 places with 3 removed and 1 added leave 8.
  object->size = object->size - removed + added;
  g_list_model_items_changed(model_, position, removed, added);
}
