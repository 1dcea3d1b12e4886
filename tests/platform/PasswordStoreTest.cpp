#include "TestSupport.h"

#include "platform/PasswordStore.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace {

// A private session bus with a gnome-keyring-daemon of our own on it, its keyrings in a
// temporary folder and its login keyring created and unlocked from standard input, so that
// no prompt is ever needed. The bus is private so that a keyring daemon that other tests
// had activated on the shared bus (locked, and asking for a prompt) cannot answer instead.
class KeyringDaemon {
 public:
  KeyringDaemon() {
    const char* previous = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    hadPrevious_ = previous != nullptr;
    if (previous) previous_ = previous;
    gint output = -1;
    if (!bus_.start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, nullptr, nullptr, &output)) return;
    std::string address;
    char c = 0;
    while (read(output, &c, 1) == 1 && c != '\n') address += c;
    close(output);
    if (address.empty()) return;
    g_setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);

    // Its own runtime folder too: that is where a keyring daemon looks for another one to
    // hand over to, and another test's daemon must not be found there.
    std::string data = home_.path() + "/data";
    std::string runtime = home_.path() + "/runtime";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    gchar** env = g_get_environ();
    env = g_environ_setenv(env, "XDG_DATA_HOME", data.c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_RUNTIME_DIR", runtime.c_str(), TRUE);
    env = g_environ_setenv(env, "HOME", home_.path().c_str(), TRUE);
    gint input = -1;
    bool started = keyring_.start({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, env,
                                  &input, nullptr);
    g_strfreev(env);
    if (!started) return;
    static const char kUnlock[] = "test-keyring";
    bool written = write(input, kUnlock, sizeof kUnlock - 1) == sizeof kUnlock - 1;
    close(input);
    running_ = written && spinMainLoopUntil([&address] { return secretServiceOwned(address); }, 15000);
  }

  ~KeyringDaemon() {
    if (hadPrevious_) {
      g_setenv("DBUS_SESSION_BUS_ADDRESS", previous_.c_str(), TRUE);
    } else {
      g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  }

  bool running() const { return running_; }

 private:
  // Is some process serving the Secret Service name on the bus at address right now?
  static bool secretServiceOwned(const std::string& address) {
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", "org.freedesktop.secrets"),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
  }

  TempHome home_;
  ChildProcess bus_;
  ChildProcess keyring_;
  std::string previous_;
  bool hadPrevious_ = false;
  bool running_ = false;
};

}  // namespace

// Runs first in the binary: once libsecret has reached a service it keeps using it.
TEST(PasswordStoreWithoutService, ReadsNothingAndFailsToStore) {
  std::string saved = g_getenv("DBUS_SESSION_BUS_ADDRESS") ? g_getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  TempHome home;
  std::string nowhere = "unix:path=" + home.path() + "/no-bus";
  g_setenv("DBUS_SESSION_BUS_ADDRESS", nowhere.c_str(), TRUE);
  {
    LogCapture log;
    EXPECT_FALSE(PasswordStore::setPassword("catalogPassword", "s3cret-value"));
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
  ASSERT_TRUE(PasswordStore::setPassword("catalogPassword", "second"));
  EXPECT_EQ(PasswordStore::getPassword("catalogPassword"), "second");
  EXPECT_EQ(PasswordStore::getPassword("otherEntry"), "");
  EXPECT_TRUE(PasswordStore::deletePassword("catalogPassword"));
  EXPECT_EQ(PasswordStore::getPassword("catalogPassword"), "");
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("pässword"), std::string::npos) << line;
}
