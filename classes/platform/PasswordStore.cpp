/*
 * Reads, stores and removes secrets through libsecret's blocking calls. All three find an item by
 * one schema and its single attribute, the entry name, so they must agree on both. Failures end in
 * logFailure, which logs the service's message and frees the error.
 */
#include "platform/PasswordStore.h"

#include "platform/Log.h"

#include <libsecret/secret.h>

namespace {

// Static because libsecret receives a pointer to it; the null name ends the attribute list.
const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      "org.leafwright.Password",
      SECRET_SCHEMA_NONE,
      {
          {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

// Only the service's message is logged: it never carries the secret.
void logFailure(const char* action, const std::string& entry, GError* error) {
  logLine("password store: cannot %s %s: %s", action, entry.c_str(), error ? error->message : "unknown error");
  g_clear_error(&error);
}

}  // namespace

std::string PasswordStore::getPassword(const std::string& entry) {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "entry", entry.c_str(), nullptr);
  if (error) {
    logFailure("read", entry, error);
    return "";
  }
  // Null without an error means that nothing is stored under entry, which is not logged as a
  // failure.
  if (!secret) return "";
  std::string result(secret);
  secret_password_free(secret);
  return result;
}

bool PasswordStore::setPassword(const std::string& entry, const std::string& secret) {
  GError* error = nullptr;
  // The label is only for display in keyring programs; lookups go by the attribute.
  std::string label = "Leafwright " + entry;
  gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                               nullptr, &error, "entry", entry.c_str(), nullptr);
  if (!stored) {
    logFailure("store", entry, error);
    return false;
  }
  return true;
}

bool PasswordStore::deletePassword(const std::string& entry) {
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "entry", entry.c_str(), nullptr);
  // The call's own result is false also when nothing matched, so the error alone decides and
  // removing an absent entry succeeds.
  if (error) {
    logFailure("remove", entry, error);
    return false;
  }
  return true;
}
