// A GTK test with a private home, for the preference screens.
#pragma once

#include "TestSupport.h"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm/init.h>

class PreferenceScreensTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    adw_init();
    Gtk::init_gtkmm_internals();
  }
  TempHome home;
};
