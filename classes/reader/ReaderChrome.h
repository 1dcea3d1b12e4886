// ReaderChrome: the frame around the reader's page. It owns the header and footer lines,
// the reading background, the two arrow images and the toolbar panel (the book's title
// and author, the back button, the progress label, the chapter title and the page
// slider), and the state that goes with them: the page colour taken from the background,
// the slider's animation and whether the slider is being moved from code.
//
// The reader screen (EPubViewController) creates it over the widgets of its interface
// description and tells it what to show; the chrome reports the user's actions on the
// panel back through Actions and decides nothing about pages. Main thread only; it must
// not outlive the widgets it was given.
#pragma once

#include <gtkmm/builder.h>
#include <gtkmm/button.h>
#include <gtkmm/box.h>
#include <gtkmm/fixed.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/picture.h>
#include <gtkmm/scale.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/LifeToken.h"
#include "platform/TimedAnimation.h"
#include "prefs/AppSettings.h"
#include "reader/PageGeometry.h"
#include "reader/ReadingProgress.h"

class WebViewHost;

class ReaderChrome : public sigc::trackable {
 public:
  // The bottom toolbar's buttons, left to right.
  enum ToolOperation {
    LockOrientation,
    ToggleFullScreen,
    ToggleReadingMode,
    ToggleDayNight,
    ShowChapterIndex,
    ShowPreferences
  };
  struct ToolButton {
    std::string image;  // under resources/images
    ToolOperation operation;
    bool operator==(const ToolButton&) const = default;
  };
  // The buttons for the present settings: a two-state button shows the state a tap
  // switches to, and the orientation lock is left out while automatic rotation is off.
  static std::vector<ToolButton> bottomToolButtons(bool disableAutoRotation, bool lockOrientation, bool fullScreen,
                                                   bool verticalMode);

  struct Actions {
    std::function<void()> sliderMoved;     // the user moved the page slider
    std::function<void()> sliderReleased;  // the user let go of it
    std::function<void()> back;            // the panel's back button
    std::function<void(int)> toolButton;   // a bottom toolbar button, by its ToolOperation
    std::function<void()> sliderStepped;   // a key moved it: its place counts, the panel stays
  };
  // The "Lang" key of what a tool button does: its accessible name and tooltip.
  static std::string toolButtonNameKey(const ToolButton& button);

  // Over the widgets of builder's reader description; view is the screen's view,
  // readerView the page's container (where the lines and the background sit). nullptr
  // (and a log line) when the description lacks one of them.
  static std::unique_ptr<ReaderChrome> create(const Glib::RefPtr<Gtk::Builder>& builder, Gtk::Fixed& view,
                                              Gtk::Fixed& readerView, Actions actions);
  ReaderChrome(const ReaderChrome&) = delete;
  ReaderChrome& operator=(const ReaderChrome&) = delete;

  // Puts the page's web view into readerView right above the background, below the lines.
  void insertPageView(Gtk::Widget& page);
  // Places the lines, the background, the panel and the arrows for the page geometry.
  void layout(const SizeVars& sizeVars);

  // The book's title and author in the panel.
  void showBook(const std::string& title, const std::string& author);
  void setHeaderText(const std::string& text);
  // Empties the header and the footer lines (while a chapter loads).
  void clearPageLines();
  // The header and footer lines of a shown page, each only where the geometry shows it.
  void showPageLines(const SizeVars& sizeVars, const std::string& headerText, const ReadingProgress::Shown& progress);
  // The panel's progress label, chapter title and slider (moved there, animated).
  void showPanelProgress(const std::string& percentText, const std::string& chapterTitle, float sliderValue);
  // What the slider points at while the user moves it.
  void showSliderTarget(const std::string& chapterTitle, float sliderValue);
  // Sets the slider as the user does: its value-change action runs.
  void setSliderValue(double value);
  // The panel slides its toolbars in from the edges in 0.3 s, its first control taking the
  // focus, and fades away in 0.5 s.
  void showPopupView();
  void hidePoupView();
  // False from the moment the panel starts to hide.
  bool isPopupShown() const;
  // The y of the top and bottom toolbars in the panel, as placed now.
  std::pair<double, double> popupToolbarYs() const { return toolbarYs_; }
  // Replaces the bottom toolbar's buttons, without animation; the same buttons again
  // change nothing (a focused one keeps the focus). The panel's back button shows only in
  // full screen, where the window has no header (which holds the reader's one back button).
  void setToolButtons(const std::vector<ToolButton>& buttons);
  // The page's accessible description, for screen readers, which hear no text of the
  // engine's document: the text page shows from start over extent along the paging
  // direction, once the page has answered. The description is readerView's (named "Page"):
  // the web view's own accessible drops one given to it.
  void describePage(WebViewHost& page, bool vertical, int32_t start, int32_t extent);
  // The panel's widget, which holds its toolbars.
  const Gtk::Widget& panel() const { return *popupView_; }
  // The buttons as shown, left to right.
  std::vector<Gtk::Button*> toolButtons() const;
  // The dimming layer's opacity (0 to 0.8, "leafwrightScreenBrightness").
  void setBrightness(double opacity);
  double brightness() const;
  void hideArrows();

  // The reading background: black at night (NightStyle), else the background image, the
  // page taking the image's mean colour.
  void setBackground();
  // The page's colour (red, green, blue from 0 to 1) for the present background.
  const std::array<double, 3>& pageBackdrop() const { return pageBackdrop_; }

  // What is shown, for the screen's callers.
  std::string headerText() const;
  std::string totalProgressText() const;
  std::string pageLeftText() const;
  std::string currentPageText() const;
  std::string chapterTitleText() const;
  float sliderValue() const;
  bool isNight() const;
  // The footer's page label, where it stands and how wide its text is.
  Gtk::Label& pageLeftLabel() const { return *pageLeftLabel_; }

  // Shows the focused control's ring: the panel was asked for from the keyboard.
  void showFocusRing();

 private:
  ReaderChrome(Gtk::Fixed& view, Gtk::Fixed& readerView, Actions actions);
  bool build(const Glib::RefPtr<Gtk::Builder>& builder);
  void moveSlider(double value);
  // The toolbars at shown (1) or hidden (0) and anything between.
  void placeToolbars(double shown);
  void sliderWasReleased();
  void focusPanel();

  Gtk::Fixed& view_;
  Gtk::Fixed& readerView_;
  Actions actions_;
  Gtk::Picture* backgroundView_ = nullptr;
  Gtk::Label* topLabel_ = nullptr;
  Gtk::Label* totalProgLabel_ = nullptr;
  Gtk::Label* pageLeftLabel_ = nullptr;
  Gtk::Widget* popupView_ = nullptr;
  Gtk::Widget* maskView_ = nullptr;
  Gtk::Widget* popupTopToolbar_ = nullptr;
  Gtk::Widget* popupBottomToolbar_ = nullptr;
  Gtk::Box* popupBottomButtons_ = nullptr;
  Gtk::Button* backButton_ = nullptr;
  std::vector<ToolButton> shownToolButtons_;
  bool toolButtonsBuilt_ = false;
  std::unique_ptr<TimedAnimation> popupAnimation_;
  bool popupHiding_ = false;
  double panelHeight_ = 0;
  double panelWidth_ = 0;
  std::pair<double, double> toolbarYs_{0, 0};
  Gtk::Label* popupTitleLabel_ = nullptr;
  Gtk::Label* popupAuthorLabel_ = nullptr;
  Gtk::Label* currentPageLabel_ = nullptr;
  Gtk::Label* curChapterTitleLabel_ = nullptr;
  Gtk::Scale* pageSlider_ = nullptr;
  Gtk::Image* leftarrowImageView_ = nullptr;
  Gtk::Image* righarrowImageView_ = nullptr;
  std::array<double, 3> pageBackdrop_{1, 1, 1};
  bool sliderFromCode_ = false;
  std::unique_ptr<TimedAnimation> sliderAnimation_;
  // Ends before anything it touches.
  AppSettings::Observation brightnessWatch_;
  // Declared last: it ends first, before anything its guarded callbacks touch.
  LifeToken life_;
};
