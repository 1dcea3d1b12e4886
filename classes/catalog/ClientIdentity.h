// How the client identifies itself to the catalog server: the client token that ends the
// User-Agent text, and the two identity headers every catalog request carries.
//
// The token's fixed values (time zone, time pattern, the two client tags) live only in
// ClientIdentity.cpp; the catalog server computes the same token from the same values.
#pragma once

#include "platform/HttpConnection.h"

#include <cstdint>
#include <string>

class ClientIdentity {
 public:
  // 32 uppercase hexadecimal digits for the given second (seconds since 1970, UTC): MD5_16
  // of the minute's time text with the first tag, then MD5_16 of the second tag with the
  // two-digit second. Requests built within one second carry the same token.
  static std::string getClientToken(int64_t unixTime);
  // The User-Agent text of catalog requests, computed afresh for each request:
  // name/version/system/system release/guid/machine model//client token. A "/" inside a
  // field is replaced by "-" so that the eight fields stay apart.
  static std::string getUserAgent();
  // "User-Agent" (getUserAgent, computed now) and "Reader-Accept-Language"
  // (MiscUtils::getCurrentLang), ready to be added to a request.
  static HttpHeaders getIdentityHeaders();
};
