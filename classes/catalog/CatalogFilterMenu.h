// CatalogFilterMenu: a catalog level's filter menu, made from the facets its page brought:
// each facet group in the order first seen, its facets in document order, labelled with their
// counts ("Popular (12)"), the facet in force ticked; facets without a group under
// "CatalogFilterOther". Choosing one hands its link and title to the level.
#pragma once

#include "catalog/CatalogInfo.h"

#include <gtkmm/menubutton.h>

#include <functional>
#include <string>
#include <vector>

class CatalogFilterMenu {
 public:
  struct Item {
    std::string label;
    std::string href;
    std::string title;
    bool active = false;
  };
  struct Section {
    std::string heading;
    std::vector<Item> items;
  };
  static std::vector<Section> sections(const std::vector<CatalogFacet>& facets);

  // Gives button the menu of facets (hidden when there are none); open gets a chosen facet's
  // link and title. The menu lives in button, so open may reach the button's owner.
  static void fill(Gtk::MenuButton& button, const std::vector<CatalogFacet>& facets,
                   std::function<void(const std::string& href, const std::string& title)> open);
};
