// LifeToken: the one way a callback that a C API or a timer holds (a GLib idle or timeout, a
// libsoup or WebKit async call, a GObject signal) learns whether its object is still there.
// scripts/check-layers.sh names any idle or timeout callback that captures this without it.
//
// The object owns a token; a callback keeps a Watch, or is wrapped by guard(). Once the
// token has ended (end(), or its destruction) every watch answers false and a guarded
// callback does nothing and answers its result type's default (false: a timeout or idle
// source that is removed). Watches may outlive the token. Main thread only.
#pragma once

#include <memory>
#include <utility>

class LifeToken {
 public:
  class Watch {
   public:
    // A watch of no token, never alive.
    Watch() = default;
    bool alive() const { return !life_.expired(); }

   private:
    friend class LifeToken;
    explicit Watch(const std::shared_ptr<const char>& life) : life_(life) {}
    std::weak_ptr<const char> life_;
  };

  LifeToken() = default;
  LifeToken(const LifeToken&) = delete;
  LifeToken& operator=(const LifeToken&) = delete;

  Watch watch() const { return Watch(life_); }
  // fn, run with its arguments only while the token has not ended.
  template <typename Fn>
  auto guard(Fn fn) const {
    return [watch = watch(), fn = std::move(fn)](auto&&... args) mutable {
      using Result = decltype(fn(std::forward<decltype(args)>(args)...));
      if (!watch.alive()) return Result();
      return fn(std::forward<decltype(args)>(args)...);
    };
  }
  // Ends the token ahead of its destruction, for an owner whose teardown may still call back.
  void end() { life_.reset(); }

 private:
  std::shared_ptr<const char> life_ = std::make_shared<const char>();
};
