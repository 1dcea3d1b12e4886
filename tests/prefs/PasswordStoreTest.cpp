/*
 * Checks that passwords go to the Secret Service and nowhere else, first with no reachable bus and
 * then with a keyring daemon started for the test. The daemon wrapper keeps its keyrings in a
 * temporary home and reports through running() whether the service came up; if it did not, the
 * second test is skipped. Both tests capture the log and search it for the secret they stored. The
 * first test points the bus address at nothing and has to restore it, since the wrapper reads the
 * same variable.
 */
#include "TestSupport.h"

#include "platform/PasswordStore.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace {

// Is some process serving the Secret Service name on the session bus right now?
bool secretServiceOwned() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // Without a session bus nobody can own the name, so the answer is false, as it is when the call
  // itself fails.
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// A gnome-keyring-daemon of our own on the session bus (the test script runs every test
// inside dbus-run-session), with its keyrings in a temporary folder and its login keyring
// created and unlocked from standard input, so that no prompt is ever needed.
class KeyringDaemon {
 public:
  // Each early return leaves running_ false. A name that already has an owner also ends the setup,
  // so the test does not write to a keyring that is already in use.
  KeyringDaemon() {
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS") || secretServiceOwned()) return;
    gchar* program = g_find_program_in_path("gnome-keyring-daemon");
    if (!program) return;
    std::string data = home_.path() + "/data";
    std::filesystem::create_directories(data);
    gchar** env = g_get_environ();
    // The variables are set in a copy of the environment, so this process keeps its own. The call
    // may move the array, hence the reassignment.
    env = g_environ_setenv(env, "XDG_DATA_HOME", data.c_str(), TRUE);
    env = g_environ_setenv(env, "HOME", home_.path().c_str(), TRUE);
    const gchar* argv[] = {program, "--foreground", "--unlock", "--components=secrets", nullptr};
    gint input = -1;
    GPid pid = 0;
    // The child must not be reaped by GLib, because the destructor waits for it with waitpid.
    gboolean started = g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), env,
                                                static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                                                nullptr, &pid, &input, nullptr, nullptr, nullptr);
    g_strfreev(env);
    g_free(program);
    if (!started) return;
    // Stored before the remaining steps, so that the destructor ends the process even if one of
    // them fails.
    pid_ = pid;
    static const char kUnlock[] = "test-keyring";
    // The terminating zero is left out, as it would otherwise become part of the password.
    if (write(input, kUnlock, sizeof kUnlock - 1) < 0) return;
    // Closing the pipe marks the end of the password for the daemon.
    close(input);
    running_ = spinMainLoopUntil([] { return secretServiceOwned(); }, 15000);
  }

  ~KeyringDaemon() {
    // A pid of 0 means nothing was started, and kill with 0 would signal the whole process group
    // of the test.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Waiting here means the daemon has ended before home_, a member, is destroyed after this
    // body.
    waitpid(pid_, nullptr, 0);
    g_spawn_close_pid(pid_);
  }

  bool running() const { return running_; }

 private:
  TempHome home_;
  GPid pid_ = 0;
  bool running_ = false;
};

}  // namespace

// Runs first in the binary: once libsecret has reached a service it keeps using it.
TEST(PasswordStoreWithoutService, ReadsNothingAndFailsToStore) {
  // An empty string stands for a variable that was not set, which decides below between removing
  // and restoring it.
  std::string saved = g_getenv("DBUS_SESSION_BUS_ADDRESS") ? g_getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  TempHome home;
  // The path lies in the new temporary home, where no socket exists, so connecting fails.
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
  if (!daemon.running()) GTEST_SKIP() << "no Secret Service could be started on a session bus";
  LogCapture log;
  EXPECT_EQ(PasswordStore::getPassword("catalogPassword"), "");
  ASSERT_TRUE(PasswordStore::setPassword("catalogPassword", "first pässword"));
  EXPECT_EQ(PasswordStore::getPassword("catalogPassword"), "first pässword");
  // Storing under the same key again has to replace the value, so the next read gives second
  // alone.
  ASSERT_TRUE(PasswordStore::setPassword("catalogPassword", "second"));
  EXPECT_EQ(PasswordStore::getPassword("catalogPassword"), "second");
  EXPECT_EQ(PasswordStore::getPassword("otherEntry"), "");
  EXPECT_TRUE(PasswordStore::deletePassword("catalogPassword"));
  EXPECT_EQ(PasswordStore::getPassword("catalogPassword"), "");
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("pässword"), std::string::npos) << line;
}
