// The reader's collaborators over its interface description: each is built only when the
// description holds every widget it owns, and says which one is missing otherwise.
#include "ReaderFixture.h"
#include "platform/Resources.h"
#include "reader/PageMarks.h"
#include "reader/ReaderChrome.h"

namespace {

// The reader's description with the widget id renamed away (all of it when id is empty).
Glib::RefPtr<Gtk::Builder> descriptionWithout(const std::string& id) {
  std::string text = Resources::load("ui/EPubViewController.ui");
  if (!id.empty()) {
    std::string attribute = "id=\"" + id + "\"";
    size_t at = text.find(attribute);
    EXPECT_NE(at, std::string::npos) << id;
    if (at != std::string::npos) text.replace(at, attribute.size(), "id=\"" + id + "-gone\"");
  }
  return Gtk::Builder::create_from_string(text);
}

Gtk::Fixed& fixed(const Glib::RefPtr<Gtk::Builder>& builder, const char* id) {
  return *builder->get_widget<Gtk::Fixed>(id);
}

}  // namespace

TEST_F(ReaderTest, CollaboratorsNeedEveryWidgetTheyOwn) {
  Glib::RefPtr<Gtk::Builder> whole = descriptionWithout("");
  EXPECT_TRUE(ReaderChrome::create(whole, fixed(whole, "view"), fixed(whole, "readerView"), {}));
  EXPECT_TRUE(PageMarks::create(whole, fixed(whole, "readerView"), {}));

  for (const char* id : {"pageSlider", "topLabel", "popupBackButton", "backgroundView"}) {
    Glib::RefPtr<Gtk::Builder> builder = descriptionWithout(id);
    LogCapture log;
    EXPECT_FALSE(ReaderChrome::create(builder, fixed(builder, "view"), fixed(builder, "readerView"), {})) << id;
    EXPECT_TRUE(log.contains(id)) << id;
  }
  Glib::RefPtr<Gtk::Builder> noFlag = descriptionWithout("bookmarkFlagView");
  LogCapture log;
  EXPECT_FALSE(PageMarks::create(noFlag, fixed(noFlag, "readerView"), {}));
  EXPECT_TRUE(log.contains("bookmarkFlagView"));
}
