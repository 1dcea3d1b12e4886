// TimedAnimation: a value animated from one number to another over a fixed time on a
// widget's frame clock (an AdwTimedAnimation), reported to a step function each frame and
// to a done function once it has reached its end. The object owns the animation: when it
// is destroyed the animation stops where it is and neither function runs again, so an
// owner may destroy it at any time, its own done function included. Main thread only.
#pragma once

#include "platform/LifeToken.h"

#include <gtkmm/widget.h>

#include <functional>

typedef struct _AdwAnimation AdwAnimation;

class TimedAnimation {
 public:
  enum class Easing { EaseOutCubic, EaseInOutCubic };

  TimedAnimation(Gtk::Widget& widget, double from, double to, unsigned milliseconds,
                 std::function<void(double value)> step, std::function<void()> done = {},
                 Easing easing = Easing::EaseOutCubic);
  ~TimedAnimation();
  TimedAnimation(const TimedAnimation&) = delete;
  TimedAnimation& operator=(const TimedAnimation&) = delete;

  void play();
  // Jumps to the end: the step function gets the final value, then done runs.
  void skip();
  bool isFinished() const;

 private:
  static void onDone(AdwAnimation* animation, void* self);

  AdwAnimation* animation_ = nullptr;
  // The step function lives with the animation's target, which the animation keeps until
  // it is finalized: a frame or a skip after the owner has gone finds the token ended.
  LifeToken life_;
  std::function<void()> done_;
};
