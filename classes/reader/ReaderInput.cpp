/*
 * Turns taps, finger pans, pinches and scrolling over the reader's view into page turns, text-size
 * changes, dimming, bookmarks and followed links. The controllers feed one handler each, which
 * asks the gesture rules what the input means and then calls the reader, its chrome or the page
 * turner. A tap takes the longest path: a wait for the double-click time, a question to the page
 * about its selection, another about what lies at the point, and only then the action. The pan
 * mode holds back taps and wheel turns, and pinch and Ctrl+wheel share one preview factor. Timers
 * and page answers run later, so they are guarded by the object's life token.
 */
#include "reader/ReaderInput.h"

#include "platform/ScreenResources.h"
#include "prefs/AppSettings.h"
#include "prefs/SettingKeys.h"
#include "reader/EPubViewController.h"
#include "reader/PageScript.h"
#include "reader/PageTurner.h"
#include "reader/ReaderWindow.h"
#include "reader/ChapterMeasure.h"
#include "platform/DocumentScheme.h"
#include "storage/MiscUtils.h"

#include <glibmm/main.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/gesturezoom.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <utility>

namespace {

// Ctrl+wheel: the chapter reloads at the new text size once the wheel has rested this long.
constexpr guint kWheelSettleMilliseconds = 400;
// A touchpad's smooth scroll turns a page every 50 points of travel.
constexpr double kSmoothScrollPerPage = 50;
// The pulled bookmark slides back up in 0.3 s.
constexpr guint kBookmarkReturnMilliseconds = 300;

// The bookmark image of a pull, at its natural size, centred on x and just above the top.
ViewFrame bookmarkFrame(const Gtk::Picture& image, double x) {
  // Without an image the size is 0 by 0. A picture of 40 by 60 pulled at x 100.7 gets x 80 and y
  // -60, so that its lower edge touches the top.
  auto paintable = image.get_paintable();
  const int32_t w = paintable ? paintable->get_intrinsic_width() : 0;
  const int32_t h = paintable ? paintable->get_intrinsic_height() : 0;
  return {static_cast<double>(static_cast<int32_t>(x) - w / 2), static_cast<double>(-h), static_cast<double>(w),
          static_cast<double>(h)};
}

}  // namespace

ReaderInput::ReaderInput(EPubViewController& reader, Gtk::Fixed& view, Gtk::Fixed& readerView, PageTurner& turner,
                         ReaderWindow& window)
    : reader_(reader), view_(view), readerView_(readerView), turner_(turner), window_(window) {
  installGestures();
}

ReaderInput::~ReaderInput() {
  // The widgets may outlive the screen: none of their events may reach it any more.
  for (const auto& controller : controllers_) view_.remove_controller(controller);
  wheelZoomTimer_.disconnect();
  pendingTap_.disconnect();
  // The animation's callbacks hold this object without a guard, so the animation is dropped here
  // with the other pending work.
  bookmarkAnimation_.reset();
}

// Every controller listens in the capture phase, before the web view gets the event, and is kept
// in controllers_ so that the destructor can take it off the view again.
void ReaderInput::installGestures() {
  auto tap = Gtk::GestureClick::create();
  tap->set_button(GDK_BUTTON_PRIMARY);
  // Seen before the page's own handlers, and never claimed: a link click still reaches the
  // web view and its navigation decision.
  tap->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  tap->signal_pressed().connect([this](int presses, double, double) {
    // The second press of a double click drops the tap left waiting by the first release; the
    // second release then counts two presses and is ignored below.
    if (presses > 1) pendingTap_.disconnect();
  });
  tap->signal_released().connect([this](int presses, double x, double y) {
    if (presses != 1) return;
    // A press may still become a double or triple click, which selects a word or a line:
    // it is a tap only once the double-click time has passed without another press, and
    // when it has left nothing selected.
    pendingTap_.disconnect();
    auto settled = [this, x, y] {
      // With no page there is no selection to ask about, so the tap is handled at once.
      if (!reader_.webView()) {
        handleTap(x, y);
        return false;
      }
      // The answer arrives later, when this object may have ended, hence the guard on a callback
      // that uses it.
      PageScript(*reader_.webView()).selectedText(life_.guard([this, x, y](const std::string& selected) {
        if (selected.empty()) handleTap(x, y);
      }));
      // Returning false makes the timeout fire once only.
      return false;
    };
    pendingTap_ = Glib::signal_timeout().connect(life_.guard(settled), doubleClickMilliseconds());
  });
  view_.add_controller(tap);
  controllers_.push_back(tap);

  // A mouse drag selects text; the pan is for fingers.
  auto pan = Gtk::GestureDrag::create();
  pan->set_touch_only(true);
  pan->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  pan->signal_drag_begin().connect([this](double x, double y) { handlePan(ReaderGestures::Phase::Began, x, y); });
  // The lambda holds a plain pointer to its own gesture: a counted reference would form a cycle
  // and keep the gesture alive for good.
  pan->signal_drag_update().connect([this, pan = pan.get()](double dx, double dy) {
    double x = 0, y = 0;
    // GTK reports a drag as an offset from its start, while handlePan wants points in the view: a
    // start at (50, 80) and an offset of (10, -5) give (60, 75).
    pan->get_start_point(x, y);
    handlePan(ReaderGestures::Phase::Changed, x + dx, y + dy);
  });
  pan->signal_drag_end().connect([this, pan = pan.get()](double dx, double dy) {
    double x = 0, y = 0;
    pan->get_start_point(x, y);
    handlePan(ReaderGestures::Phase::Ended, x + dx, y + dy);
  });
  // The zeros are placeholders; handlePan leaves its cancelled branch before it reads the point.
  pan->signal_cancel().connect([this](Gdk::EventSequence*) { handlePan(ReaderGestures::Phase::Cancelled, 0, 0); });
  view_.add_controller(pan);
  controllers_.push_back(pan);

  auto zoom = Gtk::GestureZoom::create();
  zoom->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  zoom->signal_begin().connect([this, zoom = zoom.get()](Gdk::EventSequence*) {
    // Claiming the touch sequence cancels it for the widgets below, so the web view does not react
    // to the same pinch.
    zoom->set_state(Gtk::EventSequenceState::CLAIMED);
    handleScale(ReaderGestures::Phase::Began, 1);
  });
  zoom->signal_scale_changed().connect([this](double scale) { handleScale(ReaderGestures::Phase::Changed, scale); });
  zoom->signal_end().connect([this, zoom = zoom.get()](Gdk::EventSequence*) {
    // The end signal carries no scale, so the last one is read from the gesture.
    handleScale(ReaderGestures::Phase::Ended, zoom->get_scale_delta());
  });
  view_.add_controller(zoom);
  controllers_.push_back(zoom);

  auto scroll = Gtk::EventControllerScroll::create();
  scroll->set_flags(Gtk::EventControllerScroll::Flags::BOTH_AXES);
  scroll->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  scroll->signal_scroll().connect(
      [this, scroll = scroll.get()](double dx, double dy) {
        scrollTurn(dx, dy, scroll->get_unit(), scroll->get_current_event_state());
        // The event is consumed even when no page turned, so it does not go on to scroll the web
        // view's document.
        return true;
      },
      false);
  view_.add_controller(scroll);
  controllers_.push_back(scroll);
}

guint ReaderInput::doubleClickMilliseconds() {
  // The 400 stands when there are no GTK settings to read. The limit at 0 matters because a
  // negative time would turn into a huge unsigned delay.
  int time = 400;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-double-click-time", &time, nullptr);
  return static_cast<guint>(std::max(0, time));
}

void ReaderInput::handleScale(ReaderGestures::Phase phase, double scale) {
  if (!AppSettings::getBoolSetting("leafwrightCommonPinchToAdjustTextSize") || reader_.isLoading() ||
      !reader_.webView())
    return;
  if (phase == ReaderGestures::Phase::Began) {
    gestures_.lastScale = 1;
    return;
  }
  if (phase == ReaderGestures::Phase::Cancelled) {
    pinchFactor_ = 1;
    showPinchFactor();
    return;
  }
  // The factor from before this event is kept, as both the step's limits and the final text size
  // are worked out from it.
  const double factor = pinchFactor_;
  pinchFactor_ = factor * ReaderGestures::pinchStep(gestures_.lastScale, scale, factor);
  showPinchFactor();
  if (phase == ReaderGestures::Phase::Ended) {
    pinchFactor_ = 1;
    reader_.setTextSize(ReaderGestures::textSizeAfterPinch(reader_.currentTextSize(), factor));
  }
  gestures_.lastScale = scale;
}

// Scales the web view about its centre: the origin moves to the centre, the scale applies, and
// half the size is taken back. A page of 400 by 600 at (20, 10) keeps its centre at (220, 310); at
// 1.5 its corner goes to (-80, -140), and at 1 it is back at (20, 10). Calling this with a factor
// of 1 therefore undoes the preview.
void ReaderInput::showPinchFactor() {
  const ViewFrame& frame = reader_.webView()->frame();
  graphene_point_t origin = GRAPHENE_POINT_INIT(static_cast<float>(frame.x + frame.width / 2),
                                                static_cast<float>(frame.y + frame.height / 2));
  graphene_point_t back =
      GRAPHENE_POINT_INIT(static_cast<float>(-frame.width / 2), static_cast<float>(-frame.height / 2));
  GskTransform* transform = gsk_transform_translate(nullptr, &origin);
  transform = gsk_transform_scale(transform, static_cast<float>(pinchFactor_), static_cast<float>(pinchFactor_));
  transform = gsk_transform_translate(transform, &back);
  gtk_fixed_set_child_transform(GTK_FIXED(readerView_.gobj()), GTK_WIDGET(reader_.webView()->widget().gobj()),
                                transform);
  // Each gsk_transform call takes over the transform passed to it, and the container keeps its own
  // reference, so one release remains to be made here.
  gsk_transform_unref(transform);
}

void ReaderInput::scrollTurn(double dx, double dy, Gdk::ScrollUnit unit, Gdk::ModifierType state) {
  if ((state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK) {
    if (!AppSettings::getBoolSetting("leafwrightCommonPinchToAdjustTextSize") || reader_.isLoading() ||
        !reader_.webView())
      return;
    // Notches are text-size steps: the page follows every one at the size it will have,
    // and the chapter reloads once, when the wheel has rested.
    wheelTravel_ -= unit == Gdk::ScrollUnit::WHEEL ? dy : dy / kSmoothScrollPerPage;
    const int whole = static_cast<int>(wheelTravel_);
    wheelTravel_ -= whole;
    wheelSteps_ += whole;
    const int32_t size = ReaderGestures::textSizeAfterSteps(reader_.currentTextSize(), wheelSteps_);
    // Counting the steps back from the limited size stops surplus notches from piling up: at 190,
    // three steps up reach only 200 and count as one, so the first notch back down takes effect.
    wheelSteps_ = (size - reader_.currentTextSize()) / ReaderGestures::kTextSizeStep;
    pinchFactor_ = static_cast<double>(size) / reader_.currentTextSize();
    showPinchFactor();
    // Each event restarts the wait, so a run of notches ends in a single reload.
    wheelZoomTimer_.disconnect();
    auto settled = [this] {
      // The counters and the preview are reset before the text size changes, so the new size does
      // not appear scaled a second time. Steps that cancelled out cause no reload.
      const int steps = std::exchange(wheelSteps_, 0);
      wheelTravel_ = 0;
      pinchFactor_ = 1;
      showPinchFactor();
      if (steps != 0) reader_.stepTextSize(steps);
      return false;
    };
    wheelZoomTimer_ = Glib::signal_timeout().connect(life_.guard(settled), kWheelSettleMilliseconds);
    return;
  }
  // Scrolling during a load, a turn or a pan is dropped, not saved up, so no turns follow once
  // that ends.
  if (reader_.isLoading() || turner_.isAnimating() || gestures_.panMode() != ReaderGestures::PanMode::None) return;
  const double step = unit == Gdk::ScrollUnit::WHEEL ? 1 : kSmoothScrollPerPage;
  // The axis with the larger movement counts. Touchpad moves of 20, 20 and 15 reach 55 and turn
  // one page; the surplus 5 is dropped with the reset, so one event turns one page at most,
  // however large it is.
  scrollAccumulated_ += std::fabs(dy) >= std::fabs(dx) ? dy : dx;
  if (scrollAccumulated_ >= step) {
    scrollAccumulated_ = 0;
    reader_.gotoNextPage(true);
  } else if (scrollAccumulated_ <= -step) {
    scrollAccumulated_ = 0;
    reader_.gotoPrevPage(true);
  }
}

// Runs a pan from first touch to end. The mode is chosen at the first real movement and decides
// what later points do, so a page drag that bends downward stays a page drag.
void ReaderInput::handlePan(ReaderGestures::Phase phase, double x, double y) {
  using Phase = ReaderGestures::Phase;
  using Mode = ReaderGestures::PanMode;
  if (phase == Phase::Began) {
    gestures_.panBegan(x, y);
    return;
  }
  if (phase == Phase::Cancelled) {
    // Nothing of a cancelled pan stays: the page returns to where it was. The dimming a
    // swipe reached is kept, as at its end.
    Mode mode = gestures_.panMode();
    // The mode is cleared before the page is put back, so the reader calls below find no drag
    // under way.
    gestures_.setPanMode(Mode::None);
    if (mode == Mode::BrightnessSwipe) AppSettings::shared().flush();
    if (mode == Mode::BookmarkPull) bookmarkPullEnded(false);
    if (mode == Mode::PageDrag) {
      turner_.placeReaderView(0);
      turner_.hidePageImage();
      // The drag's preview may have moved the web view to a neighbouring page; this takes it back
      // to the page the reader still counts as current.
      reader_.gotoPageInCurrentSpine(reader_.currentPageInSpineIndex(), 0);
      if (reader_.webView()) reader_.webView()->setHidden(false);
    }
    return;
  }
  ReaderGestures::Movement movement = gestures_.panMoved(x, y);
  if (gestures_.panMode() == Mode::None) {
    // A change without movement has no direction yet, so the choice waits for the next point.
    if (reader_.isLoading() || (phase == Phase::Changed && movement.dx == 0 && movement.dy == 0)) return;
    gestures_.setPanMode(
        ReaderGestures::choosePanMode(movement.dx, movement.dy, gestures_.startX(), reader_.sizeVars().pageWidth));
  }
  const bool ended = phase == Phase::Ended;
  switch (gestures_.panMode()) {
    case Mode::BrightnessSwipe: {
      const bool swipe = AppSettings::getBoolSetting("leafwrightCommonVerticalSwipeToAdjustBrightness");
      // With the setting off the pan still keeps this mode to its end, so it neither turns a page
      // nor pulls a bookmark.
      if (swipe) {
        // The stored setting is the running value: each step adds only the movement since the last
        // point taken, so 40 down in a view 800 high adds 0.05.
        float brightness = ReaderGestures::brightnessAfterSwipe(
            AppSettings::getFloatSetting("leafwrightScreenBrightness"), movement.dy, reader_.sizeVars().viewHeight);
        reader_.chrome().setBrightness(brightness);
        // Every step is seen at once; the file is written once, at the swipe's end.
        AppSettings::shared().set(Keys::ScreenBrightness, brightness, AppSettings::Write::Later);
        gestures_.takeCurrentPoint();
      }
      if (ended) {
        gestures_.setPanMode(Mode::None);
        AppSettings::shared().flush();
        if (swipe) turner_.setPageImage();
      }
      break;
    }
    case Mode::BookmarkPull:
      if (!ended) {
        gestures_.takeCurrentPoint();
        bookmarkPullMoved();
      } else {
        gestures_.setPanMode(Mode::None);
        // The bookmark changes only if the finger did not go back up before release: pulled to 140
        // and let go at 130, the pull has no effect. The mark is a truncated y, so a release at
        // 140.7 after reaching it still passes.
        bookmarkPullEnded(gestures_.currentY() >= gestures_.pullMark());
      }
      break;
    case Mode::PageDrag:
      turner_.showPageImage();
      if (!ended) {
        gestures_.takeCurrentPoint();
        pageDragMoved(movement);
        break;
      }
      {
        const bool leftward = gestures_.currentX() < gestures_.startX();
        gestures_.setPanMode(Mode::None);
        // Left in horizontal mode and right in vertical mode go forward; the other two pairs go
        // back.
        if (leftward != reader_.isVerticalMode())
          reader_.gotoNextPage(false);
        else
          reader_.gotoPrevPage(false);
        // A turn that is animating is left to place the view itself; without one the view returns
        // to its resting place here.
        if (!turner_.isAnimating()) turner_.placeReaderView(0);
        if (reader_.webView()) reader_.webView()->setHidden(false);
      }
      break;
    case Mode::None:
      break;
  }
}

void ReaderInput::pageDragMoved(const ReaderGestures::Movement& movement) {
  const double width = reader_.sizeVars().viewWidth;
  const bool leftward = gestures_.currentX() < gestures_.startX();
  // Leftward shows what follows in horizontal mode, what precedes in vertical mode.
  const bool forward = leftward != reader_.isVerticalMode();
  // At the book's first or last page there is nothing to preview. With the mode back at None, the
  // next movement of the same pan chooses afresh.
  if (forward ? reader_.isLastPageOfBook() : reader_.isFirstPageOfBook()) {
    gestures_.setPanMode(ReaderGestures::PanMode::None);
    return;
  }
  if (forward)
    reader_.tempGotoNextPage();
  else
    reader_.tempGotoPrevPage();
  // The page image follows the finger while the web view, moved to the neighbouring page, is
  // placed one view width beside it: in a view 400 wide, a drag of -100 puts them at -100 and 300,
  // and one of 100 at 100 and -300.
  turner_.placePageImageView(movement.dragDistance);
  turner_.placeReaderView(leftward ? movement.dragDistance + width : movement.dragDistance - width);
}

void ReaderInput::bookmarkPullMoved() {
  if (!bookmarkImageView_) {
    // A bookmark still sliding back from an earlier pull is skipped to its end before a new
    // picture is added.
    if (bookmarkAnimation_) bookmarkAnimation_->skip();
    auto texture = ScreenResources::loadTexture("images/bookmark-large.png");
    // Without the image the pull still works, as its end toggles the bookmark before it looks for
    // a picture.
    if (!texture) return;
    bookmarkImageView_ = Gtk::make_managed<Gtk::Picture>(texture);
    // The picture lies over the page and must not catch events meant for it.
    bookmarkImageView_->set_can_target(false);
    readerView_.put(*bookmarkImageView_, 0, 0);
  }
  ViewFrame frame = bookmarkFrame(*bookmarkImageView_, gestures_.startX());
  // The image follows the finger until it is fully in view: at a height of 60, a pull of 25 puts
  // it at -35, and one of 100 leaves it at 0.
  frame.y = std::min(
      0.0, static_cast<double>(static_cast<int32_t>(gestures_.currentY() - gestures_.startY() - frame.height)));
  placeAtFrame(readerView_, *bookmarkImageView_, frame);
}

void ReaderInput::bookmarkPullEnded(bool toggle) {
  if (toggle) reader_.marks().toggleBookmark();
  if (!bookmarkImageView_) return;
  if (bookmarkAnimation_) bookmarkAnimation_->skip();
  const ViewFrame frame = bookmarkFrame(*bookmarkImageView_, gestures_.startX());
  // The picture changes hands so that a new pull can make its own while this one slides away.
  returningBookmarkView_ = bookmarkImageView_;
  bookmarkImageView_ = nullptr;
  GskTransform* placement =
      gtk_fixed_get_child_transform(GTK_FIXED(readerView_.gobj()), GTK_WIDGET(returningBookmarkView_->gobj()));
  float startX = 0, startY = 0;
  // The slide starts where the picture stands now, read from its placement in the container. No
  // transform means no offset, so the start stays 0.
  if (placement) gsk_transform_to_translate(placement, &startX, &startY);
  // The frame is copied because the next pan overwrites the start point it was computed from; only
  // y changes during the slide.
  auto step = [this, frame](double y) {
    if (!returningBookmarkView_) return;
    ViewFrame at = frame;
    at.y = y;
    placeAtFrame(readerView_, *returningBookmarkView_, at);
  };
  auto done = [this] {
    // Removal from the container ends the managed picture, so the pointer is cleared with it and a
    // late step finds nothing to move.
    if (returningBookmarkView_) readerView_.remove(*returningBookmarkView_);
    returningBookmarkView_ = nullptr;
    turner_.setPageImage();
  };
  bookmarkAnimation_ =
      std::make_unique<TimedAnimation>(readerView_, startY, -frame.height, kBookmarkReturnMilliseconds, step, done);
  bookmarkAnimation_->play();
}

// Asked twice for a tap, at its start and again when the page has answered, because a load, a pan
// or the panel may have begun in between.
bool ReaderInput::takesTaps() const {
  // The panel takes its own taps.
  return !reader_.isLoading() && !gestures_.isPageDragging() && !gestures_.isBrightnessSwiping() &&
         !reader_.chrome().isPopupShown();
}

void ReaderInput::handleTap(double x, double y) {
  if (!takesTaps()) return;
  MyWebView* page = reader_.webView();
  // With no page or no book there can be no link to look up, but the side zones and the panel
  // still respond.
  if (!page || !reader_.loadedBook()) {
    followTapZone(x);
    return;
  }
  const ViewFrame& frame = page->frame();
  // What the tap finds once the page has answered, if the reader still takes taps then.
  PageScript(*page).getLinkAtPoint(x - turner_.readerViewPlace() - frame.x, y - frame.y,
                                   life_.guard([this, x](const PageScript::LinkAtPoint& link) {
                                     if (takesTaps()) followTap(x, link);
                                   }));
}

void ReaderInput::followTap(double x, const PageScript::LinkAtPoint& link) {
  switch (link.kind) {
    case PageScript::LinkAtPoint::Kind::Note:
      // The page gives the note's number as text.
      reader_.marks().EditReadingNote(std::atoi(link.value.c_str()));
      return;
    case PageScript::LinkAtPoint::Kind::Link: {
      const std::string& bookId = reader_.loadedBookId();
      // The spine compares file paths, so the page's address for the link is first turned into a
      // file URL within the book's extracted folder.
      ReaderGestures::LinkTarget target =
          ReaderGestures::linkTarget(ReaderGestures::fileUrlFor(link.value, DocumentScheme::hostFor(bookId),
                                                                MiscUtils::getExtractedBookFilePathById(bookId)),
                                     reader_.loadedBook()->spineArray);
      if (target.chapterIndex < 0) {
        // The one way out of the book: a tap the gesture handler saw, never the page.
        const char* scheme = g_uri_peek_scheme(link.value.c_str());
        if (scheme && ReaderWindow::isDesktopScheme(scheme)) window_.openOnDesktop(link.value);
        break;
      }
      if (target.chapterIndex == reader_.currentSpineIndex() && target.anchor.empty()) {
        reader_.showPage(0, 0);
      } else if (target.chapterIndex == reader_.currentSpineIndex()) {
        MyWebView& page = *reader_.webView();
        const bool vertical = reader_.isVerticalMode();
        const auto extent = static_cast<int32_t>(page.pageExtent());
        // The anchor's place is known only to the page, so the turn waits for its answer.
        // Direction and extent are those from the moment of asking, while the page count is read
        // when the answer comes.
        ChapterMeasure::anchorOffset(
            page, target.anchor, vertical, life_.guard([this, vertical, extent](int32_t offset) {
              reader_.showPage(
                  PageGeometry::pageForAnchorOffset(offset, extent, reader_.pageCountInCurrentChapter(), vertical), 0);
              reader_.setPageImage();
            }));
      } else if (target.anchor.empty()) {
        reader_.loadSpine(target.chapterIndex, 0);
      } else {
        reader_.loadSpine(target.chapterIndex, target.anchor);
      }
      return;
    }
    case PageScript::LinkAtPoint::Kind::Image:
      reader_.showImageViewController(link.value);
      return;
    case PageScript::LinkAtPoint::Kind::Nothing:
      break;
  }
  // Reached by a tap that found nothing and by a link that leads to no chapter of the book; the
  // handled cases have returned, so they do not also turn the page.
  followTapZone(x);
}

void ReaderInput::followTapZone(double x) {
  // With pageX 140, a margin of 40 and two pages of 300 across, the area starts at 100 and is 600
  // wide: below 300 is the left zone, above 500 the right one, and the panel opens between them.
  // The empty border beside a centred page belongs to the nearer side zone.
  const SizeVars& s = reader_.sizeVars();
  // The zones are thirds of the page, which a capped line length centres in the view.
  switch (ReaderGestures::tapZoneAction(x - (s.pageX - s.pageMargin), s.pageWidth * static_cast<float>(s.pagesAcross),
                                        reader_.isVerticalMode())) {
    case ReaderGestures::TapAction::PreviousPage:
      reader_.gotoPrevPage(true);
      break;
    case ReaderGestures::TapAction::NextPage:
      reader_.gotoNextPage(true);
      break;
    case ReaderGestures::TapAction::ShowPanel:
      reader_.chrome().showPopupView();
      break;
  }
}
