/*
 * Exercises PasswordStore once without a reachable secret service and then against a keyring
 * daemon that a test starts for itself. The first case points the D-Bus session address at a
 * socket that does not exist and puts the old value back afterwards, since the environment belongs
 * to the whole process. Tests that need the daemon skip themselves if it cannot start. Several
 * tests also capture the log and search it for a secret, which must not appear there.
 */
#include "KeyringDaemon.h"
#include "TestSupport.h"

#include "platform/PasswordStore.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace {

}  // namespace

// Runs first in the binary: once libsecret has reached a service it keeps using it.
TEST(PasswordStoreWithoutService, ReadsNothingAndFailsToStore) {
  // The value is copied because the pointer from g_getenv() may become invalid once the variable
  // is changed. An unset variable is kept as an empty string and is later unset again.
  std::string saved = g_getenv("DBUS_SESSION_BUS_ADDRESS") ? g_getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  TempHome home;
  std::string nowhere = "unix:path=" + home.path() + "/no-bus";
  g_setenv("DBUS_SESSION_BUS_ADDRESS", nowhere.c_str(), TRUE);
  {
    LogCapture log;
    EXPECT_FALSE(PasswordStore::setPassword("catalogPassword", "s3cret-value"));
    // An unreachable service reads the same as a missing entry: both give an empty string.
    EXPECT_EQ(PasswordStore::getPassword("catalogPassword"), "");
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("s3cret-value"), std::string::npos) << line;
    // Nothing may have gone to a file in the clear instead.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
      if (entry.is_regular_file()) EXPECT_EQ(readFile(entry.path()).find("s3cret-value"), std::string::npos);
  }
  if (saved.empty()) {
    g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
  } else {
    g_setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), TRUE);
  }
}

TEST(PasswordStoreWithService, StoresReplacesAndRemovesASecret) {
  KeyringDaemon daemon;
  if (!daemon.running()) GTEST_SKIP() << "dbus-daemon and gnome-keyring-daemon could not be started";
  LogCapture log;
  EXPECT_EQ(PasswordStore::getPassword("catalogPassword"), "");
  ASSERT_TRUE(PasswordStore::setPassword("catalogPassword", "first pässword"));
  EXPECT_EQ(PasswordStore::getPassword("catalogPassword"), "first pässword");
  // Storing under a name that is already taken replaces the secret.
  ASSERT_TRUE(PasswordStore::setPassword("catalogPassword", "second"));
  EXPECT_EQ(PasswordStore::getPassword("catalogPassword"), "second");
  EXPECT_EQ(PasswordStore::getPassword("otherEntry"), "");
  EXPECT_TRUE(PasswordStore::deletePassword("catalogPassword"));
  EXPECT_EQ(PasswordStore::getPassword("catalogPassword"), "");
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("pässword"), std::string::npos) << line;
}

TEST(PasswordStoreWithService, ItemsAreFoundByTheirAttributes) {
  KeyringDaemon daemon;
  if (!daemon.running()) GTEST_SKIP() << "dbus-daemon and gnome-keyring-daemon could not be started";
  const std::string schema = "org.leafwright.Test";
  PasswordStore::Attributes a = {{"server", "a.example"}, {"port", "80"}, {"user", "ann"}};
  PasswordStore::Attributes b = {{"server", "b.example"}, {"port", "80"}, {"user", "bob"}};
  ASSERT_TRUE(PasswordStore::storeItem(schema, a, "login a", "pw-a"));
  ASSERT_TRUE(PasswordStore::storeItem(schema, b, "login b", "pw-b"));
  // A query may name just some of the attributes, but those it names must match. Server and port
  // find the item, and its user comes back with it; port 8080 finds nothing although the server is
  // right.
  std::optional<PasswordStore::Item> found = PasswordStore::findItem(schema, {{"server", "a.example"}, {"port", "80"}});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->secret, "pw-a");
  EXPECT_EQ(found->attributes["user"], "ann");
  EXPECT_FALSE(PasswordStore::findItem(schema, {{"server", "a.example"}, {"port", "8080"}}));
  // The same attributes as before, so the secret is replaced. Item b shares only the port and
  // survives both this and the removal by server.
  ASSERT_TRUE(PasswordStore::storeItem(schema, a, "login a", "pw-a2"));
  EXPECT_EQ(PasswordStore::findItem(schema, {{"server", "a.example"}})->secret, "pw-a2");
  EXPECT_TRUE(PasswordStore::removeItems(schema, {{"server", "a.example"}}));
  EXPECT_FALSE(PasswordStore::findItem(schema, {{"server", "a.example"}}));
  EXPECT_EQ(PasswordStore::findItem(schema, {{"server", "b.example"}})->secret, "pw-b");
}

// A desktop without a "login" keyring: the default collection does not exist and the prompt
// that would create it cannot be answered. Storing fails (and says so) instead of hanging.
TEST(PasswordStoreWithService, WithoutADefaultCollectionStoringFails) {
  KeyringDaemon daemon(false);
  if (!daemon.running()) GTEST_SKIP() << "dbus-daemon and gnome-keyring-daemon could not be started";
  LogCapture log;
  EXPECT_FALSE(PasswordStore::storeItem("org.leafwright.Test", {{"server", "a.example"}}, "login a", "pw-secret"));
  EXPECT_FALSE(PasswordStore::findItem("org.leafwright.Test", {{"server", "a.example"}}));
  // The return value is just false, so the log is where the reason for the failure can be found.
  EXPECT_TRUE(log.contains("default collection")) << "the failure is logged";
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("pw-secret"), std::string::npos) << line;
}
