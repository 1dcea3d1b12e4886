#include "ReaderFixture.h"

#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <gtkmm/init.h>

#include <filesystem>

std::string chapterHtml(const std::string& body, const std::string& head) {
  return "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>" + head + "</head><body>" + body + "</body></html>";
}

std::string paragraphs(int n) {
  std::string body;
  for (int i = 0; i < n; ++i)
    body += "<p>Paragraph " + std::to_string(i) +
            " of the fixture, with enough ordinary words in it to wrap over a few lines of the page.</p>";
  return body;
}

std::string forcedPages(int pages, int pageHeight) {
  std::string body;
  for (int i = 0; i < pages; ++i)
    // The last section keeps its own height: a full last one would leave an empty column.
    body += "<div id=\"s" + std::to_string(i) + "\" style=\"" +
            (i + 1 < pages ? "height:" + std::to_string(pageHeight) + "px;" : std::string()) +
            "margin:0;overflow:hidden\"><span id=\"a" + std::to_string(i) + "\">Section " + std::to_string(i) +
            "</span></div>";
  return body;
}

std::pair<double, double> centreOf(MyWebView& view, const std::string& selector) {
  std::string at = view.stringByEvaluatingJavaScriptFromString(
      "(function(){var r=document.querySelector('" + selector +
      "').getBoundingClientRect();return (r.left+r.width/2)+' '+(r.top+r.height/2);})()");
  return {std::stod(at), std::stod(at.substr(at.find(' ') + 1))};
}

PageScript::LinkAtPoint linkAtCentreOf(MyWebView& view, const std::string& selector) {
  auto [x, y] = centreOf(view, selector);
  return PageScript(view).getLinkAtPoint(x, y);
}

PageLayout pageLayout(MyWebView& view, int32_t pageCount) {
  const bool vertical = view.isVerticalMode;
  const int extent = static_cast<int>(vertical ? view.frame().height : view.frame().width);
  const int across = static_cast<int>(vertical ? view.frame().width : view.frame().height);
  // One pixel of slack either way: line boxes end on fractional positions.
  std::string answer = view.stringByEvaluatingJavaScriptFromString(
      "(function(v,e,w){var seen={},cut=0,big=0,out=0;"
      "function add(a,isText){if(a.width<=0||a.height<=0)return;"
      "var s=(v?a.top+scrollY:a.left+scrollX)+1,t=(v?a.bottom+scrollY:a.right+scrollX)-1;"
      "if(isText&&Math.floor(s/e)!=Math.floor(t/e))cut++;"
      "if(isText&&((v?a.left:a.top)<-1||(v?a.right:a.bottom)>w+1))out++;"
      "for(var p=Math.floor(s/e);p*e<t;p++)seen[p]=1;}"
      "var it=document.createTreeWalker(document.body,NodeFilter.SHOW_TEXT),n;"
      "while((n=it.nextNode())){if(!n.nodeValue.trim())continue;var r=document.createRange();"
      "r.selectNodeContents(n);var rs=r.getClientRects();for(var i=0;i<rs.length;i++)add(rs[i],true);}"
      "for(var j=0;j<document.images.length;j++){var b=document.images[j].getBoundingClientRect();"
      "if((v?b.height:b.width)>e+1||(v?b.width:b.height)>w+1)big++;add(b,false);}"
      "var res=[cut,big,out];for(var q=0;q<" +
      std::to_string(pageCount) +
      ";q++)if(!seen[q])res.push(q);return res.join(',');})(" +
      std::string(vertical ? "true" : "false") + "," + std::to_string(extent) + "," + std::to_string(across) + ")");
  PageLayout layout;
  std::vector<int> numbers;
  for (size_t at = 0; at < answer.size();) {
    size_t end = answer.find(',', at);
    if (end == std::string::npos) end = answer.size();
    numbers.push_back(std::stoi(answer.substr(at, end - at)));
    at = end + 1;
  }
  if (numbers.size() < 3) {
    ADD_FAILURE() << "no page layout: " << answer;
    return layout;
  }
  layout.cutLines = numbers[0];
  layout.oversizedImages = numbers[1];
  layout.linesOutside = numbers[2];
  layout.blankPages.assign(numbers.begin() + 3, numbers.end());
  return layout;
}

void ReaderTest::SetUpTestSuite() {
  static bool ready = false;
  if (ready) return;
  gtk_init();
  Gtk::init_gtkmm_internals();
  ready = true;
}

void ReaderTest::TearDown() {
  reader.reset();
  if (window) window->destroy();
  window.reset();
  spinFor(20);
}

std::string ReaderTest::addBook(const std::string& bookId, const std::vector<FixtureChapter>& chapters,
                                const std::string& title) {
  DbUtils db;
  db.initDb();
  std::string folder = MiscUtils::getExtractedBookFilePathById(bookId);
  std::filesystem::create_directories(folder);
  db.addBook(bookId, title, std::string("Fixture Author"), std::nullopt, std::nullopt, std::nullopt,
             MiscUtils::getCurTimeStamp());
  for (size_t i = 0; i < chapters.size(); ++i) {
    std::string path = folder + "chapter" + std::to_string(i) + ".xhtml";
    writeFile(path, chapters[i].html);
    db.addChapter(1, bookId, chapters[i].title, path, static_cast<long>(chapters[i].html.size()),
                  static_cast<int32_t>(i));
  }
  return bookId;
}

std::string ReaderTest::importCorpus(const std::string& relativePath) { return importFile(corpusPath(relativePath)); }

std::string ReaderTest::importFile(const std::string& path) {
  DbUtils db;
  db.initDb();
  std::string copy = home.path() + "/" + std::filesystem::path(path).filename().string();
  std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
  std::vector<std::string> before = db.getBookIdList();
  gchar* uri = g_filename_to_uri(copy.c_str(), nullptr, nullptr);
  MiscUtils::importExternalBooks(uri);
  g_free(uri);
  for (const std::string& id : db.getBookIdList())
    if (std::find(before.begin(), before.end(), id) == before.end()) return id;
  return "";
}

void ReaderTest::open(const std::string& bookId, int width, int height) {
  reader = EPubViewController::initWithBookId(bookId);
  ASSERT_TRUE(reader);
  window = std::make_unique<Gtk::Window>();
  window->set_decorated(false);
  window->set_default_size(width, height);
  window->set_child(reader->view());
  window->present();
  ASSERT_TRUE(spinMainLoopUntil([&] { return reader->view().get_width() == width; }));
  reader->viewWillAppear();
  ASSERT_TRUE(waitPositioned());
}

bool ReaderTest::waitPositioned() {
  return spinMainLoopUntil([&] { return !reader->isLoading(); }, 20000);
}

void ReaderTest::spinFor(int ms) {
  spinMainLoopUntil([] { return false; }, ms);
}
