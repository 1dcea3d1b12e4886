#include "platform/TimedAnimation.h"

#include <adwaita.h>

TimedAnimation::TimedAnimation(Gtk::Widget& widget, double from, double to, unsigned milliseconds,
                               std::function<void(double)> step, std::function<void()> done, Easing easing)
    : done_(std::move(done)) {
  using StepFunction = std::function<void(double)>;
  auto* guarded = new StepFunction(life_.guard([step = std::move(step)](double value) {
    if (step) step(value);
  }));
  AdwAnimationTarget* target = adw_callback_animation_target_new(
      [](double value, gpointer data) { (*static_cast<StepFunction*>(data))(value); }, guarded,
      [](gpointer data) { delete static_cast<StepFunction*>(data); });
  animation_ = adw_timed_animation_new(widget.gobj(), from, to, milliseconds, target);
  adw_timed_animation_set_easing(ADW_TIMED_ANIMATION(animation_),
                                 easing == Easing::EaseInOutCubic ? ADW_EASE_IN_OUT_CUBIC : ADW_EASE_OUT_CUBIC);
  g_signal_connect(animation_, "done", G_CALLBACK(onDone), this);
}

TimedAnimation::~TimedAnimation() {
  g_signal_handlers_disconnect_by_data(animation_, this);
  life_.end();
  if (adw_animation_get_state(animation_) == ADW_ANIMATION_PLAYING) adw_animation_pause(animation_);
  // The owner may be destroying this from the done signal itself: the animation goes once
  // that emission has returned.
  g_idle_add_once([](gpointer animation) { g_object_unref(animation); }, animation_);
}

void TimedAnimation::play() { adw_animation_play(animation_); }

void TimedAnimation::skip() { adw_animation_skip(animation_); }

bool TimedAnimation::isFinished() const { return adw_animation_get_state(animation_) == ADW_ANIMATION_FINISHED; }

void TimedAnimation::onDone(AdwAnimation*, void* self) {
  // done may destroy this object: it runs from a copy, and nothing of the object is
  // touched afterwards.
  std::function<void()> done = static_cast<TimedAnimation*>(self)->done_;
  if (done) done();
}
