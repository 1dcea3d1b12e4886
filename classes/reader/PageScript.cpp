/*
 * Turns the reader's questions to the loaded page into JavaScript calls, and the text that comes
 * back into C++ values. Each question builds its call as a string, with free text quoted by
 * literal, and hands it to one of three evaluate helpers that differ in how they read the answer.
 * Results arrive only through the callback. The functions called by name must be in the page
 * beforehand; JumpToAnchor, for one, comes from the text anchorScript returns.
 */
#include "reader/PageScript.h"

#include "platform/Resources.h"
#include "platform/WebViewHost.h"
#include "storage/MiscUtils.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Setting the hash makes the engine scroll to the anchor, so the offset read right after it is the
// anchor's. Both scripts define the same function name, so a page takes the one for its paging
// direction.
const char* const kHorizontalAnchorScript =
    "    function JumpToAnchor(anchor){    window.location.hash=anchor;    return window.pageXOffset;    }    ";
const char* const kVerticalAnchorScript =
    "        function JumpToAnchor(anchor){        window.location.hash=anchor;        return window.pageYOffset;"
    "        }        ";

const char* const kAnswerSeparator = ";;;";

std::string integer(int32_t value) { return std::to_string(value); }

// Six decimals, as the page's coordinates have always been passed.
std::string decimal(double value) { return MiscUtils::stringWithFormat("%f", value); }

}  // namespace

void PageScript::evaluate(const std::string& call, Answer<std::string> done) {
  // An empty callback is caught here, because the wrapper below would call it without a test.
  if (!done) {
    page_.evaluateScript(call);
    return;
  }
  page_.evaluateScript(call, [done = std::move(done)](const std::string& answer) { done(answer); });
}

void PageScript::evaluateIntegerOrNone(const std::string& call, Answer<int32_t> done) {
  if (!done) {
    page_.evaluateScript(call);
    return;
  }
  // For questions where 0 is a real answer: no answer becomes -1 and stays distinct from the
  // chapter's start.
  page_.evaluateScript(call, [done = std::move(done)](const std::string& answer) { done(integerOrNone(answer)); });
}

void PageScript::evaluateInteger(const std::string& call, Answer<int32_t> done) {
  if (!done) {
    page_.evaluateScript(call);
    return;
  }
  page_.evaluateScript(call, [done = std::move(done)](const std::string& answer) {
    // Here an empty answer, or one that does not begin with a number, reads as 0.
    done(static_cast<int32_t>(strtol(answer.c_str(), nullptr, 10)));
  });
}

int32_t PageScript::integerOrNone(const std::string& answer) {
  // An unloaded page answers nothing at all, which is no number either.
  if (answer.empty()) return -1;
  // Takes the leading whole number and drops the rest, so "12.7" gives 12; text without a number
  // gives 0, not -1.
  return static_cast<int32_t>(strtol(answer.c_str(), nullptr, 10));
}

std::vector<int32_t> PageScript::integers(const std::string& answer, size_t count) {
  std::vector<int32_t> values;
  size_t start = 0;
  // "5,,9" with a count of 4 gives 5, -1, 9, -1: the empty field reads as none and the resize
  // fills the missing one. Allowing start to equal the size lets a trailing comma yield its empty
  // field too. Fields beyond count are ignored.
  while (values.size() < count && start <= answer.size()) {
    const size_t comma = std::min(answer.find(',', start), answer.size());
    values.push_back(integerOrNone(answer.substr(start, comma - start)));
    start = comma + 1;
  }
  values.resize(count, -1);
  return values;
}

void PageScript::getLinkAtPoint(double x, double y, Answer<LinkAtPoint> done) {
  evaluate("GetLinkAtPoint(" + decimal(x) + ", " + decimal(y) + ")",
           [done = std::move(done)](const std::string& answer) {
             // Tested here because the lambda itself is never empty, so evaluate's own test cannot
             // notice a missing done.
             if (done) done(parseLinkAtPoint(answer));
           });
}

void PageScript::getElementFromPoint(int32_t a, int32_t b, int32_t c, int32_t vertical, Answer<std::string> done) {
  evaluate("getElementFromPoint(" + integer(a) + "," + integer(b) + "," + integer(c) + "," + integer(vertical) + ")",
           std::move(done));
}

void PageScript::selectedText(Answer<std::string> done) {
  evaluate("window.getSelection().toString()", std::move(done));
}

void PageScript::removeSelection() { evaluate("window.getSelection().removeAllRanges()", {}); }

void PageScript::getSelectionCoords(bool vertical, Answer<int32_t> done) {
  evaluateInteger("getSelectionCoords(" + integer(vertical ? 1 : 0) + ")", std::move(done));
}

void PageScript::anchorOffset(const std::string& anchor, bool vertical, Answer<int32_t> done) {
  evaluateIntegerOrNone("Leafwright_AnchorOffset(" + literal(anchor) + "," + integer(vertical ? 1 : 0) + ")",
                        std::move(done));
}

void PageScript::anchorOffsets(const std::vector<std::string>& anchors, bool vertical,
                               Answer<std::vector<int32_t>> done) {
  std::string list;
  for (const std::string& anchor : anchors) list += (list.empty() ? "" : ",") + literal(anchor);
  // Taken by value for the callback, which may run when the caller's vector is gone; it fixes the
  // result at one entry for each anchor, in their order, even if the page answers nothing.
  const size_t count = anchors.size();
  evaluate("[" + list + "].map(function(a){return Leafwright_AnchorOffset(a," + integer(vertical ? 1 : 0) +
               ");}).join(',')",
           [done = std::move(done), count](const std::string& answer) {
             if (done) done(integers(answer, count));
           });
}

void PageScript::focusedOffset(bool vertical, Answer<int32_t> done) {
  evaluateIntegerOrNone("Leafwright_FocusedOffset(" + integer(vertical ? 1 : 0) + ")", std::move(done));
}

void PageScript::pageText(bool vertical, int32_t start, int32_t extent, Answer<std::string> done) {
  evaluate("Leafwright_PageText(" + integer(vertical ? 1 : 0) + "," + integer(start) + "," + integer(extent) + ")",
           std::move(done));
}

void PageScript::contentEnd(bool vertical, Answer<int32_t> done) {
  // No answer arrives as -1, which PageGeometry::lengthThroughContent treats as an unknown end.
  evaluateIntegerOrNone("Leafwright_ContentEnd(" + integer(vertical ? 1 : 0) + ")", std::move(done));
}

void PageScript::pageTextPlace(bool vertical, int32_t start, int32_t extent, Answer<int32_t> done) {
  evaluateIntegerOrNone("Leafwright_PageTextPlace(" + integer(vertical ? 1 : 0) + "," + integer(start) + "," +
                            integer(extent) + ")",
                        std::move(done));
}

void PageScript::pageOfTextPlace(int32_t place, bool vertical, int32_t extent, Answer<int32_t> done) {
  evaluateIntegerOrNone("Leafwright_PageOfTextPlace(" + integer(place) + "," + integer(vertical ? 1 : 0) + "," +
                            integer(extent) + ")",
                        std::move(done));
}

void PageScript::fitImages(bool vertical, Answer<int32_t> done) {
  evaluateInteger("Leafwright_FitImages(" + integer(vertical ? 1 : 0) + ")", std::move(done));
}

void PageScript::anchorOpensPage(const std::string& anchor, bool vertical, Answer<bool> done) {
  evaluateInteger("Leafwright_AnchorOpensPage(" + literal(anchor) + "," + integer(vertical ? 1 : 0) + ")",
                  [done = std::move(done)](int32_t answer) {
                    // Anything but 1 is false, including the 0 that an empty answer becomes.
                    if (done) done(answer == 1);
                  });
}

void PageScript::fitBlocks(bool vertical, Answer<std::string> done) {
  evaluate("Leafwright_FitBlocks(" + integer(vertical ? 1 : 0) + ")", std::move(done));
}

void PageScript::highlightString(const std::string& text, int32_t noteId, Answer<int32_t> done) {
  // The id goes over as a quoted string, '12', unlike the bare numbers of the other calls.
  evaluateInteger("Leafwright_HighlightString(" + literal(text) + "," + literal(integer(noteId)) + ")",
                  std::move(done));
}

void PageScript::jumpToAnchor(const std::string& anchor, Answer<int32_t> done) {
  evaluateInteger("JumpToAnchor(" + literal(anchor) + ")", std::move(done));
}

std::string PageScript::literal(const std::string& text) {
  std::string result = "'";
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, since with a signed char the bytes of UTF-8 text above 0x7f would be negative and
    // fall under the control character test below.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\' || c == '\'') {
      result += '\\';
      result += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      result += MiscUtils::stringWithFormat("\\u%04x", c);
    } else if (c == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xa8 || static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
      // U+2028 and U+2029 end a line in older script engines, inside a literal too.
      result += static_cast<unsigned char>(text[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
      // Skips the other two bytes of the three-byte sequence; the loop's own step passes the
      // first.
      i += 2;
    } else {
      result += static_cast<char>(c);
    }
  }
  return result + "'";
}

PageScript::LinkAtPoint PageScript::parseLinkAtPoint(const std::string& answer) {
  LinkAtPoint link;
  size_t separator = answer.find(kAnswerSeparator);
  if (separator == std::string::npos) return link;
  std::string kind = answer.substr(0, separator);
  // "img;;;a.png;;;x" gives the value "a.png". Without a second separator, find returns npos, and
  // the length computed from it still reaches past the end, so substr takes all that is left.
  size_t valueStart = separator + strlen(kAnswerSeparator);
  // Only the part up to a further separator is the value, as the answer's format says.
  std::string value = answer.substr(valueStart, answer.find(kAnswerSeparator, valueStart) - valueStart);
  // An empty value or an unknown kind returns the link as it was made, so kind and value are set
  // together or not at all.
  if (value.empty()) return link;
  if (kind == "bookmark")
    link.kind = LinkAtPoint::Kind::Note;
  else if (kind == "a")
    link.kind = LinkAtPoint::Kind::Link;
  else if (kind == "img")
    link.kind = LinkAtPoint::Kind::Image;
  else
    return link;
  link.value = value;
  return link;
}

bool PageScript::isPageReport(const std::string& url) {
  size_t colon = url.find(':');
  // The scheme must match in full: "myweb:x" passes, while "mywebs:x" and text without a colon do
  // not.
  return colon != std::string::npos && url.compare(0, colon, "myweb") == 0;
}

std::string PageScript::resourceText() { return Resources::load("Leafwright.js"); }

std::string PageScript::sheetChoiceScript(bool vertical) {
  return "Leafwright_TakeSheetsFor(" + integer(vertical ? 1 : 0) + ");";
}

const char* PageScript::anchorScript(bool vertical) {
  return vertical ? kVerticalAnchorScript : kHorizontalAnchorScript;
}
