// A private session bus with a gnome-keyring-daemon of our own on it, its keyrings in a
// temporary folder, for the lifetime of the object (the process's bus address points at it
// meanwhile, and libsecret's connection is dropped on the way in and out).
//
// With a login keyring, that keyring is created and unlocked from standard input, so no
// prompt is ever needed. Without one, the service has no default collection, and a prompt
// to create one cannot be shown (the bus starts programs without a display), as on a
// desktop where the user dismisses it. The bus is private so that a keyring daemon that
// other tests had activated on the shared bus cannot answer instead.
#pragma once

#include "TestSupport.h"

#include <string>

class KeyringDaemon {
 public:
  explicit KeyringDaemon(bool loginKeyring = true);
  ~KeyringDaemon();
  KeyringDaemon(const KeyringDaemon&) = delete;
  KeyringDaemon& operator=(const KeyringDaemon&) = delete;

  bool running() const { return running_; }

 private:
  TempHome home_;
  ChildProcess bus_;
  ChildProcess keyring_;
  std::string previous_;
  bool hadPrevious_ = false;
  bool running_ = false;
};
