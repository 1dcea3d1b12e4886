/*
 * Checks a list model that asks a callback for its items, using the GListModel C interface as a
 * GTK view would. The callback logs the positions asked for and a signal handler logs the changes,
 * and the test compares both logs. At the end the owner is destroyed while a reference to the
 * GObject is still held.
 */
#include "platform/IndexListModel.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtkmm/init.h>
#include <gtkmm/stringobject.h>

#include <array>

namespace {

struct Changes {
  std::vector<std::array<guint, 3>> seen;
};

}  // namespace

TEST(IndexListModel, HandsOutItemsOnDemandAndReportsChanges) {
  Gtk::init_gtkmm_internals();
  std::vector<Glib::RefPtr<Glib::Object>> made;
  std::vector<guint> asked;
  auto model = std::make_unique<IndexListModel>([&](guint position) {
    asked.push_back(position);
    while (made.size() <= position) made.push_back(Gtk::StringObject::create(std::to_string(made.size())));
    return made[position];
  });
  Changes changes;
  g_signal_connect(model->gobj(), "items-changed",
                   G_CALLBACK(+[](GListModel*, guint position, guint removed, guint added, gpointer data) {
                     static_cast<Changes*>(data)->seen.push_back({position, removed, added});
                   }),
                   &changes);
  GListModel* list = model->gobj();
  EXPECT_EQ(g_list_model_get_n_items(list), 0u);
  model->itemsChanged(0, 0, 10000);
  EXPECT_EQ(model->size(), 10000u);
  EXPECT_TRUE(asked.empty());  // nothing made before a view asks
  GObject* item = G_OBJECT(g_list_model_get_item(list, 42));
  EXPECT_EQ(item, made[42]->gobj());
  // g_list_model_get_item() hands over a new reference, which the caller has to release.
  g_object_unref(item);
  EXPECT_EQ(g_list_model_get_item(list, 10000), nullptr);
  // Removes the tail from position 370 on: 10000 - 9630 leaves 370 items.
  model->itemsChanged(370, 9630, 0);
  EXPECT_EQ(g_list_model_get_n_items(list), 370u);
  EXPECT_EQ(changes.seen, (std::vector<std::array<guint, 3>>{{0, 0, 10000}, {370, 9630, 0}}));
  EXPECT_EQ(asked, (std::vector<guint>{42}));

  GListModel* kept = G_LIST_MODEL(g_object_ref(list));
  model.reset();  // a view that outlives the owner gets no more items
  EXPECT_EQ(g_list_model_get_item(kept, 1), nullptr);
  g_object_unref(kept);
}
