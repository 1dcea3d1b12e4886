/*
 * Builds a fixed-width alert window from a title, a message and one or two buttons, and lets
 * callers add text inputs before it is shown. The constructor measures the labels and records a
 * base frame; added inputs only raise counters and join an ordered list of subviews. Showing the
 * alert runs a layout pass that grows the base frame by those counters and places the subviews in
 * list order. A button click, Escape and a close request all end in the same dismissal, which
 * hides the window and then tells the delegate.
 */
#include "platform/MyAlertView.h"

#include "platform/AccessibleText.h"
#include "platform/Log.h"
#include "platform/ScreenResources.h"

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/label.h>

namespace {

// The alert's own geometry, in points: its width, the inset of its labels and the height
// of a button row, which sits 65 points above the alert's bottom.
constexpr double kAlertWidth = 284;
constexpr double kLabelInset = 12;
constexpr double kTopInset = 16;
constexpr double kLabelGap = 8;
constexpr double kButtonInset = 11;
constexpr double kButtonHeight = 44;
// Buttons are 44 high, so a row starting 65 above the bottom leaves 21 points below it. The layout
// pass repeats 65 as a literal, and the two must stay equal.
constexpr double kButtonRowFromBottom = 65;

}  // namespace

MyAlertView::MyAlertView(const std::string& title, const std::string& message, MyAlertViewDelegate* delegate,
                         const std::string& cancelButtonTitle, const std::string& otherButtonTitle)
    : delegate_(delegate) {
  ScreenResources::addStyleSheet("MyAlertView");
  add_css_class("leafwright-alert");
  set_title(title);
  // A screen reader announces it as an alert, by its title, with its message read after.
  // The role can be given only before the window is realized.
  g_object_set(gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_ALERT, nullptr);
  AccessibleText::label(*this, title.empty() ? message : title);
  if (!title.empty() && !message.empty()) AccessibleText::describe(*this, message);
  set_resizable(false);
  // The alert draws its own title; a title bar would show it twice.
  set_decorated(false);
  set_child(fixed_);
  // The false argument runs the handler before GTK's default one, so its true result keeps the
  // default from closing the window itself.
  signal_close_request().connect(sigc::mem_fun(*this, &MyAlertView::onCloseRequest), false);
  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect(
      [this](guint key, guint, Gdk::ModifierType) {
        if (key != GDK_KEY_Escape) return false;
        // Index 0 is the cancel button, since its title is put first in the list of titles.
        dismissWithClickedButtonIndex(0);
        return true;
      },
      false);
  add_controller(keys);

  double labelWidth = kAlertWidth - 2 * kLabelInset;
  double bottom = 0;
  for (const auto& [text, cssClass] : {std::pair{title, "leafwright-alert-title"}, std::pair{message, ""}}) {
    if (text.empty()) continue;
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_wrap(true);
    label->set_justify(Gtk::Justification::CENTER);
    // A tiny width in characters keeps the wrapping label from asking for the width of its whole
    // text; the height is then measured for the 260 points left between the insets.
    label->set_max_width_chars(1);
    if (*cssClass) label->add_css_class(cssClass);
    // A bottom of 0 means that no label has been placed yet, so a message without a title also
    // starts at the top inset.
    double top = bottom == 0 ? kTopInset : bottom + kLabelGap;
    ViewFrame frame{kLabelInset, top, labelWidth, naturalHeightForWidth(*label, labelWidth)};
    addSubview(AlertSubviewKind::Label, label, 0, frame);
    bottom = frame.y + frame.height;
  }

  std::vector<std::string> titles{cancelButtonTitle};
  if (!otherButtonTitle.empty()) titles.push_back(otherButtonTitle);
  // The insets stand before, between and after the buttons: two buttons get (284 - 33) / 2 = 125.5
  // points each, a single one 262.
  double buttonWidth = (kAlertWidth - kButtonInset * (titles.size() + 1)) / titles.size();
  for (size_t i = 0; i < titles.size(); ++i) {
    auto* button = Gtk::make_managed<Gtk::Button>(titles[i]);
    int index = static_cast<int>(i);
    button->signal_clicked().connect([this, index] { dismissWithClickedButtonIndex(index); });
    buttons_.push_back(button);
    // The y of 0 is provisional; the layout pass sets the real one once the final height is known.
    ViewFrame frame{kButtonInset + i * (buttonWidth + kButtonInset), 0, buttonWidth, kButtonHeight};
    addSubview(AlertSubviewKind::Other, button, 0, frame);
  }
  // Without any label the height is 16 + 16 + 65 = 97. This frame stays free of added inputs, so
  // that each layout pass can start from it.
  baseFrame_ = {0, 0, kAlertWidth, std::max(bottom, kTopInset) + kTopInset + kButtonRowFromBottom};
  alertFrame_ = baseFrame_;
}

MyAlertView::~MyAlertView() = default;

void MyAlertView::addSubview(AlertSubviewKind kind, Gtk::Widget* widget, int tag, const ViewFrame& frame) {
  // Added views go before the buttons, so that the walk of the layout pass meets them in
  // the order they were added.
  auto at = subviews_.begin();
  while (at != subviews_.end() && at->kind != AlertSubviewKind::Other) ++at;
  if (kind == AlertSubviewKind::Other) at = subviews_.end();
  subviews_.insert(at, Subview{kind, widget, tag, frame});
  fixed_.put(*widget, frame.x, frame.y);
}

void MyAlertView::addTextField(Gtk::Entry* textField, const std::string& placeholder, int tag) {
  if (!textField) return;
  textField->set_valign(Gtk::Align::CENTER);
  textField->set_has_frame(true);
  textField->set_placeholder_text(placeholder);
  ++textFieldCount_;
  // The empty frame is filled in by the layout pass, which also relies on the counter raised above
  // to make room.
  addSubview(AlertSubviewKind::TextField, textField, tag, {});
}

void MyAlertView::addTextView(Gtk::TextView* textView, const std::string& placeholder, int tag) {
  if (!textView) return;
  textView->add_css_class("leafwright-alert-textview");
  textView->set_overflow(Gtk::Overflow::HIDDEN);
  textView->set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
  ++textViewCount_;
  addSubview(AlertSubviewKind::TextView, textView, tag, {});
}

Gtk::Widget* MyAlertView::viewWithTag(int tag) const {
  for (const Subview& subview : subviews_) {
    // Labels and buttons are stored with tag 0, so without this check a search for 0 could return
    // one of them.
    bool added = subview.kind == AlertSubviewKind::TextField || subview.kind == AlertSubviewKind::TextView;
    if (added && subview.tag == tag) return subview.widget;
  }
  return nullptr;
}

std::string MyAlertView::textOfViewWithTag(int tag) const {
  Gtk::Widget* view = viewWithTag(tag);
  // With an unknown tag the view is null, both casts give null and the result is an empty string.
  if (auto* field = dynamic_cast<Gtk::Entry*>(view)) return field->get_text();
  if (auto* textView = dynamic_cast<Gtk::TextView*>(view)) return textView->get_buffer()->get_text();
  return "";
}

std::string MyAlertView::buttonTitleAtIndex(int buttonIndex) const {
  if (buttonIndex < 0 || buttonIndex >= numberOfButtons()) return "";
  return buttons_[buttonIndex]->get_label();
}

std::vector<AlertSubview> MyAlertView::subviewFrames() const {
  std::vector<AlertSubview> frames;
  for (const Subview& subview : subviews_) frames.push_back({subview.kind, subview.frame});
  return frames;
}

ViewFrame MyAlertView::layoutSubviews(const ViewFrame& alert, int32_t textFieldCount, int32_t textViewCount,
                                      std::vector<AlertSubview>& subviews) {
  ViewFrame grown = alert;
  // A text field takes 55 points, a gap of 20 plus its height of 35; a text view takes 100, a gap
  // of 20 plus 80.
  grown.height = alert.height + 55.0 * textFieldCount + 100.0 * textViewCount;
  double labelBottom = 0;
  int fieldsPlaced = 0;
  for (AlertSubview& subview : subviews) {
    ViewFrame& frame = subview.frame;
    switch (subview.kind) {
      case AlertSubviewKind::ImageView:
        break;
      case AlertSubviewKind::Label:
        // Inputs are placed below the last label met so far, so labels must come before them in
        // the list.
        labelBottom = frame.y + frame.height;
        break;
      case AlertSubviewKind::TextField:
        // With the labels ending at 60, the first field starts at 80 and the second at 60 + 40 +
        // 35 = 135.
        frame = {20, labelBottom + (fieldsPlaced + 1) * 20.0 + fieldsPlaced * 35.0, grown.width - 40, 35};
        ++fieldsPlaced;
        break;
      case AlertSubviewKind::TextView:
        frame = {20, labelBottom + 20, grown.width - 40, 80};
        break;
      case AlertSubviewKind::Other:
        // This uses the grown height, so the button row moves down by as much as the inputs add.
        frame.y = grown.height - 65;
        break;
    }
  }
  return grown;
}

void MyAlertView::layout() {
  std::vector<AlertSubview> frames = subviewFrames();
  // Starting from the base frame rather than the last result keeps a repeated showing from adding
  // the input heights twice.
  alertFrame_ = layoutSubviews(baseFrame_, textFieldCount_, textViewCount_, frames);
  for (size_t i = 0; i < subviews_.size(); ++i) {
    Subview& subview = subviews_[i];
    // The frames were copied in list order and the pass does not reorder them, so the same index
    // means the same subview.
    subview.frame = frames[i].frame;
    placeAtFrame(fixed_, *subview.widget, subview.frame);
  }
  fixed_.set_size_request(static_cast<int>(alertFrame_.width), static_cast<int>(alertFrame_.height));
  set_default_size(static_cast<int>(alertFrame_.width), static_cast<int>(alertFrame_.height));
}

void MyAlertView::showAlert(Gtk::Window* parent) {
  // The layout comes first so that inputs added since construction have their places and the
  // window its size when it is presented.
  layout();
  set_modal(parent != nullptr);
  if (parent) set_transient_for(*parent);
  present();
}

void MyAlertView::dismissWithClickedButtonIndex(int buttonIndex) {
  if (buttonIndex < 0 || buttonIndex >= numberOfButtons()) {
    logLine("alert has no button %d", buttonIndex);
    return;
  }
  // Hiding has to come before the delegate call, since the window may no longer exist afterwards.
  set_visible(false);
  // The delegate may destroy the alert, so nothing may touch it after this call.
  if (delegate_) delegate_->alertViewClickedButtonAtIndex(*this, buttonIndex);
}

bool MyAlertView::onCloseRequest() {
  dismissWithClickedButtonIndex(0);
  return true;
}
