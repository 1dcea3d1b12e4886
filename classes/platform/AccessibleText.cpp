/*
 * Passes names, descriptions, states and relations of gtkmm widgets to GTK's accessibility calls.
 * Those take variable argument lists that must end with -1. nameFromKeys applies the same calls to
 * a whole builder, replacing tooltip keys by their texts.
 */
#include "platform/AccessibleText.h"

#include "platform/Lang.h"

#include <gtkmm/button.h>
#include <gtkmm/menubutton.h>

#include <gtk/gtk.h>

namespace {

// Widgets whose own content says nothing to a listener.
bool showsNoText(Gtk::Widget& widget) {
  // A button or menu button is judged by its label alone, so one that has a label keeps it as its
  // name.
  if (auto* button = dynamic_cast<Gtk::Button*>(&widget)) return button->get_label().empty();
  if (auto* menu = dynamic_cast<Gtk::MenuButton*>(&widget)) return menu->get_label().empty();
  GtkWidget* raw = widget.gobj();
  return GTK_IS_IMAGE(raw) || GTK_IS_PICTURE(raw) || GTK_IS_EDITABLE(raw) || GTK_IS_SWITCH(raw) ||
         GTK_IS_RANGE(raw) || GTK_IS_DRAWING_AREA(raw);
}

}  // namespace

void AccessibleText::name(Gtk::Widget& widget, const std::string& text) {
  widget.set_tooltip_text(text);
  label(widget, text);
}

void AccessibleText::label(Gtk::Widget& widget, const std::string& text) {
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
}

// Two terminators are needed: nullptr ends the list of labelling widgets, -1 the list of
// relations.
void AccessibleText::labelledBy(Gtk::Widget& widget, Gtk::Widget& labelWidget) {
  gtk_accessible_update_relation(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_RELATION_LABELLED_BY,
                                 labelWidget.gobj(), nullptr, -1);
}

void AccessibleText::describe(Gtk::Widget& widget, const std::string& text) {
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, text.c_str(),
                                 -1);
}

// The checked state is a tristate in GTK, so a plain TRUE or FALSE is not the type it expects.
void AccessibleText::checked(Gtk::Widget& widget, bool isChecked) {
  gtk_accessible_update_state(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_STATE_CHECKED,
                              isChecked ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
}

void AccessibleText::hide(Gtk::Widget& widget, bool hidden) {
  gtk_accessible_update_state(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, hidden ? TRUE : FALSE, -1);
}

// Run it once for each builder: the key is overwritten by its text, and a second run would look
// that text up as a key.
void AccessibleText::nameFromKeys(const Glib::RefPtr<Gtk::Builder>& builder) {
  if (!builder) return;
  for (const Glib::RefPtr<Glib::Object>& object : builder->get_objects()) {
    auto* widget = dynamic_cast<Gtk::Widget*>(object.get());
    if (!widget || !widget->get_has_tooltip()) continue;
    const Glib::ustring key = widget->get_tooltip_text();
    if (key.empty()) continue;
    const std::string text = Lang::get(key);
    widget->set_tooltip_text(text);
    if (showsNoText(*widget)) label(*widget, text);
  }
}
