// What every parse of a catalog page in XML shares: libxml2's push parser run over the
// page with the options that keep it inside the page (nothing fetched, no declared entity,
// no size limit but the page's own), the page handed over in chunks, the fatal error as a
// ParseError, and the trimming of captured text.
#pragma once

#include "catalog/ParseOperationDelegate.h"

#include <functional>
#include <optional>
#include <string>

struct _xmlSAXHandler;

class CatalogXml {
 public:
  // Runs the parser over page with handler and userData. context holds the parser's
  // context while it runs (callbacks read its last error and stop it through it) and is
  // null again afterwards. A page that is not well-formed calls broken before the context
  // goes, whether or not the error callback was told (a structured error handler installed
  // elsewhere on the thread takes the errors away from it).
  static void parse(_xmlSAXHandler& handler, void* userData, const std::string& page, void*& context,
                    const std::function<void()>& broken);
  // The fatal error context holds; none when it holds none. A page broken before its first
  // element (rootSeen false) was never XML: an error page, JSON, text.
  static std::optional<ParseError> lastFatalError(void* context, bool rootSeen);
  // White space and line breaks, Unicode ones included, trimmed from both ends of UTF-8 text.
  static std::string trimmed(const std::string& text);
};
