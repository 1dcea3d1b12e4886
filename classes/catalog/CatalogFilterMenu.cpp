#include "catalog/CatalogFilterMenu.h"

#include "platform/Lang.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>
#include <gtkmm/separator.h>

#include <algorithm>

std::vector<CatalogFilterMenu::Section> CatalogFilterMenu::sections(
    const std::vector<CatalogFacet>& facets) {
  std::vector<Section> sections;
  for (const CatalogFacet& facet : facets) {
    const std::string heading = facet.group.empty() ? Lang::get("CatalogFilterOther") : facet.group;
    auto section = std::find_if(sections.begin(), sections.end(),
                                [&](const Section& one) { return one.heading == heading; });
    if (section == sections.end()) section = sections.insert(sections.end(), Section{heading, {}});
    Item item;
    item.title = facet.title;
    item.label = facet.count >= 0 ? facet.title + " (" + std::to_string(facet.count) + ")" : facet.title;
    item.href = facet.href;
    item.active = facet.active;
    section->items.push_back(std::move(item));
  }
  return sections;
}

void CatalogFilterMenu::fill(Gtk::MenuButton& button, const std::vector<CatalogFacet>& facets,
                             std::function<void(const std::string& href, const std::string& title)> open) {
  auto box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
  box->set_margin(6);
  auto popover = Gtk::make_managed<Gtk::Popover>();
  bool first = true;
  for (const Section& section : sections(facets)) {
    if (!first) box->append(*Gtk::make_managed<Gtk::Separator>());
    first = false;
    auto heading = Gtk::make_managed<Gtk::Label>(section.heading);
    heading->add_css_class("heading");
    heading->set_xalign(0);
    heading->set_margin_start(6);
    box->append(*heading);
    for (const Item& item : section.items) {
      auto choice = Gtk::make_managed<Gtk::Button>();
      auto row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
      auto label = Gtk::make_managed<Gtk::Label>(item.label);
      label->set_xalign(0);
      label->set_hexpand(true);
      row->append(*label);
      auto check = Gtk::make_managed<Gtk::Image>();
      check->set_from_icon_name("object-select-symbolic");
      check->set_opacity(item.active ? 1 : 0);
      row->append(*check);
      choice->set_child(*row);
      choice->add_css_class("flat");
      choice->signal_clicked().connect([popover, open, href = item.href, title = item.title] {
        popover->popdown();
        open(href, title);
      });
      box->append(*choice);
    }
  }
  popover->set_child(*box);
  button.set_popover(*popover);
  button.set_visible(!facets.empty());
}
