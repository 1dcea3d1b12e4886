/*
 * Starts a private message bus, points the process at it, then starts a keyring daemon there and
 * waits until it owns the Secret Service name. The constructor returns early when a step fails,
 * leaving running() false, and the destructor restores the bus address in each case. Since the
 * environment is shared by the whole process, these objects must not overlap unless they are
 * nested.
 */
#include "KeyringDaemon.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <unistd.h>

#include <filesystem>

namespace {

// Is some process serving the Secret Service name on the bus at address right now?
bool secretServiceOwned(const std::string& address) {
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
  if (!bus) return false;
  // Asking the bus itself about the name does not start a service, so the answer covers only what
  // already runs.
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

}  // namespace

KeyringDaemon::KeyringDaemon(bool loginKeyring) {
  const char* previous = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  hadPrevious_ = previous != nullptr;
  // The value is copied because the pointer from g_getenv may become invalid once the variable is
  // set. The flag keeps an unset variable apart from an empty one.
  if (previous) previous_ = previous;
  // Programs the bus starts (the keyring's prompter) get no display without a login keyring.
  gchar** busEnv = g_get_environ();
  if (!loginKeyring) {
    busEnv = g_environ_unsetenv(busEnv, "DISPLAY");
    busEnv = g_environ_unsetenv(busEnv, "WAYLAND_DISPLAY");
  }
  std::string address = bus_.startForLine({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, busEnv);
  g_strfreev(busEnv);
  if (address.empty()) return;
  g_setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);
  // Drops libsecret's cached service, which could still be tied to the earlier bus.
  secret_service_disconnect();

  // Its own runtime folder too: that is where a keyring daemon looks for another one to
  // hand over to, and another test's daemon must not be found there.
  std::string data = home_.path() + "/data";
  std::string runtime = home_.path() + "/runtime";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  // Taken after the address was set, so the daemon inherits the private bus.
  gchar** env = g_get_environ();
  env = g_environ_setenv(env, "XDG_DATA_HOME", data.c_str(), TRUE);
  env = g_environ_setenv(env, "XDG_RUNTIME_DIR", runtime.c_str(), TRUE);
  env = g_environ_setenv(env, "HOME", home_.path().c_str(), TRUE);
  std::vector<std::string> argv = {"gnome-keyring-daemon", "--foreground", "--components=secrets"};
  if (loginKeyring) argv.push_back("--unlock");
  gint input = -1;
  bool started = keyring_.start(argv, env, loginKeyring ? &input : nullptr, nullptr);
  g_strfreev(env);
  if (!started) return;
  bool written = true;
  if (loginKeyring) {
    static const char kUnlock[] = "test-keyring";
    // The terminating zero is left out, as it would become part of the password.
    written = write(input, kUnlock, sizeof kUnlock - 1) == sizeof kUnlock - 1;
    // Closing the pipe marks the end of the password for the daemon.
    close(input);
  }
  running_ = written && spinMainLoopUntil([&address] { return secretServiceOwned(address); }, 15000);
}

KeyringDaemon::~KeyringDaemon() {
  if (hadPrevious_) {
    g_setenv("DBUS_SESSION_BUS_ADDRESS", previous_.c_str(), TRUE);
  } else {
    g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  // Comes after the address is restored, so the next use connects to the earlier bus. The members
  // are destroyed afterwards in reverse order: daemon, bus, then the folder they used.
  secret_service_disconnect();
}
