// leafwright-tool's sync command: one reading-info exchange with the configured catalog
// server, without a display.
#include "Commands.h"

#include "catalog/CatalogLogin.h"
#include "catalog/ClientIdentity.h"
#include "platform/OperationQueue.h"
#include "prefs/AppSettings.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"
#include "sync/ReadingInfoSyncCoordinator.h"

#include <climits>
#include <cstdio>

namespace {

// The catalog client as the tool has it: identity headers and the stored credentials; a
// login the server asks for beyond those cannot be given here and ends the exchange.
struct HeadlessSyncAccess : SyncServerAccess {
  HttpHeaders getIdentityHeaders() override { return ClientIdentity::getIdentityHeaders(); }
  std::optional<HttpCredential> credentialForChallenge(const HttpAuthenticationChallenge& challenge,
                                                       const std::string& requestUrl) override {
    return CatalogLogin::credentialForChallenge(challenge, requestUrl);
  }
  void showLoginView(const HttpResponse& failureResponse, std::function<void(bool)> answer) override {
    CatalogLogin::LoginViewContent login = CatalogLogin::getLoginViewContent(failureResponse.headers);
    fprintf(stderr, "leafwright-tool: the server asks for a login%s%s\n",
            login.title.empty() ? "" : (": " + login.title).c_str(),
            login.message.empty() ? "" : (" (" + login.message + ")").c_str());
    answer(false);
  }
};

}  // namespace

int runSync(const Args& args) {
  std::optional<ParsedArgs> parsed = parseArgs("sync", args, {.switches = {"--json"}});
  if (!parsed) return 2;
  // The tool stands in for the library screen, which creates the schema when it loads.
  {
    DbUtils db;
    if (!openLibrary(db)) return 1;
  }
  ReadingInfoSyncCoordinator coordinator(std::make_shared<HeadlessSyncAccess>());
  std::optional<bool> success;
  coordinator.didEndSync = [&](bool result) { success = result; };
  coordinator.startSyncReadingInfo();
  runMainLoopUntil([&] { return success.has_value(); }, INT_MAX);

  std::string server = AppSettings::getStringSetting("leafwrightCommonBookStoreUrl");
  if (parsed->has("--json")) {
    nlohmann::json output = {{"success", *success},
                             {"server", server},
                             {"sent", coordinator.lastSentRowCount()},
                             {"applied", coordinator.lastAppliedRowCount()},
                             {"latestSyncTime", AppSettings::getIntSetting("leafwrightLatestSyncTime")}};
    if (coordinator.lastFailure()) output["reason"] = coordinator.lastFailure()->reason;
    printf("%s\n", output.dump(2).c_str());
  } else if (*success) {
    printf("synchronised with %s: %d rows sent, %d answered rows applied\n", server.c_str(),
           coordinator.lastSentRowCount(), coordinator.lastAppliedRowCount());
  }
  if (!*success) {
    const std::string reason = coordinator.lastFailure() ? coordinator.lastFailure()->reason : "";
    fprintf(stderr, "leafwright-tool: synchronisation with %s failed%s%s\n", server.c_str(), reason.empty() ? "" : ": ",
            reason.c_str());
    return 1;
  }
  return 0;
}
