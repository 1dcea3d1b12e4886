/*
 * Exercises a deletion that waits behind an undo toast and ends in one of two ways, committed or
 * undone. The fixture shows a real window with a toast overlay, and its show() gives UndoToast two
 * callbacks that push the title onto commits or undos, so a case reads those vectors to learn how
 * the deletion ended. The pending deletion is held behind UndoToast's static functions, not in the
 * fixture, so TearDown has to settle it before the next case starts.
 */
#include "TestSupport.h"
#include "WidgetPixels.h"
#include "XTestInput.h"

#include "platform/UndoToast.h"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/window.h>

namespace {

// The buttons under root whose label is text.
Gtk::Button* buttonLabelled(Gtk::Widget& root, const std::string& text) {
  // Depth first, a button before its own children, so the first match in tree order is returned.
  // Children are searched even when the widget is itself a button with another label.
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
    auto* button = dynamic_cast<Gtk::Button*>(child);
    if (button && button->get_label().raw() == text) return button;
    if (Gtk::Button* found = buttonLabelled(*child, text)) return found;
  }
  return nullptr;
}

// A window whose content sits in a toast overlay, as the application's does.
class UndoToastTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (startGtk()) adw_init();
  }
  void SetUp() override {
    overlay_ = adw_toast_overlay_new();
    adw_toast_overlay_set_child(ADW_TOAST_OVERLAY(overlay_), GTK_WIDGET(anchor_.gobj()));
    window_.set_default_size(400, 300);
    window_.set_child(*Glib::wrap(overlay_));
    window_.present();
    // present() returns before the window is on screen, so the case waits until the content is
    // mapped.
    ASSERT_TRUE(spinMainLoopUntil([&] { return anchor_.get_mapped(); }));
  }
  // The callbacks capture the fixture and push into its vectors. Committing here, while those
  // still exist, keeps a leftover deletion from calling into a destroyed fixture.
  void TearDown() override { UndoToast::commitAll(); }

  Gtk::Widget& overlay() { return *Glib::wrap(overlay_); }
  void show(const std::string& title) {
    // The title is captured by value because the callbacks may run long after the caller's string
    // is gone.
    UndoToast::show(
        anchor_, title, [this, title] { commits.push_back(title); }, [this, title] { undos.push_back(title); });
  }

  // GTK is up before the first case's members are made.
  Gtk::Window window_;
  Gtk::Button anchor_{"content"};
  GtkWidget* overlay_ = nullptr;
  std::vector<std::string> commits, undos;
};

}  // namespace

TEST_F(UndoToastTest, ThePressedUndoButtonTakesTheDeletionBackAndItNeverCommits) {
  std::string reason;
  ASSERT_TRUE(XTestInput::available(&reason)) << reason;
  // AdwToast reads its title as Pango markup unless told otherwise, so a bare ampersand shows
  // whether the name reaches the screen as typed.
  show("Tom & Jerry");
  EXPECT_EQ(UndoToast::pendingCount(), 1u);
  Gtk::Button* undo = nullptr;
  ASSERT_TRUE(spinMainLoopUntil([&] {
    undo = buttonLabelled(overlay(), "Undo");
    // The click below aims at half the width and height, which means nothing until the button has
    // been given a size.
    return undo && undo->get_mapped() && undo->get_width() > 0;
  }));
  EXPECT_NE(shownTexts(overlay()).find("Deleted Tom & Jerry\n"), std::string::npos) << shownTexts(overlay());
  // A press that has no effect is repeated: each pass clicks once and then gives the main loop up
  // to 1000 ms to deliver the undo.
  ASSERT_TRUE(spinMainLoopUntil([&] {
    XTestInput::click(*undo, undo->get_width() / 2.0, undo->get_height() / 2.0);
    return spinMainLoopUntil([&] { return !undos.empty(); }, 1000);
  }));
  EXPECT_EQ(undos, std::vector<std::string>{"Tom & Jerry"});
  // With the undo done, a commit of everything pending must find nothing left to commit.
  UndoToast::commitAll();
  EXPECT_TRUE(commits.empty());
  EXPECT_EQ(UndoToast::pendingCount(), 0u);
  EXPECT_FALSE(UndoToast::undoLatest());
}

TEST_F(UndoToastTest, TheDeletionCommitsOnceWhenTheToastsTimeIsUp) {
  show("Moby-Dick");
  // The factor 1000 turns seconds into milliseconds, and four times the toast's time leaves room
  // for a slow machine.
  ASSERT_TRUE(spinMainLoopUntil([&] { return !commits.empty(); }, 4 * UndoToast::kTimeoutSeconds * 1000));
  EXPECT_EQ(commits, std::vector<std::string>{"Moby-Dick"});
  EXPECT_TRUE(undos.empty());
  EXPECT_EQ(UndoToast::pendingCount(), 0u);
  UndoToast::commitAll();
  EXPECT_EQ(commits.size(), 1u);
}

TEST_F(UndoToastTest, ANewerDeletionCommitsTheOlderAndOnlyTheNewerCanBeUndone) {
  show("first");
  show("second");
  // No main loop has run since the first show(), so the older deletion was committed inside the
  // second call.
  EXPECT_EQ(commits, std::vector<std::string>{"first"});
  EXPECT_EQ(UndoToast::pendingCount(), 1u);
  ASSERT_TRUE(UndoToast::undoLatest());
  EXPECT_EQ(undos, std::vector<std::string>{"second"});
  EXPECT_EQ(commits, std::vector<std::string>{"first"});
}

TEST_F(UndoToastTest, QuittingCommitsWhatIsPendingAndTakesTheToastAway) {
  show("pending at quit");
  // The toast has to be seen first, or its absence after commitAll() would prove nothing.
  ASSERT_TRUE(spinMainLoopUntil([&] { return buttonLabelled(overlay(), "Undo") != nullptr; }));
  UndoToast::commitAll();
  EXPECT_EQ(commits, std::vector<std::string>{"pending at quit"});
  // The button may linger unmapped in the tree for a while, so either state counts as gone.
  EXPECT_TRUE(spinMainLoopUntil([&] {
    Gtk::Button* undo = buttonLabelled(overlay(), "Undo");
    return !undo || !undo->get_mapped();
  }));
  EXPECT_EQ(commits.size(), 1u);
}

TEST_F(UndoToastTest, WithoutAnOverlayTheDeletionStillCommitsAfterTheSameTime) {
  // This button has no parent, so there is no overlay above it to carry a toast and no Undo button
  // to press.
  Gtk::Button alone("not in a window");
  UndoToast::show(alone, "no overlay", [this] { commits.push_back("no overlay"); }, [this] { undos.push_back("x"); });
  EXPECT_TRUE(commits.empty());
  ASSERT_TRUE(spinMainLoopUntil([&] { return !commits.empty(); }, 4 * UndoToast::kTimeoutSeconds * 1000));
  EXPECT_EQ(commits, std::vector<std::string>{"no overlay"});
  EXPECT_TRUE(undos.empty());
}
