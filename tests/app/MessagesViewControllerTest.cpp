/*
 * Checks a message screen at two levels. The plain tests call static text and row-count functions
 * with fixed arguments and compare the answers, with no window of their own. The fixture's test
 * builds the real screen and counts the rows in its list boxes. Data reaches that screen through a
 * Source of callbacks, so the test changes what a callback returns, calls reloadData and counts
 * again.
 */
#include "app/MessagesViewController.h"

#include "TestSupport.h"
#include "platform/Lang.h"
#include "storage/MiscUtils.h"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm/init.h>

namespace {

// A total of -1 is how the tests below give a download whose size is not known.
std::shared_ptr<CatalogItem> download(const std::string& title, int32_t downloaded, int32_t total, float progress) {
  auto item = std::make_shared<CatalogItem>();
  item->itemType = CatalogItem::kBook;
  item->title = title;
  item->downloadedSize = downloaded;
  item->totalSize = total;
  item->downloadProgress = progress;
  return item;
}

// get_row_at_index answers null past the last row, so the first index without a row is the count;
// an empty list gives 0.
int rowCount(Gtk::ListBox& list) {
  int rows = 0;
  while (list.get_row_at_index(rows)) ++rows;
  return rows;
}

class MessagesScreenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // adw_init starts GTK too. The gtkmm call then sets up the C++ wrappers, which
    // Gtk::Application would otherwise do, so it has to come before the first widget.
    adw_init();
    Gtk::init_gtkmm_internals();
  }
  TempHome home;
};

}  // namespace

TEST(MessageRows, CountsPerGroup) {
  struct Case {
    int32_t section;
    size_t groups;
    size_t downloads;
    int32_t expected;
  };
  // Section 0 has two rows whatever the downloads, section 1 has none or one for each download,
  // and with no groups even sections 0 and 1 are empty.
  for (const Case& c : std::vector<Case>{{0, 3, 0, 2}, {0, 3, 5, 2}, {1, 3, 0, 0}, {1, 3, 2, 2},
                                         {2, 3, 2, 0}, {7, 3, 2, 0}, {0, 0, 2, 0}, {1, 0, 2, 0}})
    EXPECT_EQ(MessagesViewController::numberOfRowsInSection(c.section, c.groups, c.downloads), c.expected)
        << c.section << " " << c.groups << " " << c.downloads;
}

// Times read as the person's own clock shows them: the time alone today, with the date on
// any other day, both counted in that person's time zone.
TEST(MessageTexts, TimesInTheUsersZoneWithTheDateWhenNotToday) {
  const int32_t newYear = 1609459200;  // 2021-01-01 00:00:00 UTC
  // The time shown stays newYear; now decides whether the date stands before it. New York is five
  // hours behind UTC in January, so newYear reads 19:00 on 31 December there. Six hours later its
  // clock says 01:00 on 1 January, another day, and the date appears.
  struct Case {
    const char* zone;
    int32_t now;
    const char* expected;
  } cases[] = {
      {"UTC", newYear + 3600, "00:00:00"},
      {"Asia/Shanghai", newYear + 3600, "08:00:00"},
      {"America/New_York", newYear - 3600, "19:00:00"},
      {"America/New_York", newYear + 6 * 3600, "2020-12-31 19:00:00"},  // already the next day there
      {"UTC", newYear + 2 * 86400, "2021-01-01 00:00:00"},
      {"Asia/Shanghai", newYear - 86400, "2021-01-01 08:00:00"},  // a clock behind the server's
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MiscUtils::getLocalTimeStr(newYear, c.now, c.zone), c.expected) << c.zone << " " << c.now;
    EXPECT_EQ(MessagesViewController::syncDetailText(newYear, std::nullopt, c.now, c.zone),
              Lang::get("LatestSyncAt") + c.expected)
        << c.zone;
  }
  // Without a zone named, the process's own (TZ) decides.
  setenv("TZ", "America/New_York", 1);
  // The C library takes up a changed TZ here. The variable belongs to the whole process, so it is
  // removed and read again below, or later tests would run in New York's zone.
  tzset();
  EXPECT_EQ(MiscUtils::getLocalTimeStr(newYear, newYear - 3600), "19:00:00");
  unsetenv("TZ");
  tzset();
}

TEST(MessageTexts, SyncTimeDownloadSizesAndHeader) {
  // Zero and negative times both count as no synchronisation yet.
  EXPECT_EQ(MessagesViewController::syncDetailText(0, std::nullopt, 100), Lang::get("NeverSync"));
  EXPECT_EQ(MessagesViewController::syncDetailText(-5, std::nullopt, 100), Lang::get("NeverSync"));
  // A failure since the last success shows under it until the next success.
  const int32_t newYear = 1609459200;
  ReadingInfoSyncCoordinator::Failure failure{"The server answered 500", newYear + 60};
  EXPECT_EQ(MessagesViewController::syncDetailText(newYear, failure, newYear + 120, "UTC"),
            Lang::get("LatestSyncAt") + "00:00:00\n" + Lang::get("FailedAt") + "00:01:00: The server answered 500");
  // Without any success the failure still gets its line, under the text for never.
  EXPECT_EQ(MessagesViewController::syncDetailText(0, failure, newYear + 120, "UTC"),
            Lang::get("NeverSync") + "\n" + Lang::get("FailedAt") + "00:01:00: The server answered 500");
  DownloadFailure failed{nullptr, "What the server sent is no EPUB book", newYear};
  EXPECT_EQ(MessagesViewController::failureDetailText(failed, newYear + 2 * 86400, "UTC"),
            Lang::get("FailedAt") + "2021-01-01 00:00:00: What the server sent is no EPUB book");
  auto known = download("A", 250000, 1000000, 0.25f);
  // The expected text is built with getSizeStr as well, so this pins how the two sizes are joined,
  // not how one is written.
  EXPECT_EQ(MessagesViewController::downloadDetailText(*known),
            MiscUtils::getSizeStr(250000) + "/" + MiscUtils::getSizeStr(1000000));
  auto unknown = download("B", 0, -1, 0);
  EXPECT_EQ(MessagesViewController::downloadDetailText(*unknown),
            MiscUtils::getSizeStr(0) + "/" + MiscUtils::getSizeStr(-1));
  EXPECT_EQ(MessagesViewController::appNameText(), Lang::get("CFBundleDisplayName") + " " + LEAFWRIGHT_VERSION);
}

TEST_F(MessagesScreenTest, RowsFollowTheDownloadsAndTheSynchronisationState) {
  auto messages = MessagesViewController::initWithNibName();
  ASSERT_NE(messages, nullptr);
  EXPECT_EQ(messages->title(), Lang::get("MessageCenter"));
  EXPECT_EQ(messages->softInfoAppname()->get_text().raw(), MessagesViewController::appNameText());
  EXPECT_EQ(messages->softInfoVersion()->get_text().raw(), "");
  ASSERT_EQ(messages->messageTableView().size(), 3u);
  EXPECT_EQ(rowCount(*messages->messageTableView()[0]), 2);
  EXPECT_EQ(rowCount(*messages->messageTableView()[1]), 0);

  std::vector<std::shared_ptr<CatalogItem>> downloads = {download("One", 1, 2, 0.5f), download("Two", 0, -1, 0)};
  MessagesViewController::Source source;
  // The callback holds downloads by reference, so the pop_back below reaches the next reloadData
  // without another setSource.
  source.downloadsInProgress = [&] { return downloads; };
  messages->setSource(source);
  messages->reloadData();
  EXPECT_EQ(rowCount(*messages->messageTableView()[1]), 2);
  downloads.pop_back();
  messages->reloadData();
  EXPECT_EQ(rowCount(*messages->messageTableView()[1]), 1);
  EXPECT_EQ(rowCount(*messages->messageTableView()[2]), 0);

  int syncRequests = 0;
  source.startSyncReadingInfo = [&] { ++syncRequests; };
  messages->setSource(source);
  // Of these three rows just row 1 of section 0 asks for a synchronisation, so the count ends at
  // 1.
  messages->didSelectRow(0, 1);
  messages->didSelectRow(1, 0);
  messages->didSelectRow(0, 0);  // no preferences screen: nothing
  EXPECT_EQ(syncRequests, 1);

  messages->setIsSynchronizing(true);
  messages->reloadData();
  EXPECT_TRUE(messages->isSynchronizing());
}
