// Opening a chapter at a positioned page: the reader's loadSpine up to the end of its load
// handler, against a bare WebKitWebView (a new one each round, as the reader makes) loading
// the same composed text from the same base URL. Both are measured in this run, medians of
// several rounds after a warm-up. Needs a display: run under `xvfb-run -a`.
#include "BenchUtil.h"
#include "bench_reader.h"

#include <gtkmm/fixed.h>
#include <webkit/webkit.h>

#include <cstdio>

namespace {

double bareLoadSeconds(Gtk::Fixed& fixed, const ViewFrame& frame, const std::string& html, const std::string& baseUrl) {
  GtkWidget* view = GTK_WIDGET(g_object_ref_sink(webkit_web_view_new()));
  gtk_widget_set_size_request(view, static_cast<int>(frame.width), static_cast<int>(frame.height));
  gtk_fixed_put(GTK_FIXED(fixed.gobj()), view, frame.x, frame.y);
  bool finished = false;
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                     if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                   }),
                   &finished);
  auto start = BenchClock::now();
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), baseUrl.c_str());
  spinUntil([&] { return finished; });
  double seconds = secondsSince(start);
  g_signal_handlers_disconnect_by_data(view, &finished);
  gtk_fixed_remove(GTK_FIXED(fixed.gobj()), view);
  g_object_unref(view);
  return seconds;
}

}  // namespace

int main() {
  ReaderBench bench;
  if (!bench.open("bench_reader_open")) return 1;
  EPubViewController* reader = bench.reader.get();

  const int32_t chapter = 5;
  const int rounds = 15;
  std::vector<double> readerTimes, bareTimes;
  Gtk::Window bareWindow;
  auto* fixed = Gtk::make_managed<Gtk::Fixed>();
  bareWindow.set_decorated(false);
  bareWindow.set_default_size(320, 480);
  bareWindow.set_child(*fixed);
  bareWindow.present();
  for (int round = -2; round < rounds; ++round) {
    auto start = BenchClock::now();
    reader->loadSpine(chapter, 0.5f);
    spinUntil([&] { return !reader->isLoading(); });
    double readerSeconds = secondsSince(start);
    std::string baseUrl = "file://" + reader->loadedBook()->spineArray[chapter].spinePath();
    double bareSeconds = bareLoadSeconds(*fixed, reader->webView()->frame(), reader->composedText(), baseUrl);
    if (round < 0) continue;
    readerTimes.push_back(readerSeconds);
    bareTimes.push_back(bareSeconds);
  }
  double readerMs = median(readerTimes) * 1000, bareMs = median(bareTimes) * 1000;
  printf("chapter %d of Moby-Dick, %d pages, %zu bytes composed\n", chapter, reader->pageCountInCurrentChapter(),
         reader->composedText().size());
  printf("%-40s %10s\n", "", "median ms");
  printf("%-40s %10.2f\n", "bare WebKitWebView load_html", bareMs);
  printf("%-40s %10.2f\n", "reader loadSpine to positioned page", readerMs);
  printf("ratio %.2f (goal <= 1.2)\n", readerMs / bareMs);
  return 0;
}
