// AboutLeafwright: the About window (the primary menu's last item): the application's name,
// icon, version, licence, website and developers, the same facts as its AppStream metainfo
// (data/org.leafwright.Leafwright.metainfo.xml) states. Main thread only.
#pragma once

#include <gtkmm/window.h>

#include <string>

class AboutLeafwright {
 public:
  struct Facts {
    std::string version;
    std::string licence;  // SPDX, as the metainfo's project_license
    std::string website;
    std::string developer;
  };
  static const Facts& facts();
  // Shows a new About window over parent; GTK destroys it when it is closed (the pointer is
  // valid until then).
  static GtkWindow* present(Gtk::Window* parent);
};
