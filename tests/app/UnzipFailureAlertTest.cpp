/*
 * Installs the alert as the handler for failed unpacking, imports a damaged package and waits for
 * the "Error" window, while the book itself must still reach the database.
 */
#include "app/UnzipFailureAlert.h"

#include "EpubFixture.h"
#include "ingest/EPub.h"
#include "platform/MyAlertView.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

namespace {

// The visible alert titled "Error", nullptr when there is none.
MyAlertView* shownErrorAlert() {
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    auto* alert = dynamic_cast<MyAlertView*>(window);
    if (alert && alert->get_visible() && alert->get_title() == "Error") return alert;
  }
  return nullptr;
}

}  // namespace

TEST(UnzipFailureAlert, InstalledAlertShowsWhenAPackageCannotBeUnpackedWhole) {
  TempHome home;
  DbUtils db;
  ASSERT_TRUE(db.initDb());
  ASSERT_TRUE(gtk_init_check());
  Gtk::init_gtkmm_internals();
  UnzipFailureAlert::install();

  EpubFixture book;
  book.chapter("a", "a.html");
  std::string package = MiscUtils::getBookFileById("31");
  // Only the last entry is damaged, so there is something to extract before the failure.
  ASSERT_TRUE(book.writeWithBrokenLastEntry(package));
  { EPub epub(package); }

  // The alert is awaited through the main loop, not expected as soon as the import returns.
  ASSERT_TRUE(spinMainLoopUntil([] { return shownErrorAlert() != nullptr; }, 5000));
  MyAlertView* alert = shownErrorAlert();
  EXPECT_EQ(alert->numberOfButtons(), 1);
  EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
  // The import goes on with what could be extracted.
  EXPECT_TRUE(db.isBookExists("31"));
  alert->dismissWithClickedButtonIndex(0);
  // The handler is static and would outlive this test, so it is removed for the tests that follow.
  EPub::setUnzipFailureHandler(nullptr);
}
