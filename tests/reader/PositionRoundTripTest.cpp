// A reading position exchanged between two libraries whose pages differ in size, through a
// real catalog server's synchronisation endpoint: each library opens the page that holds
// the place, and the place comes back unchanged.
#include "ReaderFixture.h"
#include "TestCatalogServer.h"
#include "catalog/ClientIdentity.h"
#include "prefs/AppSettings.h"
#include "reader/PageGeometry.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"
#include "sync/ReadingInfoSyncCoordinator.h"

#include <optional>

namespace {

struct NoLoginAccess : SyncServerAccess {
  HttpHeaders getIdentityHeaders() override { return ClientIdentity::getIdentityHeaders(); }
  std::optional<HttpCredential> credentialForChallenge(const HttpAuthenticationChallenge&, const std::string&) override {
    return std::nullopt;
  }
  void showLoginView(const HttpResponse&, std::function<void(bool)> answer) override { answer(false); }
};

class PositionRoundTripTest : public ReaderTest {
 protected:
  // Makes library the current one, with this test's server.
  void use(const TempHome& library) {
    setenv("LEAFWRIGHT_HOME", library.path().c_str(), 1);
    DbUtils().initDb();
    AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", server.baseUrl());
  }
  bool syncOnce() {
    ReadingInfoSyncCoordinator coordinator(std::make_shared<NoLoginAccess>());
    std::optional<bool> result;
    coordinator.didEndSync = [&](bool success) { result = success; };
    coordinator.startSyncReadingInfo();
    return spinMainLoopUntil([&] { return result.has_value(); }, 30000) && *result;
  }
  // The position of the current library as if stored seconds later than now: the server
  // keeps the row it has when update times tie, and a person reads on later, not in the
  // same second.
  void storedLater(const std::string& bookId, int seconds) {
    ASSERT_TRUE(DbUtils().execSql("update bookmarks set updatetime=updatetime+" + std::to_string(seconds) +
                                  " where bookmarktype=0 and bookid='" + bookId + "'"));
  }
  void close() {
    reader.reset();
    if (window) window->destroy();
    window.reset();
    spinFor(20);
  }

  TestCatalogServer server;
  TempHome other;
};

}  // namespace

TEST_F(PositionRoundTripTest, APlaceSyncedThroughAnotherPageSizeComesBackToItsPage) {
  struct Case {
    int32_t page;       // in library A, 320 x 480
    int width, height;  // library B
  } cases[] = {{4, 400, 600}, {7, 280, 420}, {3, 360, 520}};
  int n = 0;
  for (const Case& c : cases) {
    // A book of its own per case: the server keeps the stored row when update times tie.
    const std::string id = "170000078" + std::to_string(++n);
    for (const TempHome* library : {&home, &other}) {
      use(*library);
      addBook(id, {{"One", chapterHtml(paragraphs(120))}});
    }
    use(home);
    open(id, 320, 480);
    const int32_t countA = reader->pageCountInCurrentChapter();
    ASSERT_GT(countA, c.page + 1);
    reader->showPage(c.page, 0);
    const float placeA = DbUtils().getReadingProgress(id).chapterPercent;
    close();
    ASSERT_TRUE(syncOnce());

    use(other);
    ASSERT_TRUE(syncOnce());
    open(id, c.width, c.height);
    const int32_t countB = reader->pageCountInCurrentChapter();
    ASSERT_NE(countB, countA) << "the sizes must give other pages";
    // B shows the page that holds where A's page starts.
    const int32_t pageB = reader->currentPageInSpineIndex();
    EXPECT_LE(static_cast<double>(pageB) / countB, placeA + 1e-6) << c.page;
    EXPECT_GT(static_cast<double>(pageB + 1) / countB, placeA) << c.page;
    close();
    storedLater(id, 10);
    ASSERT_TRUE(syncOnce());

    use(home);
    ASSERT_TRUE(syncOnce());
    open(id, 320, 480);
    EXPECT_EQ(reader->currentPageInSpineIndex(), c.page) << c.width << "x" << c.height;
    close();
  }
}
