// A page turn inside a chapter with the turn animation off: the reader's gotoNextPage
// (offset change, progress, database write) until the page has answered the new offset,
// plus its page snapshot, against a bare scroll
// of the same web view plus a snapshot render of the same view. Both measured in this run,
// medians. Then a turn across a chapter boundary, from a chapter's last page to the next
// chapter's first page shown: goal under 50 ms.
// Needs a display: run under `xvfb-run -a`.
#include "BenchUtil.h"
#include "bench_reader.h"
#include "prefs/AppSettings.h"

#include <gdkmm/frameclock.h>
#include <gtkmm/widgetpaintable.h>
#include <webkit/webkit.h>

#include <cstdio>

namespace {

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
  gdk_paintable_snapshot(GDK_PAINTABLE(paintable->gobj()), snapshot, width, height);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  GdkTexture* texture =
      gsk_renderer_render_texture(gtk_native_get_renderer(widget.get_native()->gobj()), node, &bounds);
  gsk_render_node_unref(node);
  g_object_unref(texture);
}

}  // namespace

int main() {
  ReaderBench bench;
  if (!bench.open("bench_reader_turn", [] { AppSettings::setBoolSetting("leafwrightCommonPagingAnimate", false); }))
    return 1;
  EPubViewController* reader = bench.reader.get();
  const int32_t chapter = 5;
  reader->loadSpine(chapter, static_cast<int32_t>(0));
  spinUntil([&] { return !reader->isLoading(); });
  const int32_t pages = reader->pageCountInCurrentChapter();
  const int width = static_cast<int>(reader->sizeVars().viewWidth);
  const int height = static_cast<int>(reader->sizeVars().viewHeight);
  const int extent = static_cast<int>(reader->webView()->frame().width);

  std::vector<double> readerTimes, handlerTimes, bareTimes;
  // GTK renders a widget only once its layout is done, and a turn changes labels: each
  // snapshot is therefore timed after the next frame (or 50 ms when none is due), and the
  // wait for it is not counted.
  auto clock = reader->view().get_frame_clock();
  auto nextFrame = [&] {
    gint64 frame = clock->get_frame_counter();
    gint64 deadline = g_get_monotonic_time() + 50 * 1000;
    clock->request_phase(Gdk::FrameClock::Phase::LAYOUT);
    while (clock->get_frame_counter() <= frame && g_get_monotonic_time() < deadline) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(200);
    }
  };
  for (int sweep = 0; sweep < 3; ++sweep) {
    reader->loadSpine(chapter, static_cast<int32_t>(0));
    spinUntil([&] { return !reader->isLoading(); });
    nextFrame();
    for (int32_t page = 1; page < pages; ++page) {
      auto start = BenchClock::now();
      reader->gotoNextPage(true);
      handlerTimes.push_back(secondsSince(start));
      // The handler returns before the page has moved: the turn is done at its answer.
      spinUntil([&] { return reader->webView()->pendingScriptCount() == 0; });
      double turn = secondsSince(start);
      nextFrame();
      start = BenchClock::now();
      reader->setPageImage();
      readerTimes.push_back(turn + secondsSince(start));
    }
    // Every chapter load makes a new view: the one now showing is the one to scroll.
    WebKitWebView* view = reader->webView()->webView();
    for (int32_t page = 1; page < pages; ++page) {
      auto start = BenchClock::now();
      bareScroll(view, page * extent);
      double scroll = secondsSince(start);
      nextFrame();
      start = BenchClock::now();
      // The screen's view at rest holds the page container and nothing else that is shown
      // (the arrows are hidden by the first turn, the snapshot by each).
      bareSnapshot(reader->view(), width, height);
      bareTimes.push_back(scroll + secondsSince(start));
    }
  }
  // The database write alone, the part of a turn that the bare baseline does not have.
  std::vector<double> writeTimes;
  DbUtils db;
  for (int i = 0; i < 50; ++i) {
    auto start = BenchClock::now();
    db.saveReadingProgress(reader->loadedBookId(), chapter, i % pages, 0.5, 0.5, std::string("t"),
                           MiscUtils::getCurTimeStamp());
    writeTimes.push_back(secondsSince(start));
  }
  // The last page of a chapter to the first of the next: the next chapter is composed and
  // loaded, and the turn ends when its page is positioned.
  std::vector<double> boundaryTimes;
  for (int round = -1; round < 10; ++round) {
    reader->loadSpine(chapter, 1.0f);
    spinUntil([&] { return !reader->isLoading(); });
    nextFrame();
    auto start = BenchClock::now();
    reader->gotoNextPage(true);
    spinUntil([&] { return !reader->isLoading() && reader->currentSpineIndex() == chapter + 1; });
    if (round >= 0) boundaryTimes.push_back(secondsSince(start));
  }
  double readerMs = median(readerTimes) * 1000, bareMs = median(bareTimes) * 1000;
  printf("chapter %d of Moby-Dick, %d pages, %zu turns each\n", chapter, pages, readerTimes.size());
  printf("%-46s %10s\n", "", "median ms");
  printf("%-46s %10.3f\n", "bare scroll + snapshot", bareMs);
  printf("%-46s %10.3f\n", "reader gotoNextPage to its answer + setPageImage", readerMs);
  printf("%-46s %10.3f\n", "  of which the handler, until it returns", median(handlerTimes) * 1000);
  printf("%-46s %10.3f\n", "  of which the reading-position write", median(writeTimes) * 1000);
  printf("ratio %.2f (goal <= 2), one frame is 16 ms\n", readerMs / bareMs);
  printf("%-46s %10.3f (goal < 50)\n", "chapter-boundary turn to the positioned page", median(boundaryTimes) * 1000);
  return 0;
}
