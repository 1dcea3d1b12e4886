/*
 * Picks a localized text by error code or status and adds the variable part where there is one.
 * Codes without a text of their own fall through to the connection's description.
 */
#include "catalog/RequestFailure.h"

#include "platform/Lang.h"

std::string RequestFailure::forError(const HttpError& error) {
  switch (error.code) {
    case HttpError::kNotConnectedToInternet: return Lang::get("No Connection Error");
    case HttpError::kCannotFindHost:
    case HttpError::kCannotConnectToHost: return Lang::get("ServerUnreachable");
    case HttpError::kTimedOut: return Lang::get("ServerStalled");
    case HttpError::kNetworkConnectionLost: return Lang::get("ConnectionCut");
    default: break;
  }
  // Nothing is put between the two parts, so the looked-up text has to bring its own trailing
  // space.
  return Lang::get("RequestFailed") + error.description;
}

std::string RequestFailure::forStatus(int statusCode, const std::string& statusText) {
  std::string status = std::to_string(statusCode);
  if (!statusText.empty()) status += " " + statusText;
  return Lang::get("ServerAnswered") + status;
}
