// ChapterComposition: how a chapter file becomes the text the page web view loads. The
// style block (the page rule that cuts the chapter into columns one page wide and one
// page high, the text rules from the settings) goes in front of the head's end (the page
// script and the anchor script run beside it as the view's document scripts); vertical reading first turns the quotation marks and
// the simplified characters. Pure functions over plain values, except readChapterText.
//
// The composed text is what the page geometry and the stored positions rest on: its
// rules are written byte for byte as the reader has always written them, followed by the
// overrides that keep a book's own style sheets from breaking the pages (its writing
// mode, margins and maximum sizes on html and body, unbreakable lines; in vertical mode
// floats and forced breaks too).
#pragma once

#include <string>
#include <vector>

class PhraseConverter;

#include "prefs/Settings.h"
#include "prefs/TextStyle.h"

class ChapterComposition {
 public:
  using StyleFont = TextStyle::StyleFont;

  // What the style block is composed from besides the Settings snapshot: the page and the
  // fonts (TextStyle::storedFonts for the stored ones).
  struct StyleInputs : TextStyle::Fonts {
    float pageWidth = 0;
    float pageHeight = 0;
    // Points of every page's own margin on either side of its text (the half gutter of
    // two pages side by side); 0 for none.
    float pageInset = 0;
    bool verticalMode = false;
    std::string language;    // the chapter's language (its root's, else the book's); may be empty
  };
  // The style element, to go before "</head>".
  static std::string composeStyleBlock(const Settings& settings, const StyleInputs& inputs);
  // text with block inserted before the first exact "</head>"; unchanged without one.
  static std::string insertStyleBlock(const std::string& text, const std::string& block);
  // Vertical-mode text: the four curly quotation marks in their vertical forms, then, when
  // convert is set, simplified characters in their traditional forms by converter (text
  // only, never markup).
  static std::string verticalText(const std::string& text, const PhraseConverter& converter, bool convert = true);
  // Whether a book in language (its package's dc:language, as written) is converted to
  // traditional characters in vertical mode: Chinese in simplified script (zh, zh-CN,
  // zh-Hans, zh-SG, zh-MY and their longer tags), and a book of unknown language, which
  // may well be Chinese; never another language, whose own characters would change
  // (Japanese 利点 is no 利點), nor Chinese already in traditional script.
  static bool convertsToTraditional(const std::string& language);
  // The language the chapter's root element declares (xml:lang, else lang), as written;
  // empty when it declares none.
  static std::string chapterLanguage(const std::string& text);
  // Whether vertical mode's quotation marks apply at all: the language is Chinese, or none
  // is known and text has Han characters but no kana.
  static bool isChinese(const std::string& language, const std::string& text);
  // The chapter file as UTF-8 text; empty (and a log line) when it is missing or not
  // valid UTF-8.
  static std::string readChapterText(const std::string& path);
};
