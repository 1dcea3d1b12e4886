// Conversion by phrase over arbitrary bytes, as plain text and as a document, against the
// references it must agree with: OpenCC's own conversion for well-formed text, GbToBig for
// the one-for-one table.
#include "platform/Log.h"
#include "reader/GbBigConverter.h"
#include "reader/PhraseConverter.h"

#include <glib.h>
#include <opencc/opencc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static opencc_t reference = [] {
    setLogSink([](const std::string&) {});
    return opencc_open((std::string(PhraseConverter::kDataFolder) + "/s2tw.json").c_str());
  }();
  std::string text(reinterpret_cast<const char*>(data), size);
  const PhraseConverter& phrases = PhraseConverter::shared("s2tw");
  const PhraseConverter& table = PhraseConverter::shared("table");
  std::string converted = phrases.convert(text);
  phrases.convertMarkup(text);
  table.convertMarkup(text);
  if (table.convert(text) != GbBigConverter::GbToBig(text)) abort();
  // OpenCC stops at the first NUL and refuses bytes that are not UTF-8.
  if (reference != reinterpret_cast<opencc_t>(-1) && phrases.usesPhrases() && !memchr(data, 0, size) &&
      g_utf8_validate(text.data(), static_cast<gssize>(size), nullptr)) {
    char* expected = opencc_convert_utf8(reference, text.data(), size);
    if (expected && converted != expected) abort();
    opencc_convert_utf8_free(expected);
  }
  return 0;
}
