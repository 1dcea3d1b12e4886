/*
 * Carries one HTTP fetch from construction to a single report. A 200 answer opens the body buffer,
 * the data chunks fill it, and the end of loading hands the whole text to the description parser.
 * Another status, a connection error or a text without a template reports none, and every one of
 * these paths ends in finish.
 */
#include "catalog/SearchDescriptionRequest.h"

#include "catalog/CatalogLogin.h"
#include "catalog/ClientIdentity.h"
#include "catalog/OpenSearchDescription.h"
#include "platform/Log.h"

SearchDescriptionRequest::SearchDescriptionRequest(const std::string& url, Done done) : done_(std::move(done)) {
  HttpRequest request;
  request.url = url;
  request.headers = ClientIdentity::getIdentityHeaders();
  request.maxBodyBytes = kMaxDescriptionBytes;
  connection_ = std::make_unique<HttpConnection>(request, this);
}

void SearchDescriptionRequest::didReceiveResponse(HttpConnection&, const HttpResponse& response) {
  if (response.statusCode != 200) {
    logLine("search description %s: the server answered %d", response.url.c_str(), response.statusCode);
    return finish(std::nullopt);
  }
  documentUrl_ = response.url;
  // An engaged but empty string marks an accepted answer. Without it, arriving data is ignored and
  // the end of loading reports none.
  body_ = std::string();
}

void SearchDescriptionRequest::didReceiveData(HttpConnection&, const char* data, size_t length) {
  if (body_) body_->append(data, length);
}

void SearchDescriptionRequest::didFailWithError(HttpConnection& connection, const HttpError& error) {
  logLine("search description %s: %s", connection.request().url.c_str(), error.description.c_str());
  finish(std::nullopt);
}

void SearchDescriptionRequest::connectionDidFinishLoading(HttpConnection&) {
  std::optional<std::string> found = body_ ? OpenSearchDescription::templateFrom(*body_, documentUrl_) : std::nullopt;
  if (body_ && !found) logLine("search description %s names no catalog search", documentUrl_.c_str());
  finish(found);
}

std::optional<HttpCredential> SearchDescriptionRequest::didReceiveAuthenticationChallenge(
    HttpConnection& connection, const HttpAuthenticationChallenge& challenge) {
  // Only a login already stored: the page's own request is the one that asks for it.
  return CatalogLogin::credentialForChallenge(challenge, connection.request().url);
}

void SearchDescriptionRequest::finish(const std::optional<std::string>& searchTemplate) {
  // Nothing more arrives once this is decided; done may destroy this request, so it comes last.
  if (connection_) connection_->cancel();
  // The callback runs from a local, which outlives this object if the callback destroys it. A
  // moved-from std::function is left unspecified, hence the explicit null: a second finish then
  // calls nothing.
  Done done = std::move(done_);
  done_ = nullptr;
  if (done) done(searchTemplate);
}
