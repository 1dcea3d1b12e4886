// Fetches a standard catalog's OpenSearch description for its search template, the way the
// catalog browser fetches its pages (identity headers, the stored login for the catalog
// server's challenge, a bounded body), on the calling thread's loop. done is called once
// with the template (OpenSearchDescription) or none, when the description could not be
// fetched or read; never after the request is destroyed. Main thread in the app.
#pragma once

#include "platform/HttpConnection.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class SearchDescriptionRequest : public HttpConnectionDelegate {
 public:
  using Done = std::function<void(const std::optional<std::string>& searchTemplate)>;
  static constexpr uint64_t kMaxDescriptionBytes = 256 * 1024;

  SearchDescriptionRequest(const std::string& url, Done done);

  void didReceiveResponse(HttpConnection& connection, const HttpResponse& response) override;
  void didReceiveData(HttpConnection& connection, const char* data, size_t length) override;
  void didFailWithError(HttpConnection& connection, const HttpError& error) override;
  void connectionDidFinishLoading(HttpConnection& connection) override;
  std::optional<HttpCredential> didReceiveAuthenticationChallenge(HttpConnection& connection,
                                                                  const HttpAuthenticationChallenge& challenge) override;

 private:
  void finish(const std::optional<std::string>& searchTemplate);

  Done done_;
  std::optional<std::string> body_;
  std::string documentUrl_;
  std::unique_ptr<HttpConnection> connection_;
};
