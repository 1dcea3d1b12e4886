#include "reader/PageScript.h"

#include "platform/Resources.h"
#include "platform/WebViewHost.h"
#include "storage/MiscUtils.h"

#include <cstdlib>
#include <cstring>

namespace {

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

std::string PageScript::evaluate(const std::string& call) { return page_.stringByEvaluatingJavaScriptFromString(call); }

int32_t PageScript::evaluateIntegerOrNone(const std::string& call) {
  std::string answer = evaluate(call);
  // An unloaded page answers nothing at all, which is no number either.
  if (answer.empty()) return -1;
  return static_cast<int32_t>(strtol(answer.c_str(), nullptr, 10));
}

int32_t PageScript::evaluateInteger(const std::string& call) {
  return static_cast<int32_t>(strtol(evaluate(call).c_str(), nullptr, 10));
}

PageScript::LinkAtPoint PageScript::getLinkAtPoint(double x, double y) {
  return parseLinkAtPoint(evaluate("GetLinkAtPoint(" + decimal(x) + ", " + decimal(y) + ")"));
}

std::string PageScript::getElementFromPoint(int32_t a, int32_t b, int32_t c, int32_t vertical) {
  return evaluate("getElementFromPoint(" + integer(a) + "," + integer(b) + "," + integer(c) + "," + integer(vertical) +
                  ")");
}

std::string PageScript::selectedText() { return evaluate("window.getSelection().toString()"); }

void PageScript::removeSelection() { evaluate("window.getSelection().removeAllRanges()"); }

int32_t PageScript::getSelectionCoords(bool vertical) {
  return evaluateInteger("getSelectionCoords(" + integer(vertical ? 1 : 0) + ")");
}

int32_t PageScript::anchorOffset(const std::string& anchor, bool vertical) {
  return evaluateIntegerOrNone("Leafwright_AnchorOffset(" + literal(anchor) + "," + integer(vertical ? 1 : 0) + ")");
}

int32_t PageScript::contentEnd(bool vertical) {
  return evaluateIntegerOrNone("Leafwright_ContentEnd(" + integer(vertical ? 1 : 0) + ")");
}

int32_t PageScript::pageTextPlace(bool vertical, int32_t start, int32_t extent) {
  return evaluateIntegerOrNone("Leafwright_PageTextPlace(" + integer(vertical ? 1 : 0) + "," + integer(start) + "," +
                               integer(extent) + ")");
}

int32_t PageScript::pageOfTextPlace(int32_t place, bool vertical, int32_t extent) {
  return evaluateIntegerOrNone("Leafwright_PageOfTextPlace(" + integer(place) + "," + integer(vertical ? 1 : 0) + "," +
                               integer(extent) + ")");
}

int32_t PageScript::fitImages(bool vertical) {
  return evaluateInteger("Leafwright_FitImages(" + integer(vertical ? 1 : 0) + ")");
}

bool PageScript::anchorOpensPage(const std::string& anchor, bool vertical) {
  return evaluateInteger("Leafwright_AnchorOpensPage(" + literal(anchor) + "," + integer(vertical ? 1 : 0) + ")") == 1;
}

std::string PageScript::fitBlocks(bool vertical) {
  return evaluate("Leafwright_FitBlocks(" + integer(vertical ? 1 : 0) + ")");
}

int32_t PageScript::highlightString(const std::string& text, int32_t noteId) {
  return evaluateInteger("Leafwright_HighlightString(" + literal(text) + "," + literal(integer(noteId)) + ")");
}

int32_t PageScript::jumpToAnchor(const std::string& anchor) {
  return evaluateInteger("JumpToAnchor(" + literal(anchor) + ")");
}

std::string PageScript::literal(const std::string& text) {
  std::string result = "'";
  for (size_t i = 0; i < text.size(); ++i) {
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
  size_t valueStart = separator + strlen(kAnswerSeparator);
  // Only the part up to a further separator is the value, as the answer's format says.
  std::string value = answer.substr(valueStart, answer.find(kAnswerSeparator, valueStart) - valueStart);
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
  return colon != std::string::npos && url.compare(0, colon, "myweb") == 0;
}

std::string PageScript::resourceText() { return Resources::load("Leafwright.js"); }

std::string PageScript::sheetChoiceScript(bool vertical) {
  return "Leafwright_TakeSheetsFor(" + integer(vertical ? 1 : 0) + ");";
}

const char* PageScript::anchorScript(bool vertical) {
  return vertical ? kVerticalAnchorScript : kHorizontalAnchorScript;
}
