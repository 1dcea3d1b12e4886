/*
 * Wraps one WebKit view: loads pages, runs scripts and hands back their answers in call order,
 * keeps the scroll position, and decides which navigations go ahead. Document views made without a
 * related one share a web context and a network session; their files come through a scheme handler
 * that looks up the asking view in a process-wide table. Script answers pass through a queue, from
 * evaluateScript to scriptAnswered, and the scroll view's measurements ride on it. Engine
 * callbacks hold the host as a raw pointer, so the destructor ends the life token before it lets
 * the view go.
 */
#include "platform/WebViewHost.h"

#include "platform/DocumentScheme.h"
#include "platform/Log.h"

#include <gdkmm/frameclock.h>
#include <giomm/simpleaction.h>
#include <glibmm/main.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/fixed.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

namespace {

// What an engine callback needs to find its call again, if the host is still there.
struct ScriptCall {
  // Tested before self is used: the engine may finish the call after the host is destroyed, and
  // self then points nowhere.
  LifeToken::Watch host;
  WebViewHost* self;
  uint64_t id;
};

// Undefined and null become an empty string, which is also what a failed script hands on, so an
// empty answer does not tell these cases apart. Other values are converted as JavaScript does it:
// true arrives as "true".
std::string valueText(JSCValue* value) {
  if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value)) return "";
  char* text = jsc_value_to_string(value);
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

// Seventeen significant digits identify a double exactly, so an offset is not rounded on its way
// into a script.
std::string numberText(double value) {
  char buffer[64];
  snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

// Answers content width, content height, horizontal and vertical offset, in the order remember()
// scans them: "800,2400,0,600" is a page 800 wide and 2400 high, scrolled down by 600. As an
// expression it can follow other statements, and its value is then the answer of the whole script.
const char* const kMetricsScript =
    "(function(){var e=document.scrollingElement||document.documentElement;"
    "return e?[e.scrollWidth,e.scrollHeight,window.scrollX,window.scrollY].join(','):'0,0,0,0';})()";

// The keys the host's key controller swallows while user scrolling is off; other keys still reach
// the page.
bool isScrollingKey(guint key) {
  switch (key) {
    case GDK_KEY_Up:
    case GDK_KEY_Down:
    case GDK_KEY_Left:
    case GDK_KEY_Right:
    case GDK_KEY_Page_Up:
    case GDK_KEY_Page_Down:
    case GDK_KEY_Home:
    case GDK_KEY_End:
    case GDK_KEY_space:
    case GDK_KEY_KP_Up:
    case GDK_KEY_KP_Down:
    case GDK_KEY_KP_Left:
    case GDK_KEY_KP_Right:
    case GDK_KEY_KP_Page_Up:
    case GDK_KEY_KP_Page_Down:
      return true;
    default:
      return false;
  }
}

// ---- Document views ---------------------------------------------------------------------

// A document's web process past the strict share of this limit drops its caches, and one
// that grows past the kill share is ended (a chapter was seen taking 3 GB in 10 s); the
// usage is checked every second.
constexpr guint kDocumentMemoryLimitMegabytes = 1024;
// A fraction of the limit above, which may exceed 1: the process is ended past 1.5 x 1024 = 1536
// MB.
constexpr double kDocumentKillThreshold = 1.5;
constexpr double kDocumentMemoryPollSeconds = 1;

// What documents may load, as if every response carried it: their own scheme's files and
// data: pictures, fonts, media and styles (theirs inline too); no script of theirs, no
// connection, no frame, plugin or form, and no <base> that would move their addresses.
const char* const kDocumentPolicy =
    "default-src 'none'; img-src leafwright-book: data:; media-src leafwright-book: data:; "
    "font-src leafwright-book: data:; style-src leafwright-book: data: 'unsafe-inline'; "
    "base-uri 'none'; form-action 'none'";

// What each document view may read.
struct Served {
  std::string host;
  std::string folder;
  std::map<std::string, std::string> files;  // relative path to a file anywhere
};

// Keyed by the bare view pointer, without a reference. The host's destructor erases the entry
// while it still holds the view, so a later view allocated at the same address does not inherit
// the folder.
std::map<WebKitWebView*, Served>& servedByView() {
  static std::map<WebKitWebView*, Served> served;
  return served;
}

// A view without an entry, or an address that gives no relative path under its host, reads
// nothing. A path registered through serveFile comes next, and only then the folder, so a
// registered file takes precedence over one at the same relative path in the folder.
std::optional<std::string> servedFile(WebKitWebView* view, const std::string& url) {
  auto found = servedByView().find(view);
  if (found == servedByView().end()) return std::nullopt;
  const Served& served = found->second;
  const std::optional<std::string> relative = DocumentScheme::relativePath(url, served.host);
  if (!relative) return std::nullopt;
  auto file = served.files.find(*relative);
  if (file != served.files.end()) return file->second;
  return DocumentScheme::fileFor(url, served.host, served.folder);
}

// Finishes the request once on either path: with an error when no stream was opened, otherwise
// with the open stream, of which WebKit takes its own reference before the one here is dropped.
void serveDocumentRequest(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::string url = uri ? uri : "";
  const std::optional<std::string> path = servedFile(webkit_uri_scheme_request_get_web_view(request), url);
  GError* error = nullptr;
  GFileInputStream* stream = nullptr;
  // WebKit reads -1 as a length not known; it stays so when the file information cannot be read.
  goffset size = -1;
  if (path) {
    GFile* file = g_file_new_for_path(path->c_str());
    stream = g_file_read(file, nullptr, &error);
    if (GFileInfo* info = stream ? g_file_input_stream_query_info(stream, G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr,
                                                                   nullptr)
                                 : nullptr) {
      size = g_file_info_get_size(info);
      g_object_unref(info);
    }
    g_object_unref(file);
  }
  if (!stream) {
    // One answer for a missing file and a refused one: a page learns nothing from it.
    logLine("a document view reads no %s%s%s", url.c_str(), error ? ": " : "", error ? error->message : "");
    // error is still null when servedFile refused the address, which g_clear_error accepts. After
    // a failed open it holds the reason, which has gone to the log and is replaced here before the
    // page gets its answer.
    g_clear_error(&error);
    error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // No bytes are passed, so the type is guessed from the file name alone.
  gchar* type = g_content_type_guess(path->c_str(), nullptr, 0, nullptr);
  gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
  webkit_uri_scheme_request_finish(request, G_INPUT_STREAM(stream), size, mime ? mime : "application/octet-stream");
  g_free(mime);
  g_free(type);
  g_object_unref(stream);
}

// Made for the first document view and kept for the life of the process, so the scheme is
// registered once. The memory settings can only be given while the context is constructed, hence
// g_object_new; the context keeps a copy, and the original is freed.
WebKitWebContext* documentContext() {
  static WebKitWebContext* context = [] {
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, kDocumentMemoryLimitMegabytes);
    webkit_memory_pressure_settings_set_kill_threshold(memory, kDocumentKillThreshold);
    webkit_memory_pressure_settings_set_poll_interval(memory, kDocumentMemoryPollSeconds);
    auto* created = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    webkit_web_context_register_uri_scheme(created, DocumentScheme::kScheme, serveDocumentRequest, nullptr, nullptr);
    return created;
  }();
  return context;
}

// The content policy leaves a few loads out of its reach (a <link rel=preconnect> opens a
// connection all the same): every address a document's session would fetch over the
// network goes to a proxy on a loopback port that nothing serves, so none gets anywhere.
const char* const kDocumentNoProxy = "http://127.0.0.1:1";

// An ephemeral session keeps cookies, caches and page storage in memory and writes none of them to
// disk. The document scheme is answered by its handler in this process, so the proxy does not
// stand in its way.
WebKitNetworkSession* documentSession() {
  static WebKitNetworkSession* session = [] {
    WebKitNetworkSession* created = webkit_network_session_new_ephemeral();
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(kDocumentNoProxy, nullptr);
    webkit_network_session_set_proxy_settings(created, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
    return created;
  }();
  return session;
}

}  // namespace

// Clamps an offset to what the page can scroll, from the last measured size and the frame. A page
// 2400 high in a frame 600 high scrolls to 1800 at most, so 2000 becomes 1800. For a page smaller
// than the frame the inner max gives 0, since std::clamp needs an upper bound not below its lower
// one. Before the first measurement there is nothing to clamp against and the offset passes
// unchanged.
ScrollPoint WebScrollView::held(const ScrollPoint& offset) const {
  if (!known_) return offset;
  const ViewFrame& frame = host_.frame();
  return {std::clamp(offset.x, 0.0, std::max(0.0, metrics_.size.x - frame.width)),
          std::clamp(offset.y, 0.0, std::max(0.0, metrics_.size.y - frame.height))};
}

// Records the clamped offset at once, so readers see the new position before the page has
// answered. The script gets the offset as asked for, because the page holds it to its present size
// itself, and the measurement sent back with it corrects the record.
void WebScrollView::setContentOffset(const ScrollPoint& offset, std::function<void()> measured) {
  metrics_.offset = held(offset);
  ++offsetsOnTheirWay_;
  // "instant" overrides a book's own smooth scroll-behavior. The answers are the host's,
  // which drops them when it goes, and this view goes with it.
  host_.evaluateScript("window.scrollTo({left:" + numberText(offset.x) + ",top:" + numberText(offset.y) +
                           ",behavior:'instant'});" + kMetricsScript,
                       [this, measured = std::move(measured)](const std::string& text) {
                         // Lowered before remember() runs, so that the answer to the last offset
                         // under way finds the count at 0 and its position is taken.
                         --offsetsOnTheirWay_;
                         remember(text);
                         if (measured) measured();
                       });
}

// Reads size and offset without moving the page. The answer comes through the host's script queue,
// so measured runs after the answers to scripts sent earlier.
void WebScrollView::measure(std::function<void()> measured) {
  host_.evaluateScript(kMetricsScript, [this, measured = std::move(measured)](const std::string& text) {
    remember(text);
    if (measured) measured();
  });
}

// Text without all four numbers, such as the empty answer of a failed script, counts as a page of
// size zero at the origin, and the metrics are marked known even then.
void WebScrollView::remember(const std::string& text) {
  Metrics parsed;
  if (sscanf(text.c_str(), "%lf,%lf,%lf,%lf", &parsed.size.x, &parsed.size.y, &parsed.offset.x, &parsed.offset.y) != 4)
    parsed = {};
  metrics_.size = parsed.size;
  // While a later offset is under way, this answer may describe the position before it. With two
  // sent, the first answer leaves the count at 1 and the recorded offset stands; the second brings
  // it to 0 and the measured offset is taken.
  if (offsetsOnTheirWay_ == 0) metrics_.offset = parsed.offset;
  known_ = true;
}

// offsetsOnTheirWay_ stays as it is: the outstanding answers still come, failed ones too, and each
// lowers it by one.
void WebScrollView::forget() {
  metrics_ = {};
  known_ = false;
}

WebViewHost::WebViewHost(const ViewFrame& frame, const WebViewHost* related, Content content)
    : content_(content), scrollView_(*this), cancellable_(g_cancellable_new()) {
  // The policy, like the related view, context and session, can only be given at construction,
  // hence g_object_new. A related view takes its context and session from the other one, so
  // neither is passed for it.
  const char* policy = content == Content::Document ? kDocumentPolicy : nullptr;
  GObject* view = nullptr;
  if (related)
    view = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related->webView_,
                                 "default-content-security-policy", policy, nullptr));
  else if (content == Content::Document)
    view = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", documentContext(), "network-session",
                                 documentSession(), "default-content-security-policy", policy, nullptr));
  else
    view = G_OBJECT(webkit_web_view_new());
  // A new widget comes with a floating reference. Sinking it gives the host a reference of its
  // own, so the view survives being taken out of its parent until the destructor drops it.
  webView_ = WEBKIT_WEB_VIEW(g_object_ref_sink(view));
  widget_ = Glib::wrap(GTK_WIDGET(webView_));

  WebKitSettings* settings = webkit_web_view_get_settings(webView_);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  // With this on, the zoom level set by setTextZoom changes the letters and leaves pictures at
  // their size.
  webkit_settings_set_zoom_text_only(settings, TRUE);
  if (content == Content::Document) {
    // The host's own calls and document scripts need the engine's scripts on.
    webkit_settings_set_enable_javascript(settings, TRUE);
    // Turns off script elements and handlers in the page's own markup; what the host evaluates or
    // injects still runs.
    webkit_settings_set_enable_javascript_markup(settings, FALSE);
    webkit_settings_set_enable_html5_database(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
  }
  setBackgroundColor(0, 0, 0, 0);
  setHidden(true);
  setFrame(frame);

  g_signal_connect(webView_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(webView_, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(webView_, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(webView_, "context-menu", G_CALLBACK(onContextMenu), this);
  g_signal_connect(webView_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);

  auto scroll = Gtk::EventControllerScroll::create();
  scroll->set_flags(Gtk::EventControllerScroll::Flags::BOTH_AXES);
  // In the capture phase the event arrives here before the web view handles it, and answering true
  // ends it. Scrolling by script sends no such event and works whether or not the user may scroll.
  scroll->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  scroll->signal_scroll().connect([this](double, double) { return !userScrolling_; }, false);
  widget_->add_controller(scroll);

  auto keys = Gtk::EventControllerKey::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  keys->signal_key_pressed().connect(
      [this](guint key, guint, Gdk::ModifierType) { return !userScrolling_ && isScrollingKey(key); }, false);
  widget_->add_controller(keys);
}

WebViewHost::~WebViewHost() {
  // Unreferencing the view may finish its pending script calls: they must find it gone.
  life_.end();
  // Outstanding evaluations finish as cancelled, which their callback does not log; it frees its
  // record and leaves the host alone.
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  servedByView().erase(webView_);
  // Somebody else may hold a reference to the view, and its handlers carry this as a bare pointer,
  // so they go before the host does.
  g_signal_handlers_disconnect_by_data(webView_, this);
  if (gtk_widget_get_parent(GTK_WIDGET(webView_))) gtk_widget_unparent(GTK_WIDGET(webView_));
  g_object_unref(webView_);
}

// The size is a request in whole points: a width of 600.8 asks for 600. The position is applied
// only when the parent is a Gtk::Fixed; before that, as in the constructor, only frame_ and the
// size request are set.
void WebViewHost::setFrame(const ViewFrame& frame) {
  frame_ = frame;
  widget_->set_size_request(static_cast<int>(frame.width), static_cast<int>(frame.height));
  if (auto* fixed = dynamic_cast<Gtk::Fixed*>(widget_->get_parent())) fixed->move(*widget_, frame.x, frame.y);
}

void WebViewHost::setHidden(bool hidden) {
  // Opacity rather than visibility: an unmapped view gets no size and lays the page out
  // at none, which would make page counts meaningless.
  hidden_ = hidden;
  widget_->set_opacity(hidden ? 0.0 : 1.0);
  // A transparent view is still in place and would otherwise take the clicks meant for widgets
  // beneath it.
  widget_->set_can_target(!hidden);
}

void WebViewHost::setBackgroundColor(double red, double green, double blue, double alpha) {
  GdkRGBA color{static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                static_cast<float>(alpha)};
  webkit_web_view_set_background_color(webView_, &color);
}

void WebViewHost::setScriptsEnabled(bool enabled) {
  WebKitSettings* settings = webkit_web_view_get_settings(webView_);
  webkit_settings_set_enable_javascript(settings, enabled);
  webkit_settings_set_enable_javascript_markup(settings, enabled);
}

void WebViewHost::setTextZoom(double zoom) { webkit_web_view_set_zoom_level(webView_, zoom); }

void WebViewHost::loadHTMLString(const std::string& html, const std::string& baseUrl) {
  // Set before the load begins, because the policy decision it brings about compares its address
  // with this one. A document loaded without a base address goes by about:blank.
  ownLoad_ = baseUrl.empty() ? "about:blank" : baseUrl;
  webkit_web_view_load_html(webView_, html.c_str(), baseUrl.empty() ? nullptr : baseUrl.c_str());
}

void WebViewHost::loadRequest(const std::string& url) {
  ownLoad_ = url;
  webkit_web_view_load_uri(webView_, url.c_str());
}

// Replaces the view's whole entry, files registered earlier included, so serveFile must come after
// it; without an entry serveFile does nothing.
void WebViewHost::serveFolder(const std::string& host, const std::string& folder) {
  if (content_ != Content::Document) return;
  servedByView()[webView_] = Served{host, folder, {}};
}

void WebViewHost::serveFile(const std::string& relativePath, const std::string& file) {
  auto served = servedByView().find(webView_);
  if (content_ != Content::Document || served == servedByView().end()) return;
  served->second.files[relativePath] = file;
}

// Replaces the scripts set before. Each source runs once a document is parsed, in the top frame,
// and only at addresses of the document scheme. The list hangs on the content manager, so the host
// of a related view finds and removes what another host added.
void WebViewHost::setDocumentScripts(const std::vector<std::string>& sources) {
  if (content_ != Content::Document) return;
  // Kept on the content manager, which related views share, like the scroll bar's sheet.
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(webView_);
  static const char* const kScriptsKey = "leafwright-document-scripts";
  using Scripts = std::vector<WebKitUserScript*>;
  // Only taken off the manager here: the old list and its references are released below, when
  // storing the new list under the same key runs the old one's destroy function.
  if (auto* previous = static_cast<Scripts*>(g_object_get_data(G_OBJECT(content), kScriptsKey)))
    for (WebKitUserScript* script : *previous) webkit_user_content_manager_remove_script(content, script);
  auto* scripts = new Scripts;
  const std::string pattern = std::string(DocumentScheme::kScheme) + "://*/*";
  const char* const allow[] = {pattern.c_str(), nullptr};
  for (const std::string& source : sources) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    scripts->push_back(script);
  }
  g_object_set_data_full(G_OBJECT(content), kScriptsKey, scripts, [](gpointer data) {
    auto* owned = static_cast<Scripts*>(data);
    for (WebKitUserScript* script : *owned) webkit_user_script_unref(script);
    delete owned;
  });
}

bool WebViewHost::isOwnNavigation(const std::string& url) {
  // Used up by the first match, so a page that later goes to the same address by itself is not
  // taken for a load of the host.
  if (!ownLoad_.empty() && url == ownLoad_) {
    ownLoad_.clear();
    return true;
  }
  // A move inside the document (to an anchor): its own address up to a fragment.
  const char* current = webkit_web_view_get_uri(webView_);
  const size_t hash = url.find('#');
  if (!current || hash == std::string::npos) return false;
  // The whole part before the '#' must be equal: from ch1.html#a a move to ch1.html#b passes, one
  // to ch10.html#b does not. An address without '#' was already turned down above, even the
  // document's own.
  const std::string document = std::string(current).substr(0, std::string(current).find('#'));
  return url.compare(0, hash, document) == 0 && hash == document.size();
}

// The entry joins the queue before the engine gets the script, and the queue decides when done
// runs, not the order in which the engine finishes. A failed script calls done with an empty text;
// once the host is gone done is not called.
void WebViewHost::evaluateScript(const std::string& script, ScriptAnswer done) {
  const uint64_t id = nextScript_++;
  scripts_.push_back(PendingScript{id, false, "", std::move(done)});
  webkit_web_view_evaluate_javascript(
      webView_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes the record over, so it is freed whether or not the host is alive. The result is
        // collected in either case too, since value and error must be released.
        std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        std::string text;
        if (value) {
          text = valueText(value);
          g_object_unref(value);
        } else if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          logLine("script failed: %s", error ? error->message : "");
        }
        g_clear_error(&error);
        if (call->host.alive()) call->self->scriptAnswered(call->id, std::move(text));
      },
      new ScriptCall{life_.watch(), this, id});
}

// Runs fn after the answers to the scripts sent before this call. With some outstanding, it queues
// an entry already marked as answered, which scriptAnswered runs when it reaches the front; with
// none, fn waits for an idle turn, so it does not run inside this call.
void WebViewHost::whenAnswered(std::function<void()> fn) {
  if (scripts_.empty()) {
    Glib::signal_idle().connect_once(life_.guard(std::move(fn)));
    return;
  }
  scripts_.push_back(PendingScript{nextScript_++, true, "", [fn = std::move(fn)](const std::string&) { fn(); }});
}

// Marks the call as answered, then hands out answers from the front up to the first one still
// open. With calls 1, 2 and 3 queued, an answer to 2 waits; the answer to 1 then runs 1 and 2 and
// stops at 3.
void WebViewHost::scriptAnswered(uint64_t id, std::string value) {
  for (PendingScript& pending : scripts_)
    if (pending.id == id) {
      pending.answered = true;
      pending.value = std::move(value);
      break;
    }
  // An answer may destroy the host (a page it shows leads to another chapter's view).
  const LifeToken::Watch alive = life_.watch();
  while (alive.alive() && !scripts_.empty() && scripts_.front().answered) {
    // Taken out of the queue before its function runs, since that function may queue further
    // scripts or destroy the host and the queue with it.
    PendingScript answered = std::move(scripts_.front());
    scripts_.pop_front();
    if (answered.done) answered.done(answered.value);
  }
}

// Runs fn once the view has its frame's size in whole points. It runs at once, inside this call,
// when the size is already right or when no frame can be waited for because the view is unmapped
// or has no frame clock.
void WebViewHost::whenAllocated(std::function<void()> fn) {
  auto atFrame = [this] {
    return widget_->get_width() == static_cast<int>(frame_.width) &&
           widget_->get_height() == static_cast<int>(frame_.height);
  };
  Glib::RefPtr<Gdk::FrameClock> clock = widget_->get_frame_clock();
  if (!widget_->get_mapped() || !clock || atFrame()) {
    fn();
    return;
  }
  // Checked at each frame's paint, when that frame's layout has allocated the view.
  struct Waiter {
    std::function<void()> fn;
    int frames = 0;
    sigc::connection connection;
  };
  auto waiter = std::make_shared<Waiter>();
  waiter->fn = std::move(fn);
  // Tracked: a host destroyed meanwhile drops the wait, and fn with it.
  waiter->connection = clock->signal_paint().connect(sigc::track_obj(
      [waiter, atFrame] {
        // Nine paints at the wrong size are let pass; the tenth runs fn whatever the size, so a
        // parent that does not grant the frame cannot hold the caller up for good.
        if (!atFrame() && ++waiter->frames < 10) return;
        // Moved to the stack first: disconnecting may release the slot that keeps waiter, and fn
        // itself may destroy the host.
        std::function<void()> run = std::move(waiter->fn);
        waiter->connection.disconnect();
        run();
      },
      *this));
  // Asks for a frame with a layout; if nothing else changed on the screen, the awaited paint might
  // not come.
  clock->request_phase(Gdk::FrameClock::Phase::LAYOUT);
}

void WebViewHost::whenPainted(std::function<void()> fn) {
  // An unmapped view may get no animation frames, which would leave the promise below open, so an
  // idle turn answers in its place.
  if (!widget_->get_mapped()) {
    Glib::signal_idle().connect_once(life_.guard(std::move(fn)));
    return;
  }
  // The engine paints after its animation-frame callbacks, but its compositor may send that
  // frame after the page's own timers have run: the next frame's callbacks wait until the
  // first was shown, and the answer follows them.
  static const char* kAfterFrame =
      "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 0))));";
  // Goes past the scripts_ queue, so it neither waits for script answers nor holds them up, and
  // takes no cancellable. The result is dropped, an error included, so fn also runs when the
  // page's script failed; the guard covers a host that has gone.
  webkit_web_view_call_async_javascript_function(
      webView_, kAfterFrame, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) g_object_unref(value);
        g_clear_error(&error);
        (*owned)();
      },
      new std::function<void()>(life_.guard(std::move(fn))));
}

// The scroll and key controllers read userScrolling_ at each event, so the flag takes effect at
// once. The sheet stored on the content manager also marks that it is in place, so a second call
// with false adds nothing.
void WebViewHost::setUserScrollingEnabled(bool enabled) {
  userScrolling_ = enabled;
  // Related views share one content manager, which keeps its sheet between them: removing
  // and adding it again would let a new page lay out once without it.
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(webView_);
  static const char* const kSheetKey = "leafwright-no-scrollbar";
  auto* sheet = static_cast<WebKitUserStyleSheet*>(g_object_get_data(G_OBJECT(content), kSheetKey));
  if (enabled) {
    // Comes before the key is cleared, because clearing it runs the destroy function and drops the
    // reference held there.
    if (sheet) webkit_user_content_manager_remove_style_sheet(content, sheet);
    g_object_set_data(G_OBJECT(content), kSheetKey, nullptr);
    return;
  }
  if (sheet) return;
  // Without user scrolling a scroll bar would only cover part of the page.
  sheet = webkit_user_style_sheet_new("::-webkit-scrollbar{display:none;}", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                      WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(content, sheet);
  g_object_set_data_full(G_OBJECT(content), kSheetKey, sheet,
                         reinterpret_cast<GDestroyNotify>(webkit_user_style_sheet_unref));
}

void WebViewHost::addGesture(const Glib::RefPtr<Gtk::EventController>& controller) {
  widget_->add_controller(controller);
}

void WebViewHost::setEditMenuItems(std::vector<EditMenuItem> items) { editMenuItems_ = std::move(items); }

// TRUE means the decision was taken here, FALSE leaves it to WebKit's default. In a document view,
// new windows and navigations that are not the host's own are ignored before the owner is asked;
// what remains goes to shouldStartLoadWithRequest, if set.
int WebViewHost::onDecidePolicy(WebKitWebView*, void* decision, int type, void* self) {
  auto* host = static_cast<WebViewHost*>(self);
  // Other decisions, such as those on responses, are left alone; the cast to a navigation decision
  // below holds only for these two types.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  std::string url = uri ? uri : "";
  // The window test stands first so that such a request does not reach isOwnNavigation and use up
  // ownLoad_.
  if (host->content_ == Content::Document &&
      (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !host->isOwnNavigation(url))) {
    logLine("a document view follows no navigation to %s", url.c_str());
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
  }
  if (!host->shouldStartLoadWithRequest) return FALSE;
  const char* scheme = g_uri_peek_scheme(url.c_str());
  std::string schemeText = scheme ? scheme : "";
  NavigationType navigationType =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED
          ? NavigationType::LinkClicked
          : NavigationType::Other;
  if (host->shouldStartLoadWithRequest(url, schemeText, navigationType)) return FALSE;
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

// Each stage of a load drops the scroll metrics, as they may belong to the document before or to
// an unfinished layout. Until the next measurement, offsets are recorded unclamped.
void WebViewHost::onLoadChanged(WebKitWebView*, int event, void* self) {
  auto* host = static_cast<WebViewHost*>(self);
  host->scrollView_.forget();
  // Past this the document is the one loaded: its address is no own load any more.
  if (event == WEBKIT_LOAD_COMMITTED) host->ownLoad_.clear();
  // Both lines test event before they look at host, so after the start callback the host is not
  // touched again, even if the callback destroyed it.
  if (event == WEBKIT_LOAD_STARTED && host->webViewDidStartLoad) host->webViewDidStartLoad();
  if (event == WEBKIT_LOAD_FINISHED && host->webViewDidFinishLoad) host->webViewDidFinishLoad();
}

// A load that was cancelled, or stopped by a policy decision, is not reported as a failure. TRUE
// keeps WebKit from showing its own error page; FALSE, when no callback is set, lets it.
int WebViewHost::onLoadFailed(WebKitWebView*, int, const char*, void* error, void* self) {
  auto* host = static_cast<WebViewHost*>(self);
  auto* gerror = static_cast<GError*>(error);
  if (g_error_matches(gerror, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(gerror, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return TRUE;
  if (!host->didFailLoadWithError) return FALSE;
  host->didFailLoadWithError(gerror && gerror->message ? gerror->message : "");
  return TRUE;
}

void WebViewHost::onWebProcessTerminated(WebKitWebView*, int reason, void* self) {
  auto* host = static_cast<WebViewHost*>(self);
  // The memory limit case is the one the kill threshold in documentContext() brings about.
  logLine("web process ended: %s", reason == WEBKIT_WEB_PROCESS_CRASHED                   ? "crashed"
                                   : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "past its memory limit"
                                                                                        : "ended on request");
  if (host->webProcessDidTerminate) host->webProcessDidTerminate();
}

// TRUE suppresses the menu, FALSE shows it. Without items of the host WebKit's menu stays as it
// is. With items, a menu appears only over a selection, holding the host's items in place of the
// standard ones, and not at all when canPerformAction turns every item down.
int WebViewHost::onContextMenu(WebKitWebView*, void* menu, void* hitTest, void* self) {
  auto* host = static_cast<WebViewHost*>(self);
  if (host->editMenuItems_.empty()) return FALSE;
  if (!webkit_hit_test_result_context_is_selection(WEBKIT_HIT_TEST_RESULT(hitTest))) return TRUE;
  auto* contextMenu = WEBKIT_CONTEXT_MENU(menu);
  webkit_context_menu_remove_all(contextMenu);
  for (const EditMenuItem& item : host->editMenuItems_) {
    if (host->canPerformAction && !host->canPerformAction(item.action)) continue;
    // The menu item holds its own reference to the action, so the action outlives this loop;
    // tracking the host drops the handler if the host goes while the menu is open.
    Glib::RefPtr<Gio::SimpleAction> action = Gio::SimpleAction::create(item.action);
    action->signal_activate().connect(sigc::track_obj(
        [host, name = item.action](const Glib::VariantBase&) {
          if (host->performAction) host->performAction(name);
        },
        *host));
    webkit_context_menu_append(
        contextMenu, webkit_context_menu_item_new_from_gaction(G_ACTION(action->gobj()), item.title.c_str(), nullptr));
  }
  return webkit_context_menu_get_n_items(contextMenu) == 0 ? TRUE : FALSE;
}
