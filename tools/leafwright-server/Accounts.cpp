/*
 * Turns an HTTP Basic header into a user name while running the slow password hash as seldom as it
 * can. userOf() fetches the stored hash, tries the remembered digest under mutex_, and failing
 * that takes one of a few hashing slots. Only a match is remembered, so a wrong password for a
 * known user costs a slow check each time.
 */
#include "Accounts.h"

#include <glib.h>
#include <sodium.h>

namespace {

constexpr int kMaxSlowChecks = 2;

}  // namespace

Accounts::Accounts(ServerStore& store) : store_(store) { randombytes_buf(key_, sizeof key_); }

std::optional<std::string> Accounts::hashPassword(const std::string& password) {
  if (sodium_init() < 0) return std::nullopt;
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return std::nullopt;
  return std::string(hash);
}

bool Accounts::passwordMatches(const std::string& hash, const std::string& password) {
  return sodium_init() >= 0 && crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// The zero byte keeps the pair unambiguous: "ab" with "c" and "a" with "bc" give different
// digests.
std::string Accounts::digestOf(const std::string& name, const std::string& password) const {
  std::string credentials = name + '\0' + password;
  unsigned char digest[32];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(credentials.data()),
                     credentials.size(), key_, sizeof key_);
  sodium_memzero(credentials.data(), credentials.size());
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

std::optional<std::string> Accounts::userOf(const std::string& authorization) {
  if (authorization.size() < 6 || g_ascii_strncasecmp(authorization.c_str(), "Basic ", 6) != 0) return std::nullopt;
  gsize length = 0;
  guchar* decoded = g_base64_decode(authorization.c_str() + 6, &length);
  std::string pair(reinterpret_cast<char*>(decoded), length);
  g_free(decoded);
  // The first colon splits, so "ann:x:y" is user ann with password x:y; an empty name is refused.
  size_t colon = pair.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  const std::string name = pair.substr(0, colon);
  const std::string password = pair.substr(colon + 1);
  sodium_memzero(pair.data(), pair.size());

  std::optional<std::string> stored = store_.passwordHash(name);
  if (!stored) return std::nullopt;
  const std::string digest = digestOf(name, password);
  std::unique_lock<std::mutex> lock(mutex_);
  auto known = passed_.find(name);
  if (known != passed_.end() && known->second.storedHash == *stored &&
      sodium_memcmp(known->second.digest.data(), digest.data(), digest.size()) == 0)
    return name;
  // Waiting releases mutex_, so clients with a remembered digest get through while others queue
  // for a slot.
  slotFree_.wait(lock, [&] { return hashing_ < kMaxSlowChecks; });
  ++hashing_;
  // The hash runs unlocked; only the count and the map need the mutex.
  lock.unlock();
  bool matches = passwordMatches(*stored, password);
  lock.lock();
  --hashing_;
  slotFree_.notify_one();
  if (!matches) return std::nullopt;
  passed_[name] = Passed{*stored, digest};
  return name;
}
