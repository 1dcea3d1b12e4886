// Opening a chapter at a positioned page: the reader's loadSpine up to the end of its load
// handler, against three floors of a bare WebKitWebView loading the same composed text from
// the same base URL: a new view unrelated to any other (its own web process), a new view
// related to a live one (the live view's web process), and one view reused for every load.
// The reader makes a new view related to one it keeps, so the related floor is its yardstick.
// All measured in this run, in turn, medians of several rounds after a warm-up. Goal: the
// reader at most 1.3 x the related floor. Needs a display: run under `xvfb-run -a`.
#include "BenchUtil.h"
#include "bench_reader.h"

#include <gtkmm/fixed.h>
#include <webkit/webkit.h>

#include <cstdio>

namespace {

WebKitWebView* placedView(Gtk::Fixed& fixed, const ViewFrame& frame, WebKitWebView* related) {
  GtkWidget* view = GTK_WIDGET(g_object_ref_sink(
      related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, nullptr) : webkit_web_view_new()));
  gtk_widget_set_size_request(view, static_cast<int>(frame.width), static_cast<int>(frame.height));
  gtk_fixed_put(GTK_FIXED(fixed.gobj()), view, frame.x, frame.y);
  return WEBKIT_WEB_VIEW(view);
}

void dropView(Gtk::Fixed& fixed, WebKitWebView* view) {
  gtk_fixed_remove(GTK_FIXED(fixed.gobj()), GTK_WIDGET(view));
  g_object_unref(view);
}

double loadSeconds(WebKitWebView* view, const std::string& html, const std::string& baseUrl) {
  bool finished = false;
  gulong handler = g_signal_connect(view, "load-changed",
                                    G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                                      if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                                    }),
                                    &finished);
  auto start = BenchClock::now();
  webkit_web_view_load_html(view, html.c_str(), baseUrl.c_str());
  spinUntil([&] { return finished; });
  double seconds = secondsSince(start);
  g_signal_handler_disconnect(view, handler);
  return seconds;
}

// A new view (related to related when given) from its creation to the end of its load.
double newViewSeconds(Gtk::Fixed& fixed, const ViewFrame& frame, WebKitWebView* related, const std::string& html,
                      const std::string& baseUrl) {
  auto start = BenchClock::now();
  WebKitWebView* view = placedView(fixed, frame, related);
  loadSeconds(view, html, baseUrl);
  double seconds = secondsSince(start);
  dropView(fixed, view);
  return seconds;
}

}  // namespace

int main() {
  ReaderBench bench;
  if (!bench.open("bench_reader_open")) return 1;
  EPubViewController* reader = bench.reader.get();

  const int32_t chapter = 5;
  const int rounds = 15;
  Gtk::Window bareWindow;
  auto* fixed = Gtk::make_managed<Gtk::Fixed>();
  bareWindow.set_decorated(false);
  bareWindow.set_default_size(320, 480);
  bareWindow.set_child(*fixed);
  bareWindow.present();
  const ViewFrame frame = reader->webView()->frame();
  WebKitWebView* live = placedView(*fixed, frame, nullptr);
  WebKitWebView* reused = placedView(*fixed, frame, nullptr);
  std::vector<double> readerTimes, unrelatedTimes, relatedTimes, reusedTimes;
  for (int round = -2; round < rounds; ++round) {
    auto start = BenchClock::now();
    reader->loadSpine(chapter, 0.5f);
    spinUntil([&] { return !reader->isLoading(); });
    double readerSeconds = secondsSince(start);
    const std::string html = reader->debugState().composedText;
    std::string baseUrl = "file://" + reader->loadedBook()->spineArray[chapter].filePath();
    double unrelated = newViewSeconds(*fixed, frame, nullptr, html, baseUrl);
    double related = newViewSeconds(*fixed, frame, live, html, baseUrl);
    double again = loadSeconds(reused, html, baseUrl);
    if (round < 0) continue;
    readerTimes.push_back(readerSeconds);
    unrelatedTimes.push_back(unrelated);
    relatedTimes.push_back(related);
    reusedTimes.push_back(again);
  }
  dropView(*fixed, live);
  dropView(*fixed, reused);
  double readerMs = median(readerTimes) * 1000, relatedMs = median(relatedTimes) * 1000;
  printf("chapter %d of Moby-Dick, %d pages, %zu bytes composed\n", chapter, reader->pageCountInCurrentChapter(),
         reader->debugState().composedText.size());
  printf("%-46s %10s\n", "", "median ms");
  printf("%-46s %10.2f\n", "new unrelated WebKitWebView, load_html", median(unrelatedTimes) * 1000);
  printf("%-46s %10.2f\n", "new WebKitWebView related to a live one", relatedMs);
  printf("%-46s %10.2f\n", "one reused WebKitWebView, load_html", median(reusedTimes) * 1000);
  printf("%-46s %10.2f\n", "reader loadSpine to positioned page", readerMs);
  printf("ratio to the related floor %.2f (goal <= 1.3)\n", readerMs / relatedMs);
  return 0;
}
