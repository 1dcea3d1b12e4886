// A catalog level that grows to 5,000 entries, 50 a page over 100 pages, each page appended
// as the browser appends it (handleLoadedCatalogItems, then the list's layout and frame).
// The cost of an appended page must not grow with the entries already listed: it prints
// the first and the last page's cost and the median of the first and last ten.
// Needs a display: run under xvfb-run -a.
#include "BenchUtil.h"
#include "TestSupport.h"
#include "catalog/BookStoreViewController.h"
#include "platform/NavigationStack.h"
#include "platform/OperationQueue.h"
#include "prefs/AppSettings.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <cstdio>

namespace {

// The catalog tab without the rest of the application.
class BenchHost : public CatalogHost {
 public:
  void pushViewController(std::unique_ptr<CatalogScreen> screen, bool) override {
    stack.push(screen->view(), screen->title(), screen->barItem());
    screens.push_back(std::move(screen));
  }
  void popViewController(bool) override {}
  void setNavigationBarHidden(bool hidden) override { stack.setBarHidden(hidden); }
  void startBookDownload(std::shared_ptr<CatalogItem>) override {}
  void cancelBookDownload(const std::string&) override {}
  std::shared_ptr<BookDownloader> bookDownloadInProgress(const std::string&) override { return nullptr; }
  DbUtils& library() override { return DbUtils::forThisThread(); }
  void openBook(const std::string&) override {}
  Gtk::Window* alertParent() override { return &window; }
  void openOnDesktop(const std::string&) override {}

  Gtk::Window window;
  NavigationStack stack;
  std::vector<std::unique_ptr<CatalogScreen>> screens;
};

CatalogRecordList page(int number, int entries) {
  CatalogRecordList list;
  for (int i = 0; i < entries; ++i) {
    auto item = std::make_shared<CatalogItem>();
    item->itemType = CatalogItem::kBook;
    item->title = "Book " + std::to_string(number * entries + i);
    item->author = "Author " + std::to_string(i);
    item->bookUrl = "http://127.0.0.1:1/books/get.php?id=b" + std::to_string(number * entries + i);
    list.push_back(item);
  }
  auto info = std::make_shared<CatalogInfo>();
  info->nextPageUrl = "http://127.0.0.1:1/catalog?page=" + std::to_string(number + 2);
  list.push_back(info);
  return list;
}

// Serves the main loop until nothing is pending and one more frame of the window is drawn.
void settle(Gtk::Window& window) {
  bool drawn = false;
  window.add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
    drawn = true;
    return false;
  });
  runMainLoopUntil([&] { return drawn && !g_main_context_pending(nullptr); }, 5000);
}

}  // namespace

int main() {
  if (!gtk_init_check()) {
    fprintf(stderr, "bench_catalog_pages needs a display (xvfb-run -a)\n");
    return 1;
  }
  Gtk::init_gtkmm_internals();
  TempHome home;
  DbUtils().initDb();
  // The home URL answers nothing: the level's own first request fails at once and quietly.
  AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", "http://127.0.0.1:1/catalog");
  BenchHost host;
  host.window.set_default_size(400, 760);
  host.window.set_child(host.stack);
  host.window.present();
  auto created = BookStoreViewController::create(host);
  BookStoreViewController* level = created.get();
  host.pushViewController(std::move(created), false);
  runMainLoopUntil([&] { return !level->isLoading(); }, 5000);
  for (Gtk::Window* window : Gtk::Window::list_toplevels())
    if (window != &host.window) window->set_visible(false);
  settle(host.window);

  const int pages = 100;
  const int perPage = 50;
  std::vector<double> costs;
  for (int number = 0; number < pages; ++number) {
    CatalogRecordList list = page(number, perPage);
    BenchClock::time_point start = BenchClock::now();
    level->handleLoadedCatalogItems(std::move(list));
    settle(host.window);
    costs.push_back(secondsSince(start) * 1000);
  }
  std::vector<double> firstTen(costs.begin(), costs.begin() + 10);
  std::vector<double> lastTen(costs.end() - 10, costs.end());
  printf("entries listed: %zu\n", level->catalogItemRecords().size());
  printf("first page: %.2f ms, last page: %.2f ms\n", costs.front(), costs.back());
  printf("median of pages 1-10: %.2f ms, of pages 91-100: %.2f ms (ratio %.2f)\n", median(firstTen),
         median(lastTen), median(lastTen) / median(firstTen));
  host.screens.clear();
  return 0;
}
