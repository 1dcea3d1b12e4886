// requiredWidget: the one way a screen takes a widget out of its interface description.
// A missing id (or a widget of another type) is named in a log line and answers nullptr
// at once, so that the screen gives up its construction (its factory answers nullptr)
// instead of meeting a null pointer later. Main thread only.
#pragma once

#include "platform/Log.h"

#include <gtkmm/builder.h>

#include <string>

template <typename T>
T* requiredWidget(const Glib::RefPtr<Gtk::Builder>& builder, const std::string& id) {
  T* widget = builder ? builder->get_widget<T>(id) : nullptr;
  if (!widget) logLine("interface description lacks the widget %s", id.c_str());
  return widget;
}

// True when every widget looked up was found.
template <typename... Widgets>
bool allWidgetsFound(const Widgets*... widgets) {
  return ((widgets != nullptr) && ...);
}
