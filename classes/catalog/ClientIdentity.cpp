#include "catalog/ClientIdentity.h"

#include "storage/MiscUtils.h"

#include <glib.h>
#include <sys/utsname.h>

namespace {

// Shared with the catalog server; changing any of them locks every client out.
constexpr int kTimeZoneOffsetSeconds = 8 * 3600;
constexpr char kTimePattern[] = "%m.%d.%y.%H.%M";  // 14 characters
constexpr char kFirstClientTag[] = "leafwrightcat";  // 13 letters
constexpr char kSecondClientTag[] = "Lw4k";         // 4 characters

// Uses the fixed offset, not the machine's own zone, so clients everywhere produce the same text
// for the same instant. Second 0 with kTimePattern gives "01.01.70.08.00". A time GLib cannot
// represent gives an empty string.
std::string formatTime(int64_t unixTime, const char* pattern) {
  GDateTime* utc = g_date_time_new_from_unix_utc(unixTime);
  if (!utc) return std::string();
  GTimeZone* zone = g_time_zone_new_offset(kTimeZoneOffsetSeconds);
  GDateTime* local = g_date_time_to_timezone(utc, zone);
  char* text = local ? g_date_time_format(local, pattern) : nullptr;
  std::string result = text ? text : "";
  g_free(text);
  if (local) g_date_time_unref(local);
  g_time_zone_unref(zone);
  g_date_time_unref(utc);
  return result;
}

}  // namespace

std::string ClientIdentity::getClientToken(int64_t unixTime) {
  // For second 0 the hashed texts are "01.01.70.08.00leafwrightcat" and "Lw4k00". The first half
  // of the token changes each minute, the second with the seconds.
  std::string first = formatTime(unixTime, kTimePattern) + kFirstClientTag;
  std::string second = std::string(kSecondClientTag) + formatTime(unixTime, "%S");
  return MiscUtils::MD5_16(first) + MiscUtils::MD5_16(second);
}

HttpHeaders ClientIdentity::getIdentityHeaders() {
  return {{"User-Agent", ClientIdentity::getUserAgent()}, {"Reader-Accept-Language", MiscUtils::getCurrentLang()}};
}

// ---- MiscUtils: the user agent -------------------------------------------------------

namespace {

// A slash separates the fields of the User-Agent, so one inside a value becomes "-": " A/B " turns
// into "A-B". Text of white space alone becomes empty, which machineModel relies on for its
// fallback.
std::string userAgentField(std::string text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  size_t end = text.find_last_not_of(" \t\r\n");
  text = begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
  for (char& c : text)
    if (c == '/' || c == '\r' || c == '\n') c = '-';
  return text;
}

// The machine's model as the firmware names it; the processor architecture where it does not.
std::string machineModel(const struct utsname& system) {
  gchar* contents = nullptr;
  std::string model;
  if (g_file_get_contents("/sys/devices/virtual/dmi/id/product_name", &contents, nullptr, nullptr))
    model = userAgentField(contents);
  g_free(contents);
  return model.empty() ? userAgentField(system.machine) : model;
}

}  // namespace

std::string ClientIdentity::getUserAgent() {
  struct utsname system {};
  uname(&system);
  return "Leafwright/" + userAgentField(LEAFWRIGHT_VERSION) + "/" + userAgentField(system.sysname) + "/" +
         userAgentField(system.release) + "/guid/" + machineModel(system) + "//" +
         ClientIdentity::getClientToken(g_get_real_time() / G_USEC_PER_SEC);
}
