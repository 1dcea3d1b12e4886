/*
 * Runs what surrounds the page in the reader: header and footer lines, background, turning arrows,
 * dimming mask, and the popup panel with its slider and tool buttons. The widgets come from a
 * Gtk::Builder and are checked once, while the object is made, so the other methods use them
 * without a test. Sizes enter through layout, which also keeps the panel's size for the later
 * steps of its slide; layout therefore comes before the panel is first shown. What the reader does
 * leaves through the Actions callbacks, which may be empty. Showing and hiding the panel share one
 * animation and the flag popupHiding_.
 */
#include "reader/ReaderChrome.h"

#include "platform/Lang.h"
#include "platform/RequiredWidget.h"
#include "platform/ScreenResources.h"
#include "platform/ViewFrame.h"
#include "prefs/AppSettings.h"
#include "reader/NightStyle.h"
#include "reader/PageScript.h"
#include "storage/MiscUtils.h"

#include <glibmm/main.h>
#include <gtkmm/window.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollerlegacy.h>
#include <gtkmm/gestureclick.h>

#include <algorithm>
#include <set>

namespace {

// The arrows are placed as 24-point squares, the pixel size their icons have in the
// interface description.
constexpr double kArrowSize = 24;
// The slider glides to a new value in 200 ms: quick enough to keep up with page turns.
constexpr guint kSliderMilliseconds = 200;
// The two directions differ in kind as well as in time: showing slides the toolbars in, hiding
// fades the whole panel.
constexpr unsigned kPanelShowMilliseconds = 300;
constexpr unsigned kPanelHideMilliseconds = 500;

// The size a widget asks for is that of its box inside its margins, and its frame here
// includes them: asked for at the whole frame, a toolbar would stand out of the panel by
// its margins and widen it.
ViewFrame insideMargins(const Gtk::Widget& widget, ViewFrame frame) {
  // Widths of 400 with margins of 12 on each side give 376. A frame narrower than its margins
  // gives 0, not a negative size, which GTK would not take as a size. The corner stays where it
  // is.
  frame.width = std::max(0.0, frame.width - widget.get_margin_start() - widget.get_margin_end());
  frame.height = std::max(0.0, frame.height - widget.get_margin_top() - widget.get_margin_bottom());
  return frame;
}

}  // namespace

// Made in two steps because a constructor has no result to report a missing widget with; the
// caller gets nullptr then.
std::unique_ptr<ReaderChrome> ReaderChrome::create(const Glib::RefPtr<Gtk::Builder>& builder, Gtk::Fixed& view,
                                                   Gtk::Fixed& readerView, Actions actions) {
  std::unique_ptr<ReaderChrome> chrome(new ReaderChrome(view, readerView, std::move(actions)));
  if (!chrome->build(builder)) return nullptr;
  return chrome;
}

// Both containers are held by reference, so they have to live as long as this object.
ReaderChrome::ReaderChrome(Gtk::Fixed& view, Gtk::Fixed& readerView, Actions actions)
    : view_(view), readerView_(readerView), actions_(std::move(actions)) {}

// Looks up every widget before testing them together, and connects nothing until the test has
// passed, so a false result leaves no handler behind. Meant to run once: a second run would
// connect each handler again.
bool ReaderChrome::build(const Glib::RefPtr<Gtk::Builder>& builder) {
  backgroundView_ = requiredWidget<Gtk::Picture>(builder, "backgroundView");
  topLabel_ = requiredWidget<Gtk::Label>(builder, "topLabel");
  totalProgLabel_ = requiredWidget<Gtk::Label>(builder, "totalProgLabel");
  pageLeftLabel_ = requiredWidget<Gtk::Label>(builder, "pageLeftLabel");
  leftarrowImageView_ = requiredWidget<Gtk::Image>(builder, "leftarrowImageView");
  righarrowImageView_ = requiredWidget<Gtk::Image>(builder, "righarrowImageView");
  popupView_ = requiredWidget<Gtk::Fixed>(builder, "popupView");
  popupTopToolbar_ = requiredWidget<Gtk::Box>(builder, "popupTopToolbar");
  popupBottomToolbar_ = requiredWidget<Gtk::Box>(builder, "popupBottomToolbar");
  popupBottomButtons_ = requiredWidget<Gtk::Box>(builder, "popupBottomButtons");
  maskView_ = requiredWidget<Gtk::Box>(builder, "maskView");
  popupTitleLabel_ = requiredWidget<Gtk::Label>(builder, "popupTitleLabel");
  popupAuthorLabel_ = requiredWidget<Gtk::Label>(builder, "popupAuthorLabel");
  currentPageLabel_ = requiredWidget<Gtk::Label>(builder, "currentPageLabel");
  curChapterTitleLabel_ = requiredWidget<Gtk::Label>(builder, "curChapterTitleLabel");
  pageSlider_ = requiredWidget<Gtk::Scale>(builder, "pageSlider");
  auto* back = backButton_ = requiredWidget<Gtk::Button>(builder, "popupBackButton");
  if (!allWidgetsFound(backgroundView_, topLabel_, totalProgLabel_, pageLeftLabel_, leftarrowImageView_,
                       righarrowImageView_, popupView_, maskView_, popupTopToolbar_,
                       popupBottomToolbar_, popupBottomButtons_, popupTitleLabel_, popupAuthorLabel_, currentPageLabel_,
                       curChapterTitleLabel_, pageSlider_, back))
    return false;
  ScreenResources::addStyleSheet("EPubViewController");
  // The setting is used as the mask's opacity as it stands: 0 leaves the page undimmed, and a
  // greater value covers it more.
  maskView_->set_opacity(AppSettings::shared().get(Keys::ScreenBrightness));
  // A dimming set elsewhere (another process's settings set) shows at once.
  brightnessWatch_ = AppSettings::shared().observe([this](const std::string& key) {
    // Changes of other settings arrive here too, and only the key's name is handed over, so the
    // value is read again.
    if (key == Keys::ScreenBrightness.name) maskView_->set_opacity(AppSettings::shared().get(Keys::ScreenBrightness));
  });

  // Every slot below is tracked: the widgets may outlive the chrome.
  auto moved = [this] {
    // The flag is raised while moveSlider sets a value, so a glide is not mistaken for the
    // reader's own move.
    if (!sliderFromCode_ && actions_.sliderMoved) actions_.sliderMoved();
  };
  pageSlider_->signal_value_changed().connect(sigc::track_obj(moved, *this));
  // A legacy controller gets the raw events, and the capture phase brings them before the slider's
  // own gestures can claim them. The handler returns false so that the slider still receives them.
  auto release = Gtk::EventControllerLegacy::create();
  release->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  auto released = [this](const Glib::RefPtr<const Gdk::Event>& event) {
    Gdk::Event::Type type = event->get_event_type();
    // After the slider's own handler has taken the last value.
    if (type == Gdk::Event::Type::BUTTON_RELEASE || type == Gdk::Event::Type::TOUCH_END)
      Glib::signal_idle().connect_once(life_.guard([this] { sliderWasReleased(); }));
    return false;
  };
  release->signal_event().connect(sigc::track_obj(released, *this), false);
  pageSlider_->add_controller(release);
  // The arrows, the page keys, Home and End move the slider; the place counts once the
  // key is let go, and the panel stays for the next step.
  auto sliderKeys = Gtk::EventControllerKey::create();
  // A key held down moves the slider many times but is let go once, so sliderStepped comes once
  // for the whole run.
  auto keyed = [this](guint keyval, guint, Gdk::ModifierType) {
    // The keypad's arrows have key values of their own and are listed beside the others.
    static const std::set<guint> moving = {GDK_KEY_Left,    GDK_KEY_Right,     GDK_KEY_Up,      GDK_KEY_Down,
                                           GDK_KEY_Page_Up, GDK_KEY_Page_Down, GDK_KEY_Home,    GDK_KEY_End,
                                           GDK_KEY_KP_Left, GDK_KEY_KP_Right,  GDK_KEY_KP_Up,   GDK_KEY_KP_Down};
    if (!moving.count(keyval)) return;
    // The idle call runs later, when this object may be gone; hence the guard around the lambda.
    Glib::signal_idle().connect_once(life_.guard([this] {
      if (actions_.sliderStepped) actions_.sliderStepped();
    }));
  };
  sliderKeys->signal_key_released().connect(sigc::track_obj(keyed, *this));
  pageSlider_->add_controller(sliderKeys);
  back->set_tooltip_text(Lang::get("Back"));
  // The argument list of this call has to end with -1, or GTK would read on past the last
  // argument.
  gtk_accessible_update_property(GTK_ACCESSIBLE((*back).gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, Lang::get("Back").c_str(), -1);
  gtk_accessible_update_property(GTK_ACCESSIBLE((*pageSlider_).gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, Lang::get("PlaceInBook").c_str(), -1);
  // The pictures of the page's surroundings and the turning hints say nothing to a listener.
  for (Gtk::Widget* decoration : std::initializer_list<Gtk::Widget*>{backgroundView_, leftarrowImageView_,
                                                                     righarrowImageView_})
    gtk_accessible_update_state(GTK_ACCESSIBLE(decoration->gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  auto goBack = [this] {
    if (actions_.back) actions_.back();
  };
  back->signal_clicked().connect(sigc::track_obj(goBack, *this));
  // Any tap on the panel closes it, and the control under it still works.
  auto panelTap = Gtk::GestureClick::create();
  // In this phase the panel hears of the tap before the button under it. The gesture does not
  // claim the tap, and hiding only starts a fade, so the button is still there to take its click.
  panelTap->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  auto tapped = [this](int, double, double) { hidePoupView(); };
  panelTap->signal_released().connect(sigc::track_obj(tapped, *this));
  popupView_->add_controller(panelTap);
  return true;
}

void ReaderChrome::sliderWasReleased() {
  if (actions_.sliderReleased) actions_.sliderReleased();
}

// GTK draws siblings in order, so a page placed right after the background lies above it and below
// whatever follows, earlier inserted pages included. No position is set here.
void ReaderChrome::insertPageView(Gtk::Widget& page) {
  gtk_widget_insert_after(page.gobj(), GTK_WIDGET(readerView_.gobj()), GTK_WIDGET(backgroundView_->gobj()));
}

void ReaderChrome::layout(const SizeVars& s) {
  placeAtFrame(readerView_, *backgroundView_, {0, 0, s.viewWidth, s.viewHeight});
  placeAtFrame(view_, *popupView_, {0, 0, s.viewWidth, s.viewHeight});
  // Kept before placeToolbars is called, which reads both numbers here and again at each step of
  // the slide.
  panelWidth_ = s.viewWidth;
  panelHeight_ = s.viewHeight;
  // An open panel keeps its toolbars in view at the new size; otherwise they wait just beyond the
  // top and bottom edges.
  placeToolbars(isPopupShown() ? 1 : 0);
  placeAtFrame(view_, *maskView_, {0, 0, s.viewWidth, s.viewHeight});
  // The lines span the text of the pages shown.
  const ViewFrame text = {s.pageX + s.pageInset, 0, s.pageWidth * static_cast<float>(s.pagesAcross) - 2 * s.pageInset, 0};
  // The inset is taken off at the two outer sides only. With pageX 20, pageInset 30, pageWidth 400
  // and two pages across, the line starts at 50 and is 800 - 60 = 740 wide.
  placeAtFrame(readerView_, *topLabel_, {text.x, s.pageMargin, text.width, s.headerHeight});
  // The footer starts where the page ends: a margin of 10, a header of 20 and a page of 600 put it
  // at 630. Its two labels take half of the text's width each.
  double footerY = s.pageMargin + s.headerHeight + s.pageHeight;
  placeAtFrame(readerView_, *totalProgLabel_, {text.x, footerY, text.width / 2, s.footerHeight});
  placeAtFrame(readerView_, *pageLeftLabel_, {text.x + text.width / 2, footerY, text.width / 2, s.footerHeight});
  // A label asked to be 0 high would still take the height of its text, so a line without height
  // is hidden.
  topLabel_->set_visible(s.headerHeight > 0);
  totalProgLabel_->set_visible(s.footerHeight > 0);
  pageLeftLabel_->set_visible(s.footerHeight > 0);
  // Centres the arrows: in a view 800 high they start at 400 - 12 = 388.
  double arrowY = s.viewHeight / 2 - kArrowSize / 2;
  placeAtFrame(view_, *leftarrowImageView_, {0, arrowY, kArrowSize, kArrowSize});
  placeAtFrame(view_, *righarrowImageView_, {s.viewWidth - kArrowSize, arrowY, kArrowSize, kArrowSize});
}

void ReaderChrome::showBook(const std::string& title, const std::string& author) {
  popupTitleLabel_->set_text(title);
  popupAuthorLabel_->set_text(author);
}

void ReaderChrome::setHeaderText(const std::string& text) { topLabel_->set_text(text); }

void ReaderChrome::clearPageLines() {
  topLabel_->set_text("");
  totalProgLabel_->set_text("");
  pageLeftLabel_->set_text("");
}

void ReaderChrome::showPageLines(const SizeVars& sizeVars, const std::string& headerText,
                                 const ReadingProgress::Shown& progress) {
  // A line that is switched off, and both lines in full screen, keep the text they had;
  // clearPageLines is what empties them.
  if (sizeVars.showHeader && !sizeVars.fullScreen) topLabel_->set_text(headerText);
  if (sizeVars.showFooter && !sizeVars.fullScreen) {
    totalProgLabel_->set_text(progress.percentText);
    pageLeftLabel_->set_text(progress.pageText);
  }
}

void ReaderChrome::showPanelProgress(const std::string& percentText, const std::string& chapterTitle,
                                     float sliderValue) {
  currentPageLabel_->set_text(percentText);
  curChapterTitleLabel_->set_text(chapterTitle);
  // Goes through moveSlider so that showing the current place is not reported as a move by the
  // reader.
  moveSlider(sliderValue);
}

// The value serves for the percentage only. The slider itself is not touched, so this can follow a
// drag without disturbing it.
void ReaderChrome::showSliderTarget(const std::string& chapterTitle, float sliderValue) {
  curChapterTitleLabel_->set_text(chapterTitle);
  currentPageLabel_->set_text(ReadingProgress::percentText(sliderValue));
}

// Jumps at once and, unlike moveSlider, lets sliderMoved fire when the value changes.
void ReaderChrome::setSliderValue(double value) { pageSlider_->set_value(value); }

void ReaderChrome::showPopupView() {
  // A fade may be under way. Its animation is dropped first, then the flag and the opacity it left
  // part way are put back, or the panel would open half transparent and count as hiding.
  popupAnimation_.reset();
  popupHiding_ = false;
  popupView_->set_opacity(1);
  // Placed outside the edges before the panel becomes visible, so that the toolbars do not flash
  // at their last position.
  placeToolbars(0);
  popupView_->set_visible(true);
  popupAnimation_ = std::make_unique<TimedAnimation>(*popupView_, 0, 1, kPanelShowMilliseconds,
                                                     [this](double shown) { placeToolbars(shown); });
  popupAnimation_->play();
  // Comes after the panel is made visible, since a hidden widget cannot take the focus.
  focusPanel();
}

// Gives a screen reader the text of the shown page as the description of the reader view. The text
// arrives later, through a callback, so that is guarded by life_ as well.
void ReaderChrome::describePage(WebViewHost& page, bool vertical, int32_t start, int32_t extent) {
  PageScript(page).pageText(vertical, start, extent, life_.guard([this](std::string text) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(readerView_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   Lang::get("ShownPage").c_str(), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, text.c_str(), -1);
  }));
}

void ReaderChrome::hidePoupView() {
  // Further taps during the fade end here and do not start it again.
  if (!popupView_->get_visible() || popupHiding_) return;
  popupAnimation_.reset();
  popupHiding_ = true;
  auto fade = [this](double opacity) { popupView_->set_opacity(opacity); };
  // The panel is made invisible before its opacity goes back to 1; the other way round it would
  // show in full for a moment.
  auto hidden = [this] {
    popupView_->set_visible(false);
    popupView_->set_opacity(1);
    popupHiding_ = false;
  };
  popupAnimation_ = std::make_unique<TimedAnimation>(*popupView_, 1, 0, kPanelHideMilliseconds, fade, hidden);
  popupAnimation_->play();
}

// Takes how far the panel is open, from 0 to 1. The heights are measured anew at each call, so the
// toolbars follow a changed content or width.
void ReaderChrome::placeToolbars(double shown) {
  // Measured as the toolbars' content asks, not at the size they were last placed at.
  popupTopToolbar_->set_size_request(-1, -1);
  popupBottomToolbar_->set_size_request(-1, -1);
  const double topHeight = naturalHeightForWidth(*popupTopToolbar_, panelWidth_);
  const double bottomHeight = naturalHeightForWidth(*popupBottomToolbar_, panelWidth_);
  // The top toolbar comes down from above, the bottom one up from below. With heights of 60 and
  // 100 in a panel 800 high, 0 gives -60 and 800, 0.5 gives -30 and 750, and 1 gives 0 and 700.
  toolbarYs_ = {-topHeight * (1 - shown), panelHeight_ - bottomHeight * shown};
  auto* panel = static_cast<Gtk::Fixed*>(popupView_);
  placeAtFrame(*panel, *popupTopToolbar_, insideMargins(*popupTopToolbar_, {0, toolbarYs_.first, panelWidth_, topHeight}));
  placeAtFrame(*panel, *popupBottomToolbar_,
               insideMargins(*popupBottomToolbar_, {0, toolbarYs_.second, panelWidth_, bottomHeight}));
}

// Each picture with two forms shows what a tap will do, not the present state: a locked
// orientation gets the unlock picture. The order here is the order on the panel.
std::vector<ReaderChrome::ToolButton> ReaderChrome::bottomToolButtons(bool disableAutoRotation, bool lockOrientation,
                                                                      bool fullScreen, bool verticalMode) {
  std::vector<ToolButton> buttons;
  if (!disableAutoRotation)
    buttons.push_back({lockOrientation ? "toolbar_unlock_orientation.png" : "toolbar_lock_orientation.png",
                       LockOrientation});
  buttons.push_back({fullScreen ? "toolbar_notfullscreen.png" : "toolbar_fullscreen.png", ToggleFullScreen});
  buttons.push_back({verticalMode ? "toolbar_horz_mode.png" : "toolbar_vert_mode.png", ToggleReadingMode});
  buttons.push_back({"toolbar_daynight.png", ToggleDayNight});
  buttons.push_back({"toolbar_toc.png", ShowChapterIndex});
  buttons.push_back({"toolbar_preferences.png", ShowPreferences});
  return buttons;
}

// The operation is the same for both directions of a switch, so the image name tells them apart.
// These names have to match those in bottomToolButtons: one renamed there alone would give its
// button the opposite name without any error.
std::string ReaderChrome::toolButtonNameKey(const ToolButton& button) {
  switch (button.operation) {
    case LockOrientation:
      return button.image == "toolbar_unlock_orientation.png" ? "UnlockOrientation" : "LockOrientation";
    case ToggleFullScreen:
      return button.image == "toolbar_notfullscreen.png" ? "LeaveFullScreen" : "FullScreen";
    case ToggleReadingMode:
      return button.image == "toolbar_horz_mode.png" ? "HorizontalMode" : "VerticalMode";
    case ToggleDayNight:
      return "DayNight";
    case ShowChapterIndex:
      return "TOC";
    case ShowPreferences:
      return "Preference";
  }
  return "";
}

void ReaderChrome::focusPanel() {
  // setToolButtons decides whether the back button is visible. When it is not, the first tool
  // button takes the focus, and without any the focus stays where it was.
  if (backButton_->get_visible()) {
    backButton_->grab_focus();
    return;
  }
  std::vector<Gtk::Button*> buttons = toolButtons();
  if (!buttons.empty()) buttons.front()->grab_focus();
}

// Does nothing while the panel belongs to no window.
void ReaderChrome::showFocusRing() {
  // The key that asked for the panel was a shortcut's before the window could mark the focus
  // as the keyboard's.
  if (auto* window = dynamic_cast<Gtk::Window*>(popupView_->get_root())) window->set_focus_visible(true);
}

void ReaderChrome::setToolButtons(const std::vector<ToolButton>& buttons) {
  // An unchanged list keeps its buttons, and with them the focus one may hold. The flag lets the
  // first call through even with an empty list, which would equal the empty one kept so far. A
  // list that bottomToolButtons makes for another fullScreen value differs in an image, so it also
  // gets as far as the back button.
  if (toolButtonsBuilt_ && buttons == shownToolButtons_) return;
  toolButtonsBuilt_ = true;
  // The window's header holds the reader's one back button, except in full screen.
  backButton_->set_visible(AppSettings::getBoolSetting("leafwrightFullScreenMode"));
  shownToolButtons_ = buttons;
  while (Gtk::Widget* child = popupBottomButtons_->get_first_child()) popupBottomButtons_->remove(*child);
  // One such box at each end of the row shares the spare width evenly with the other, which
  // centres the buttons.
  auto flexible = [] {
    auto* space = Gtk::make_managed<Gtk::Box>();
    space->set_hexpand(true);
    return space;
  };
  popupBottomButtons_->append(*flexible());
  for (const ToolButton& tool : buttons) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->set_name(tool.image);
    button->add_css_class("flat");
    const std::string name = Lang::get(toolButtonNameKey(tool));
    button->set_tooltip_text(name);
    gtk_accessible_update_property(GTK_ACCESSIBLE((*button).gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
    // Without its picture the button is still added and works, with its tooltip and accessible
    // name.
    if (auto texture = ScreenResources::loadTexture("images/" + tool.image))
      button->set_child(*Gtk::make_managed<Gtk::Image>(texture));
    // The operation is copied into the handler, because tool refers to the caller's list, which
    // may be gone by the time of a click.
    auto clicked = [this, operation = tool.operation] {
      if (actions_.toolButton) actions_.toolButton(operation);
    };
    button->signal_clicked().connect(sigc::track_obj(clicked, *this));
    popupBottomButtons_->append(*button);
  }
  popupBottomButtons_->append(*flexible());
}

// The cast leaves out the two spacers. The box owns the buttons, so the pointers hold only until
// setToolButtons builds the row again.
std::vector<Gtk::Button*> ReaderChrome::toolButtons() const {
  std::vector<Gtk::Button*> buttons;
  for (Gtk::Widget* child = popupBottomButtons_->get_first_child(); child; child = child->get_next_sibling())
    if (auto* button = dynamic_cast<Gtk::Button*>(child)) buttons.push_back(button);
  return buttons;
}

// A panel that is fading out already counts as closed, though it can still be seen.
bool ReaderChrome::isPopupShown() const { return popupView_->get_visible() && !popupHiding_; }

// Changes the mask alone and stores nothing; the next change of the setting replaces it.
void ReaderChrome::setBrightness(double opacity) { maskView_->set_opacity(opacity); }

double ReaderChrome::brightness() const { return maskView_->get_opacity(); }

// layout goes on placing the arrows but does not make them visible again.
void ReaderChrome::hideArrows() {
  leftarrowImageView_->set_visible(false);
  righarrowImageView_->set_visible(false);
}

void ReaderChrome::moveSlider(double value) {
  // The glide before is ended first, so that two do not set the slider in turn; the new one starts
  // from the value the slider has after that.
  if (sliderAnimation_) sliderAnimation_->skip();
  auto step = [this](double at) {
    // The slider emits its signal inside set_value, so the flag is needed only around that call.
    // Between two steps a move by the reader is still reported.
    sliderFromCode_ = true;
    pageSlider_->set_value(at);
    sliderFromCode_ = false;
  };
  sliderAnimation_ =
      std::make_unique<TimedAnimation>(*pageSlider_, pageSlider_->get_value(), value, kSliderMilliseconds, step);
  sliderAnimation_->play();
}

void ReaderChrome::setBackground() {
  const bool night = NightStyle::isNight();
  // At night the style class colours the surroundings and the picture is hidden; pageBackdrop_
  // keeps the colour of the day.
  if (night) {
    readerView_.add_css_class("lw-night");
    backgroundView_->set_visible(false);
    return;
  }
  readerView_.remove_css_class("lw-night");
  Pixbuf image = AppSettings::getReadingBackground();
  backgroundView_->set_visible(static_cast<bool>(image));
  if (!image) {
    // Without a picture the page's backdrop is plain white.
    pageBackdrop_ = {1, 1, 1};
    return;
  }
  // With true, the wrapper takes a reference of its own, since image keeps the one it holds.
  backgroundView_->set_pixbuf(Glib::wrap(image.gobj(), true));
  // The page itself is opaque (see WebViewHost::setBackgroundColor): it takes the image's
  // mean colour so that it sits on the background as a plain sheet.
  pageBackdrop_ = image.meanColor();
}

// These read the widgets themselves, so they give what is on the screen, not a copy kept beside
// it.
std::string ReaderChrome::headerText() const { return topLabel_->get_text(); }
std::string ReaderChrome::totalProgressText() const { return totalProgLabel_->get_text(); }
std::string ReaderChrome::pageLeftText() const { return pageLeftLabel_->get_text(); }
std::string ReaderChrome::currentPageText() const { return currentPageLabel_->get_text(); }
std::string ReaderChrome::chapterTitleText() const { return curChapterTitleLabel_->get_text(); }
float ReaderChrome::sliderValue() const { return static_cast<float>(pageSlider_->get_value()); }
// Tells the style setBackground last applied, which follows a change of the night setting only
// once that has run again.
bool ReaderChrome::isNight() const { return readerView_.has_css_class("lw-night"); }
