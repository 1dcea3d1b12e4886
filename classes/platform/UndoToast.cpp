#include "platform/UndoToast.h"

#include "platform/Lang.h"

#include <adwaita.h>
#include <glibmm/main.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct Pending {
  std::function<void()> commit;
  std::function<void()> undo;
  AdwToast* toast = nullptr;  // a reference of ours while shown
  sigc::connection fallback;
};

// The deletions waiting, oldest first. A toast's signals and the fallback timer reach their
// deletion through this list only, so one that has been settled is found no more.
std::vector<std::shared_ptr<Pending>>& pending() {
  static std::vector<std::shared_ptr<Pending>> list;
  return list;
}

// Takes the deletion out of the list; nullptr when it was settled before.
std::shared_ptr<Pending> takePending(const Pending* which) {
  auto& list = pending();
  auto it = std::find_if(list.begin(), list.end(), [which](const auto& entry) { return entry.get() == which; });
  if (it == list.end()) return nullptr;
  std::shared_ptr<Pending> entry = *it;
  list.erase(it);
  entry->fallback.disconnect();
  return entry;
}

// Settles the deletion one way and takes its toast away; the toast's own dismissal then
// finds nothing left to do.
void settle(const Pending* which, bool undone) {
  std::shared_ptr<Pending> entry = takePending(which);
  if (!entry) return;
  AdwToast* toast = std::exchange(entry->toast, nullptr);
  if (toast) {
    g_signal_handlers_disconnect_by_data(toast, const_cast<Pending*>(which));
    adw_toast_dismiss(toast);
    g_object_unref(toast);
  }
  const std::function<void()>& action = undone ? entry->undo : entry->commit;
  if (action) action();
}

void onButtonClicked(AdwToast*, gpointer which) { settle(static_cast<const Pending*>(which), true); }
void onDismissed(AdwToast*, gpointer which) { settle(static_cast<const Pending*>(which), false); }

}  // namespace

std::string UndoToast::text(const std::string& title) { return Lang::format("DeletedToast", title); }

void UndoToast::show(Gtk::Widget& anchor, const std::string& title, std::function<void()> commit,
                     std::function<void()> undo) {
  commitAll();
  auto entry = std::make_shared<Pending>();
  entry->commit = std::move(commit);
  entry->undo = std::move(undo);
  const Pending* which = entry.get();
  pending().push_back(entry);

  GtkWidget* overlay = gtk_widget_get_ancestor(anchor.gobj(), ADW_TYPE_TOAST_OVERLAY);
  if (!overlay) {
    entry->fallback = Glib::signal_timeout().connect_seconds(
        [which] {
          settle(which, false);
          return false;
        },
        kTimeoutSeconds);
    return;
  }
  // A toast's title is markup: a book may be named "Tom & Jerry".
  gchar* markup = g_markup_escape_text(text(title).c_str(), -1);
  AdwToast* toast = adw_toast_new(markup);
  g_free(markup);
  adw_toast_set_button_label(toast, Lang::get("Undo").c_str());
  adw_toast_set_timeout(toast, kTimeoutSeconds);
  adw_toast_set_priority(toast, ADW_TOAST_PRIORITY_HIGH);
  g_signal_connect(toast, "button-clicked", G_CALLBACK(onButtonClicked), const_cast<Pending*>(which));
  g_signal_connect(toast, "dismissed", G_CALLBACK(onDismissed), const_cast<Pending*>(which));
  entry->toast = static_cast<AdwToast*>(g_object_ref(toast));
  adw_toast_overlay_add_toast(ADW_TOAST_OVERLAY(overlay), toast);
}

void UndoToast::commitAll() {
  while (!pending().empty()) settle(pending().front().get(), false);
}

bool UndoToast::undoLatest() {
  if (pending().empty()) return false;
  settle(pending().back().get(), true);
  return true;
}

size_t UndoToast::pendingCount() { return pending().size(); }
