// leafwright-tool render: opens a book in the real reader screen, positions it, turns pages
// when asked, and writes the screen's page snapshot and the reader's state; with
// --all-pages, every page of the chapter in turn, in the same web view. Without a display
// it runs itself again under Xvfb.
#include "Commands.h"

#include "platform/OperationQueue.h"

#include "prefs/AppSettings.h"
#include "reader/EPubViewController.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <glib.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

namespace {

bool hasDisplay() { return g_getenv("DISPLAY") || g_getenv("WAYLAND_DISPLAY"); }

// Runs this program again under xvfb-run with the software rendering the web view needs
// there; returns its exit status.
int rerunUnderXvfb(const Args& args) {
  gchar* self = g_file_read_link("/proc/self/exe", nullptr);
  std::vector<std::string> argv = {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", self ? self : "leafwright-tool",
                                   "render"};
  g_free(self);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  g_setenv("LEAFWRIGHT_RENDER_UNDER_XVFB", "1", TRUE);
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  g_setenv("GSK_RENDERER", "cairo", FALSE);
  g_setenv("GTK_A11Y", "none", FALSE);
  gint status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, raw.data(), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_CHILD_INHERITS_STDIN), nullptr, nullptr,
                    nullptr, nullptr, &status, &error)) {
    fprintf(stderr, "render: no display and xvfb-run failed: %s\n", error ? error->message : "");
    g_clear_error(&error);
    return 1;
  }
  return g_spawn_check_wait_status(status, nullptr) ? 0 : (WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// Sets a boolean setting for this run and puts the old value back when it goes.
class TemporarySetting {
 public:
  TemporarySetting(const std::string& key, bool value) : key_(key), old_(AppSettings::getBoolSetting(key)) {
    AppSettings::setBoolSetting(key, value);
  }
  ~TemporarySetting() { AppSettings::setBoolSetting(key_, old_); }

 private:
  std::string key_;
  bool old_;
};

// The largest window side the tool asks for; GTK's textures stop well before int's range.
constexpr int32_t kMaxSide = 16384;
// The most page turns of one run: each one is the reader's animated turn, about a third of
// a second, so that a run stays well within a minute. A place further on is reached with
// --chapter and --page or --percent.
constexpr int32_t kMaxTurns = 100;

}  // namespace

int runRender(const Args& args) {
  std::optional<ParsedArgs> parsed =
      parseArgs("render", args,
                {.switches = {"--vertical", "--night", "--json", "--all-pages"},
                 .valueFlags = {"--width", "--height", "--chapter", "--page", "--percent", "--next", "--out",
                                "--out-dir"},
                 .minWords = 1,
                 .maxWords = 1});
  if (!parsed) return 2;
  const std::string bookId = parsed->words[0];
  // A flag's number within [min, max]; fallback (not checked) when the flag is absent.
  auto number = [&](const char* flag, int32_t fallback, int32_t min, int32_t max) {
    std::optional<std::string> text = parsed->value(flag);
    return text ? parseNumber(*text, min, max) : std::optional<int32_t>(fallback);
  };
  std::optional<int32_t> width = number("--width", 320, 1, kMaxSide);
  std::optional<int32_t> height = number("--height", 480, 1, kMaxSide);
  std::optional<int32_t> next = number("--next", 0, 0, kMaxTurns);
  // -1: the stored position's.
  std::optional<int32_t> chapter = number("--chapter", -1, 0, INT32_MAX);
  std::optional<int32_t> page = number("--page", -1, 0, INT32_MAX);
  std::optional<float> percent;
  bool percentOk = true;
  if (std::optional<std::string> text = parsed->value("--percent")) {
    char* end = nullptr;
    percent = strtof(text->c_str(), &end);
    percentOk = !text->empty() && !*end && *percent >= 0 && *percent <= 1;
  }
  const bool allPages = parsed->has("--all-pages");
  // --all-pages starts at the chapter's first page and writes into the folder only: a page, a
  // fraction, turns or a single file have no meaning beside it.
  const bool allPagesOk = allPages ? parsed->has("--out-dir") && !parsed->has("--page") && !percent &&
                                         !parsed->has("--next") && !parsed->has("--out")
                                   : !parsed->has("--out-dir");
  if (!next) fprintf(stderr, "render: --next takes 0 to %d page turns\n", kMaxTurns);
  if (!width || !height || !next || !chapter || !page || !percentOk || (percent && parsed->has("--page")) ||
      !allPagesOk)
    return usageError("render");
  if (!hasDisplay()) {
    if (g_getenv("LEAFWRIGHT_RENDER_UNDER_XVFB")) {
      fprintf(stderr, "render: no display\n");
      return 1;
    }
    return rerunUnderXvfb(args);
  }
  // A place asked for is where the book opens: one chapter load, not the stored one first.
  std::optional<EPubViewController::Place> place;
  {
    // A library nobody has opened yet has no tables; the library screen creates them.
    DbUtils db;
    if (!openLibrary(db)) return 1;
    std::optional<bool> known = db.lookUpBook(bookId);
    if (!known) {
      libraryAnswered(db);
      return 1;
    }
    if (!*known) {
      fprintf(stderr, "render: no book %s\n", bookId.c_str());
      return 1;
    }
    if (*chapter >= 0 || *page >= 0 || percent || allPages) {
      int32_t spine = *chapter >= 0 ? *chapter : db.getReadingProgress(bookId).chapterIndex;
      std::vector<Chapter> chapters = db.getBookChapterList(bookId);
      if (spine >= static_cast<int32_t>(chapters.size())) {
        fprintf(stderr, "render: no chapter %d\n", spine);
        return 1;
      }
      place = EPubViewController::Place{spine, std::max(*page, 0), percent};
    }
  }
  if (!gtk_init_check()) {
    fprintf(stderr, "render: cannot open the display\n");
    return 1;
  }
  Gtk::init_gtkmm_internals();

  std::optional<TemporarySetting> vertical, night;
  if (parsed->has("--vertical")) vertical.emplace("leafwrightVerticalMode", true);
  if (parsed->has("--night")) night.emplace("leafwrightNightMode", true);

  std::unique_ptr<EPubViewController> reader = EPubViewController::initWithBookId(bookId);
  if (!reader) {
    fprintf(stderr, "render: book %s has no chapter to show\n", bookId.c_str());
    return 1;
  }
  if (place) reader->openAt(*place);
  auto window = std::make_unique<Gtk::Window>();
  window->set_decorated(false);
  window->set_default_size(*width, *height);
  window->set_child(reader->view());
  window->present();
  auto settled = [&] { return !reader->isLoading() && !reader->isAnimating(); };
  if (!runMainLoopUntil([&] { return reader->view().get_width() > 0; }, 10000)) {
    fprintf(stderr, "render: the window was never laid out\n");
    return 1;
  }
  reader->viewWillAppear();
  if (!runMainLoopUntil(settled, 30000)) {
    fprintf(stderr, "render: the chapter did not load\n");
    return 1;
  }
  for (int32_t i = 0; i < *next; ++i) {
    const std::pair<int32_t, int32_t> before{reader->currentSpineIndex(), reader->currentPageInSpineIndex()};
    reader->gotoNextPage(true);
    if (!runMainLoopUntil(settled, 30000)) {
      fprintf(stderr, "render: the page turn did not end\n");
      return 1;
    }
    // At the end of the book a turn stays where it was, and so would every further one.
    if (std::pair{reader->currentSpineIndex(), reader->currentPageInSpineIndex()} == before) break;
  }
  // A fresh snapshot of the page as it is now on screen; none when no new one came, which
  // would otherwise be written as the page before it.
  auto snapshot = [&]() -> Glib::RefPtr<Gdk::Texture> {
    Glib::RefPtr<Gdk::Texture> before = reader->pageImage();
    bool painted = false;
    reader->webView()->whenPainted([&] {
      reader->setPageImage();
      painted = true;
    });
    if (!runMainLoopUntil([&] { return painted && reader->pageImage() && reader->pageImage() != before; }, 30000)) {
      fprintf(stderr, "render: no snapshot of page %d came\n", reader->currentPageInSpineIndex());
      return {};
    }
    return reader->pageImage();
  };
  auto write = [&](const std::string& path) {
    Glib::RefPtr<Gdk::Texture> image = snapshot();
    if (!image) return false;
    if (path.empty() || image->save_to_png(path)) return true;
    fprintf(stderr, "render: cannot write %s\n", path.c_str());
    return false;
  };
  auto state = [&] {
    return nlohmann::json{
        {"chapter", reader->currentSpineIndex()},
        {"page", reader->currentPageInSpineIndex()},
        {"pageCount", reader->pageCountInCurrentChapter()},
        {"percentText", reader->chrome().currentPageText()},
        {"pageText", std::to_string(reader->currentPageInSpineIndex() + 1) + "/" +
                         std::to_string(reader->pageCountInCurrentChapter())},
        {"topLabel", reader->chrome().headerText()},
        {"scrollOffset", reader->webView()->getWebviewCurOffset()},
        {"contentLength", reader->webView()->getWebviewTotalWidth()},
        {"chapterLoads", reader->debugState().chapterLoadCount},
    };
  };
  auto finish = [&](int status) {
    reader.reset();
    window->destroy();
    return status;
  };

  if (allPages) {
    const std::string folder = *parsed->value("--out-dir");
    if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
      fprintf(stderr, "render: cannot create %s\n", folder.c_str());
      return finish(1);
    }
    // The chapter opens at its first page (where its contents entry points in its file);
    // each next one is a page turn in the same view, up to the page where the next chapter
    // begins when that is a place in the same file.
    const int32_t pages = reader->lastPageOfChapter() - reader->currentPageInSpineIndex() + 1;
    for (int32_t shown = 0; shown < pages; ++shown) {
      if (shown > 0) {
        reader->gotoNextPage(true);
        if (!runMainLoopUntil(settled, 30000)) {
          fprintf(stderr, "render: the page turn did not end\n");
          return finish(1);
        }
      }
      std::string path = folder + "/" + std::to_string(shown) + ".png";
      if (!write(path)) return finish(1);
      nlohmann::json page = state();
      page["file"] = path;
      printf("%s\n", page.dump().c_str());
    }
    return finish(0);
  }

  if (!write(parsed->value("--out").value_or(""))) return finish(1);
  nlohmann::json shown = state();
  if (parsed->has("--json")) {
    printf("%s\n", shown.dump().c_str());
  } else {
    printf("chapter %d page %s (%s) offset %d of %d\n", reader->currentSpineIndex(),
           shown["pageText"].get<std::string>().c_str(), shown["percentText"].get<std::string>().c_str(),
           shown["scrollOffset"].get<int>(), shown["contentLength"].get<int>());
  }
  return finish(0);
}
