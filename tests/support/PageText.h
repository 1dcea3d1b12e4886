// The text on the page a reader's view shows, read from the engine by the tests' own
// script (not the reader's page script, which is what the tests check). A character is on
// the page when it lies inside the view's viewport, which is one page wide and high.
#pragma once

#include <string>

class WebViewHost;

// The shown page's first character other than white space as "node:offset text": the text
// node's place among the document's text nodes, the character's in it, and some text from
// there. "" for a page without text.
std::string pageFirstText(WebViewHost& view);
// Whether the character a pageFirstText answer names lies on the page shown now.
bool pageHolds(WebViewHost& view, const std::string& firstText);
