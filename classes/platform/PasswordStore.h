// The secure credential store: secrets kept by the desktop's Secret Service (libsecret),
// either one per entry name or as items under attributes of the caller's choosing.
//
// There is deliberately no fallback: where no Secret Service answers, reading gives an
// empty text and storing fails, and nothing is ever written in the clear. Secrets are
// never logged. The calls block until the service answers (storing may wait for the user
// to unlock or create the desktop's default keyring) and may run on any thread.
#pragma once

#include <map>
#include <optional>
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

  // Secrets under attributes that say what they are for (a login per server). Every
  // attribute is text; schema names the kind of item. The calls block like the others.
  using Attributes = std::map<std::string, std::string>;
  struct Item {
    Attributes attributes;
    std::string secret;
  };
  // The first item of schema whose attributes include all of match; none when there is
  // none or the service is unavailable.
  static std::optional<Item> findItem(const std::string& schema, const Attributes& match);
  // Stores secret under exactly these attributes (replacing an item with the same ones) in
  // the default collection; when the service has none, it is created first through the
  // service's own prompt. False when it could not be stored (logged without the secret).
  static bool storeItem(const std::string& schema, const Attributes& attributes, const std::string& label,
                        const std::string& secret);
  // Removes every item of schema whose attributes include all of match; true when none is
  // left afterwards.
  static bool removeItems(const std::string& schema, const Attributes& match);
};
