// The server's logins: passwords kept as salted, slow hashes (libsodium's argon2id string
// form, which carries its own salt and cost), checked against HTTP Basic credentials. A
// check that passed is remembered as a keyed digest of the credentials together with the
// stored hash it passed against, so that a client's every request does not pay the slow
// hash again; a changed password (another hash) or a removed user is checked afresh. Safe
// from many threads.
#pragma once

#include "ServerStore.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>

class Accounts {
 public:
  explicit Accounts(ServerStore& store);

  // The hash to store for a password; nothing when libsodium cannot make one (out of memory).
  static std::optional<std::string> hashPassword(const std::string& password);
  static bool passwordMatches(const std::string& hash, const std::string& password);

  // The user an "Authorization" header's Basic credentials log in as; nothing for a missing or
  // malformed header, an unknown user or a wrong password.
  std::optional<std::string> userOf(const std::string& authorization);

 private:
  std::string digestOf(const std::string& name, const std::string& password) const;

  ServerStore& store_;
  unsigned char key_[32];
  std::mutex mutex_;
  std::condition_variable slotFree_;
  int hashing_ = 0;  // slow checks running: each takes 64 MiB, so only a few run at once
  struct Passed {
    std::string storedHash;
    std::string digest;
  };
  std::map<std::string, Passed> passed_;
};
