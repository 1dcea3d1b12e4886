// MiscUtils' one member that asks the display: it lives with the screens, so that a program
// built without them (the command-line tool) never loads GTK.
#include "storage/MiscUtils.h"

#include <gdk/gdk.h>

ScreenSize MiscUtils::getScreenSize() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GListModel* monitors = gdk_display_get_monitors(display);
  if (!monitors || g_list_model_get_n_items(monitors) == 0) return {};
  GdkMonitor* monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  g_object_unref(monitor);
  return {static_cast<double>(area.width), static_cast<double>(area.height)};
}
