// The set-up the reader benchmarks share: GTK on a display, a scratch library holding the
// fixtures' Moby-Dick, and a reader screen open on it in a 320 x 480 window.
#pragma once

#include "TestSupport.h"
#include "platform/OperationQueue.h"
#include "reader/EPubViewController.h"
#include "storage/DbUtils.h"
#include "ingest/ExternalImport.h"
#include "storage/MiscUtils.h"

#include <glib.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

// Iterates the main context until done() (or 30 seconds pass).
inline bool spinUntil(const std::function<bool()>& done) { return runMainLoopUntil(done, 30000); }

struct ReaderBench {
  std::string scratch;
  std::unique_ptr<EPubViewController> reader;
  std::unique_ptr<Gtk::Window> window;

  ~ReaderBench() {
    reader.reset();
    if (window) window->destroy();
    if (!scratch.empty()) std::filesystem::remove_all(scratch);
  }

  // False (with a message) without a display or when the book cannot be opened. prepare
  // runs on the fresh library before the book is imported (settings for the run).
  bool open(const char* program, const std::function<void()>& prepare = {}) {
    if (!gtk_init_check()) {
      fprintf(stderr, "%s needs a display: run it under xvfb-run -a\n", program);
      return false;
    }
    Gtk::init_gtkmm_internals();
    char pattern[] = "/tmp/leafwright-bench-XXXXXX";
    scratch = mkdtemp(pattern);
    setenv("LEAFWRIGHT_HOME", (scratch + "/home").c_str(), 1);
    DbUtils().initDb();
    if (prepare) prepare();
    std::string copy = scratch + "/moby.epub";
    std::filesystem::copy_file(corpusPath("feedbooks-epubs/feedbooks-test-catalog-moby.epub"), copy);
    ExternalImport::importMovedFile(copy);
    std::vector<std::string> ids = DbUtils().getBookIdList();
    if (ids.empty()) {
      fprintf(stderr, "%s: the import failed\n", program);
      return false;
    }
    reader = EPubViewController::initWithBookId(ids[0]);
    window = std::make_unique<Gtk::Window>();
    window->set_decorated(false);
    window->set_default_size(320, 480);
    window->set_child(reader->view());
    window->present();
    spinUntil([&] { return reader->view().get_width() == 320; });
    reader->viewWillAppear();
    return spinUntil([&] { return !reader->isLoading(); });
  }
};
