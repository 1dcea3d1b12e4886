/*
 * Rebuilds markup from parse events, writing only listed element names, escaped text and web link
 * addresses. Start, text and end events feed two buffers side by side, the HTML and the unescaped
 * text. A stack of open elements keeps the output nested, and a depth counter silences whatever
 * lies inside a dropped element. The events must come in document order, with an end for each
 * start of a non-void element, or the depth does not return to zero.
 */
#include "catalog/SummarySanitizer.h"

#include <glib.h>
#include <libxml/HTMLparser.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// Elements kept as they are (without attributes).
constexpr const char* kKept[] = {"p",  "br", "div", "span", "b",  "i",  "em",  "strong", "u",     "s",     "ul",
                                 "ol", "li", "h1",  "h2",   "h3", "h4", "h5",  "h6",     "blockquote", "pre", "code",
                                 "sub", "sup", "small", "big", "dl", "dt", "dd", "hr", "table", "thead", "tbody",
                                 "tr", "td", "th", "cite", "q", "abbr", "del", "ins"};
// Elements dropped with everything inside them: what runs, loads, asks or embeds.
constexpr const char* kDroppedWithContent[] = {"script", "style",  "iframe", "frame", "frameset", "object",
                                               "embed",  "applet", "form",   "noscript", "template", "svg",
                                               "math",   "video",  "audio",  "canvas", "select", "textarea",
                                               "title"};
// Written without an end tag, and therefore kept out of both the open stack and the drop depth.
constexpr const char* kVoid[] = {"br", "hr"};

std::string localName(const std::string& name) {
  size_t colon = name.find(':');
  std::string local = colon == std::string::npos ? name : name.substr(colon + 1);
  std::transform(local.begin(), local.end(), local.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
  return local;
}

template <size_t N>
bool among(const std::string& name, const char* const (&names)[N]) {
  for (const char* candidate : names)
    if (name == candidate) return true;
  return false;
}

bool needsEscape(char c) { return c == '&' || c == '<' || c == '>' || c == '"' || c == '\''; }

// Copies the text up to each special character, then its entity: "a<b" goes out as "a", "&lt;",
// "b". Quotes are escaped as well because the href value is written through here, inside double
// quotes.
void appendEscaped(std::string& out, const char* text, size_t length) {
  const char* end = text + length;
  while (text < end) {
    // Runs without a character to escape go in whole.
    const char* run = text;
    while (run < end && !needsEscape(*run)) ++run;
    out.append(text, static_cast<size_t>(run - text));
    if (run == end) return;
    switch (*run) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += "&#39;"; break;
    }
    text = run + 1;
  }
}

// A relative path, a "javascript:" address or a null href fails this test; the link then keeps its
// text but gets no address.
bool isWebLink(const char* href) {
  return href && (g_ascii_strncasecmp(href, "http://", 7) == 0 || g_ascii_strncasecmp(href, "https://", 8) == 0);
}

struct HtmlEvents {
  static SummarySanitizer* self(void* context) { return static_cast<SummarySanitizer*>(context); }
  // libxml2 passes the attributes as a null-terminated run of name and value pointers, or null
  // when there are none. A value is null for an attribute written without one.
  static void start(void* context, const xmlChar* name, const xmlChar** attributes) {
    const char* href = nullptr;
    for (const xmlChar** pair = attributes; pair && pair[0]; pair += 2)
      if (g_ascii_strcasecmp(reinterpret_cast<const char*>(pair[0]), "href") == 0 && pair[1])
        href = reinterpret_cast<const char*>(pair[1]);
    self(context)->startElement(reinterpret_cast<const char*>(name), href);
  }
  static void end(void* context, const xmlChar* name) { self(context)->endElement(reinterpret_cast<const char*>(name)); }
  static void characters(void* context, const xmlChar* text, int length) {
    self(context)->text(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
  }
  static void quiet(void*, const char*, ...) {}
};

}  // namespace

void SummarySanitizer::startElement(const std::string& name, const char* href) {
  const std::string local = localName(name);
  if (dropDepth_ > 0 || among(local, kDroppedWithContent)) {
    // Once dropping has begun, each nested start counts whatever its name, so that only the
    // matching end finishes it: an svg holding one g takes the depth through 1, 2, 1, 0.
    if (!among(local, kVoid)) ++dropDepth_;
    return;
  }
  if (local == "a") {
    if (isWebLink(href)) {
      html_ += "<a href=\"";
      appendEscaped(html_, href, strlen(href));
      html_ += "\">";
    } else {
      html_ += "<a>";
    }
    open_.push_back(local);
    return;
  }
  // An element in neither list loses only its tags; the text inside it still arrives through
  // text().
  if (among(local, kKept)) {
    html_ += "<" + local + ">";
    if (!among(local, kVoid)) open_.push_back(local);
    // The blank keeps words apart in the plain text where only a tag separated them; plainText
    // collapses any surplus.
    if (local == "br" || local == "p" || local == "div" || local == "li") text_ += ' ';
  }
}

void SummarySanitizer::endElement(const std::string& name) {
  const std::string local = localName(name);
  if (dropDepth_ > 0) {
    if (!among(local, kVoid)) --dropDepth_;
    return;
  }
  // Only an element that is open closes, and whatever it holds still open closes with it:
  // the markup given back always nests.
  auto found = std::find(open_.rbegin(), open_.rend(), local);
  if (found == open_.rend()) return;
  // A block's end parts its text from what follows.
  if (local != "a" && local != "b" && local != "i" && local != "em" && local != "strong" && local != "span") text_ += ' ';
  // The position of the match counted from the bottom of the stack. With div, b, i open and b
  // ending, the distance is 2 and keep is 1: i and b close, div stays open.
  size_t keep = static_cast<size_t>(open_.rend() - found) - 1;
  while (open_.size() > keep) {
    html_ += "</" + open_.back() + ">";
    open_.pop_back();
  }
}

std::string SummarySanitizer::html() const {
  std::string result = html_;
  // The end tags go onto a copy and the stack is left alone, so more events may follow a call.
  for (auto open = open_.rbegin(); open != open_.rend(); ++open) result += "</" + *open + ">";
  return result;
}

void SummarySanitizer::text(const char* characters, size_t length) {
  if (dropDepth_ > 0) return;
  appendEscaped(html_, characters, length);
  text_.append(characters, length);
}

std::string SummarySanitizer::plainText() const {
  std::string result;
  bool space = false;
  for (char c : text_) {
    if (g_ascii_isspace(c)) {
      // A blank is only noted here and written before the next visible character. Leading and
      // trailing blanks thus vanish, and "  a \n b " becomes "a b".
      space = !result.empty();
      continue;
    }
    if (space) result += ' ';
    space = false;
    result += c;
  }
  return result;
}

SummarySanitizer SummarySanitizer::sanitizeHtml(const std::string& html) {
  SummarySanitizer sanitizer;
  // The parser takes the length as an int, so a longer text cannot be handed over; it gives an
  // empty result, as empty input does.
  if (html.empty() || html.size() > INT32_MAX) return sanitizer;
  // The memory parser, not the push parser: the push parser keeps back the text after some
  // end tags (</object>, </svg>) until more input comes, and at the end there is none.
  htmlParserCtxtPtr context = htmlCreateMemoryParserCtxt(html.data(), static_cast<int>(html.size()));
  if (!context) return sanitizer;
  htmlSAXHandler handler;
  memset(&handler, 0, sizeof handler);
  handler.startElement = HtmlEvents::start;
  handler.endElement = HtmlEvents::end;
  handler.characters = HtmlEvents::characters;
  handler.cdataBlock = HtmlEvents::characters;
  handler.error = HtmlEvents::quiet;
  handler.warning = HtmlEvents::quiet;
  // Overwriting the whole table also removes the default callbacks that build a document tree;
  // events whose entry is null are skipped. The table is copied into the context's own, and this
  // has to happen before parsing starts.
  memcpy(context->sax, &handler, sizeof handler);
  context->userData = &sanitizer;
  htmlCtxtUseOptions(context, HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NOIMPLIED);
  htmlParseDocument(context);
  // Freeing the parser context does not free a document attached to it.
  if (context->myDoc) xmlFreeDoc(context->myDoc);
  htmlFreeParserCtxt(context);
  return sanitizer;
}

std::string SummarySanitizer::escapedText(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t from = 0;
  // Each round escapes one line and adds a break if a newline ended it. For "a\n" the second round
  // starts at 2, the size, appends nothing and stops, leaving "a" and one break.
  for (size_t at = text.find('\n'); from <= text.size(); at = text.find('\n', from)) {
    const size_t end = at == std::string::npos ? text.size() : at;
    appendEscaped(out, text.data() + from, end - from);
    if (at == std::string::npos) break;
    out += "<br>";
    from = at + 1;
  }
  return out;
}
