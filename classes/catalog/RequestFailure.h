// Why a request to the catalog server (a book download, a reading-info exchange) did not
// succeed, in one line a person can act on: the texts of the message center's rows and
// toasts. Pure functions over the connection's own values; the texts come from "Lang".
#pragma once

#include "platform/HttpConnection.h"

#include <string>

class RequestFailure {
 public:
  // A failed connection: offline, no server, a stall, a connection cut before the end, or
  // the connection's own description for anything else (a redirect loop, a bad URL).
  static std::string forError(const HttpError& error);
  // An answer with a status other than 2xx: "The server answered 404 Not Found" (the code
  // alone when the server sent no reason phrase).
  static std::string forStatus(int statusCode, const std::string& statusText);
};
