#include "catalog/CatalogXml.h"

#include "platform/Log.h"

#include <glib.h>
#include <libxml/parser.h>

#include <algorithm>

void CatalogXml::parse(_xmlSAXHandler& handler, void* userData, const std::string& page, void*& context,
                       const std::function<void()>& broken) {
  // The push interface accepts an empty page too, and reports it as an error.
  xmlParserCtxtPtr parser = xmlCreatePushParserCtxt(&handler, userData, nullptr, 0, nullptr);
  if (!parser) {
    logLine("cannot create the catalog page parser");
    return;
  }
  // Without entity substitution SAX1 hands "&amp;" in attributes over as "&#38;". Only
  // the predefined entities and character references exist here (no declaration is
  // ever recorded), so substitution cannot reach outside the page.
  // XML_PARSE_HUGE lifts the 10 MB limits on a text node and on the input window that
  // libxml2 applies by default; with no declared entity nothing can grow beyond the page.
  xmlCtxtUseOptions(parser, XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_HUGE);
  context = parser;
  // Handed over in chunks, so that pages beyond int's range parse too.
  const size_t chunk = 1 << 20;
  for (size_t offset = 0; offset < page.size() && !parser->disableSAX; offset += chunk) {
    size_t length = std::min(chunk, page.size() - offset);
    xmlParseChunk(parser, page.data() + offset, static_cast<int>(length), 0);
  }
  xmlParseChunk(parser, nullptr, 0, 1);
  if (!parser->wellFormed) broken();
  context = nullptr;
  if (parser->myDoc) xmlFreeDoc(parser->myDoc);
  xmlFreeParserCtxt(parser);
}

std::optional<ParseError> CatalogXml::lastFatalError(void* context, bool rootSeen) {
  auto* parser = static_cast<xmlParserCtxtPtr>(context);
  if (!parser || parser->lastError.level != XML_ERR_FATAL) return std::nullopt;
  ParseError error;
  error.code = parser->lastError.code;
  error.line = parser->lastError.line;
  error.column = parser->lastError.int2;
  error.message = trimmed(parser->lastError.message ? parser->lastError.message : "");
  if (!rootSeen) error.kind = ParseError::Kind::NotACatalog;
  return error;
}

std::string CatalogXml::trimmed(const std::string& text) {
  const char* begin = text.c_str();
  const char* end = begin + text.size();
  while (begin < end && g_unichar_isspace(g_utf8_get_char_validated(begin, end - begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    const char* previous = g_utf8_find_prev_char(begin, end);
    if (!previous || !g_unichar_isspace(g_utf8_get_char_validated(previous, end - previous))) break;
    end = previous;
  }
  return std::string(begin, end);
}
