#include "catalog/ParseOperation.h"

#include "catalog/CatalogUrlResolver.h"
#include "catalog/CatalogXml.h"

#include <glib.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cstring>

namespace {

// The value of the attribute called name; nullptr when the element does not carry it.
const char* attribute(const char** attributes, const char* name) {
  if (!attributes) return nullptr;
  for (const char** pair = attributes; pair[0]; pair += 2)
    if (strcmp(pair[0], name) == 0) return pair[1] ? pair[1] : "";
  return nullptr;
}

std::optional<std::string> optionalText(const char* value) {
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Length of the RFC 3986 scheme that starts text (letters, then letters, digits, "+", "-"
// or "." up to a ":"); 0 when text does not start with one.
size_t schemeLength(const char* text) {
  if (!g_ascii_isalpha(text[0])) return 0;
  size_t length = 1;
  while (text[length] && (g_ascii_isalnum(text[length]) || strchr("+-.", text[length]))) ++length;
  return text[length] == ':' ? length : 0;
}

bool equals(const char* value, const char* expected) { return value && strcmp(value, expected) == 0; }

// The characters a URL may hold as they are; anything else (spaces, braces, quotes, bytes
// outside ASCII) means the text is not a URL and is left alone.
struct UrlCharacters {
  bool allowed[256] = {};
  UrlCharacters() {
    for (int c = 0; c < 256; ++c) allowed[c] = g_ascii_isalnum(c);
    for (const char* c = "-._~:/?#[]@!$&'()*+,;=%"; *c; ++c) allowed[static_cast<unsigned char>(*c)] = true;
  }
};

bool isUrlCharacter(unsigned char c) {
  static const UrlCharacters table;
  return table.allowed[c];
}

bool looksLikeUrl(const std::string& text) {
  int hashes = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!isUrlCharacter(c)) return false;
    if (c == '#' && ++hashes > 1) return false;
    if (c == '%' && (i + 2 >= text.size() || !g_ascii_isxdigit(text[i + 1]) || !g_ascii_isxdigit(text[i + 2])))
      return false;
  }
  return true;
}

}  // namespace

// libxml2 calls plain functions; each forwards to the operation given as user data.
struct ParseOperation::Callbacks {
  static ParseOperation* self(void* context) { return static_cast<ParseOperation*>(context); }

  static void startElement(void* context, const xmlChar* name, const xmlChar** attributes) {
    self(context)->startElement(reinterpret_cast<const char*>(name), reinterpret_cast<const char**>(attributes));
  }
  static void endElement(void* context, const xmlChar* name) {
    self(context)->endElement(reinterpret_cast<const char*>(name));
  }
  static void characters(void* context, const xmlChar* text, int length) {
    self(context)->foundCharacters(reinterpret_cast<const char*>(text), length);
  }
  // Registered so that libxml2 does not hand CDATA sections to characters() instead.
  static void cdataBlock(void*, const xmlChar*, int) {}
  // libxml2 raises every error through here; the details are in the context's last error.
  static void error(void* context, const char*, ...) { self(context)->reportLastError(); }
};

ParseOperation::ParseOperation(std::optional<std::string> dataToParse, std::weak_ptr<ParseOperationDelegate> delegate)
    : delegate(std::move(delegate)), dataToParse(std::move(dataToParse)) {}

void ParseOperation::main() {
  workingArray.clear();
  workingPropertyString.clear();
  catalogInfo = std::make_shared<CatalogInfo>();
  workingEntry.reset();
  workingHeader = true;
  storingCharacterData = false;
  baseUrl.reset();
  errorReported = false;
  rootSeen = false;
  entryCount = 0;

  if (dataToParse) {
    xmlSAXHandler handler;
    memset(&handler, 0, sizeof(handler));
    // SAX1 callbacks report element names as written, prefix included, with no namespace
    // processing. No entity or DTD callbacks are set, so nothing outside the page is ever
    // loaded or expanded.
    handler.initialized = 1;
    handler.startElement = Callbacks::startElement;
    handler.endElement = Callbacks::endElement;
    handler.characters = Callbacks::characters;
    handler.ignorableWhitespace = Callbacks::characters;
    handler.cdataBlock = Callbacks::cdataBlock;
    handler.error = Callbacks::error;

    CatalogXml::parse(handler, this, *dataToParse, parserContext, [this] { reportLastError(); });
  }

  if (!isCancelled()) {
    workingArray.push_back(catalogInfo);
    if (auto receiver = delegate.lock()) receiver->didFinishParsing(std::move(workingArray));
  }
  workingArray = CatalogRecordList();
  catalogInfo.reset();
  workingEntry.reset();
  workingPropertyString = std::string();
  dataToParse.reset();
}

void ParseOperation::reportLastError() {
  if (errorReported) return;
  if (std::optional<ParseError> error = CatalogXml::lastFatalError(parserContext, rootSeen)) report(*error);
}

void ParseOperation::report(const ParseError& error) {
  errorReported = true;
  // Stop at the first fatal error, as a streaming reader does.
  if (auto* context = static_cast<xmlParserCtxtPtr>(parserContext)) xmlStopParser(context);
  if (auto receiver = delegate.lock()) receiver->parseErrorOccurred(error);
}

std::string ParseOperation::joinedWithBase(const char* href) const {
  // Before a "self" link, and for a link without href, the missing part counts as empty.
  const std::string base = baseUrl.value_or("");
  if (!href) return base;
  // The dialect appends every href to the base as written. Three forms can never be meant
  // that way: an href with its own scheme stands alone, "//host/path" takes the base's
  // scheme, and "/path" the base's scheme, host and port.
  if (schemeLength(href) > 0) return href;
  size_t schemeEnd = schemeLength(base.c_str());
  bool baseHasAuthority = schemeEnd > 0 && base.compare(schemeEnd, 3, "://") == 0;
  if (baseHasAuthority && href[0] == '/') {
    if (href[1] == '/') return base.substr(0, schemeEnd + 1) + href;
    size_t authorityEnd = std::min(base.find_first_of("/?#", schemeEnd + 3), base.size());
    return base.substr(0, authorityEnd) + href;
  }
  return base + href;
}

void ParseOperation::startElement(const char* name, const char** attributes) {
  if (!rootSeen) {
    rootSeen = true;
    const char* colon = strchr(name, ':');
    if (g_ascii_strcasecmp(colon ? colon + 1 : name, "html") == 0) {
      ParseError error;
      error.kind = ParseError::Kind::NotACatalog;
      error.message = "the page is an HTML document";
      return report(error);
    }
  }
  // Every element passes here; the first letter spares most of them the comparisons.
  switch (name[0]) {
    case 'a':
    case 'f':
      if (strcmp(name, "atom:feed") == 0 || strcmp(name, "feed") == 0) workingHeader = true;
      break;
    case 'e':
      if (strcmp(name, "entry") == 0) {
        workingHeader = false;
        workingEntry = std::make_shared<CatalogItem>();
        workingPropertyString.clear();
      }
      break;
    case 'l':
      if (strcmp(name, "link") == 0) foundLink(attributes);
      break;
  }
  storingCharacterData = false;
  if (name[0] == 't' || name[0] == 'c' || name[0] == 'n')
    for (const std::string& captured : elementsToParse)
      if (captured == name) storingCharacterData = true;
  // Text left over from a captured element that a child element interrupted is dropped here,
  // so that it never ends up in the next captured value.
  if (storingCharacterData) workingPropertyString.clear();
}

void ParseOperation::foundLink(const char** attributes) {
  const char* rel = attribute(attributes, "rel");
  const char* href = attribute(attributes, "href");
  const char* type = attribute(attributes, "type");
  if (workingHeader) {
    if (equals(rel, "self")) {
      if (href) {
        baseUrl = href;
        catalogInfo->baseUrl = href;
      }
    } else if (equals(rel, "search")) {
      catalogInfo->searchUrl = getLegalUrl(joinedWithBase(href));
    } else if (equals(rel, "next")) {
      catalogInfo->nextPageUrl = getLegalUrl(joinedWithBase(href));
    }
  } else if (workingEntry) {
    if (equals(rel, "x-stanza-cover-image-thumbnail")) {
      workingEntry->thumbUrl = getLegalUrl(joinedWithBase(href));
    } else if (equals(rel, "x-stanza-cover-image")) {
      workingEntry->coverUrl = getLegalUrl(joinedWithBase(href));
    } else if (rel) {
      CatalogLink link;
      link.LinkTitle = optionalText(attribute(attributes, "title"));
      link.LinkHref = getLegalUrl(joinedWithBase(href));
      link.linkRel = rel;
      link.linkType = optionalText(type);
      workingEntry->otherLinks.push_back(std::move(link));
    } else {
      workingEntry->itemUrl = joinedWithBase(href);
      if (equals(type, "application/atom+xml")) {
        workingEntry->itemType = CatalogItem::kCatalog;
      } else if (equals(type, "text/html")) {
        workingEntry->itemType = CatalogItem::kWebPage;
      } else if (equals(type, "application/epub+zip")) {
        workingEntry->bookUrl = getLegalUrl(joinedWithBase(href));
      }
    }
  }
}

void ParseOperation::foundCharacters(const char* characters, int length) {
  if (storingCharacterData) workingPropertyString.append(characters, static_cast<size_t>(length));
}

void ParseOperation::endElement(const char* name) {
  if (workingHeader || !workingEntry) return;
  if (strcmp(name, "author") == 0) {
    workingEntry->itemType = CatalogItem::kBook;
    storingCharacterData = false;
  }
  if (storingCharacterData) {
    std::string value = CatalogXml::trimmed(workingPropertyString);
    workingPropertyString.clear();
    if (strcmp(name, "title") == 0) {
      workingEntry->title = std::move(value);
      storingCharacterData = false;
    } else if (strcmp(name, "name") == 0) {
      workingEntry->author = std::move(value);
      storingCharacterData = false;
    } else if (strcmp(name, "content") == 0) {
      workingEntry->content = std::move(value);
      storingCharacterData = false;
    }
  }
  if (strcmp(name, "entry") == 0) {
    workingArray.push_back(workingEntry);
    workingEntry.reset();
    if (++entryCount > kMaxEntries) {
      workingArray.clear();
      ParseError error;
      error.kind = ParseError::Kind::TooManyEntries;
      error.message = "the page has more than " + std::to_string(kMaxEntries) + " entries";
      report(error);
    }
  }
}

std::string ParseOperation::getLegalUrl(const std::string& text) {
  // Without a "." segment there is nothing to remove and the text is its own result.
  if (text.find("/.") == std::string::npos && (text.empty() || text[0] != '.')) return text;
  if (!looksLikeUrl(text)) return text;
  // Split as RFC 3986, appendix B does: scheme, authority, path, then query and fragment.
  std::string result;
  size_t position = 0;
  size_t colon = text.find_first_of(":/?#");
  if (colon != std::string::npos && colon > 0 && text[colon] == ':') {
    if (!g_ascii_isalpha(text[0])) return text;
    for (size_t i = 1; i < colon; ++i)
      if (!g_ascii_isalnum(text[i]) && !strchr("+.-", text[i])) return text;
    position = colon + 1;
  }
  if (text.compare(position, 2, "//") == 0) position = std::min(text.find_first_of("/?#", position + 2), text.size());
  result = text.substr(0, position);
  size_t pathEnd = std::min(text.find_first_of("?#", position), text.size());
  result += CatalogUrlResolver::removeDotSegments(text.substr(position, pathEnd - position));
  result += text.substr(pathEnd);
  return result.empty() ? text : result;
}
