/*
 * Reads, stores and removes secrets through blocking libsecret calls, in two ways. The entry
 * functions use one fixed schema with a single attribute, while the item functions build a schema
 * and an attribute table from the caller's map for each call and release both before returning.
 * Failures go through logFailure, which also frees the error, and come back as an empty result or
 * false. Only storeItem tries again, after making sure that a default collection exists.
 */
#include "platform/PasswordStore.h"

#include "platform/Log.h"

#include <libsecret/secret.h>

namespace {

// libsecret matches on the schema's name as well as on the attributes, so changing the name or
// "entry" would leave passwords stored earlier unfindable. The null name ends the attribute list.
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
  // Takes over the error: g_clear_error frees it but resets only this function's copy of the
  // pointer, so a caller must not use its own pointer again without setting it to null.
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
  // No secret and no error means that nothing is stored under entry; the caller cannot tell this
  // from a stored empty text.
  if (!secret) return "";
  std::string result(secret);
  secret_password_free(secret);
  return result;
}

bool PasswordStore::setPassword(const std::string& entry, const std::string& secret) {
  GError* error = nullptr;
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
  // The call's own result is ignored because it is also false when there was nothing to remove;
  // only an error counts as failure, so deleting a missing entry gives true.
  secret_password_clear_sync(schema(), nullptr, &error, "entry", entry.c_str(), nullptr);
  if (error) {
    logFailure("remove", entry, error);
    return false;
  }
  return true;
}

namespace {

// A schema declaring the given attribute names, all text; freed with secret_schema_unref.
SecretSchema* schemaFor(const std::string& name, const PasswordStore::Attributes& attributes) {
  // The table has no free functions and borrows its keys from the map, so it must not outlive
  // attributes; unreferencing it leaves the strings alone.
  GHashTable* types = g_hash_table_new(g_str_hash, g_str_equal);
  for (const auto& [key, value] : attributes)
    g_hash_table_insert(types, const_cast<char*>(key.c_str()), GINT_TO_POINTER(SECRET_SCHEMA_ATTRIBUTE_STRING));
  SecretSchema* schema = secret_schema_newv(name.c_str(), SECRET_SCHEMA_NONE, types);
  g_hash_table_unref(types);
  return schema;
}

// Names and values are borrowed from the map, which therefore has to stay alive and unchanged
// until the caller has released the table.
GHashTable* attributeTable(const PasswordStore::Attributes& attributes) {
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  for (const auto& [key, value] : attributes)
    g_hash_table_insert(table, const_cast<char*>(key.c_str()), const_cast<char*>(value.c_str()));
  return table;
}

// The default collection, created through the service's prompt (which asks the user for the
// new keyring's password) when there is none. False when there is none afterwards.
bool ensureDefaultCollection() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (!service) {
    logFailure("reach the service for", "the default collection", error);
    return false;
  }
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  // A failed lookup is treated like a missing collection. The error must be null again before it
  // is passed to the create call.
  g_clear_error(&error);
  if (!collection)
    collection = secret_collection_create_sync(service, "Login", SECRET_COLLECTION_DEFAULT,
                                               SECRET_COLLECTION_CREATE_NONE, nullptr, &error);
  g_object_unref(service);
  if (!collection) {
    logFailure("create", "the default collection", error);
    return false;
  }
  g_object_unref(collection);
  return true;
}

}  // namespace

std::optional<PasswordStore::Item> PasswordStore::findItem(const std::string& schemaName, const Attributes& match) {
  SecretSchema* schema = schemaFor(schemaName, match);
  GHashTable* table = attributeTable(match);
  GError* error = nullptr;
  // UNLOCK lets the service open a locked keyring, which may prompt the user; LOAD_SECRETS fetches
  // the secrets along with the items. Without the flag for all matches, the search stops at the
  // first.
  auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
  GList* found = secret_password_searchv_sync(schema, table, flags, nullptr, &error);
  g_hash_table_unref(table);
  secret_schema_unref(schema);
  if (error) {
    logFailure("read", schemaName, error);
    return std::nullopt;
  }
  std::optional<Item> item;
  for (GList* entry = found; entry && !item; entry = entry->next) {
    auto* retrievable = static_cast<SecretRetrievable*>(entry->data);
    SecretValue* value = secret_retrievable_retrieve_secret_sync(retrievable, nullptr, nullptr);
    // An item whose secret cannot be retrieved is passed over, so the result stays empty unless
    // some item gives one.
    if (!value) continue;
    item = Item();
    gsize length = 0;
    const gchar* secret = secret_value_get(value, &length);
    // Copying by length keeps the secret whole even if it contains zero bytes; a null pointer
    // becomes an empty text.
    item->secret.assign(secret ? secret : "", secret ? length : 0);
    secret_value_unref(value);
    GHashTable* attributes = secret_retrievable_get_attributes(retrievable);
    GHashTableIter iter;
    gpointer key = nullptr;
    gpointer text = nullptr;
    // Copies what the service holds for the item, which can be more than match asked for, so a
    // caller can search by server and read the user name from the result.
    g_hash_table_iter_init(&iter, attributes);
    while (g_hash_table_iter_next(&iter, &key, &text))
      item->attributes[static_cast<const char*>(key)] = static_cast<const char*>(text);
    g_hash_table_unref(attributes);
  }
  g_list_free_full(found, g_object_unref);
  return item;
}

bool PasswordStore::storeItem(const std::string& schemaName, const Attributes& attributes, const std::string& label,
                              const std::string& secret) {
  SecretSchema* schema = schemaFor(schemaName, attributes);
  GHashTable* table = attributeTable(attributes);
  GError* error = nullptr;
  gboolean stored = secret_password_storev_sync(schema, table, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                secret.c_str(), nullptr, &error);
  if (!stored) {
    // The usual cause: no default collection (a desktop without a "login" keyring).
    logFailure("store", schemaName, error);
    // logFailure has freed the error, and the retry needs a null pointer to report into.
    error = nullptr;
    // Without a default collection, the first store fails, the user is prompted to create one, and
    // the second store can then succeed and give true. If creating it fails,
    // ensureDefaultCollection has logged why and stored stays false.
    if (ensureDefaultCollection())
      stored = secret_password_storev_sync(schema, table, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                           nullptr, &error);
    if (!stored && error) logFailure("store", schemaName, error);
  }
  // Released only here because the retry uses the same table and schema.
  g_hash_table_unref(table);
  secret_schema_unref(schema);
  return stored;
}

bool PasswordStore::removeItems(const std::string& schemaName, const Attributes& match) {
  SecretSchema* schema = schemaFor(schemaName, match);
  GHashTable* table = attributeTable(match);
  GError* error = nullptr;
  secret_password_clearv_sync(schema, table, nullptr, &error);
  g_hash_table_unref(table);
  secret_schema_unref(schema);
  // As in deletePassword, only an error means failure; finding nothing to remove gives true.
  if (error) {
    logFailure("remove", schemaName, error);
    return false;
  }
  return true;
}
