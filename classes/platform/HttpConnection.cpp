/*
 * Runs one HTTP request on libsoup and reports its course to a delegate from the main context that
 * was the thread's default at construction. The constructor starts sending, onSent passes on the
 * response, and readNext and onRead then take turns until an empty read ends the body. State is
 * shared with the pending callbacks and can outlive the connection; a null delegate means that
 * nothing more may be reported. A ConnectionLoop gives a thread its own context and has to exist
 * before the connections that should run in it.
 */
#include "platform/HttpConnection.h"

#include "platform/OperationQueue.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <strings.h>

namespace {

// Large enough that a book streams at the speed of the socket (each chunk is one trip
// through the loop and one progress report), small enough to be the only part held.
constexpr gsize kChunkSize = 256 * 1024;

// libsoup sessions may only be used on the thread that made them and keep connections tied
// to the context they ran in, so each thread keeps one session per thread-default context.
struct ThreadSession {
  GMainContext* context = nullptr;
  SoupSession* session = nullptr;
  ~ThreadSession() { reset(); }
  // The session goes first, while the context it ran in is still referenced.
  void reset() {
    g_clear_object(&session);
    if (context) g_main_context_unref(context);
    context = nullptr;
  }
};

SoupSession* sessionForThisThread() {
  thread_local ThreadSession cached;
  // This call returns a new reference: it is given back when the cached session fits, otherwise
  // the cache takes it over.
  GMainContext* context = g_main_context_ref_thread_default();
  if (cached.session && cached.context == context) {
    g_main_context_unref(context);
    return cached.session;
  }
  cached.reset();
  cached.context = context;
  cached.session = soup_session_new();
  return cached.session;
}

// Repeated headers stay separate pairs in the order received.
HttpHeaders headersOf(SoupMessageHeaders* headers) {
  HttpHeaders result;
  if (!headers) return result;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name;
  const char* value;
  while (soup_message_headers_iter_next(&iter, &name, &value)) result.emplace_back(name, value ? value : "");
  return result;
}

HttpResponse responseOf(SoupMessage* message) {
  HttpResponse response;
  // After a redirect this is the address the message was finally sent to, not the one first asked
  // for.
  if (GUri* uri = soup_message_get_uri(message)) {
    char* text = g_uri_to_string(uri);
    response.url = text ? text : "";
    g_free(text);
  }
  response.statusCode = static_cast<int>(soup_message_get_status(message));
  if (const char* reason = soup_message_get_reason_phrase(message)) response.statusText = reason;
  SoupMessageHeaders* headers = soup_message_get_response_headers(message);
  response.headers = headersOf(headers);
  // Only a declared Content-Length is taken; for a chunked body the field keeps its default.
  if (headers && soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
    response.expectedContentLength = soup_message_headers_get_content_length(headers);
  return response;
}

}  // namespace

// Letter case is ignored, and the first of several headers with the same name wins.
std::optional<std::string> findHttpHeader(const HttpHeaders& headers, const std::string& name) {
  for (const auto& [key, value] : headers)
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  return std::nullopt;
}

// Maps GIO's error domains to the connection's own codes and keeps the original message as the
// description.
HttpError HttpError::fromGError(uint32_t domain, int code, const std::string& message) {
  HttpError error;
  error.description = message;
  bool reachFailure = false;
  if (domain == G_IO_ERROR) {
    switch (code) {
      case G_IO_ERROR_CANCELLED: error.code = kCancelled; return error;
      case G_IO_ERROR_TIMED_OUT: error.code = kTimedOut; break;
      case G_IO_ERROR_NETWORK_UNREACHABLE: error.code = kNotConnectedToInternet; return error;
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_CONNECTION_REFUSED: error.code = kCannotConnectToHost; reachFailure = true; break;
      case G_IO_ERROR_CONNECTION_CLOSED:
      case G_IO_ERROR_PARTIAL_INPUT: error.code = kNetworkConnectionLost; break;  // a body cut short
      case G_IO_ERROR_INVALID_ARGUMENT: error.code = kBadUrl; break;
      default: error.code = kUnknown; break;
    }
  } else if (domain == G_RESOLVER_ERROR) {
    error.code = kCannotFindHost;
    reachFailure = true;
  } else if (domain == G_TLS_ERROR) {
    error.code = kSecureConnectionFailed;
  } else {
    error.code = kUnknown;
  }
  // A refused connection or failed name lookup is reported as being offline when the system has no
  // network. Time-outs and TLS failures keep their own codes.
  if (reachFailure && !g_network_monitor_get_network_available(g_network_monitor_get_default()))
    error.code = kNotConnectedToInternet;
  return error;
}

// Everything the callbacks need, kept apart from HttpConnection so that it can survive it. Its
// GLib objects are owned references, released in the destructor.
struct HttpConnection::State {
  // Not owned. It is used only while delegate is set, and the connection's destructor clears
  // delegate through cancel.
  HttpConnection* owner = nullptr;
  HttpConnectionDelegate* delegate = nullptr;
  GMainContext* context = nullptr;
  GCancellable* cancellable = nullptr;
  SoupMessage* message = nullptr;
  std::string method;
  GBytes* body = nullptr;
  GInputStream* stream = nullptr;
  int challengeCount = 0;
  // True while the delegate is being asked for credentials; cancel then puts off the real
  // cancelling.
  bool inLibsoupSignal = false;
  unsigned timeoutSeconds = 0;
  uint64_t maxBodyBytes = 0;
  uint64_t bodyBytes = 0;
  GSource* timer = nullptr;
  std::weak_ptr<State> weakSelf;  // what the timer holds: it never keeps the state alive

  bool live() const { return delegate != nullptr; }

  ~State() {
    stopTimer();
    g_clear_object(&stream);
    // The handlers were connected with a bare pointer to this state, and libsoup may hold the
    // message longer, so they must be gone before the state is.
    if (message) g_signal_handlers_disconnect_matched(message, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    g_clear_object(&message);
    if (body) g_bytes_unref(body);
    g_clear_object(&cancellable);
    if (context) g_main_context_unref(context);
  }

  // Each async callback gets a strong reference, so that a delegate that destroys the
  // connection from inside a callback leaves the state alive until the callback returns.
  static gpointer hold(const std::shared_ptr<State>& state) { return new std::shared_ptr<State>(state); }
  // Frees the holder made by hold, so each hold must be matched by exactly one take.
  static std::shared_ptr<State> take(gpointer data) {
    auto* holder = static_cast<std::shared_ptr<State>*>(data);
    std::shared_ptr<State> state = *holder;
    delete holder;
    return state;
  }

  // The last callback of a connection: the delegate hears nothing after it.
  HttpConnectionDelegate* takeDelegate() {
    // Clearing the delegate before the caller uses it means that a second ending, such as the
    // error that follows a cancel, finds nobody to tell.
    stopTimer();
    HttpConnectionDelegate* receiver = delegate;
    delegate = nullptr;
    return receiver;
  }

  // (Re)starts the wait for the next sign of progress: each part of the body sent, the
  // answer, each part of its body.
  void armTimer() {
    stopTimer();
    if (timeoutSeconds == 0 || !live()) return;
    timer = g_timeout_source_new_seconds(timeoutSeconds);
    // The timer owns a small weak pointer of its own, which release deletes when the source is
    // destroyed.
    g_source_set_callback(timer, onTimeout, new std::weak_ptr<State>(weakSelf), release);
    g_source_attach(timer, context);
  }
  static void onBodyProgress(SoupMessage*, guint, gpointer data) { static_cast<State*>(data)->armTimer(); }
  void stopTimer() {
    if (!timer) return;
    GSource* source = timer;
    // Cleared before the source is destroyed, so the field never points at a source that has been
    // given up.
    timer = nullptr;
    g_source_destroy(source);
    g_source_unref(source);
  }
  static void release(gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); }
  static gboolean onTimeout(gpointer data) {
    // The strong reference is taken before fail, which destroys this very source and may lead the
    // delegate to destroy the connection.
    std::shared_ptr<State> state = static_cast<std::weak_ptr<State>*>(data)->lock();
    if (!state) return G_SOURCE_REMOVE;
    // Reported before cancelling, so the delegate hears of a time-out; the cancelled error that
    // arrives later is dropped.
    state->fail({HttpError::kTimedOut, "the request timed out"});
    g_cancellable_cancel(state->cancellable);
    return G_SOURCE_REMOVE;
  }
  void fail(const HttpError& error) {
    if (HttpConnectionDelegate* receiver = takeDelegate()) receiver->didFailWithError(*owner, error);
  }
  // Takes error over.
  void failWith(GError* error) {
    fail(HttpError::fromGError(error->domain, error->code, error->message));
    g_error_free(error);
  }
  void finish() {
    if (HttpConnectionDelegate* receiver = takeDelegate()) receiver->connectionDidFinishLoading(*owner);
  }

  static gboolean onAuthenticate(SoupMessage* message, SoupAuth* auth, gboolean retrying, gpointer data) {
    auto* state = static_cast<State*>(data);
    if (!state->live()) return FALSE;
    HttpAuthenticationChallenge challenge;
    // Counts up after use: the first challenge reports 0 earlier failures, the second 1.
    challenge.previousFailureCount = state->challengeCount++;
    challenge.failureResponse = responseOf(message);
    state->inLibsoupSignal = true;
    std::optional<HttpCredential> credential =
        state->delegate->didReceiveAuthenticationChallenge(*state->owner, challenge);
    state->inLibsoupSignal = false;
    // The delegate may have cancelled during the call, so live is asked again. FALSE leaves the
    // challenge unanswered, and the refusing response then arrives through onSent.
    if (!state->live() || !credential) return FALSE;
    soup_auth_authenticate(auth, credential->user.c_str(), credential->password.c_str());
    return TRUE;
  }

  // libsoup sends a message again after an authentication challenge or a redirect with its
  // body stream already read to the end, so the body would go out empty: it is set anew,
  // unless a redirect turned the request into a GET without a body.
  static void onRestarted(SoupMessage* message, gpointer data) {
    auto* state = static_cast<State*>(data);
    if (state->body && state->method == soup_message_get_method(message))
      soup_message_set_request_body_from_bytes(message, nullptr, state->body);
  }

  static void onSent(GObject* source, GAsyncResult* result, gpointer data) {
    std::shared_ptr<State> state = take(data);
    GError* error = nullptr;
    GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
    if (!stream) return state->failWith(error);
    // Stored before the live check so that the destructor releases the stream even after a cancel.
    state->stream = stream;
    if (!state->live()) return;
    state->armTimer();
    HttpResponse response = responseOf(state->message);
    state->delegate->didReceiveResponse(*state->owner, response);
    // A declared length over the bound ends the request before any of the body is read, but after
    // the delegate has seen the response. A bound of 0 means no limit.
    if (state->maxBodyBytes > 0 && response.expectedContentLength > 0 &&
        static_cast<uint64_t>(response.expectedContentLength) > state->maxBodyBytes)
      return state->failTooLong();
    state->readNext(state);
  }

  // Nothing of a body beyond the bound is handed on, so a cut body never passes for a whole one.
  void failTooLong() {
    fail({HttpError::kDataLengthExceedsMaximum,
          "the answer is longer than " + std::to_string(maxBodyBytes) + " bytes"});
    g_cancellable_cancel(cancellable);
  }

  void readNext(const std::shared_ptr<State>& self) {
    if (!live()) return;
    // Only one read is pending at a time: the next is requested after the delegate has returned
    // from the last chunk.
    g_input_stream_read_bytes_async(stream, kChunkSize, G_PRIORITY_DEFAULT, cancellable, onRead, hold(self));
  }

  static void onRead(GObject* source, GAsyncResult* result, gpointer data) {
    std::shared_ptr<State> state = take(data);
    GError* error = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    if (!bytes) return state->failWith(error);
    gsize length = 0;
    const char* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &length));
    // An empty read is the end of the stream, not an error; a failed read gives null instead.
    if (length == 0) {
      g_bytes_unref(bytes);
      g_input_stream_close(state->stream, nullptr, nullptr);
      state->finish();
      return;
    }
    state->armTimer();
    // Counted before the chunk is handed on. With a bound of 10 bytes and two reads of 6, the
    // total reaches 12 and the second chunk is withheld.
    state->bodyBytes += length;
    if (state->maxBodyBytes > 0 && state->bodyBytes > state->maxBodyBytes) {
      g_bytes_unref(bytes);
      return state->failTooLong();
    }
    // chunk points into bytes, which is released right after, so the delegate must copy what it
    // wants to keep.
    if (state->live()) state->delegate->didReceiveData(*state->owner, chunk, length);
    g_bytes_unref(bytes);
    state->readNext(state);
  }

  static gboolean onBadUrl(gpointer data) {
    std::shared_ptr<State> state = take(data);
    state->fail({HttpError::kBadUrl, "unsupported URL"});
    return G_SOURCE_REMOVE;
  }

  static gboolean onDeferredCancel(gpointer data) {
    std::shared_ptr<State> state = take(data);
    g_cancellable_cancel(state->cancellable);
    return G_SOURCE_REMOVE;
  }
};

HttpConnection::HttpConnection(const HttpRequest& request, HttpConnectionDelegate* delegate)
    : request_(request), state_(std::make_shared<State>()) {
  state_->owner = this;
  state_->delegate = delegate;
  // Taken once here, so the timer and the idle sources run in the same context as the request.
  state_->context = g_main_context_ref_thread_default();
  state_->cancellable = g_cancellable_new();

  GUri* uri = g_uri_parse(request.url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
  const char* scheme = uri ? g_uri_get_scheme(uri) : nullptr;
  // Only http and https addresses with a host that is not empty are accepted; otherwise message
  // stays null.
  bool usable = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
                g_uri_get_host(uri) && *g_uri_get_host(uri);
  if (usable) state_->message = soup_message_new_from_uri(request.method.c_str(), uri);
  state_->method = request.method;
  if (uri) g_uri_unref(uri);
  if (!state_->message) {
    // Reported from an idle source, because the caller does not have the connection yet while the
    // constructor runs.
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, State::onBadUrl, State::hold(state_), nullptr);
    g_source_attach(source, state_->context);
    g_source_unref(source);
    return;
  }

  SoupMessageHeaders* headers = soup_message_get_request_headers(state_->message);
  // Replacing means that of two request headers with the same name the last one is sent.
  for (const auto& [name, value] : request.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
  if (request.body) {
    // The bytes are copied and kept for the life of the state, since onRestarted may need them
    // again.
    state_->body = g_bytes_new(request.body->data(), request.body->size());
    soup_message_set_request_body_from_bytes(state_->message, nullptr, state_->body);
    g_signal_connect(state_->message, "restarted", G_CALLBACK(State::onRestarted), state_.get());
  }
  // Credentials answer one challenge of one request; the session never replays them.
  soup_message_add_flags(state_->message, SOUP_MESSAGE_DO_NOT_USE_AUTH_CACHE);
  g_signal_connect(state_->message, "authenticate", G_CALLBACK(State::onAuthenticate), state_.get());
  state_->timeoutSeconds = request.timeoutSeconds;
  state_->maxBodyBytes = request.maxBodyBytes;
  // Must come before armTimer, which copies it; an unset weak pointer would make the time-out do
  // nothing.
  state_->weakSelf = state_;
  g_signal_connect(state_->message, "wrote-body-data", G_CALLBACK(State::onBodyProgress), state_.get());
  state_->armTimer();
  // The held reference keeps the state alive until onSent has run, even if the connection is
  // destroyed earlier.
  soup_session_send_async(sessionForThisThread(), state_->message, G_PRIORITY_DEFAULT, state_->cancellable,
                          State::onSent, State::hold(state_));
}

HttpConnection::~HttpConnection() { cancel(); }

void HttpConnection::cancel() {
  // A repeated call, such as the destructor's after an explicit cancel, ends here.
  if (!state_->delegate && g_cancellable_is_cancelled(state_->cancellable)) return;
  state_->stopTimer();
  // Cleared before cancelling, so the cancelled error that follows is not reported to the
  // delegate.
  state_->delegate = nullptr;
  if (state_->inLibsoupSignal) {
    // Cancelling from inside libsoup's own signal would tear the message down under it.
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, State::onDeferredCancel, State::hold(state_), nullptr);
    g_source_attach(source, state_->context);
    g_source_unref(source);
  } else {
    g_cancellable_cancel(state_->cancellable);
  }
}

// From here on, connections made on this thread pick up this context as their default.
ConnectionLoop::ConnectionLoop() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }

ConnectionLoop::~ConnectionLoop() {
  // Let cancelled operations deliver their last callbacks so that nothing is left queued.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  // Must happen on the thread that pushed the context, and in reverse order when loops are nested.
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

// done is tested before each blocking turn. If another thread makes it true, that thread must call
// wakeUp, or the loop may sleep on.
void ConnectionLoop::runUntil(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(context_, TRUE);
}

void ConnectionLoop::wakeUp() { g_main_context_wakeup(context_); }

// The returned function holds its own reference, so the context stays valid even when it is called
// after the loop is gone.
std::function<void(std::function<void()>)> ConnectionLoop::invoker() const {
  std::shared_ptr<GMainContext> context(g_main_context_ref(context_), g_main_context_unref);
  return [context](std::function<void()> work) { runOnContext(context.get(), std::move(work)); };
}
