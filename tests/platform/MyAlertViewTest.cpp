/*
 * Checks an alert dialog on two levels. The AlertLayout tests pass plain rectangles to the static
 * layout function and do not start GTK. The fixture tests build real dialogs, show them, dismiss
 * them by button index and look at what reaches the delegate, including the text typed into views
 * that are found by tag.
 */
#include "TestSupport.h"

#include "platform/MyAlertView.h"

#include <gtest/gtest.h>
#include <gtkmm/init.h>

namespace {

using Kind = AlertSubviewKind;

// The text is read during the callback and replaced at each click, so userName holds what the view
// with tag 990 contained at the last one.
struct RecordingDelegate : MyAlertViewDelegate {
  std::vector<int> indexes;
  std::string userName;
  void alertViewClickedButtonAtIndex(MyAlertView& alertView, int buttonIndex) override {
    indexes.push_back(buttonIndex);
    userName = alertView.textOfViewWithTag(990);
  }
};

class MyAlertViewTest : public ::testing::Test {
 protected:
  // GTK has to be initialized before the first widget is created. gtk_init() ends the program if
  // no display can be opened.
  static void SetUpTestSuite() {
    gtk_init();
    Gtk::init_gtkmm_internals();
  }
};

double bottomOf(const ViewFrame& frame) { return frame.y + frame.height; }

}  // namespace

// The lower label ends at 46 + 40 = 86, and the fields follow 20 and 75 below that. The height
// grows from 141 to 251, and the buttons move to 251 - 65 = 186 but keep their x and size. The
// image view is left as it was.
TEST(AlertLayout, TwoTextFieldsGrowBy110AndSitBelowTheMessage) {
  std::vector<AlertSubview> subviews = {
      {Kind::ImageView, {0, 0, 284, 141}},  {Kind::Label, {12, 16, 260, 22}}, {Kind::Label, {12, 46, 260, 40}},
      {Kind::TextField, {}},                {Kind::TextField, {}},           {Kind::Other, {11, 0, 125, 44}},
      {Kind::Other, {148, 0, 125, 44}},
  };
  ViewFrame alert = MyAlertView::layoutSubviews({10, 100, 284, 141}, 2, 0, subviews);
  EXPECT_EQ(alert, (ViewFrame{10, 100, 284, 251}));
  EXPECT_EQ(subviews[0].frame, (ViewFrame{0, 0, 284, 141}));
  EXPECT_EQ(subviews[2].frame, (ViewFrame{12, 46, 260, 40}));
  EXPECT_EQ(subviews[3].frame, (ViewFrame{20, 86 + 20, 244, 35}));
  EXPECT_EQ(subviews[4].frame, (ViewFrame{20, 86 + 75, 244, 35}));
  EXPECT_EQ(subviews[5].frame, (ViewFrame{11, 251 - 65, 125, 44}));
  EXPECT_EQ(subviews[6].frame, (ViewFrame{148, 251 - 65, 125, 44}));
}

// The label ends at 16 + 22 = 38, so the text view starts at 58. It gets the new x and width but
// keeps its own height of 80, and the alert grows from 119 to 219.
TEST(AlertLayout, OneTextViewGrowsBy100) {
  std::vector<AlertSubview> subviews = {
      {Kind::Label, {12, 16, 260, 22}}, {Kind::TextView, {12, 50, 260, 80}}, {Kind::Other, {11, 0, 262, 44}}};
  ViewFrame alert = MyAlertView::layoutSubviews({0, 0, 284, 119}, 0, 1, subviews);
  EXPECT_EQ(alert.height, 219);
  EXPECT_EQ(subviews[1].frame, (ViewFrame{20, 38 + 20, 244, 80}));
  EXPECT_EQ(subviews[2].frame, (ViewFrame{11, 219 - 65, 262, 44}));
}

// The button's old y of 3 plays no part: it is placed at 130 - 65 = 65.
TEST(AlertLayout, WithoutAddedViewsOnlyTheButtonsMove) {
  std::vector<AlertSubview> subviews = {
      {Kind::Label, {12, 16, 260, 22}}, {Kind::Label, {12, 46, 260, 18}}, {Kind::Other, {11, 3, 262, 44}}};
  ViewFrame alert = MyAlertView::layoutSubviews({5, 6, 284, 130}, 0, 0, subviews);
  EXPECT_EQ(alert, (ViewFrame{5, 6, 284, 130}));
  EXPECT_EQ(subviews[0].frame, (ViewFrame{12, 16, 260, 22}));
  EXPECT_EQ(subviews[1].frame, (ViewFrame{12, 46, 260, 18}));
  EXPECT_EQ(subviews[2].frame, (ViewFrame{11, 65, 262, 44}));
}

// With no label to measure from, the base is 0 and the first field starts at 0 + 20.
TEST(AlertLayout, FieldsWithoutAnyLabelStartFromTheTop) {
  std::vector<AlertSubview> subviews = {{Kind::TextField, {}}, {Kind::Other, {11, 0, 262, 44}}};
  MyAlertView::layoutSubviews({0, 0, 284, 97}, 1, 0, subviews);
  EXPECT_EQ(subviews[0].frame, (ViewFrame{20, 20, 244, 35}));
}

// The growth for the fields may be applied only once. If the second showing started from the frame
// already enlarged, the alert would become taller each time.
TEST_F(MyAlertViewTest, LoginDialogLaysOutOnceHoweverOftenItIsShown) {
  RecordingDelegate delegate;
  MyAlertView alert("Sign in", "The catalog asks for your account.", &delegate, "Cancel", "Ok");
  alert.setTag(1);
  // Managed widgets belong to the container they are added to, so the test does not delete them.
  auto* name = Gtk::make_managed<Gtk::Entry>();
  auto* password = Gtk::make_managed<Gtk::Entry>();
  password->set_visibility(false);
  alert.addTextField(name, "Username", 990);
  alert.addTextField(password, "Password", 991);
  // A null field is ignored: it is not counted, and its tag finds nothing.
  alert.addTextField(nullptr, "ignored", 992);
  EXPECT_EQ(alert.textFieldCount(), 2);
  EXPECT_EQ(alert.numberOfButtons(), 2);
  EXPECT_EQ(name->get_placeholder_text(), "Username");
  EXPECT_EQ(alert.viewWithTag(991), password);
  EXPECT_EQ(alert.viewWithTag(992), nullptr);

  alert.showAlert();
  ViewFrame first = alert.alertFrame();
  std::vector<AlertSubview> frames = alert.subviewFrames();
  alert.dismissWithClickedButtonIndex(0);
  alert.showAlert();
  EXPECT_EQ(alert.alertFrame(), first);

  ASSERT_EQ(frames.size(), 6u);  // title, message, two fields, two buttons
  double messageBottom = bottomOf(frames[1].frame);
  EXPECT_EQ(frames[2].frame, (ViewFrame{20, messageBottom + 20, 244, 35}));
  EXPECT_EQ(frames[3].frame, (ViewFrame{20, messageBottom + 75, 244, 35}));
  EXPECT_EQ(frames[4].frame.y, first.height - 65);
  EXPECT_EQ(frames[5].frame.y, first.height - 65);

  // Label heights depend on the font, so the expected height is taken from an alert with the same
  // texts and no fields. It also shows that a null delegate is accepted.
  MyAlertView plain("Sign in", "The catalog asks for your account.", nullptr, "Cancel", "Ok");
  plain.showAlert();
  EXPECT_EQ(first.height, plain.alertFrame().height + 110);
  plain.dismissWithClickedButtonIndex(0);
}

// Three dismissals reach the delegate as 0, 0, 1: Ok on the first alert, the window's close taken
// as Cancel, and Ok on the second showing. The typed text has to survive the close, because the
// last click still reads it.
TEST_F(MyAlertViewTest, ButtonsReachTheDelegateWithTheirIndex) {
  RecordingDelegate delegate;
  MyAlertView alert("", "EndOfTheBook", &delegate, "Ok");
  EXPECT_EQ(alert.numberOfButtons(), 1);
  EXPECT_EQ(alert.buttonTitleAtIndex(0), "Ok");
  alert.showAlert();
  alert.dismissWithClickedButtonIndex(0);
  EXPECT_FALSE(alert.get_visible());
  alert.dismissWithClickedButtonIndex(1);  // there is no such button

  MyAlertView login("", "", &delegate, "Cancel", "Ok");
  auto* name = Gtk::make_managed<Gtk::Entry>();
  login.addTextField(name, "Username", 990);
  login.showAlert();
  name->set_text("reader");
  login.close();  // the window's own close counts as cancel
  login.showAlert();
  login.dismissWithClickedButtonIndex(1);
  EXPECT_EQ(delegate.indexes, (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(delegate.userName, "reader");
}

// Tag 992 belongs to the dialog and 990 to its text view. The empty message gets no label, so the
// text view directly follows the title, and the delegate reads it by tag just like an entry.
TEST_F(MyAlertViewTest, NoteDialogCarriesItsTextViewAndId) {
  RecordingDelegate delegate;
  MyAlertView note("Notes", "", &delegate, "Cancel", "Ok");
  note.setTag(992);
  note.setIdValue(42);
  auto* view = Gtk::make_managed<Gtk::TextView>();
  view->get_buffer()->set_text("a note");
  note.addTextView(view, "NoteContent", 990);
  note.showAlert();
  std::vector<AlertSubview> frames = note.subviewFrames();
  ASSERT_EQ(frames.size(), 4u);  // title, text view, two buttons
  EXPECT_EQ(frames[1].frame, (ViewFrame{20, bottomOf(frames[0].frame) + 20, 244, 80}));
  EXPECT_EQ(note.textViewCount(), 1);
  EXPECT_EQ(note.idValue(), 42);
  EXPECT_EQ(note.textOfViewWithTag(990), "a note");
  EXPECT_TRUE(view->has_css_class("leafwright-alert-textview"));
  note.dismissWithClickedButtonIndex(1);
  EXPECT_EQ(delegate.userName, "a note");
}

// The alert is deleted inside its own callback, so dismissWithClickedButtonIndex() must not touch
// the object after calling the delegate.
TEST_F(MyAlertViewTest, DelegateMayDestroyTheAlert) {
  struct Destroyer : MyAlertViewDelegate {
    std::unique_ptr<MyAlertView> alert;
    int index = -1;
    void alertViewClickedButtonAtIndex(MyAlertView&, int buttonIndex) override {
      index = buttonIndex;
      alert.reset();
    }
  } owner;
  owner.alert = std::make_unique<MyAlertView>("Title", "Message", &owner, "Cancel", "Ok");
  owner.alert->showAlert();
  owner.alert->dismissWithClickedButtonIndex(1);
  EXPECT_EQ(owner.index, 1);
  EXPECT_FALSE(owner.alert);
}
