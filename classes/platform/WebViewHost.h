// WebViewHost: the script-capable web view every HTML page of Leafwright goes through, a
// thin adapter over WebKitGTK's WebKitWebView. It offers what the screens need and no
// more: configuration, loading HTML text or a request, script calls answered later, the
// navigation decision, the load callbacks, the inner scroll view, gestures and the edit
// menu. It knows nothing of books or pages; the screens decide.
//
// Main thread only. The host owns its widget; a parent container holds it while shown.
// Nothing here waits for the engine: a script call returns at once and its answer comes
// later from the main loop, so no other event of the application ever runs inside a call.
#pragma once

#include "platform/LifeToken.h"
#include "platform/ViewFrame.h"

#include <gtkmm/eventcontroller.h>
#include <gtkmm/widget.h>
#include <sigc++/trackable.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

// A size or an offset of a scroll view's content, in points.
struct ScrollPoint {
  double x = 0;
  double y = 0;
};

class WebViewHost;

// The web view's inner scroll view: the document's scrolling box. Offsets are set at once,
// without animation.
//
// Size and offset are the ones the engine last reported (measure, or the answer to
// setContentOffset); nothing is asked of the engine to read them. A new offset counts at
// once, held inside the last reported size as the engine holds it, and the engine's answer
// replaces it when no later offset is on its way. A load forgets them (zeros until
// measured).
class WebScrollView {
 public:
  explicit WebScrollView(WebViewHost& host) : host_(host) {}
  ScrollPoint contentSize() const { return metrics_.size; }
  ScrollPoint contentOffset() const { return metrics_.offset; }
  // measured, when given, runs once the page stands at the offset and size and offset are
  // the engine's again.
  void setContentOffset(const ScrollPoint& offset, std::function<void()> measured = {});
  // Has the engine report size and offset; measured runs once they are here.
  void measure(std::function<void()> measured);

 private:
  friend class WebViewHost;
  struct Metrics {
    ScrollPoint size;
    ScrollPoint offset;
  };
  // An offset inside what the last reported size lets the page scroll to.
  ScrollPoint held(const ScrollPoint& offset) const;
  void remember(const std::string& text);
  void forget();

  WebViewHost& host_;
  Metrics metrics_;
  bool known_ = false;
  // Offsets set whose answers have not come back: an answer of an earlier call would name
  // an offset the page has already left.
  int offsetsOnTheirWay_ = 0;
};

class WebViewHost : public sigc::trackable {
 public:
  enum class NavigationType { LinkClicked, Other };

  // What a view's pages may do.
  enum class Content {
    // The application's own pages and the catalog's: they load as asked.
    Application,
    // Untrusted documents (book chapters). Such a view reads only the files served to it
    // (serveFolder, serveFile) through DocumentScheme addresses, and data: addresses; every
    // other load (any other scheme or host, connections, plugins, forms) is refused by the
    // view's content policy. The page's own scripts never run, while the host's script
    // calls and its document scripts (setDocumentScripts) do. The view follows no
    // navigation but the host's own loads and moves inside the loaded document. It runs in
    // the document web context: web processes under memory limits (a page past them is
    // ended, see webProcessDidTerminate), and a network session of its own that keeps no
    // data past the run; with a host per book, no two books share storage.
    Document,
  };

  struct EditMenuItem {
    std::string title;
    std::string action;
  };

  // Creates and configures the view: the frame, a clear background, hidden, media may play
  // inline and start without a user action. User scrolling stays on until switched off.
  // A view made related to a live one shares its web process (and its settings) instead of
  // starting a process of its own, which costs far more than a load.
  // A view related to another takes its web context too; a Document view must be related
  // to a Document view or to none.
  explicit WebViewHost(const ViewFrame& frame, const WebViewHost* related = nullptr,
                       Content content = Content::Application);
  virtual ~WebViewHost();
  WebViewHost(const WebViewHost&) = delete;
  WebViewHost& operator=(const WebViewHost&) = delete;

  Gtk::Widget& widget() { return *widget_; }
  WebKitWebView* webView() const { return webView_; }

  // Frame inside the parent; a Gtk::Fixed parent places the view there.
  const ViewFrame& frame() const { return frame_; }
  void setFrame(const ViewFrame& frame);

  // A hidden view keeps its size and keeps laying out and painting: only its pixels are
  // left out, so that a page can be positioned before it is shown.
  void setHidden(bool hidden);
  bool isHidden() const { return hidden_; }

  // The page's backdrop in RGBA. WebKitGTK's software path paints every update over the
  // previous pixels, so a backdrop that is not opaque keeps traces of earlier pages; the
  // default is clear, callers that scroll set an opaque colour.
  void setBackgroundColor(double red, double green, double blue, double alpha);

  // Off: the page's own scripts never run (script elements, event attributes and
  // "javascript:" links included). WebKitGTK 6 loads no plugins at all.
  void setScriptsEnabled(bool enabled);

  // Scales the text alone, keeping the layout's lengths (1.0 is the page's own size).
  void setTextZoom(double zoom);

  void loadHTMLString(const std::string& html, const std::string& baseUrl);
  void loadRequest(const std::string& url);

  // Document views: the files below folder become readable at DocumentScheme addresses of
  // host, replacing what was served before; serveFile adds one file at relativePath (it
  // wins over the folder's file of that path). Nothing is served until then.
  void serveFolder(const std::string& host, const std::string& folder);
  void serveFile(const std::string& relativePath, const std::string& file);
  // Document views: the scripts that run in each document of the scheme once its content
  // is parsed (before its load ends), in order, replacing those set before (for every view
  // that shares this one's web process).
  void setDocumentScripts(const std::vector<std::string>& sources);

  // The answer of a script: its value as text (numbers in decimal), empty for undefined,
  // null, an exception or when nothing is loaded.
  using ScriptAnswer = std::function<void(const std::string& value)>;
  // Runs script in the page and returns at once; done, when given, gets the answer later,
  // from the main loop. Answers come in the order the calls were made (an answer the
  // engine gives early waits for the ones before it), and the scripts run in the page in
  // that order too. A host destroyed before an answer has come drops it: done never runs.
  void evaluateScript(const std::string& script, ScriptAnswer done = {});
  // Runs fn once the answers of every call made before have run, from the main loop (not
  // inside this call, even with none pending); dropped with the host.
  void whenAnswered(std::function<void()> fn);
  // Calls made whose answers have not run yet.
  size_t pendingScriptCount() const { return scripts_.size(); }

  // Runs fn once the view has put the present state of the page on screen (the engine's
  // next frame has reached this process); on the next idle when the view is not mapped.
  void whenPainted(std::function<void()> fn);

  // Runs fn once GTK has given the view its frame's size, which is the size its page lays
  // out at: at once when it has it or is not on screen, else after a frame or two (ten at
  // the most, for a parent that cannot give it that size).
  void whenAllocated(std::function<void()> fn);

  // The inner scroll view. With scrolling off, wheel and scrolling keys are swallowed and
  // no scroll bar is drawn; the offset can still be set from code. Set it before a load.
  WebScrollView& scrollView() { return scrollView_; }
  void setUserScrollingEnabled(bool enabled);

  // Gestures attached to the view run alongside its own text selection.
  void addGesture(const Glib::RefPtr<Gtk::EventController>& controller);

  // The edit menu of a text selection: only the items canPerformAction accepts, in order.
  // Once items are set, no other context menu appears.
  void setEditMenuItems(std::vector<EditMenuItem> items);
  const std::vector<EditMenuItem>& editMenuItems() const { return editMenuItems_; }

  // Returns false to refuse a navigation (the load is cancelled). Unset: everything loads.
  std::function<bool(const std::string& url, const std::string& scheme, NavigationType type)>
      shouldStartLoadWithRequest;
  std::function<void()> webViewDidStartLoad;
  std::function<void()> webViewDidFinishLoad;
  // The engine's description of the failure. Loads cancelled by a refusal are not failures.
  std::function<void(const std::string& description)> didFailLoadWithError;
  // The web process that showed the page has ended (it crashed, or went past the memory
  // limits); the page is gone, and the next load starts a new process.
  std::function<void()> webProcessDidTerminate;
  std::function<bool(const std::string& action)> canPerformAction;
  std::function<void(const std::string& action)> performAction;

 private:
  static int onDecidePolicy(WebKitWebView*, void* decision, int type, void* self);
  static void onLoadChanged(WebKitWebView*, int event, void* self);
  static int onLoadFailed(WebKitWebView*, int event, const char* uri, void* error, void* self);
  static int onContextMenu(WebKitWebView*, void* menu, void* hitTest, void* self);
  static void onWebProcessTerminated(WebKitWebView*, int reason, void* self);
  // A Document view's own rule, before shouldStartLoadWithRequest.
  bool isOwnNavigation(const std::string& url);
  struct PendingScript {
    uint64_t id = 0;
    bool answered = false;
    std::string value;
    ScriptAnswer done;
  };
  // The engine's answer to call id: kept, then every answer due in order is handed over.
  void scriptAnswered(uint64_t id, std::string value);

  WebKitWebView* webView_ = nullptr;
  Gtk::Widget* widget_ = nullptr;
  ViewFrame frame_;
  bool hidden_ = true;
  bool userScrolling_ = true;
  Content content_ = Content::Application;
  // The address of the host's last load, until the engine asks to go there.
  std::string ownLoad_;
  std::vector<EditMenuItem> editMenuItems_;
  WebScrollView scrollView_;
  // The calls made, oldest first, until their answers have run.
  std::deque<PendingScript> scripts_;
  uint64_t nextScript_ = 0;
  // Cancelled with the host, so that the engine lets go of calls still under way.
  struct _GCancellable* cancellable_ = nullptr;
  // For the engine's asynchronous answers, which take no slot; signals use tracked slots.
  LifeToken life_;
};
