/*
 * Checks the message screen, first through its static functions for row counts and texts, then on
 * a real controller. The controller test supplies the list of downloads and the synchronisation
 * request as callbacks, changes what they return, calls reloadData and counts the rows in each of
 * the three list boxes.
 */
#include "app/MessagesViewController.h"

#include "TestSupport.h"
#include "platform/Lang.h"
#include "storage/MiscUtils.h"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm/init.h>

namespace {

// A total of -1 stands for a length that is not known.
std::shared_ptr<CatalogItem> download(const std::string& title, int32_t downloaded, int32_t total, float progress) {
  auto item = std::make_shared<CatalogItem>();
  item->itemType = CatalogItem::kBook;
  item->title = title;
  item->downloadedSize = downloaded;
  item->totalSize = total;
  item->downloadProgress = progress;
  return item;
}

// get_row_at_index gives null past the last row, so the first index without a row is the count.
int rowCount(Gtk::ListBox& list) {
  int rows = 0;
  while (list.get_row_at_index(rows)) ++rows;
  return rows;
}

class MessagesScreenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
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
  // Each case reads section, groups, downloads, expected rows. Section 0 has two rows whatever the
  // downloads, section 1 one per download, section 2 and an outside one such as 7 none. With zero
  // groups even sections 0 and 1 are empty.
  for (const Case& c : std::vector<Case>{{0, 3, 0, 2}, {0, 3, 5, 2}, {1, 3, 0, 0}, {1, 3, 2, 2},
                                         {2, 3, 2, 0}, {7, 3, 2, 0}, {0, 0, 2, 0}, {1, 0, 2, 0}})
    EXPECT_EQ(MessagesViewController::numberOfRowsInSection(c.section, c.groups, c.downloads), c.expected)
        << c.section << " " << c.groups << " " << c.downloads;
}

TEST(MessageTexts, SyncTimeDownloadSizesAndHeader) {
  EXPECT_EQ(MessagesViewController::syncDetailText(0), Lang::get("NeverSync"));
  EXPECT_EQ(MessagesViewController::syncDetailText(-5), Lang::get("NeverSync"));
  // 2021-01-01 00:00:00 UTC is 08:00 in the time zone of the time labels.
  EXPECT_EQ(MessagesViewController::syncDetailText(1609459200), Lang::get("LatestSyncAt") + "2021-01-01 08:00:00");
  auto known = download("A", 250000, 1000000, 0.25f);
  EXPECT_EQ(MessagesViewController::downloadDetailText(*known),
            MiscUtils::getSizeStr(250000) + "/" + MiscUtils::getSizeStr(1000000));
  // The unknown total gets no special text: -1 goes through the same size formatting as any other
  // number.
  auto unknown = download("B", 0, -1, 0);
  EXPECT_EQ(MessagesViewController::downloadDetailText(*unknown),
            MiscUtils::getSizeStr(0) + "/" + MiscUtils::getSizeStr(-1));
  EXPECT_EQ(MessagesViewController::appNameText(), Lang::get("CFBundleDisplayName") + " " + LEAFWRIGHT_VERSION);
}

TEST_F(MessagesScreenTest, RowsFollowTheDownloadsAndTheSynchronisationState) {
  auto messages = MessagesViewController::initWithNibName();
  ASSERT_NE(messages, nullptr);
  EXPECT_EQ(messages->title(), Lang::get("MessageCenter"));
  EXPECT_EQ(messages->softInfoAppname->get_text().raw(), MessagesViewController::appNameText());
  EXPECT_EQ(messages->softInfoVersion->get_text().raw(), "");
  ASSERT_EQ(messages->messageTableView.size(), 3u);
  EXPECT_EQ(rowCount(*messages->messageTableView[0]), 2);
  EXPECT_EQ(rowCount(*messages->messageTableView[1]), 0);

  std::vector<std::shared_ptr<CatalogItem>> downloads = {download("One", 1, 2, 0.5f), download("Two", 0, -1, 0)};
  // The callback captures the vector by reference, so after pop_back the next reloadData sees one
  // download and has to drop the surplus row.
  messages->downloadsInProgress = [&] { return downloads; };
  messages->reloadData();
  EXPECT_EQ(rowCount(*messages->messageTableView[1]), 2);
  downloads.pop_back();
  messages->reloadData();
  EXPECT_EQ(rowCount(*messages->messageTableView[1]), 1);
  EXPECT_EQ(rowCount(*messages->messageTableView[2]), 0);

  int syncRequests = 0;
  messages->startSyncReadingInfo = [&] { ++syncRequests; };
  messages->didSelectRow(0, 1);
  messages->didSelectRow(1, 0);
  messages->didSelectRow(0, 0);  // no preferences screen: nothing
  // Three rows were picked, yet just one request may result: neither a download row nor the first
  // row starts a synchronisation.
  EXPECT_EQ(syncRequests, 1);

  messages->setIsSynchronizing(true);
  messages->reloadData();
  EXPECT_TRUE(messages->isSynchronizing());
}
