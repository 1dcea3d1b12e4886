// The login dialog of a reading-info exchange, on a real window under the test display,
// against the test server asking for credentials.
#include "app/CatalogSyncAccess.h"

#include "TestCatalogServer.h"
#include "TestSupport.h"
#include "catalog/CatalogLogin.h"
#include "platform/PasswordStore.h"
#include "prefs/AppSettings.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"
#include "sync/ReadingInfoSyncCoordinator.h"

#include <gtest/gtest.h>

namespace {

// Fixture that runs a sync exchange against a server which demands a login for paths under /api/.
// Members are destroyed in reverse order of declaration, so the coordinator goes before its access
// object, the server after both, and the temporary home last.
class SyncLoginTest : public ::testing::Test {
 protected:
  // A skip here also keeps the test body from running. The database gets one book before an
  // exchange starts, and the stored user name is emptied so that no earlier name carries over.
  void SetUp() override {
    if (!startGtk()) GTEST_SKIP() << "no display";
    DbUtils db;
    ASSERT_TRUE(db.initDb());
    ASSERT_TRUE(db.addBook(std::string("b1"), std::string("t"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1));
    AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", server.baseUrl());
    AppSettings::setStringSetting("catalogUsername", "");
    server.requireAuth({"/api/", "ann", "s3cret", "Reading sync", "Sign in to keep your places", std::nullopt});
    coordinator.didEndSync = [this](bool success) { result = success; };
  }

  // Starts an exchange and waits for its login dialog.
  MyAlertView* startAndWaitForTheDialog() {
    EXPECT_TRUE(coordinator.startSyncReadingInfo());
    // The wait also ends on a result, so an exchange that finishes without asking yields null at
    // once instead of using up the timeout.
    EXPECT_TRUE(spinMainLoopUntil([&] { return access->loginView() != nullptr || result.has_value(); }));
    return access->loginView();
  }

  // The fields are found by tag, so the dialog must still be open and built with both of them.
  void fill(MyAlertView& dialog, const std::string& user, const std::string& password) {
    dynamic_cast<Gtk::Entry*>(dialog.viewWithTag(CatalogLogin::kUserNameFieldTag))->set_text(user);
    dynamic_cast<Gtk::Entry*>(dialog.viewWithTag(CatalogLogin::kPasswordFieldTag))->set_text(password);
  }

  TempHome home;
  TestCatalogServer server;
  std::shared_ptr<CatalogSyncAccess> access = std::make_shared<CatalogSyncAccess>();
  ReadingInfoSyncCoordinator coordinator{access};
  // Empty while the exchange runs; the coordinator's callback fills it once with success or
  // failure.
  std::optional<bool> result;
};

TEST_F(SyncLoginTest, OkStoresTheCredentialsAndTheExchangeSucceeds) {
  if (!passwordStoreWorks()) GTEST_SKIP() << "no Secret Service";
  // A password left in the store could answer the challenge and no dialog would appear.
  PasswordStore::deletePassword("catalogPassword");
  MyAlertView* dialog = startAndWaitForTheDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->get_title().raw(), "Reading sync");
  EXPECT_EQ(dialog->tag(), CatalogLogin::kLoginViewTag);
  EXPECT_FALSE(result.has_value()) << "the exchange waits for the user";
  fill(*dialog, "ann", "s3cret");
  // Button 1 confirms the login, button 0 cancels it.
  dialog->dismissWithClickedButtonIndex(1);
  EXPECT_EQ(access->loginView(), nullptr);
  ASSERT_TRUE(spinMainLoopUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(*result);
  // Kept as the login of the server that asked, in the Secret Service.
  std::string port = server.baseUrl().substr(server.baseUrl().rfind(':') + 1);
  // The lookup leaves out the user name, so ann has to come from the stored item itself.
  std::optional<PasswordStore::Item> stored = PasswordStore::findItem(
      "org.leafwright.CatalogLogin", {{"protocol", "http"}, {"server", "127.0.0.1"}, {"port", port}});
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->attributes["user"], "ann");
  EXPECT_EQ(stored->secret, "s3cret");
  EXPECT_GT(AppSettings::getIntSetting("leafwrightLatestSyncTime"), 0);
  auto requests = server.requests();
  // One request that was challenged and at least one repeated with the login.
  ASSERT_GE(requests.size(), 2u);
  EXPECT_TRUE(requests.back().authorized);
  // The stored credentials now answer the first challenge: no dialog the second time.
  result.reset();
  EXPECT_TRUE(coordinator.startSyncReadingInfo());
  ASSERT_TRUE(spinMainLoopUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(*result);
  EXPECT_EQ(access->loginView(), nullptr);
}

TEST_F(SyncLoginTest, CancelEndsTheExchangeWithoutSuccess) {
  // A known old time makes it visible if a cancelled exchange wrote a new one.
  AppSettings::setIntSetting("leafwrightLatestSyncTime", 1234);
  MyAlertView* dialog = startAndWaitForTheDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->dismissWithClickedButtonIndex(0);
  ASSERT_TRUE(spinMainLoopUntil([&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
  EXPECT_FALSE(coordinator.isSynchronizing());
  EXPECT_EQ(AppSettings::getIntSetting("leafwrightLatestSyncTime"), 1234);
  // Just the challenged request; cancelling must not send it again.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(SyncLoginTest, AMessageFromTheServerEndsTheExchangeWhenAnswered) {
  // Replaces the rule from SetUp by one whose last value is "2" in place of none. The dialog then
  // has a single button, and pressing it ends the exchange without success.
  server.clearAuth();
  server.requireAuth({"/api/", "ann", "s3cret", "Closed", "Subscription ended", std::string("2")});
  MyAlertView* dialog = startAndWaitForTheDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->numberOfButtons(), 1);
  dialog->dismissWithClickedButtonIndex(0);
  ASSERT_TRUE(spinMainLoopUntil([&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
}

}  // namespace
