// MyAlertView: the modal alert with a title, a message, a cancel button and at most one
// further button, to which text fields and multi-line text views can be added (the login
// and note dialogs); without added views it is the plain message alert.
//
// The alert grows by 55 points per text field and 100 per text view and places them
// between its message and its buttons. That placement is layoutSubviews, a pure function
// of the frames and counts, which the widget applies each time it is shown; it always
// starts from the alert's own size, so showing an alert again never grows it again.
//
// A screen reader meets it as an alert dialog named by its title and described by its
// message.
//
// Owners keep the alert (e.g. in a std::unique_ptr) until its delegate has been called.
// Everything here runs on the main thread.
#pragma once

#include "platform/ViewFrame.h"

#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/fixed.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class MyAlertView;

class MyAlertViewDelegate {
 public:
  virtual ~MyAlertViewDelegate() = default;
  // A button was pressed: 0 is the cancel button, 1 the other button. The alert is already
  // hidden and its added views still hold their texts; the delegate may destroy the alert.
  virtual void alertViewClickedButtonAtIndex(MyAlertView& alertView, int buttonIndex) = 0;
};

enum class AlertSubviewKind { ImageView, Label, TextField, TextView, Other };

// A subview of the alert and its frame, origin at the alert's top left corner.
struct AlertSubview {
  AlertSubviewKind kind = AlertSubviewKind::Other;
  ViewFrame frame;
};

class MyAlertView : public Gtk::Window {
 public:
  // initWithTitle: the alert with its buttons. otherButtonTitle empty: the cancel button
  // alone. delegate may be null (answering the alert then only closes it).
  MyAlertView(const std::string& title, const std::string& message, MyAlertViewDelegate* delegate,
              const std::string& cancelButtonTitle, const std::string& otherButtonTitle = "");
  ~MyAlertView() override;

  // Adds a text field (a null one is ignored): its frame is the layout pass's, its content
  // centred vertically, with a border, the placeholder and the tag. The alert owns it
  // when it was made with Gtk::make_managed; otherwise the caller must keep it alive.
  void addTextField(Gtk::Entry* textField, const std::string& placeholder, int tag);
  // Adds a multi-line text view (a null one is ignored; the placeholder is not shown): the
  // layout pass's frame, system font of size 15, corners rounded with radius 6. Ownership
  // as for addTextField.
  void addTextView(Gtk::TextView* textView, const std::string& placeholder, int tag);

  int32_t textFieldCount() const { return textFieldCount_; }
  int32_t textViewCount() const { return textViewCount_; }

  // Free for the owner (the note dialog keeps the edited note's id here); atomic.
  int32_t idValue() const { return idValue_.load(); }
  void setIdValue(int32_t value) { idValue_.store(value); }

  // The alert's own tag (0 unless set), by which an owner tells its dialogs apart.
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }

  // The added field or view with tag; nullptr when there is none.
  Gtk::Widget* viewWithTag(int tag) const;
  // The text of the added field or view with tag; empty when there is none.
  std::string textOfViewWithTag(int tag) const;

  int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
  std::string buttonTitleAtIndex(int buttonIndex) const;

  // Lays the alert out and presents it, modal over parent when one is given.
  void showAlert(Gtk::Window* parent = nullptr);
  // Answers the alert as a press of the button at index would: hides it, then tells the
  // delegate. Escape, or closing the window otherwise, counts as the cancel button.
  void dismissWithClickedButtonIndex(int buttonIndex);

  // The frames of the last layout pass: the alert, then each subview in order (the title
  // and the message where they are not empty, the added views, the buttons).
  ViewFrame alertFrame() const { return alertFrame_; }
  std::vector<AlertSubview> subviewFrames() const;

  // The layout pass. From the alert's frame as found, the counts of added fields and views
  // and the subviews in order, returns the grown alert frame and sets each subview's frame:
  // labels keep theirs, the n-th field (from 0) goes to y = label bottom + (n+1)*20 + n*35
  // with height 35, a text view to y = label bottom + 20 with height 80, both at x = 20 and
  // width = alert width - 40, and every other view but the background keeps x, width and
  // height with y = grown height - 65.
  static ViewFrame layoutSubviews(const ViewFrame& alert, int32_t textFieldCount, int32_t textViewCount,
                                  std::vector<AlertSubview>& subviews);

 private:
  struct Subview {
    AlertSubviewKind kind;
    Gtk::Widget* widget;
    int tag;
    ViewFrame frame;
  };

  void addSubview(AlertSubviewKind kind, Gtk::Widget* widget, int tag, const ViewFrame& frame);
  void layout();
  bool onCloseRequest();

  MyAlertViewDelegate* delegate_;
  Gtk::Fixed fixed_;
  std::vector<Subview> subviews_;
  std::vector<Gtk::Button*> buttons_;
  ViewFrame baseFrame_;
  ViewFrame alertFrame_;
  int32_t textFieldCount_ = 0;
  int32_t textViewCount_ = 0;
  std::atomic<int32_t> idValue_{0};
  int tag_ = 0;
};
