// One keystroke in the library's search bar over 10,000 books: the filter and the list
// model update, then the frame that shows the new list (its layout and paint), against the
// 16 ms of one frame at 60 Hz; and the worst of the frames that follow while a list that
// grew takes the rest of its rows. Needs a display (xvfb-run -a with GSK_RENDERER=cairo).
#include "app/LibraryViewController.h"

#include "BenchLibrary.h"
#include "BenchUtil.h"
#include "platform/OperationQueue.h"

#include <adwaita.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The work of one frame: from the start of its before-paint phase to the end of its paint.
struct FrameWork {
  BenchClock::time_point start;
  double seconds = -1;
};

}  // namespace

int main() {
  setenv("LANGUAGE", "en", 1);
  char pattern[] = "/tmp/leafwright-bench-XXXXXX";
  std::string scratch = mkdtemp(pattern);
  setenv("LEAFWRIGHT_HOME", scratch.c_str(), 1);
  {
    DbUtils db;
    db.initDb();
    fillLibrary(db, 10000);
  }
  adw_init();
  Gtk::init_gtkmm_internals();
  auto library = LibraryViewController::create(DbUtils::forThisThread());
  Gtk::Window window;
  window.set_default_size(400, 760);
  window.set_child(library->view());
  window.present();
  runMainLoopUntil([&] { return library->view().get_width() > 0; }, 10000);
  library->searchBtnClicked();

  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
  FrameWork frame;
  g_signal_connect(clock, "before-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                     static_cast<FrameWork*>(data)->start = BenchClock::now();
                   }),
                   &frame);
  g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                     auto* f = static_cast<FrameWork*>(data);
                     f->seconds = secondsSince(f->start);
                   }),
                   &frame);

  // Typing "Author 123" one key at a time, then deleting it again with Backspace: from every
  // book down to one in 300 and back.
  const std::string typed = "Author 123";
  std::vector<std::string> texts;
  for (size_t n = 1; n <= typed.size(); ++n) texts.push_back(typed.substr(0, n));
  for (size_t n = typed.size(); n-- > 0;) texts.push_back(typed.substr(0, n));
  std::vector<double> filter, frameWork, total;
  double worst = 0, later = 0;
  auto listed = [&] {
    return g_list_model_get_n_items(G_LIST_MODEL(library->bookListView()->get_model()->gobj())) -
           LibraryViewController::kTableHeaderRows;
  };
  std::string worstText;
  for (int round = 0; round < 5; ++round) {
    for (const std::string& text : texts) {
      auto start = BenchClock::now();
      // One change as a key makes it (set_text would clear the entry first).
      std::string shown = library->searchBar()->get_text();
      if (text.size() > shown.size()) {
        int position = static_cast<int>(shown.size());
        library->searchBar()->insert_text(text.substr(shown.size()), -1, position);
      } else {
        library->searchBar()->delete_text(static_cast<int>(text.size()), -1);
      }
      double f = secondsSince(start);
      frame.seconds = -1;
      runMainLoopUntil([&] { return frame.seconds >= 0; }, 2000);
      filter.push_back(f);
      frameWork.push_back(frame.seconds);
      total.push_back(f + frame.seconds);
      if (total.back() > worst) {
        worst = total.back();
        worstText = text;
      }
      // A list that grew by many rows takes the rest over the next frames: each of them
      // must fit in a frame as well.
      while (listed() < library->shownRows().size()) {
        frame.seconds = -1;
        if (!runMainLoopUntil([&] { return frame.seconds >= 0; }, 2000)) break;
        later = std::max(later, frame.seconds);
      }
    }
  }
  std::sort(total.begin(), total.end());
  const double p95 = total.empty() ? 0 : total[total.size() * 95 / 100];
  printf("search keystroke over 10,000 books: filter+model %.2f ms, frame %.2f ms, total median %.2f ms, "
         "95th percentile %.2f ms, worst %.2f ms (typing \"%s\"), worst frame after it %.2f ms (goal < 16 ms)\n",
         median(filter) * 1000, median(frameWork) * 1000, median(total) * 1000, p95 * 1000, worst * 1000,
         worstText.c_str(), later * 1000);
  window.unset_child();
  fs::remove_all(scratch);
  return 0;
}
