// A page turn inside a chapter with the turn animation off: the reader's gotoNextPage
// (offset change, progress, database write) plus its page snapshot, against a bare scroll
// of the same web view plus the same snapshot render. Both measured in this run, medians.
// Needs a display: run under `xvfb-run -a`.
#include "reader/EPubViewController.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include "BenchUtil.h"

#include <gtkmm/init.h>
#include <gtkmm/widgetpaintable.h>
#include <gtkmm/window.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace {

bool spinUntil(const std::function<bool()>& done) {
  gint64 deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > deadline) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

void bareScroll(WebKitWebView* view, int x) {
  bool done = false;
  std::string script = "window.scrollTo(" + std::to_string(x) + ",0)";
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer flag) {
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value) g_object_unref(value);
        *static_cast<bool*>(flag) = true;
      },
      &done);
  spinUntil([&] { return done; });
}

void bareSnapshot(Gtk::Widget& widget, int width, int height) {
  auto paintable = Gtk::WidgetPaintable::create(widget);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gtk_snapshot_scale(snapshot, 1, 1);
  gdk_paintable_snapshot(GDK_PAINTABLE(paintable->gobj()), snapshot, width, height);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(widget.get_native()->gobj()), node, &bounds);
  gsk_render_node_unref(node);
  g_object_unref(texture);
}

}  // namespace

int main() {
  if (!gtk_init_check()) {
    fprintf(stderr, "bench_reader_turn needs a display: run it under xvfb-run -a\n");
    return 1;
  }
  Gtk::init_gtkmm_internals();
  char pattern[] = "/tmp/leafwright-bench-XXXXXX";
  std::string scratch = mkdtemp(pattern);
  setenv("LEAFWRIGHT_HOME", (scratch + "/home").c_str(), 1);
  DbUtils().initDb();
  MiscUtils::setBoolSetting("leafwrightCommonPagingAnimate", false);
  std::string copy = scratch + "/moby.epub";
  std::filesystem::copy_file(std::string(LW_CORPUS_DIR) + "/feedbooks-epubs/feedbooks-test-catalog-moby.epub", copy);
  MiscUtils::importExternalBooks(copy);
  std::vector<std::string> ids = DbUtils().getBookIdList();
  if (ids.empty()) {
    fprintf(stderr, "import failed\n");
    return 1;
  }
  auto reader = EPubViewController::initWithBookId(ids[0]);
  Gtk::Window window;
  window.set_decorated(false);
  window.set_default_size(320, 480);
  window.set_child(reader->view());
  window.present();
  spinUntil([&] { return reader->view().get_width() == 320; });
  reader->viewWillAppear();
  spinUntil([&] { return !reader->isLoading; });
  const int32_t chapter = 5;
  reader->loadSpine(chapter, static_cast<int32_t>(0));
  spinUntil([&] { return !reader->isLoading; });
  const int32_t pages = reader->pageCountInCurrentChapter;
  const int width = static_cast<int>(reader->sizeVars.viewWidth);
  const int height = static_cast<int>(reader->sizeVars.viewHeight);
  WebKitWebView* view = reader->webView->webView();
  const int extent = static_cast<int>(reader->webView->frame().width);

  std::vector<double> readerTimes, bareTimes;
  for (int sweep = 0; sweep < 3; ++sweep) {
    reader->currentPageInSpineIndex = 0;
    reader->gotoPageInCurrentSpine(0, 0);
    for (int32_t page = 1; page < pages; ++page) {
      auto start = BenchClock::now();
      reader->gotoNextPage(true);
      reader->setPageImage();
      readerTimes.push_back(secondsSince(start));
      // Lets the page reach the screen (and the reader's own deferred snapshot run) untimed.
      for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
    }
    for (int32_t page = 1; page < pages; ++page) {
      auto start = BenchClock::now();
      bareScroll(view, page * extent);
      bareSnapshot(*reader->readerView, width, height);
      bareTimes.push_back(secondsSince(start));
      for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
    }
  }
  // The database write alone, the part of a turn that the bare baseline does not have.
  std::vector<double> writeTimes;
  for (int i = 0; i < 50; ++i) {
    auto start = BenchClock::now();
    reader->mydb->saveReadingProgress(reader->loadedBookId, chapter, i % pages, 0.5, 0.5, std::string("t"),
                                      MiscUtils::getCurTimeStamp());
    writeTimes.push_back(secondsSince(start));
  }
  double readerMs = median(readerTimes) * 1000, bareMs = median(bareTimes) * 1000;
  printf("chapter %d of Moby-Dick, %d pages, %zu turns each\n", chapter, pages, readerTimes.size());
  printf("%-46s %10s\n", "", "median ms");
  printf("%-46s %10.3f\n", "bare scroll + snapshot", bareMs);
  printf("%-46s %10.3f\n", "reader gotoNextPage + setPageImage", readerMs);
  printf("%-46s %10.3f\n", "  of which the reading-position write", median(writeTimes) * 1000);
  printf("ratio %.2f (goal <= 2), one frame is 16 ms\n", readerMs / bareMs);
  reader.reset();
  std::filesystem::remove_all(scratch);
  return 0;
}
