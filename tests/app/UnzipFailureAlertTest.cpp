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

// The import of a package that cannot be unpacked whole says so in its result, and the
// alert the shell shows for it has the one "OK" button.
TEST(UnzipFailureAlert, ShowsForAPackageThatCannotBeUnpackedWhole) {
  TempHome home;
  DbUtils db;
  ASSERT_TRUE(db.initDb());
  ASSERT_TRUE(gtk_init_check());
  Gtk::init_gtkmm_internals();

  EpubFixture book;
  book.chapter("a", "a.html");
  book.files.push_back({"OEBPS/style.css", "p {}"});
  std::string package = MiscUtils::getBookFileById("31");
  ASSERT_TRUE(book.writeWithBrokenLastEntry(package));
  ImportResult result = EPub::import(package);
  ASSERT_TRUE(result.unpackedPartly);
  // The import goes on with what could be extracted.
  EXPECT_TRUE(db.isBookExists("31"));

  UnzipFailureAlert::show();
  ASSERT_TRUE(spinMainLoopUntil([] { return shownErrorAlert() != nullptr; }, 5000));
  MyAlertView* alert = shownErrorAlert();
  EXPECT_EQ(alert->numberOfButtons(), 1);
  EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
  alert->dismissWithClickedButtonIndex(0);
}
