// The catalog feed parser over arbitrary page bytes.
#include "catalog/ParseOperation.h"
#include "platform/Log.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

// Drops both outcomes of a parse, records and error alike.
struct DiscardingDelegate : ParseOperationDelegate {
  void didFinishParsing(CatalogRecordList) override {}
  void parseErrorOccurred(const ParseError&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    setLogSink([](const std::string&) {});
    return true;
  }();
  (void)quiet;
  auto delegate = std::make_shared<DiscardingDelegate>();
  ParseOperation operation(std::string(reinterpret_cast<const char*>(data), size), delegate);
  // main() is called directly, without an operation queue.
  operation.main();
  // The same bytes are also tried as an address, once unchanged and once behind a dot: "/a" goes
  // in as "/a" and as "./a".
  for (const char* text : {"", "."})
    ParseOperation::getLegalUrl(std::string(text) + std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
