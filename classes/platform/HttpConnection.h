// HttpConnection: one HTTP request over libsoup 3, reported to a delegate in the manner of
// a platform URL connection: the response, the body chunk by chunk, then either the end
// or a failure; an authentication challenge goes to the delegate as it arrives.
//
// A connection starts when it is constructed and runs on the calling thread's thread-default
// GMainContext (the main loop on the main thread; a worker pushes its own, see
// ConnectionLoop); every callback arrives from that loop, on that thread. It is used from
// that thread only. Each thread keeps one SoupSession per context. Nothing here knows the
// application's headers or credentials: callers set them.
//
// After cancel(), or once the connection is destroyed, no callback arrives any more. The
// delegate may cancel or destroy the connection from inside any of its callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Header lines in the order received; names compare without regard to case.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;
// The value of the first header called name, as received (libsoup replaces bytes that are not
// UTF-8 with U+FFFD); absent when there is none.
std::optional<std::string> findHttpHeader(const HttpHeaders& headers, const std::string& name);

struct HttpRequest {
  std::string url;
  std::string method = "GET";
  HttpHeaders headers;  // replace any header of the same name the library would send
  std::optional<std::string> body;
  // A request that goes this long without connecting, answering or sending more of its body
  // fails with kTimedOut, as a platform URL request does by default; 0 waits for ever.
  unsigned timeoutSeconds = 60;
  // The most body bytes the caller will take, announced or sent chunked: a response that
  // announces more fails right after its response callback, one that sends more fails before
  // the chunk that would pass the bound is delivered, both with kDataLengthExceedsMaximum.
  // 0 takes any length.
  uint64_t maxBodyBytes = 0;
};

struct HttpResponse {
  std::string url;  // after redirects
  int statusCode = 0;
  std::string statusText;  // the reason phrase as sent ("Not Found"); may be empty
  HttpHeaders headers;
  int64_t expectedContentLength = -1;  // -1 when the response announces no length
};

struct HttpError {
  // The codes a platform URL connection uses, so that callers can tell the cases apart.
  static constexpr int kUnknown = -1;
  static constexpr int kCancelled = -999;
  static constexpr int kBadUrl = -1000;
  static constexpr int kTimedOut = -1001;
  static constexpr int kCannotFindHost = -1003;
  static constexpr int kCannotConnectToHost = -1004;
  static constexpr int kNetworkConnectionLost = -1005;
  static constexpr int kNotConnectedToInternet = -1009;  // the device is offline
  static constexpr int kDataLengthExceedsMaximum = -1103;  // the body passed maxBodyBytes
  static constexpr int kSecureConnectionFailed = -1200;

  int code = kUnknown;
  std::string description;

  // The code for a GLib error (domain quark, code, message) from the network stack; any
  // failure to reach the host while the system reports no network counts as offline.
  static HttpError fromGError(uint32_t domain, int code, const std::string& message);
};

struct HttpAuthenticationChallenge {
  int previousFailureCount = 0;  // challenges already answered for this request
  HttpResponse failureResponse;  // the 401 (or 407) response, with its headers
};

struct HttpCredential {
  std::string user;
  std::string password;
};

class HttpConnection;

class HttpConnectionDelegate {
 public:
  virtual ~HttpConnectionDelegate() = default;
  virtual void didReceiveResponse(HttpConnection& connection, const HttpResponse& response) {}
  // data is valid during the call only.
  virtual void didReceiveData(HttpConnection& connection, const char* data, size_t length) {}
  virtual void didFailWithError(HttpConnection& connection, const HttpError& error) {}
  virtual void connectionDidFinishLoading(HttpConnection& connection) {}
  // A credential answers the challenge for this request only (it is never cached). No
  // credential lets the failure response through as the response, unless the delegate
  // cancels the connection here.
  virtual std::optional<HttpCredential> didReceiveAuthenticationChallenge(HttpConnection& connection,
                                                                          const HttpAuthenticationChallenge& challenge) {
    return std::nullopt;
  }
};

class HttpConnection {
 public:
  // Starts the request; delegate is not owned and must outlive the connection or cancel it.
  // A URL that cannot be parsed fails with kBadUrl from the loop, never from here.
  HttpConnection(const HttpRequest& request, HttpConnectionDelegate* delegate);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  void cancel();
  const HttpRequest& request() const { return request_; }

 private:
  struct State;
  HttpRequest request_;
  std::shared_ptr<State> state_;
};

// A fresh GMainContext pushed as the calling thread's default for the lifetime of this
// object: a worker creates one, starts its connections, and serves it until they end.
class ConnectionLoop {
 public:
  ConnectionLoop();
  ~ConnectionLoop();
  ConnectionLoop(const ConnectionLoop&) = delete;
  ConnectionLoop& operator=(const ConnectionLoop&) = delete;

  // Runs the loop, blocking between events, until done() is true.
  void runUntil(const std::function<bool()>& done);
  // Makes a blocked runUntil look at done() again; safe from any thread while the loop
  // exists (another thread uses it to stop a worker's loop).
  void wakeUp();

  // Hands work to this loop from any thread (a main-thread answer to a worker that waits for
  // it). The returned function stays safe to call after the loop is gone; work handed over
  // then never runs.
  std::function<void(std::function<void()>)> invoker() const;

 private:
  struct _GMainContext* context_;
};
