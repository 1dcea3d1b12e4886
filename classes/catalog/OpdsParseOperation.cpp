/*
 * Reads an Atom page as a stream and turns it into catalog records. The parser's events reach
 * startElement, characters and endElement through the callbacks, and a stack of frames lets an
 * element be judged by its parent. Links are handled when their element opens, texts when it
 * closes, and finishEntry settles what an entry is once its links are known. The resolver stack
 * follows xml:base in step with the frames. main sets up the run, starts the parser and hands over
 * the list with the page record last.
 */
#include "catalog/OpdsParseOperation.h"

#include "catalog/CatalogXml.h"
#include "catalog/ParseOperation.h"

#include <glib.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr char kAtomNamespace[] = "http://www.w3.org/2005/Atom";
constexpr char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";
constexpr char kIanaRelations[] = "http://www.iana.org/assignments/relation/";
constexpr char kFacetRel[] = "http://opds-spec.org/facet";

// The value of the attribute without a namespace called localName; null when there is none.
const std::string* find(const OpdsParseOperation::Attributes& attributes, const char* localName) {
  // A prefixed attribute has a namespace and is passed over, so "opds:type" cannot stand in for
  // "type". The pointer leads into storage that the next element overwrites.
  for (const auto& attribute : attributes)
    if (attribute.uri.empty() && attribute.localName == localName) return &attribute.value;
  return nullptr;
}

std::optional<std::string> optional(const std::string* value) {
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
  return text;
}

// The parameters of a media type, lower case and without spaces ("kind=navigation").
std::vector<std::string> typeParameters(const std::string& type) {
  std::vector<std::string> parameters;
  // Starts at the first ";", so the media type itself is left out: "application/atom+xml;
  // Type=Entry;profile=opds-catalog" gives "type=entry" and "profile=opds-catalog".
  size_t at = type.find(';');
  while (at != std::string::npos) {
    size_t next = type.find(';', at + 1);
    std::string parameter;
    for (char c : type.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1))
      if (!g_ascii_isspace(c) && c != '"') parameter += g_ascii_tolower(c);
    if (!parameter.empty()) parameters.push_back(parameter);
    at = next;
  }
  return parameters;
}

// A link to another catalog page (not to a single entry's document).
bool isCatalogType(const std::string* type) {
  if (!type) return false;
  if (CatalogAcquisition::isMediaType(*type, "application/opds+json")) return true;
  if (!CatalogAcquisition::isMediaType(*type, "application/atom+xml")) return false;
  // Atom without parameters counts as a page; only an explicit type=entry rules it out.
  if (type->find(';') == std::string::npos) return true;
  for (const std::string& parameter : typeParameters(*type))
    if (parameter == "type=entry") return false;
  return true;
}

// Which of an entry's catalog links it opens, lower first; 0 when the rel is none of them.
int navigationRank(const std::string* rel) {
  // A link without a rel ranks just behind "subsection" and ahead of the other relations.
  if (!rel) return 2;
  if (*rel == "subsection") return 1;
  if (*rel == "collection" || rel->rfind("http://opds-spec.org/", 0) == 0) return 3;
  if (*rel == "start" || *rel == "up") return 4;
  if (*rel == "alternate") return 5;
  return 0;
}

}  // namespace

struct OpdsParseOperation::Callbacks {
  static OpdsParseOperation* self(void* context) { return static_cast<OpdsParseOperation*>(context); }

  static void startElement(void* context, const xmlChar* localName, const xmlChar*, const xmlChar* uri, int, const xmlChar**,
                           int attributeCount, int, const xmlChar** attributes) {
    Attributes& list = self(context)->attributes_;
    list.count = static_cast<size_t>(attributeCount);
    // The vector only grows, so after a smaller element it still holds old attributes past count;
    // loops must go through begin() and end(), not items.
    if (list.items.size() < list.count) list.items.resize(list.count);
    for (int i = 0; i < attributeCount; ++i) {
      // SAX2 passes five pointers for each attribute: local name, prefix, namespace, start of the
      // value and its end. The value is not null-terminated, so its length is the difference of
      // the last two; the namespace may be null.
      const xmlChar** attribute = attributes + 5 * i;
      Attribute& entry = list.items[static_cast<size_t>(i)];
      entry.localName.assign(reinterpret_cast<const char*>(attribute[0]));
      entry.uri.assign(attribute[2] ? reinterpret_cast<const char*>(attribute[2]) : "");
      entry.value.assign(reinterpret_cast<const char*>(attribute[3]), static_cast<size_t>(attribute[4] - attribute[3]));
    }
    self(context)->startElement(reinterpret_cast<const char*>(localName), reinterpret_cast<const char*>(uri), list);
  }
  static void endElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*) { self(context)->endElement(); }
  static void characters(void* context, const xmlChar* text, int length) {
    self(context)->characters(reinterpret_cast<const char*>(text), length);
  }
  static void error(void* context, const char*, ...) { self(context)->reportLastError(); }
};

OpdsParseOperation::OpdsParseOperation(std::optional<std::string> dataToParse, std::string documentUrl,
                                       std::weak_ptr<ParseOperationDelegate> delegate)
    : delegate(std::move(delegate)), dataToParse(std::move(dataToParse)), documentUrl(std::move(documentUrl)) {}

void OpdsParseOperation::main() {
  workingArray.clear();
  catalogInfo = std::make_shared<CatalogInfo>();
  catalogInfo->feedKind = CatalogInfo::FeedKind::Opds1;
  workingEntry.reset();
  frames_.clear();
  // The page's own resolver stays at the bottom for the whole run, since resolver() takes back()
  // without checking for an empty stack.
  resolvers_.assign(1, CatalogUrlResolver(documentUrl));
  errorReported = false;
  rootSeen = false;
  entryCount = 0;

  if (dataToParse) {
    xmlSAXHandler handler;
    // Callbacks not set below must be null, or libxml2 would call through garbage pointers.
    memset(&handler, 0, sizeof(handler));
    // SAX2 with namespaces: OPDS names its elements and attributes by namespace, whatever
    // prefix a catalog chooses. No entity or DTD callbacks: nothing outside the page loads.
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = Callbacks::startElement;
    handler.endElementNs = Callbacks::endElement;
    handler.characters = Callbacks::characters;
    handler.ignorableWhitespace = Callbacks::characters;
    // CDATA is ordinary text here, often used to wrap an HTML summary, so it takes the same path
    // as other characters.
    handler.cdataBlock = Callbacks::characters;
    handler.error = Callbacks::error;
    CatalogXml::parse(handler, this, *dataToParse, parserContext, [this] { reportLastError(); });
  }

  // This also runs after a parse error, so the delegate then gets the error first and afterwards
  // the entries completed before it. An entry cut off in the middle is not among them, because
  // finishEntry adds it only at its end tag.
  if (!isCancelled()) {
    workingArray.push_back(catalogInfo);
    if (auto receiver = delegate.lock()) receiver->didFinishParsing(std::move(workingArray));
  }
  // The list was moved from, so it is replaced by a fresh one. The page text is released too:
  // running the operation again would deliver just an empty page record.
  workingArray = CatalogRecordList();
  catalogInfo.reset();
  workingEntry.reset();
  dataToParse.reset();
}

void OpdsParseOperation::reportLastError() {
  if (errorReported) return;
  // When lastFatalError gives nothing, the parse simply goes on.
  if (std::optional<ParseError> error = CatalogXml::lastFatalError(parserContext, rootSeen)) report(*error);
}

void OpdsParseOperation::report(const ParseError& error) {
  // Set before the parser is stopped, so that errors raised from then on are not reported a second
  // time by reportLastError.
  errorReported = true;
  if (auto* context = static_cast<xmlParserCtxtPtr>(parserContext)) xmlStopParser(context);
  if (auto receiver = delegate.lock()) receiver->parseErrorOccurred(error);
}

void OpdsParseOperation::startElement(const std::string& localName, const char* uri,
                                      const Attributes& attributes) {
  // Only the root element is checked. A login or error page served as HTML ends the parse here,
  // before any frame is pushed.
  if (!rootSeen) {
    rootSeen = true;
    if (g_ascii_strcasecmp(localName.c_str(), "html") == 0) {
      ParseError error;
      error.kind = ParseError::Kind::NotACatalog;
      error.message = "the page is an HTML document";
      return report(error);
    }
  }
  Frame frame;
  for (const Attribute& attribute : attributes)
    if (attribute.localName == "base" && attribute.uri == kXmlNamespace) {
      // Nested bases build on the one in force. The push comes before the links are read, so an
      // xml:base on a link already applies to its own href; the frame remembers to undo it.
      resolvers_.push_back(resolver().nested(attribute.value));
      frame.pushedBase = true;
    }
  const Element parent = frames_.empty() ? Element::Other : frames_.back().element;

  // Inside an xhtml summary every element is the summary's markup.
  if (contentMarkup_ && (parent == Element::Summary || parent == Element::Content || parent == Element::Markup)) {
    frame.element = Element::Markup;
    frame.name = localName;
    const std::string* href = find(attributes, "href");
    // Of the attributes only href is handed on. The early return leaves text_ and capturing_
    // alone, as the markup collects its own text.
    contentMarkup_->startElement(localName, href ? href->c_str() : nullptr);
    frames_.push_back(frame);
    return;
  }

  // Elements without a namespace are accepted as Atom, for feeds that do not declare one.
  const bool atom = !uri || strcmp(uri, kAtomNamespace) == 0;
  if (atom && localName == "feed" && frames_.empty()) {
    frame.element = Element::Feed;
  } else if (atom && localName == "entry" && parent == Element::Feed) {
    frame.element = Element::Entry;
    // Everything collected for an entry starts afresh here, so an entry without authors or a
    // summary does not inherit those of the one before.
    workingEntry = std::make_shared<CatalogItem>();
    entryLinks_ = EntryLinks();
    authors_.clear();
    summaryText_.reset();
    summaryHtml_.reset();
    contentText_.reset();
    contentHtml_.reset();
  } else if (atom && localName == "link" && parent == Element::Feed) {
    frame.element = Element::Link;
    feedLink(attributes);
  } else if (atom && localName == "link" && parent == Element::Entry) {
    frame.element = Element::Link;
    entryLink(attributes);
  } else if (localName == "indirectAcquisition" && (parent == Element::Link || parent == Element::Indirect) &&
             workingEntry && !workingEntry->acquisitions.empty() && uri && strstr(uri, "opds-spec.org")) {
    // The type joins the most recent acquisition. Nested elements are flattened from the outside
    // in: a zip holding an EPUB gives "application/zip", then "application/epub+zip".
    frame.element = Element::Indirect;
    if (const std::string* type = find(attributes, "type"))
      workingEntry->acquisitions.back().indirectTypes.push_back(*type);
  } else if (atom && localName == "title" && (parent == Element::Entry || parent == Element::Feed)) {
    frame.element = Element::Title;
  } else if (atom && localName == "author" && parent == Element::Entry) {
    frame.element = Element::Author;
  } else if (atom && localName == "name" && parent == Element::Author) {
    frame.element = Element::AuthorName;
  } else if (atom && (localName == "summary" || localName == "content") && parent == Element::Entry) {
    frame.element = localName == "summary" ? Element::Summary : Element::Content;
    const std::string* type = find(attributes, "type");
    // Atom takes a missing type as plain text.
    contentType_ = type ? lower(*type) : "text";
    // From here until the element closes, the existence of contentMarkup_ is what sends child
    // elements and text to the sanitizer.
    if (contentType_ == "xhtml") contentMarkup_.emplace();
  }
  // Evaluated anew for each element outside markup, so the whitespace between elements is not
  // collected. An xhtml summary is left out because characters gives its text to contentMarkup_.
  capturing_ = frame.element == Element::Title || frame.element == Element::AuthorName ||
               ((frame.element == Element::Summary || frame.element == Element::Content) && !contentMarkup_);
  text_.clear();
  frames_.push_back(frame);
}

void OpdsParseOperation::characters(const char* text, int length) {
  if (contentMarkup_ && !frames_.empty() &&
      (frames_.back().element == Element::Markup || frames_.back().element == Element::Summary ||
       frames_.back().element == Element::Content)) {
    contentMarkup_->text(text, static_cast<size_t>(length));
    return;
  }
  // libxml2 may deliver one text in several pieces, for example around an entity, so the pieces
  // are appended and used only at the end tag.
  if (capturing_) text_.append(text, static_cast<size_t>(length));
}

void OpdsParseOperation::endElement() {
  // The stack is empty when the root was refused as HTML, since no frame was pushed for it.
  if (frames_.empty()) return;
  // A copy, because pop_back destroys the frame that the rest of the method still needs.
  const Frame frame = frames_.back();
  frames_.pop_back();
  if (frame.pushedBase && resolvers_.size() > 1) resolvers_.pop_back();
  const Element parent = frames_.empty() ? Element::Other : frames_.back().element;
  switch (frame.element) {
    case Element::Markup:
      if (contentMarkup_) contentMarkup_->endElement(frame.name);
      break;
    case Element::Title:
      if (parent == Element::Entry && workingEntry) workingEntry->title = CatalogXml::trimmed(text_);
      if (parent == Element::Feed) catalogInfo->feedTitle = CatalogXml::trimmed(text_);
      break;
    case Element::AuthorName: {
      std::string name = CatalogXml::trimmed(text_);
      if (!name.empty()) authors_.push_back(std::move(name));
      break;
    }
    case Element::Summary:
    case Element::Content: {
      std::string html, plain;
      if (contentMarkup_) {
        html = contentMarkup_->html();
        plain = contentMarkup_->plainText();
        // Ends the markup mode; otherwise the next summary or content would be treated as xhtml
        // whatever its type.
        contentMarkup_.reset();
      } else if (contentType_ == "html") {
        SummarySanitizer sanitized = SummarySanitizer::sanitizeHtml(text_);
        html = sanitized.html();
        plain = sanitized.plainText();
      } else {
        // Plain text has no markup to keep: it is escaped only if the page shows it beside
        // another summary in the row (finishEntry).
        plain = CatalogXml::trimmed(text_);
      }
      // Markup without any text counts as absent, so that finishEntry can fall back on the other
      // of summary and content.
      if (plain.empty() || !workingEntry) break;
      std::optional<std::string> markup = html.empty() ? std::nullopt : std::optional<std::string>(std::move(html));
      if (frame.element == Element::Content) {
        contentHtml_ = std::move(markup);
        contentText_ = std::move(plain);
      } else {
        summaryHtml_ = std::move(markup);
        summaryText_ = std::move(plain);
      }
      break;
    }
    case Element::Entry: finishEntry(); break;
    default: break;
  }
  capturing_ = false;
  text_.clear();
}

void OpdsParseOperation::feedLink(const Attributes& attributes) {
  const std::string* rel = find(attributes, "rel");
  const std::string* href = find(attributes, "href");
  const std::string* type = find(attributes, "type");
  if (!href) return;
  std::string relation = rel ? *rel : std::string();
  if (relation.rfind(kIanaRelations, 0) == 0) relation.erase(0, strlen(kIanaRelations));
  const bool search = relation == "search";
  // A search href may hold parameters such as "{searchTerms}", whose braces must survive
  // resolving.
  const std::string resolved = search ? resolver().resolveTemplate(*href) : resolver().resolve(*href);
  CatalogLink link;
  link.linkRel = optional(rel);
  link.linkType = optional(type);
  link.LinkHref = resolved;
  link.LinkTitle = optional(find(attributes, "title"));
  // Links with a role of their own, such as next and facets, are listed here as well, with the rel
  // as the feed wrote it.
  catalogInfo->pageLinks.push_back(link);
  if (relation == "self") {
    catalogInfo->baseUrl = *href;
  } else if (relation == "next") {
    // The first next link wins.
    if (!catalogInfo->nextPageUrl) catalogInfo->nextPageUrl = resolved;
  } else if (search) {
    const std::string media = type ? CatalogAcquisition::mediaTypeOf(*type) : std::string();
    // A description is fetched for its template; an href with the parameter in it is the
    // template already, whatever its type says.
    if (resolved.find('{') == std::string::npos) {
      if (!catalogInfo->openSearchUrl) catalogInfo->openSearchUrl = resolved;
    } else if (!catalogInfo->searchUrl || media == "application/atom+xml") {
      catalogInfo->searchUrl = resolved;
    }
  } else if (relation == kFacetRel) {
    CatalogFacet facet;
    facet.href = resolved;
    facet.title = link.LinkTitle.value_or(resolved);
    // These attributes carry a namespace, which find would skip, so they are matched by local name
    // alone. A count that is no number becomes 0.
    for (const Attribute& attribute : attributes) {
      if (attribute.localName == "facetGroup") facet.group = attribute.value;
      if (attribute.localName == "activeFacet") facet.active = lower(attribute.value) == "true";
      if (attribute.localName == "count") facet.count = static_cast<int>(g_ascii_strtoll(attribute.value.c_str(), nullptr, 10));
    }
    catalogInfo->facets.push_back(std::move(facet));
  }
}

void OpdsParseOperation::entryLink(const Attributes& attributes) {
  if (!workingEntry) return;
  const std::string* rel = find(attributes, "rel");
  const std::string* href = find(attributes, "href");
  const std::string* type = find(attributes, "type");
  if (!href) return;
  // Pointers into the attributes: most links are read without copying their texts.
  std::string stripped;
  const std::string* relation = rel;
  if (rel && rel->rfind(kIanaRelations, 0) == 0) {
    stripped = rel->substr(strlen(kIanaRelations));
    relation = &stripped;
  }
  std::string resolved = resolver().resolve(*href);

  if (relation) {
    // Acquisitions are tested first. Each branch that moves resolved away returns at once, so the
    // tests below still find it whole.
    if (std::optional<CatalogAcquisition::Kind> kind = CatalogAcquisition::kindOfRel(*relation)) {
      CatalogAcquisition acquisition;
      acquisition.kind = *kind;
      acquisition.rel = *rel;
      acquisition.href = std::move(resolved);
      acquisition.type = optional(type);
      acquisition.title = optional(find(attributes, "title"));
      workingEntry->acquisitions.push_back(std::move(acquisition));
      return;
    }
    if (*relation == "http://opds-spec.org/image/thumbnail" || *relation == "http://opds-spec.org/thumbnail" ||
        *relation == "x-stanza-cover-image-thumbnail") {
      // The first thumbnail wins, and likewise the first image.
      if (!entryLinks_.thumbnail) entryLinks_.thumbnail = std::move(resolved);
      return;
    }
    if (*relation == "http://opds-spec.org/image" || *relation == "http://opds-spec.org/cover" ||
        *relation == "x-stanza-cover-image") {
      if (!entryLinks_.image) entryLinks_.image = std::move(resolved);
      return;
    }
  } else if (type && CatalogAcquisition::isMediaType(*type, "application/epub+zip")) {
    // Catalogs written before the acquisition relations name the book file without a rel.
    CatalogAcquisition acquisition;
    // There is no rel to read a kind from, so kind and rel keep their defaults.
    acquisition.href = std::move(resolved);
    acquisition.type = *type;
    workingEntry->acquisitions.push_back(std::move(acquisition));
    return;
  }

  if (isCatalogType(type)) {
    int rank = navigationRank(relation);
    if (rank > 0) {
      // The lowest rank wins and a tie keeps the earlier link: "alternate" (5) followed by
      // "subsection" (1) opens the subsection.
      if (!entryLinks_.navigation || rank < entryLinks_.navigationRank) {
        entryLinks_.navigation = std::move(resolved);
        entryLinks_.navigationRank = rank;
      }
      return;
    }
    // Other catalog links ("related": more by the author) are the detail page's links.
    CatalogLink link;
    link.linkRel = optional(relation);
    link.linkType = optional(type);
    link.LinkHref = std::move(resolved);
    link.LinkTitle = optional(find(attributes, "title"));
    workingEntry->otherLinks.push_back(std::move(link));
    return;
  }
  // An HTML link with another relation, such as "related", is dropped, as is a second web page.
  if ((!relation || *relation == "alternate") && type && CatalogAcquisition::isMediaType(*type, "text/html") &&
      !entryLinks_.webPage)
    entryLinks_.webPage = std::move(resolved);
}

void OpdsParseOperation::finishEntry() {
  if (!workingEntry) return;
  CatalogItem& entry = *workingEntry;
  // The order decides between roles: an entry with both an acquisition and a catalog link is a
  // book, and its catalog link is not kept. bookUrl stays unset when no acquisition is a preferred
  // download.
  if (!entry.acquisitions.empty()) {
    entry.itemType = CatalogItem::kBook;
    if (const CatalogAcquisition* download = CatalogAcquisition::preferredDownload(entry.acquisitions))
      entry.bookUrl = download->href;
  } else if (entryLinks_.navigation) {
    entry.itemType = CatalogItem::kCatalog;
    entry.itemUrl = std::move(entryLinks_.navigation);
  } else if (entryLinks_.webPage) {
    entry.itemType = CatalogItem::kWebPage;
    entry.itemUrl = std::move(entryLinks_.webPage);
  } else {
    entry.itemType = CatalogItem::kInert;
  }
  // Each picture stands in for a missing other. The thumbnail is copied first, because the next
  // line moves the links away.
  entry.thumbUrl = entryLinks_.thumbnail ? entryLinks_.thumbnail : entryLinks_.image;
  entry.coverUrl = entryLinks_.image ? std::move(entryLinks_.image) : std::move(entryLinks_.thumbnail);
  if (authors_.size() == 1) {
    entry.author = std::move(authors_[0]);
  } else if (!authors_.empty()) {
    std::string joined;
    for (const std::string& name : authors_) joined += (joined.empty() ? "" : ", ") + name;
    entry.author = std::move(joined);
  }
  // The page shows the content, else the summary; the row the summary, else the content.
  // A plain text the row shows too is left to the page to escape (content absent).
  if (contentText_) {
    // HTML content is used as it is. Plain content is escaped when a summary takes the row;
    // without a summary it goes to the row through summaryText and content stays absent.
    entry.content = contentHtml_ ? std::move(contentHtml_)
                    : summaryText_ ? std::optional<std::string>(SummarySanitizer::escapedText(*contentText_))
                                   : std::nullopt;
  } else {
    entry.content = std::move(summaryHtml_);
  }
  // Must come after the choice of content, which still reads both texts that are moved here.
  entry.summaryText = summaryText_ ? std::move(summaryText_) : std::move(contentText_);
  workingArray.push_back(workingEntry);
  workingEntry.reset();
  // A page with exactly kMaxEntries entries passes; the next one empties the list, so the delegate
  // gets the error and then the page record alone.
  if (++entryCount > ParseOperation::kMaxEntries) {
    workingArray.clear();
    ParseError error;
    error.kind = ParseError::Kind::TooManyEntries;
    error.message = "the page has more than " + std::to_string(ParseOperation::kMaxEntries) + " entries";
    report(error);
  }
}
