// Turns a catalog's summary markup (an Atom content of type "html" or "xhtml", an OPDS 2.0
// description) into HTML that the detail page can show as it is: text formatting, lists,
// tables and links survive; scripts, styles, frames, forms, pictures and every other way to
// load something or run something are dropped with what they hold, and so are all
// attributes but a link's http(s) href. The plain text beside it feeds the list's rows.
//
// Events come from the caller's own parse (the xhtml inside an Atom feed) or from
// sanitizeHtml's HTML parser. Element names compare without regard to case or prefix.
#pragma once

#include <string>
#include <vector>

class SummarySanitizer {
 public:
  void startElement(const std::string& name, const char* href);
  void endElement(const std::string& name);
  void text(const char* characters, size_t length);

  // The markup so far, with the elements still open closed.
  std::string html() const;
  // White space collapsed, both ends trimmed.
  std::string plainText() const;

  // Parses html as an HTML fragment (never fetching anything) and sanitizes it.
  static SummarySanitizer sanitizeHtml(const std::string& html);
  // Text as HTML, its line breaks kept.
  static std::string escapedText(const std::string& text);

 private:
  std::string html_;
  std::string text_;
  int dropDepth_ = 0;  // inside an element dropped with its content
  std::vector<std::string> open_;
};
