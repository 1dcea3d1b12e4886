/*
 * Finds and rechecks a visible character by running scripts in the page. The position
 * pageFirstText returns is what pageHolds takes, so both must count text nodes in the same order.
 */
#include "PageText.h"

#include "ScriptAnswers.h"

namespace {

// Nodes wholly left of or above the viewport are skipped unmeasured; the others are tested
// character by character, with half a pixel of tolerance for rounding.
const char* const kFirstText =
    "(function(){var w=innerWidth,h=innerHeight,r=document.createRange(),n=0;"
    "var walk=document.createTreeWalker(document.body,NodeFilter.SHOW_TEXT);"
    "for(var t=walk.nextNode();t;t=walk.nextNode(),++n){r.selectNodeContents(t);var all=r.getBoundingClientRect();"
    "if(all.right<0||all.bottom<0)continue;"
    "for(var i=0;i<t.data.length;++i){if(/\\s/.test(t.data[i]))continue;r.setStart(t,i);r.setEnd(t,i+1);"
    "var b=r.getBoundingClientRect();"
    "if(b.width>0&&b.height>0&&b.left>=-0.5&&b.right<=w+0.5&&b.top>=-0.5&&b.bottom<=h+0.5)"
    "return n+':'+i+' '+t.data.substr(i,24);}}return '';})()";

}  // namespace

std::string pageFirstText(WebViewHost& view) { return evaluated(view, kFirstText); }

bool pageHolds(WebViewHost& view, const std::string& firstText) {
  const size_t colon = firstText.find(':'), space = firstText.find(' ');
  // "3:12 some text" splits into node 3 and offset 12. An empty or malformed answer is never on
  // the page.
  if (colon == std::string::npos || space == std::string::npos || space < colon) return false;
  const std::string script =
      "(function(){var n=" + firstText.substr(0, colon) + ",i=" + firstText.substr(colon + 1, space - colon - 1) +
      ";var walk=document.createTreeWalker(document.body,NodeFilter.SHOW_TEXT),t=walk.nextNode();"
      "while(t&&n-->0)t=walk.nextNode();if(!t)return 'no';var r=document.createRange();r.setStart(t,i);"
      "r.setEnd(t,i+1);var b=r.getBoundingClientRect();"
      "return b.left>=-0.5&&b.right<=innerWidth+0.5&&b.top>=-0.5&&b.bottom<=innerHeight+0.5?'yes':'no';})()";
  return evaluated(view, script) == "yes";
}
