/*
 * Builds small books, opens them in a real reader window and measures how the shown chapter lies
 * on its pages. The HTML helpers supply chapter bodies, addBook() or importFile() puts a book into
 * the temporary library, and open() shows it and returns once loading has ended. From then on
 * pageLayout() can run its measuring script in the web view and turn the JSON answer into a
 * PageLayout. Tests share the reader and window members, which open() fills and TearDown()
 * releases. Waiting is done by running the main loop, because GTK and the web engine make progress
 * only while it turns.
 */
#include "ReaderFixture.h"

#include "storage/DbUtils.h"
#include "ingest/ExternalImport.h"
#include "storage/MiscUtils.h"

#include <gtkmm/init.h>

#include <filesystem>

#include <nlohmann/json.hpp>

// The XHTML namespace is needed because addBook() writes the result to an .xhtml file: parsed as
// XML without it, the elements would have no HTML meaning. For the same reason body and head,
// which go in unescaped, must be well-formed XML. rootAttributes lands inside the html tag after a
// space, so lang="ja" gives an html element with that attribute, and an empty string adds nothing.
std::string chapterHtml(const std::string& body, const std::string& head, const std::string& rootAttributes) {
  return "<html xmlns=\"http://www.w3.org/1999/xhtml\"" + (rootAttributes.empty() ? "" : " " + rootAttributes) +
         "><head>" + head + "</head><body>" + body + "</body></html>";
}

// Numbers the paragraphs from 0 to n - 1, so that text taken from one page can be told from text
// on another. How many pages they make depends on the window and the text size, so tests ask for
// the page count instead of assuming one; n of 0 gives an empty body.
std::string paragraphs(int n) {
  std::string body;
  for (int i = 0; i < n; ++i)
    body += "<p>Paragraph " + std::to_string(i) +
            " of the fixture, with enough ordinary words in it to wrap over a few lines of the page.</p>";
  return body;
}

// Makes sections that fill one page each, provided pageHeight is the height the page leaves for
// text. With 3 and 400, s0 and s1 are 400 pixels high and s2 is as high as its line. Margins are
// zero because they would add to the height and push each later section further off its page. The
// ids s0, s1 and so on name the sections, a0, a1 and so on the text inside them.
std::string forcedPages(int pages, int pageHeight) {
  std::string body;
  for (int i = 0; i < pages; ++i)
    // The last section keeps its own height: a full last one would leave an empty column.
    body += "<div id=\"s" + std::to_string(i) + "\" style=\"" +
            (i + 1 < pages ? "height:" + std::to_string(pageHeight) + "px;" : std::string()) +
            "margin:0;overflow:hidden\"><span id=\"a" + std::to_string(i) + "\">Section " + std::to_string(i) +
            "</span></div>";
  return body;
}

// The script answers with both numbers in one string, such as "160 42.5": the first stod stops at
// the space and the second starts behind it. The point is relative to the viewport, so it changes
// when the view scrolls to another page. The selector is put between single quotes, so it must
// contain none itself, and it has to match an element, since the script reads the rectangle
// without a check.
std::pair<double, double> centreOf(MyWebView& view, const std::string& selector) {
  std::string at = evaluated(view,
      "(function(){var r=document.querySelector('" + selector +
      "').getBoundingClientRect();return (r.left+r.width/2)+' '+(r.top+r.height/2);})()");
  return {std::stod(at), std::stod(at.substr(at.find(' ') + 1))};
}

// Takes the point anew on each call, so it fits the page now shown, and waits for the answer that
// getLinkAtPoint() gives through its callback.
PageScript::LinkAtPoint linkAtCentreOf(MyWebView& view, const std::string& selector) {
  const std::pair<double, double> centre = centreOf(view, selector);
  return awaited<PageScript::LinkAtPoint>(
      [&](auto done) { PageScript(view).getLinkAtPoint(centre.first, centre.second, done); });
}

namespace {

// Measures the shown chapter against its pages (see PageLayout). What a box clips its content
// to (an SVG viewport, overflow:hidden) is what shows of that content. Along the paging
// direction a line counts by its visible characters, each by its own box: less than a
// pixel of rounding over a page edge, white space hanging past the line's end and up to a
// tenth of an em of a glyph's side bearing show nothing on the neighbouring page. Across
// it, a line is its line height centred on its text: a line height below the font's
// height leaves the text's box taller than the line, and lines stack by their line
// height; a pixel of slack takes the rounding of that centring. Ruby text is its glyphs. Two lines print over each
// other when those bands share more than a quarter of the smaller both ways (ruby sits over
// its base by design). A heading's next line is the text that follows it; a box paints when
// it has a background or a border, and up to 8 pixels of it may lie over an edge.
const char* const kMeasurePages = R"js(
(function (vertical, extent, across, pageCount, fillThreshold) {
  var edgeSlack = 0.5;
  var result = {cutLines: 0, linesOutside: 0, offPages: 0, imagesOff: 0, overlaps: 0, underfilledPages: 0, rubyLinesMoved: 0,
                headingsApart: 0, splitRows: 0, paintedAcross: 0, blankPages: [], faults: []};
  var items = [];  // what shows, in document order: {a: along, c: across, box, what, element, ...}
  var shown = {};
  var clips = new Map();
  var styles = new Map();
  var range = document.createRange();
  function box(left, top, right, bottom) {
    return {left: left, top: top, right: right, bottom: bottom, width: right - left, height: bottom - top};
  }
  function intersect(r, clip) {
    if (!clip) return r;
    return box(Math.max(r.left, clip.left), Math.max(r.top, clip.top), Math.min(r.right, clip.right),
               Math.min(r.bottom, clip.bottom));
  }
  function along(r) {
    return vertical ? [r.top + scrollY, r.bottom + scrollY] : [r.left + scrollX, r.right + scrollX];
  }
  function crossing(r) { return vertical ? [r.left, r.right] : [r.top, r.bottom]; }
  function page(at) { return Math.floor(at / extent); }
  function onePage(a) { return page(a[0] + edgeSlack) === page(a[1] - edgeSlack); }
  // Before the first page or after the last, where no page turn reaches.
  function offPages(r, what) {
    var a = along(r);
    if (page(a[1] - edgeSlack) >= 0 && page(a[0] + edgeSlack) < pageCount) return false;
    result.offPages++;
    fault('off the pages', r, what);
    return true;
  }
  function clipOf(element) {
    if (!element || element === document.body || element === document.documentElement) return null;
    if (clips.has(element)) return clips.get(element);
    var clip = clipOf(element.parentElement);
    var style = getComputedStyle(element);
    if (style.overflowX !== 'visible' || style.overflowY !== 'visible') {
      clip = intersect(element.getBoundingClientRect(), clip);
    }
    clips.set(element, clip);
    return clip;
  }
  // An element's line height and font size as the page shows them: a transform (a fixed
  // page scaled to fit) scales both.
  function styleOf(element) {
    if (!styles.has(element)) {
      var style = getComputedStyle(element);
      var scale = 1;
      for (var e = element; e; e = e.parentElement) {
        var transform = e === element ? style.transform : getComputedStyle(e).transform;
        if (transform && transform !== 'none') scale *= new DOMMatrix(transform).a;
      }
      styles.set(element, {lineHeight: parseFloat(style.lineHeight) * scale, fontSize: parseFloat(style.fontSize) * scale});
    }
    return styles.get(element);
  }
  function fault(kind, r, what) {
    if (result.faults.length >= 12) return;
    var a = along(r), c = crossing(r);
    result.faults.push(kind + ' on page ' + page(a[0] + edgeSlack) + ' along ' + a[0].toFixed(2) + '..' +
                       a[1].toFixed(2) + ' across ' + c[0].toFixed(2) + '..' + c[1].toFixed(2) + ': ' + what);
  }
  function show(r) {
    var a = along(r), c = crossing(r);
    if (r.width <= 0 || r.height <= 0 || c[1] <= 0 || c[0] >= across) return;
    for (var p = page(a[0] + edgeSlack); p <= page(a[1] - edgeSlack); p++) shown[p] = true;
  }
  // The visible boxes of node's characters other than white space, in text order. A
  // character's range can also give a rectangle of the line before (at a soft wrap, where
  // that line's hanging space ends): the box kept is the one in the line of its neighbour.
  function characterBoxes(node, clip) {
    var text = node.nodeValue, candidates = [];
    for (var i = 0; i < text.length; i++) {
      var length = text.charCodeAt(i) >= 0xD800 && text.charCodeAt(i) < 0xDC00 ? 2 : 1;
      if (!/\s/.test(text[i])) {
        range.setStart(node, i);
        range.setEnd(node, Math.min(text.length, i + length));
        var rects = range.getClientRects(), found = [];
        for (var k = 0; k < rects.length; k++) {
          var r = intersect(rects[k], clip);
          if (r.width > 0 && r.height > 0) found.push(r);
        }
        if (found.length) candidates.push(found);
      }
      i += length - 1;
    }
    function middle(r) { var c = crossing(r); return (c[0] + c[1]) / 2; }
    return candidates.map(function (found, n) {
      if (found.length === 1) return found[0];
      var neighbour = candidates[n + 1] || candidates[n - 1];
      if (!neighbour) return found[0];
      var to = middle(neighbour[0]);
      return found.reduce(function (best, r) { return Math.abs(middle(r) - to) < Math.abs(middle(best) - to) ? r : best; });
    });
  }
  // A line is cut when its characters do not all lie on one page. The characters are
  // grouped into lines by where they stand across the lines, never by the text's line
  // rectangles: a line whose glyphs are taller than its line height reaches into the page
  // before, and the engine reports its rectangle as the union of both pages' pieces.
  function measureCuts(node, boxes, style) {
    var lines = [], line = null, previous = null;
    boxes.forEach(function (b) {
      var c = crossing(b), mid = (c[0] + c[1]) / 2;
      if (!line || Math.abs(mid - previous) > Math.max(style.lineHeight || 0, c[1] - c[0]) / 2) {
        line = [];
        lines.push(line);
      }
      line.push(b);
      previous = mid;
    });
    var allowance = style.fontSize / 10;
    lines.forEach(function (characters) {
      var first = along(characters[0]), home = page((first[0] + first[1]) / 2);
      var off = characters.filter(function (ch) {
        var a = along(ch);
        return a[0] < home * extent - allowance || a[1] > (home + 1) * extent + allowance;
      });
      if (!off.length) return;
      result.cutLines++;
      fault('cut line', off[0], JSON.stringify(node.nodeValue.trim().substring(0, 40)));
    });
  }
  function measureLine(node, r, clip, style, characters) {
    var what = JSON.stringify(node.nodeValue.trim().substring(0, 40));
    var c = crossing(r), parent = node.parentElement, ruby = !!parent.closest('rt, rp');
    // Ruby text sits over its base's line, in no line of its own: its glyphs are what it takes.
    if (style.lineHeight > 0 && !ruby) {
      var middle = (c[0] + c[1]) / 2;
      c = [middle - style.lineHeight / 2, middle + style.lineHeight / 2];
    }
    if (clip) c = [Math.max(c[0], crossing(clip)[0]), Math.min(c[1], crossing(clip)[1])];
    var visible = intersect(r, clip);
    if (c[1] <= c[0] || visible.width <= 0 || visible.height <= 0) return;
    if (c[0] < -1 || c[1] > across + 1) {
      result.linesOutside++;
      fault('line outside', visible, what);
    }
    if (offPages(visible, what)) return;
    items.push({a: along(visible), c: c, box: visible, what: what, element: parent, text: true,
                ruby: ruby, heading: parent.closest('h1, h2, h3, h4, h5, h6'),
                row: parent.closest('tr')});
    if (onePage(along(visible))) {
      show(visible);
      return;
    }
    characters().filter(function (ch) {
      var x = (ch.left + ch.right) / 2, y = (ch.top + ch.bottom) / 2;
      return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
    }).forEach(show);
  }
  var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT), node;
  while ((node = walker.nextNode())) {
    if (!/\S/.test(node.nodeValue)) continue;
    var parent = node.parentElement, clip = clipOf(parent), style = styleOf(parent), boxes = null;
    var characters = function () { return boxes || (boxes = characterBoxes(node, clip)); };
    range.selectNodeContents(node);
    var rects = range.getClientRects();
    for (var i = 0; i < rects.length; i++) {
      if (rects[i].width > 0 && rects[i].height > 0) measureLine(node, rects[i], clip, style, characters);
    }
    if (boxes) measureCuts(node, boxes, style);
  }
  var images = document.body.querySelectorAll('img, svg, video, canvas');
  for (var j = 0; j < images.length; j++) {
    var image = images[j];
    if (image.parentElement && image.parentElement.closest('svg')) continue;
    var b = intersect(image.getBoundingClientRect(), clipOf(image.parentElement));
    if (b.width <= 0 || b.height <= 0 || offPages(b, '<' + image.localName + '>')) continue;
    show(b);
    var cb = crossing(b);
    items.push({a: along(b), c: cb, box: b, what: '<' + image.localName + '>', element: image});
    if (!onePage(along(b)) || cb[0] < -edgeSlack || cb[1] > across + edgeSlack) {
      result.imagesOff++;
      fault('image off', b, image.outerHTML.substring(0, 60));
    }
  }
  // ---- What the lines, boxes and headings of the whole chapter show together ----
  function forcedBreak(value) { return /^(page|always|left|right|recto|verso|column)$/.test(value); }
  function startPage(element) {
    var rects = element.getClientRects();
    for (var i = 0; i < rects.length; i++) {
      if (rects[i].width > 0 || rects[i].height > 0) return page(along(rects[i])[0] + edgeSlack);
    }
    return -1;
  }
  // Whether a break the book asks for comes right before element, which starts page p.
  function breakAsked(element, p) {
    for (var e = element; e && e !== document.body; e = e.parentElement) {
      if (startPage(e) !== p) return false;
      var style = getComputedStyle(e);
      if (forcedBreak(style.breakBefore) || forcedBreak(style.pageBreakBefore)) return true;
      var before = e.previousElementSibling;
      if (before) {
        var previous = getComputedStyle(before);
        return forcedBreak(previous.breakAfter) || forcedBreak(previous.pageBreakAfter);
      }
    }
    return false;
  }
  function pageOf(item) { return page((item.a[0] + item.a[1]) / 2); }
  // Text over text: line boxes of different lines that share more than a quarter of the
  // smaller one both ways (a large letter's line box beside a heading's is mostly empty).
  var overlapShare = 0.25;
  var byPage = {};
  items.forEach(function (item) {
    if (item.text && !item.ruby) (byPage[pageOf(item)] = byPage[pageOf(item)] || []).push(item);
  });
  Object.keys(byPage).forEach(function (p) {
    var list = byPage[p];
    for (var i = 0; i < list.length; i++) {
      for (var j = i + 1; j < list.length; j++) {
        var x = list[i], y = list[j];
        var alongShared = Math.min(x.a[1], y.a[1]) - Math.max(x.a[0], y.a[0]);
        var acrossShared = Math.min(x.c[1], y.c[1]) - Math.max(x.c[0], y.c[0]);
        if (alongShared > Math.max(1, overlapShare * Math.min(x.a[1] - x.a[0], y.a[1] - y.a[0])) &&
            acrossShared > Math.max(1, overlapShare * Math.min(x.c[1] - x.c[0], y.c[1] - y.c[0]))) {
          result.overlaps++;
          fault('text over text', x.box, x.what + ' and ' + y.what);
        }
      }
    }
  });
  // Pages left under the fill threshold although what opens the next page would have fitted
  // and the book asks for no break there.
  // A heading opens a page together with its start margin (which it needs where it follows
  // other text) and as many lines of what follows it as may open a page (the orphans).
  var used = {}, first = {}, lastPage = -1;
  function startOf(item) { return vertical ? across - item.c[1] : item.c[0]; }
  function reachOf(item) { return vertical ? across - item.c[0] : item.c[1]; }
  items.forEach(function (item, n) {
    var p = pageOf(item), start = startOf(item);
    used[p] = Math.max(used[p] || 0, reachOf(item));
    if (!first[p] || start < first[p].start) {
      var end = reachOf(item), margin = 0;
      if (item.heading) {
        margin = Math.max(0, parseFloat(getComputedStyle(item.heading).marginBlockStart) || 0);
        var lines = 0, line = null;
        for (var k = n + 1; k < items.length && pageOf(items[k]) === p; k++) {
          var next = items[k];
          if (next.text && next.heading !== item.heading) {
            if (line && Math.abs(startOf(next) - startOf(line)) < 1) continue;  // the same line
            var orphans = parseInt(getComputedStyle(next.element).orphans, 10) || 2;
            if (++lines > orphans) break;
            line = next;
          }
          end = Math.max(end, reachOf(next));
        }
      }
      first[p] = {start: start, size: end - start + margin, item: item};
    }
    lastPage = Math.max(lastPage, p);
  });
  for (var q = 0; q < lastPage; q++) {
    var next = first[q + 1];
    if (!(q in used) || !next || used[q] >= fillThreshold * across) continue;
    if (next.size > across - used[q] || breakAsked(next.item.element, q + 1)) continue;
    if (next.item.ruby) {
      result.rubyLinesMoved++;
      fault('line with ruby moved on', next.item.box, (100 * used[q] / across).toFixed(0) + '% full before ' +
            next.item.what);
      continue;
    }
    result.underfilledPages++;
    fault('under-filled page', next.item.box, (100 * used[q] / across).toFixed(0) + '% full before ' + next.item.what);
  }
  // A heading stays with what follows it: neither alone at a page's foot nor over two pages.
  var texts = items.filter(function (item) { return item.text; });
  for (var h = 0; h < texts.length; h++) {
    var heading = texts[h].heading;
    if (!heading || (texts[h + 1] && texts[h + 1].heading === heading)) continue;
    var own = texts.filter(function (item) { return item.heading === heading; });
    var following = texts[h + 1], at = pageOf(texts[h]);
    // Parted only where it need not be: not when the book asks for a break there, nor when
    // the heading opens its page already (one that is split then is more than the page holds).
    var firstOwn = texts.indexOf(own[0]);
    var opensPage = firstOwn === 0 || pageOf(texts[firstOwn - 1]) !== pageOf(own[0]);
    var split = pageOf(own[0]) !== at && !opensPage;
    var apart = following && pageOf(following) !== at && !opensPage &&
                !breakAsked(following.element, pageOf(following));
    if (split || apart) {
      result.headingsApart++;
      fault('heading apart', texts[h].box, texts[h].what);
    }
  }
  // A table row that would fit one page is not split over two.
  var rows = new Map();
  items.forEach(function (item) {
    if (!item.row) return;
    if (!rows.has(item.row)) rows.set(item.row, {}); 
    var pages = rows.get(item.row), p = pageOf(item);
    pages[p] = pages[p] ? [Math.min(pages[p][0], item.c[0]), Math.max(pages[p][1], item.c[1]), item] : [item.c[0], item.c[1], item];
  });
  rows.forEach(function (pages) {
    var keys = Object.keys(pages);
    if (keys.length < 2) return;
    var size = keys.reduce(function (sum, p) { return sum + pages[p][1] - pages[p][0]; }, 0);
    if (size > across / 2) return;
    result.splitRows++;
    fault('split row', pages[keys[1]][2].box, pages[keys[1]][2].what);
  });
  // Boxes that paint (a background, a border) lie inside one page: a table or a block wider
  // than the page would print over the next page's text.
  function paints(style) {
    if (style.backgroundImage !== 'none' || !/rgba\(.*, 0\)|transparent/.test(style.backgroundColor)) return true;
    return ['Top', 'Right', 'Bottom', 'Left'].some(function (side) {
      return parseFloat(style['border' + side + 'Width']) > 0 && style['border' + side + 'Style'] !== 'none' &&
             style['border' + side + 'Style'] !== 'hidden';
    });
  }
  // A few pixels over the edge (a negative margin, a border) cover no text of the next page.
  var paintSlack = 8;
  var elements = document.body.getElementsByTagName('*');
  for (var e = 0; e < elements.length; e++) {
    var element = elements[e];
    if (/^(img|svg|video|canvas|highlight)$/i.test(element.localName) || element.closest('svg')) continue;
    var style = getComputedStyle(element);
    if (style.display === 'none' || style.visibility === 'hidden' || !paints(style)) continue;
    var boxes = element.getClientRects(), clip = clipOf(element.parentElement);
    for (var b = 0; b < boxes.length; b++) {
      var v = intersect(boxes[b], clip);
      if (v.width <= 0 || v.height <= 0) continue;
      var cv = crossing(v);
      var av = along(v), home = page((av[0] + av[1]) / 2);
      if (av[0] < home * extent - paintSlack || av[1] > (home + 1) * extent + paintSlack || cv[0] < -paintSlack ||
          cv[1] > across + paintSlack) {
        result.paintedAcross++;
        fault('painted across', v, '<' + element.localName + '>');
        break;
      }
    }
  }
  for (var blank = 0; blank < pageCount; blank++) {
    if (!shown[blank]) result.blankPages.push(blank);
  }
  return JSON.stringify(result);
})
)js";

}  // namespace

// Starts each entry with a line break and an indent, so the text can be appended to a failure
// message as it is; with nothing to report it is empty. It lists blank pages and fault
// descriptions but not the counters. Page numbers count from 0.
std::string PageLayout::describe() const {
  std::string text;
  for (int page : blankPages) text += "\n  blank page " + std::to_string(page);
  for (const std::string& fault : faults) text += "\n  " + fault;
  return text;
}

// A page that is not its chapter's last is at least half full, unless what opens the next
// page would not have fitted in the rest or the book asks for a break there.
constexpr double kFillThreshold = 0.5;

// Extent is the page's size along the direction of paging and across its size the other way: a 320
// x 480 frame gives 320 and 480 in horizontal mode, 480 and 320 in vertical mode. The script finds
// a position's page by dividing by extent, so the frame must be the one the chapter was laid out
// for. pageCount sets which pages exist: what lies beyond them counts as off the pages, and an
// existing page that shows nothing as blank.
PageLayout pageLayout(MyWebView& view, int32_t pageCount) {
  const bool vertical = view.isVerticalMode;
  const int extent = static_cast<int>(vertical ? view.frame().height : view.frame().width);
  const int across = static_cast<int>(vertical ? view.frame().width : view.frame().height);
  // The script is a function in parentheses, and the argument list appended here calls it. The
  // fill threshold works like this: with across 480, a page filled up to 200 is below 240 and
  // therefore suspect. It counts as under-filled if what opens the next page takes at most the
  // remaining 280 and the book asks for no break there.
  std::string answer = evaluated(view,
      std::string(kMeasurePages) + "(" + (vertical ? "true" : "false") + "," + std::to_string(extent) + "," +
      std::to_string(across) + "," + std::to_string(pageCount) + "," + std::to_string(kFillThreshold) + ")");
  PageLayout layout;
  // With exceptions switched off, an answer that is not JSON gives a discarded value, which is no
  // object. The test then fails with the raw answer in its message, instead of ending in a parse
  // exception, and the caller gets a default layout.
  nlohmann::json measured = nlohmann::json::parse(answer, nullptr, false);
  if (!measured.is_object()) {
    ADD_FAILURE() << "no page layout: " << answer;
    return layout;
  }
  // The keys must match those of the script's result object: a missing one reads as null, and
  // converting null to a number throws. A line counts as cut when one of its characters leaves the
  // page of the line's first character by more than a tenth of the font size. With pages 320 wide
  // and a 20 pixel font, a character on the first page may reach 322.
  layout.cutLines = measured["cutLines"];
  // Measured across the paging direction with a pixel of slack. Such a line still takes part in
  // the later checks.
  layout.linesOutside = measured["linesOutside"];
  // Text and images that lie wholly before the first page or after the last. They are kept out of
  // the checks for overlaps, page filling, headings and rows, so one misplaced line does not raise
  // those counters as well.
  layout.offPages = measured["offPages"];
  layout.imagesOff = measured["imagesOff"];
  // Counts pairs, not lines: three lines printed over each other give three. Ruby text is left
  // out.
  layout.overlaps = measured["overlaps"];
  // A page that holds nothing at all is passed over here and appears in blankPages instead.
  layout.underfilledPages = measured["underfilledPages"];
  // The same condition as an under-filled page, but where the next page opens with ruby text. It
  // is counted apart, so a test can judge the two separately.
  layout.rubyLinesMoved = measured["rubyLinesMoved"];
  // Counts a heading that is split over pages or parted from the text after it. One that already
  // opens its page is excused, because moving it on would gain nothing, and so is a parting at a
  // break the book asks for.
  layout.headingsApart = measured["headingsApart"];
  // A row on two pages counts only when its pieces together take no more than half of across,
  // which is 240 of 480. A taller row may be split.
  layout.splitRows = measured["splitRows"];
  // Counts an element once, however many of its boxes cross an edge. On the first of several 320
  // pixel pages, a box may reach from -8 to 328 before it counts.
  layout.paintedAcross = measured["paintedAcross"];
  layout.blankPages = measured["blankPages"].get<std::vector<int>>();
  // The script stops describing after 12 faults while its counters go on, so the counters and not
  // the length of this list tell how many there were.
  layout.faults = measured["faults"].get<std::vector<std::string>>();
  return layout;
}

// Each fixture derived from this one inherits the function, and googletest calls it once per
// suite, so the static flag keeps the setup to one run per process. The tests start without
// running a Gtk::Application, so the gtkmm type registration that it would bring is done by hand,
// after gtk_init().
void ReaderTest::SetUpTestSuite() {
  static bool ready = false;
  if (ready) return;
  gtk_init();
  Gtk::init_gtkmm_internals();
  ready = true;
}

// Also called by tests between two books, so it must cope with having run already: the second time
// there is no window and both resets do nothing. The reader goes before the window that shows its
// view. A toplevel belongs to GTK until it is destroyed, which is why the window gets an explicit
// destroy(). The short spin lets work already queued in the main loop run here and not in the next
// test.
void ReaderTest::TearDown() {
  reader.reset();
  if (window) window->destroy();
  window.reset();
  spinFor(20);
}

// Writes the book as an import would leave it, without an archive: one file per chapter in the
// book's extraction folder and the matching rows in the database. Two chapters become
// chapter0.xhtml and chapter1.xhtml with the positions 0 and 1. The folder is joined to the file
// name without a separator, so its path has to end in one. Returning the id lets a call stand
// directly inside open().
std::string ReaderTest::addBook(const std::string& bookId, const std::vector<FixtureChapter>& chapters,
                                const std::string& title) {
  DbUtils db;
  db.initDb();
  std::string folder = MiscUtils::getExtractedBookFilePathById(bookId);
  std::filesystem::create_directories(folder);
  db.addBook(bookId, title, std::string("Fixture Author"), std::nullopt, std::nullopt, std::nullopt,
             MiscUtils::getCurTimeStamp());
  for (size_t i = 0; i < chapters.size(); ++i) {
    std::string path = folder + "chapter" + std::to_string(i) + ".xhtml";
    writeFile(path, chapters[i].html);
    // The size passed on is the length of the HTML in bytes, so text outside ASCII counts for more
    // than its characters.
    db.addChapter(1, bookId, chapters[i].title, path, static_cast<long>(chapters[i].html.size()),
                  static_cast<int32_t>(i));
  }
  return bookId;
}

std::string ReaderTest::importCorpus(const std::string& relativePath) { return importFile(corpusPath(relativePath)); }

// The importer is not asked for the new id; it is found by comparing the id lists from before and
// after. If the library held A and then holds A and B, the answer is B. An import that adds no
// book, because it failed or changed nothing in the list, gives an empty string, which callers
// have to check.
std::string ReaderTest::importFile(const std::string& path) {
  DbUtils db;
  db.initDb();
  std::string copy = home.path() + "/" + std::filesystem::path(path).filename().string();
  // The importer gets a copy inside the temporary home, so the corpus file stays where it is
  // whatever happens to the imported one. Overwriting lets the same book be imported again in one
  // test, and a source that does not exist throws here.
  std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
  std::vector<std::string> before = db.getBookIdList();
  ExternalImport::importMovedFile(copy);
  for (const std::string& id : db.getBookIdList())
    if (std::find(before.begin(), before.end(), id) == before.end()) return id;
  return "";
}

// The asserts leave only this function, not the test that called it, so after a failure the test
// goes on with a reader that may be missing or not yet positioned.
void ReaderTest::open(const std::string& bookId, int width, int height) {
  reader = EPubViewController::initWithBookId(bookId);
  ASSERT_TRUE(reader);
  window = std::make_unique<Gtk::Window>();
  // Without a title bar the view gets the whole of the requested size, which the tests' page
  // numbers and tap positions count on.
  window->set_decorated(false);
  window->set_default_size(width, height);
  window->set_child(reader->view());
  window->present();
  // A window gets its real size only after the main loop has run. Waiting for the width before
  // viewWillAppear() keeps the chapter from being paged for a view that has no size yet.
  ASSERT_TRUE(spinMainLoopUntil([&] { return reader->view().get_width() == width; }));
  reader->viewWillAppear();
  ASSERT_TRUE(waitPositioned());
}

// Returns false if the reader is still loading after 20 seconds. True means only that no load is
// under way: it comes at once when none has begun, and a failed load ends the state too. A test
// that expects a delayed reload therefore waits for the load count first.
bool ReaderTest::waitPositioned() {
  return spinMainLoopUntil([&] { return !reader->isLoading(); }, 20000);
}

// The condition is never met, so the loop runs for the whole time and the false it returns is of
// no interest. A plain sleep would hold up the timers, animations and engine answers that the
// tests are waiting for.
void ReaderTest::spinFor(int ms) {
  spinMainLoopUntil([] { return false; }, ms);
}
