// Shared set-up of the reader's tests: GTK once per process, a fresh library with small
// books written on the fly, and a reader screen in an undecorated window of a given size
// under the real web engine.
#pragma once

#include "TestSupport.h"
#include "ScriptAnswers.h"
#include "reader/EPubViewController.h"
#include "reader/PageScript.h"

#include <gtkmm/window.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct FixtureChapter {
  std::string title;
  std::string html;  // the whole file
};

// A chapter file with body inside a head that has an end tag; rootAttributes go on the html element.
std::string chapterHtml(const std::string& body, const std::string& head = "<title>t</title>",
                        const std::string& rootAttributes = "");
// n paragraphs of ordinary text.
std::string paragraphs(int n);
// pages sections of exactly one page each (the page height of a 320 x 480 view by
// default); section i has the id "s<i>" and starts with a short span of the id "a<i>".
std::string forcedPages(int pages, int pageHeight = 405);

// The centre of the first element that matches selector, in the web view's points.
std::pair<double, double> centreOf(MyWebView& view, const std::string& selector);
// What the page script finds at that centre.
PageScript::LinkAtPoint linkAtCentreOf(MyWebView& view, const std::string& selector);

// How the shown chapter's text and images sit in its pages, measured from the client
// rectangles of its text (per line), images and painted boxes against each page's rectangle.
// clean() is true when none of the faults below occurs.
struct PageLayout {
  std::vector<int> blankPages;      // pages among the counted ones that show no text or image
  int cutLines = 0;                 // lines whose text crosses a page edge along the paging direction
  int linesOutside = 0;             // lines that reach beyond the page across the paging direction
  int offPages = 0;                 // lines and images before the first counted page or after the last
  int imagesOff = 0;                // images that do not lie inside one page
  int overlaps = 0;                 // pairs of line boxes of different lines that overlap (text over text)
  int underfilledPages = 0;         // pages under half full although the next page's first line would fit
  int rubyLinesMoved = 0;           // the same where ruby opens that line (the engine moves such a line on)
  int headingsApart = 0;            // headings split over two pages or alone at a page's foot
  int splitRows = 0;                // table rows small enough for one page that are split over two
  int paintedAcross = 0;            // boxes with a background or a border that cross a page edge or its side
  std::vector<std::string> faults;  // the first few of the above, described
  // The blank pages and the faults, one to a line, each line led by a line break.
  std::string describe() const;
  bool clean() const {
    return blankPages.empty() && cutLines == 0 && linesOutside == 0 && offPages == 0 && imagesOff == 0 &&
           overlaps == 0 && underfilledPages == 0 && rubyLinesMoved == 0 && headingsApart == 0 && splitRows == 0 && paintedAcross == 0;
  }
};
PageLayout pageLayout(MyWebView& view, int32_t pageCount);

class ReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void TearDown() override;

  // Writes the chapter files under the book folder and adds the book with its chapters;
  // returns the book id.
  std::string addBook(const std::string& bookId, const std::vector<FixtureChapter>& chapters,
                      const std::string& title = "Fixture Book");
  // Imports a corpus EPUB (copied first: the import moves its file); returns its book id.
  std::string importCorpus(const std::string& relativePath);
  // The same for an EPUB anywhere; empty when it does not import.
  std::string importFile(const std::string& path);
  // Opens the reader for bookId in a window of width x height and waits for the page.
  void open(const std::string& bookId, int width = 320, int height = 480);
  // Waits until the reader has positioned a page after a load.
  bool waitPositioned();
  // Iterates the main loop for ms.
  void spinFor(int ms);

  TempHome home;
  std::unique_ptr<Gtk::Window> window;
  std::unique_ptr<EPubViewController> reader;
};
