// The secure credential store: secrets kept by the desktop's Secret Service (libsecret),
// one per entry name (the catalog password lives under "catalogPassword").
//
// There is deliberately no fallback: where no Secret Service answers, reading gives an
// empty text and storing fails, and nothing is ever written in the clear. Secrets are
// never logged. The calls block until the service answers (storing may wait for the user
// to unlock or create the desktop's default keyring) and may run on any thread.
#pragma once

#include <string>

class PasswordStore {
 public:
  // The secret stored under entry; empty when there is none or the service is unavailable.
  static std::string getPassword(const std::string& entry);
  // Stores secret under entry, replacing the previous one; false when it could not be
  // stored (the failure is logged without the secret).
  static bool setPassword(const std::string& entry, const std::string& secret);
  // Removes the secret of entry; true when none is left stored afterwards.
  static bool deletePassword(const std::string& entry);
};
