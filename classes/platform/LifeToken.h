// LifeToken: how an object lets a callback held by a C API (a GLib source, a libsoup or
// WebKit async call, a GObject signal) learn whether the object is still there. Signals
// that take a slot use sigc::trackable instead; this serves only what cannot.
//
// The object owns a token; a callback keeps a Watch, or is wrapped by guard(). Once the
// token has ended (end(), or its destruction) every watch answers false and a guarded
// callback does nothing. Watches may outlive the token. Main thread only.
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
      if (watch.alive()) fn(std::forward<decltype(args)>(args)...);
    };
  }
  // Ends the token ahead of its destruction, for an owner whose teardown may still call back.
  void end() { life_.reset(); }

 private:
  std::shared_ptr<const char> life_ = std::make_shared<const char>();
};
