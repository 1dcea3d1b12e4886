// The reader's page script. The reader runs it in every chapter once the chapter is parsed
// (the book's own scripts never run). Every function answers with plain text (or a
// number) because the reader reads the results as text. Coordinates are in the web view's
// points, from the top left corner of the shown page.

// What lies under a point: "bookmark;;;<note id>" on a marked note, "a;;;<absolute URL>"
// on a link, "img;;;<absolute URL>" on an image, otherwise the empty text.
function GetLinkAtPoint(x, y) {
  var node = document.elementFromPoint(x, y);
  while (node && node.nodeType === 1) {
    var name = node.nodeName.toLowerCase();
    if (name === 'highlight' && node.getAttribute('data-bookmark-id')) {
      return 'bookmark;;;' + node.getAttribute('data-bookmark-id');
    }
    if (name === 'a' && node.href) {
      return 'a;;;' + node.href;
    }
    if (name === 'img' && node.src) {
      return 'img;;;' + node.src;
    }
    if (name === 'image') {
      var href = node.getAttribute('href') || node.getAttribute('xlink:href');
      if (href) {
        return 'img;;;' + new URL(href, document.baseURI).href;
      }
    }
    node = node.parentNode;
  }
  return '';
}

// The text a bookmark records for the element at the middle of the page: the text of the
// innermost block around the point, white space folded, at most 100 characters. The
// reader passes (half width, half height, half height, 0) in horizontal mode and
// (half height, half width, half width, 1) in vertical mode, so the point is (a, b) or
// (b, a); the third argument is unused.
function getElementFromPoint(a, b, c, vertical) {
  var x = vertical ? b : a;
  var y = vertical ? a : b;
  var node = document.elementFromPoint(x, y);
  while (node && node.nodeType === 1 && node !== document.body) {
    var display = window.getComputedStyle(node).display;
    if (display !== 'inline' && node.textContent.trim() !== '') {
      break;
    }
    node = node.parentNode;
  }
  if (!node || !node.textContent) {
    return '';
  }
  return node.textContent.replace(/\s+/g, ' ').trim().substring(0, 100);
}

// Where the selection starts on the shown page, along the paging direction: x in
// horizontal mode, y in vertical mode, as a whole number; 0 without a selection.
function getSelectionCoords(vertical) {
  var selection = window.getSelection();
  if (!selection || selection.rangeCount === 0) {
    return 0;
  }
  var range = selection.getRangeAt(0).cloneRange();
  range.collapse(true);
  var rects = range.getClientRects();
  var rect = rects.length > 0 ? rects[0] : selection.getRangeAt(0).getBoundingClientRect();
  return Math.floor(vertical ? rect.top : rect.left);
}

// Where the target of a fragment identifier starts along the paging direction, in the
// document's coordinates (x in horizontal mode, y in vertical mode), as a whole number; -1
// when the document has no such target. The engine's own scroll to a fragment does not
// land on the target's page in vertical columns, so the reader asks here instead.
function Leafwright_AnchorOffset(anchor, vertical) {
  var target = document.getElementById(anchor) || document.getElementsByName(anchor)[0];
  if (!target) {
    return -1;
  }
  var rects = target.getClientRects();
  var rect = rects.length > 0 ? rects[0] : target.getBoundingClientRect();
  return Math.floor(vertical ? rect.top + window.scrollY : rect.left + window.scrollX);
}

// Where the chapter's text and images end along the paging direction, in document
// coordinates: what a reader can see. Boxes count for nothing, so neither a trailing margin
// nor the padding or the last few pixels of a box that holds the text (a line that holds an
// image a page high, say) adds a page. -1 without a body or without any text or image.
function Leafwright_ContentEnd(vertical) {
  if (!document.body) {
    return -1;
  }
  var end = -1;
  function reach(rect) {
    if (rect.width > 0 && rect.height > 0) {
      end = Math.max(end, vertical ? rect.bottom + window.scrollY : rect.right + window.scrollX);
    }
  }
  var range = document.createRange();
  var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  while (walker.nextNode()) {
    var node = walker.currentNode;
    if (!/\S/.test(node.nodeValue)) {
      continue;
    }
    range.selectNodeContents(node);
    var rects = range.getClientRects();
    for (var i = 0; i < rects.length; i++) {
      reach(rects[i]);
    }
  }
  var images = document.body.querySelectorAll('img, svg, video, canvas, object, embed, iframe');
  for (var j = 0; j < images.length; j++) {
    reach(images[j].getBoundingClientRect());
  }
  // Less than a pixel over a page edge shows nothing there.
  return Math.floor(end);
}

// The place of a page's text that outlasts a new layout of the chapter: how many characters
// other than white space come before the first such character on the page that starts at
// start and is extent long along the paging direction (document coordinates). Whatever
// the page size, text size or writing mode, that count names the same character. -1 when
// the page holds no text.
function Leafwright_PageTextPlace(vertical, start, extent) {
  if (!document.body) {
    return -1;
  }
  var end = start + extent;
  var before = 0;
  var range = document.createRange();
  var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  while (walker.nextNode()) {
    var node = walker.currentNode;
    var text = node.nodeValue;
    range.selectNodeContents(node);
    var all = range.getBoundingClientRect();
    if ((vertical ? all.bottom + window.scrollY : all.right + window.scrollX) <= start) {
      before += (text.match(/\S/g) || []).length;
      continue;
    }
    for (var i = 0; i < text.length; i++) {
      if (!/\S/.test(text[i])) {
        continue;
      }
      var middle = Leafwright_CharacterMiddle(range, node, i, vertical);
      if (middle >= start && middle < end) {
        return before;
      }
      before++;
    }
  }
  return -1;
}

// The page (of extent along the paging direction) that holds the character a
// Leafwright_PageTextPlace answer names; the next character shown when that one is not;
// -1 when the chapter has no such character.
function Leafwright_PageOfTextPlace(place, vertical, extent) {
  if (!document.body || extent < 1) {
    return -1;
  }
  var seen = 0;
  var range = document.createRange();
  var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  while (walker.nextNode()) {
    var node = walker.currentNode;
    var text = node.nodeValue;
    var count = (text.match(/\S/g) || []).length;
    if (seen + count <= place) {
      seen += count;
      continue;
    }
    for (var i = 0; i < text.length; i++) {
      if (!/\S/.test(text[i]) || seen++ < place) {
        continue;
      }
      var middle = Leafwright_CharacterMiddle(range, node, i, vertical);
      if (middle >= 0) {
        return Math.floor(middle / extent);
      }
    }
  }
  return -1;
}

// The middle of a character along the paging direction in document coordinates; -1 for a
// character that is not shown.
function Leafwright_CharacterMiddle(range, node, index, vertical) {
  range.setStart(node, index);
  range.setEnd(node, index + 1);
  var rect = range.getBoundingClientRect();
  if (rect.width <= 0 && rect.height <= 0) {
    return -1;
  }
  return vertical ? (rect.top + rect.bottom) / 2 + window.scrollY : (rect.left + rect.right) / 2 + window.scrollX;
}

// Where the element that has the focus (a link that Tab reached) starts along the paging
// direction, in document coordinates; -1 when nothing inside the body has the focus. The
// engine scrolls a focused link into view anywhere between two pages; the reader shows the
// page that holds it instead.
function Leafwright_FocusedOffset(vertical) {
  var element = document.activeElement;
  if (!element || element === document.body || element === document.documentElement) {
    return -1;
  }
  var rects = element.getClientRects();
  var rect = rects.length > 0 ? rects[0] : element.getBoundingClientRect();
  return Math.floor(vertical ? rect.top + window.scrollY : rect.left + window.scrollX);
}

// The text a page shows, from its first character to its last, for a screen reader: the
// page starts at start and is extent long along the paging direction (document
// coordinates). Runs of white space become one space, and text of another block starts
// after a space. Empty for a page without text.
function Leafwright_PageText(vertical, start, extent) {
  if (!document.body) {
    return '';
  }
  var end = start + extent;
  var range = document.createRange();
  var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  var parts = [];
  var lastBlock = null;
  function along(rect, low) {
    return vertical ? (low ? rect.top : rect.bottom) + window.scrollY : (low ? rect.left : rect.right) + window.scrollX;
  }
  function blockOf(node) {
    var element = node.parentElement;
    while (element && element !== document.body && getComputedStyle(element).display.indexOf('inline') === 0) {
      element = element.parentElement;
    }
    return element;
  }
  while (walker.nextNode()) {
    var node = walker.currentNode;
    var text = node.nodeValue;
    if (!/\S/.test(text)) {
      continue;
    }
    range.selectNodeContents(node);
    var rects = range.getClientRects();
    var inside = 0, outside = 0;
    for (var r = 0; r < rects.length; r++) {
      if (rects[r].width <= 0 && rects[r].height <= 0) {
        continue;
      }
      if (along(rects[r], true) >= start - 1 && along(rects[r], false) <= end + 1) {
        inside++;
      } else if (along(rects[r], false) <= start || along(rects[r], true) >= end) {
        outside++;
      } else {
        inside++;
        outside++;
      }
    }
    if (inside === 0) {
      continue;
    }
    var shown = text;
    if (outside > 0) {
      var first = -1, last = -1;
      for (var i = 0; i < text.length; i++) {
        if (!/\S/.test(text[i])) {
          continue;
        }
        var middle = Leafwright_CharacterMiddle(range, node, i, vertical);
        if (middle >= start && middle < end) {
          if (first < 0) {
            first = i;
          }
          last = i;
        }
      }
      if (first < 0) {
        continue;
      }
      shown = text.substring(first, last + 1);
    }
    var block = blockOf(node);
    if (parts.length > 0 && block !== lastBlock) {
      parts.push(' ');
    }
    lastBlock = block;
    parts.push(shown);
  }
  return parts.join('').replace(/\s+/g, ' ').trim();
}

// Shrinks, keeping its proportions, every image that lies across a page edge or beyond the
// page: the style block holds images to a page's size, but a margin or an indent before one
// can still push it over an edge, where it would be cut in two. The page is the view's
// size; pages follow along x, or along y in vertical mode. Answers how many it shrank.
function Leafwright_FitImages(vertical) {
  if (!document.body) {
    return 0;
  }
  var extent = vertical ? window.innerHeight : window.innerWidth;
  var across = vertical ? window.innerWidth : window.innerHeight;
  var shrunk = 0;
  // A shrunk image can move on to another line or page: look again, a few times at most.
  for (var pass = 0; pass < 3; pass++) {
    var moved = false;
    var images = document.body.querySelectorAll('img, svg, video');
    for (var i = 0; i < images.length; i++) {
      var image = images[i];
      if (image.parentElement && image.parentElement.closest('svg')) {
        continue;
      }
      var rect = image.getBoundingClientRect();
      if (rect.width <= 0 || rect.height <= 0) {
        continue;
      }
      var start = vertical ? rect.top + window.scrollY : rect.left + window.scrollX;
      var length = vertical ? rect.height : rect.width;
      var breadth = vertical ? rect.width : rect.height;
      var pageEnd = (Math.floor(start / extent) + 1) * extent;
      var overAlong = Math.max(0, start + length - pageEnd);
      var overAcross = Math.max(0, (vertical ? rect.right : rect.bottom) - across);
      if (overAlong < 0.5 && overAcross < 0.5) {
        continue;
      }
      var scale = Math.min((length - overAlong) / length, (breadth - overAcross) / breadth);
      if (scale <= 0) {
        continue;
      }
      image.style.setProperty('max-width', Math.floor(rect.width * scale) + 'px', 'important');
      image.style.setProperty('max-height', Math.floor(rect.height * scale) + 'px', 'important');
      shrunk++;
      moved = true;
    }
    if (!moved) {
      break;
    }
  }
  return shrunk;
}

// Fits what the style block cannot to the pages, before they are counted: a chapter laid
// out as one fixed page (a viewport of its own size, or everything positioned absolutely)
// is scaled to fit one page; a box wider or with a minimum width wider than the page is
// held to the page's width; tables too wide for the page take a smaller font (not below
// 70 % of their own) before their cells wrap, and lose their side margins where they still
// do not fit; in vertical Chinese and Japanese text, numbers of
// one or two digits stand upright in one cell; a heading that would end a page, or be cut
// by its edge, starts the next one; a box that a negative margin pulls over the text before
// it at this page width, and an inline box that paints past the page's side, are put back
// in their lines; a chapter written right to left keeps its text's direction while its
// pages follow in the order the reader turns them. The page is the view's size; pages
// follow along x, or along y in vertical mode. Answers what it changed, as a short text for
// the log.
function Leafwright_FitBlocks(vertical) {
  if (!document.body) {
    return '';
  }
  var changed = [];
  if (Leafwright_PagesLeftToRight()) {
    changed.push('pages left to right');
  }
  var size = Leafwright_PageSize(vertical), width = size.width, height = size.height;
  var extent = vertical ? height : width;
  if (Leafwright_FitFixedPage(vertical, width, height)) {
    return 'fixed page';
  }
  var elements = document.body.getElementsByTagName('*');
  var clamped = 0, pulled = [], painting = [];
  for (var i = 0; i < elements.length; i++) {
    var element = elements[i];
    if (/^(img|svg|video|canvas|object|embed|iframe)$/i.test(element.localName) || element.closest('svg')) {
      continue;
    }
    var style = getComputedStyle(element);
    if (parseFloat(style.marginBlockStart) < 0 || parseFloat(style.marginBlockEnd) < 0) {
      pulled.push(element);
    }
    if (style.display === 'inline' && Leafwright_Paints(style)) {
      painting.push(element);
    }
    if (parseFloat(style.minWidth) > width) {
      element.style.setProperty('min-width', width + 'px', 'important');
      clamped++;
    }
    if (!vertical && parseFloat(style.width) > width && style.display.indexOf('table') < 0) {
      element.style.setProperty('max-width', '100%', 'important');
      clamped++;
    }
    if (style.display !== 'inline' && Leafwright_FitMargins(element, style, vertical, width, height)) {
      clamped++;
    }
  }
  if (clamped) {
    changed.push(clamped + ' wide boxes');
  }
  var tables = document.body.querySelectorAll('table');
  for (var t = 0; t < tables.length; t++) {
    var table = tables[t];
    var room = vertical ? height : Leafwright_ContentWidth(table.parentElement) || width;
    // Its size with no cell wrapped, which the style block's wrapping hides.
    table.style.setProperty(vertical ? 'height' : 'width', 'max-content', 'important');
    table.style.setProperty(vertical ? 'max-height' : 'max-width', 'none', 'important');
    var size = vertical ? table.getBoundingClientRect().height : table.getBoundingClientRect().width;
    table.style.removeProperty(vertical ? 'height' : 'width');
    table.style.removeProperty(vertical ? 'max-height' : 'max-width');
    if (size > room + 0.5) {
      var font = parseFloat(getComputedStyle(table).fontSize);
      table.style.setProperty('font-size', Math.max(0.7, room / size) * font + 'px', 'important');
      changed.push('table font');
    }
    if (!vertical && Leafwright_HoldTableInRoom(table, room)) {
      changed.push('table margins');
    }
  }
  if (vertical && /^(zh|ja|ko)/i.test(document.documentElement.lang || '') || vertical && Leafwright_IsCjk()) {
    Leafwright_UprightDigits();
  }
  var unpulled = Leafwright_UndoPullsOverText(pulled);
  if (unpulled) {
    changed.push(unpulled + ' negative margins');
  }
  var held = Leafwright_HoldPaintInLines(painting, vertical, extent, vertical ? width : height);
  if (held) {
    changed.push(held + ' painted inline boxes');
  }
  var rows = Leafwright_KeepRowsTogether(vertical, extent, vertical ? width : height);
  if (rows) {
    changed.push(rows + ' rows');
  }
  var moved = Leafwright_KeepHeadingsWithText(vertical, extent);
  if (moved) {
    changed.push(moved + ' headings');
  }
  return changed.join(', ');
}

// Columns follow the root's direction, so a root written right to left would lay its pages
// out leftward, before the first one, where the reader never turns. The root is set left to
// right and the body keeps the direction it had, so that its text still runs right to left.
// Answers whether the root was right to left.
function Leafwright_PagesLeftToRight() {
  var root = document.documentElement;
  if (getComputedStyle(root).direction !== 'rtl') {
    return false;
  }
  document.body.style.setProperty('direction', getComputedStyle(document.body).direction, 'important');
  root.style.setProperty('direction', 'ltr', 'important');
  return true;
}

// Margins written for a wide page leave a narrow one no room: a heading indented by ten em
// has a few letters to a line at phone width, and in vertical pages a side margin is a
// depth across the lines that can take the rest of the page. Margins along the lines that
// leave the box less than half the page (and do not centre it) shrink to a quarter of the
// page together; in vertical pages, a margin across the lines is at most a quarter of the
// page. Answers whether it changed one.
function Leafwright_FitMargins(element, style, vertical, width, height) {
  var line = vertical ? height : width, depth = vertical ? width : height;
  var start = parseFloat(style.marginInlineStart) || 0, end = parseFloat(style.marginInlineEnd) || 0;
  var changed = false;
  if (start + end > line / 2 && Math.abs(start - end) > 1) {
    var scale = line / 4 / (start + end);
    element.style.setProperty('margin-inline-start', Math.max(0, start) * scale + 'px', 'important');
    element.style.setProperty('margin-inline-end', Math.max(0, end) * scale + 'px', 'important');
    changed = true;
  }
  if (vertical) {
    ['margin-block-start', 'margin-block-end'].forEach(function (name) {
      if (parseFloat(style.getPropertyValue(name)) > depth / 4) {
        element.style.setProperty(name, depth / 4 + 'px', 'important');
        changed = true;
      }
    });
  }
  return changed;
}

// Whether a box with this style paints: a background or a border.
function Leafwright_Paints(style) {
  if (style.backgroundImage !== 'none' || !/rgba\(.*, 0\)|transparent/.test(style.backgroundColor)) {
    return true;
  }
  return ['Top', 'Right', 'Bottom', 'Left'].some(function (side) {
    return parseFloat(style['border' + side + 'Width']) > 0 && style['border' + side + 'Style'] !== 'none' &&
           style['border' + side + 'Style'] !== 'hidden';
  });
}

// The line boxes of the text before element (after it, forward), outside it, a few dozen
// text nodes away at most.
function Leafwright_LinesBeside(element, forward) {
  var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  walker.currentNode = element;
  var step = function () { return forward ? walker.nextNode() : walker.previousNode(); };
  var range = document.createRange(), lines = [];
  for (var n = 0, node = step(); node && n < 40; node = step()) {
    if (!/\S/.test(node.nodeValue) || element.contains(node)) {
      continue;
    }
    n++;
    range.selectNodeContents(node);
    var rects = range.getClientRects();
    for (var i = rects.length - 1; i >= 0; i--) {
      if (rects[i].width > 0 && rects[i].height > 0) {
        lines.push(rects[i]);
      }
    }
  }
  return lines;
}

// A box that a negative margin pulls over the lines before it (a start margin) or lets the
// lines after it run into (an end margin): a design that sets a box beside those lines (a
// large chapter number beside its label and its title) puts it above or under them where
// the page is too narrow for both, and the margin then prints one over the other. Such a
// box keeps no negative margin on that side. A box that covers a quarter of a line both
// ways prints over it; less is an edge of a design (a drop capital reaching into the line
// above). Answers how many margins it put back.
function Leafwright_UndoPullsOverText(pulled) {
  var undone = 0;
  pulled.forEach(function (element) {
    var style = getComputedStyle(element);
    [['margin-block-start', style.marginBlockStart, false], ['margin-block-end', style.marginBlockEnd, true]]
        .forEach(function (side) {
          // Where the box is now: putting back one side's margin moves it.
          var box = element.getBoundingClientRect();
          var covers = function (line) {
            var x = Math.min(box.right, line.right) - Math.max(box.left, line.left);
            var y = Math.min(box.bottom, line.bottom) - Math.max(box.top, line.top);
            return x > Math.max(1, line.width / 4) && y > Math.max(1, line.height / 4);
          };
          if (parseFloat(side[1]) < 0 && box.width > 0 && box.height > 0 &&
              Leafwright_LinesBeside(element, side[2]).some(covers)) {
            element.style.setProperty(side[0], '0', 'important');
            undone++;
          }
        });
  });
  return undone;
}

// An inline box paints its font's whole height and its padding across the line, which its
// line leaves out where the line height is smaller than the font, and a negative margin
// along the line pulls it out of its line's start or end: on a page's first or last line,
// or at a line's start, it then paints past the page's side or edge (vertical pages make
// such a box of what a book floats). Its line takes the font's own height, and it loses
// that padding and those margins, which holds the paint in the line. Answers how many it
// held.
function Leafwright_HoldPaintInLines(painting, vertical, extent, across) {
  var count = painting.length;
  // A held box can move another onto a page's first line: look again, a few times at most.
  for (var pass = 0; pass < 3 && painting.length; pass++) {
    var before = painting.length;
    painting = painting.filter(function (element) {
      return !Leafwright_HoldPaintInLine(element, vertical, extent, across);
    });
    if (painting.length === before) {
      break;
    }
  }
  return count - painting.length;
}

// Holds one inline box's paint in its line where it paints outside it (above); answers
// whether it did.
function Leafwright_HoldPaintInLine(element, vertical, extent, across) {
  var rects = element.getClientRects();
  for (var i = 0; i < rects.length; i++) {
    var r = rects[i];
    var from = vertical ? r.left : r.top, to = vertical ? r.right : r.bottom;
    var start = vertical ? r.top + window.scrollY : r.left + window.scrollX;
    var end = vertical ? r.bottom + window.scrollY : r.right + window.scrollX;
    var overEdge = Math.floor((start + 0.5) / extent) !== Math.floor((end - 0.5) / extent);
    if (r.width > 0 && r.height > 0 && (from < -0.5 || to > across + 0.5 || overEdge)) {
      var set = function (name, value) { element.style.setProperty(name, value, 'important'); };
      set('line-height', 'normal');
      set('padding-block-start', '0');
      set('padding-block-end', '0');
      var style = getComputedStyle(element);
      if (parseFloat(style.marginInlineStart) < 0) {
        set('margin-inline-start', '0');
      }
      if (parseFloat(style.marginInlineEnd) < 0) {
        set('margin-inline-end', '0');
      }
      return true;
    }
  }
  return false;
}

// The width inside element's padding.
function Leafwright_ContentWidth(element) {
  var style = getComputedStyle(element);
  return Math.max(0, element.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0));
}

// A table at its narrowest (its cells wrapped, its font at the floor) can still be wider
// than its room with its side margins, or because a cell keeps its text on one line: its
// last column then runs over the page's edge. It loses those margins, and then its cells'
// refusal to wrap. Answers whether it changed the table.
function Leafwright_HoldTableInRoom(table, room) {
  var style = getComputedStyle(table);
  var start = parseFloat(style.marginLeft) || 0, end = parseFloat(style.marginRight) || 0;
  if (Math.max(0, start) + table.offsetWidth + Math.max(0, end) <= room + 0.5) {
    return false;
  }
  if (start > 0) {
    table.style.setProperty('margin-left', '0', 'important');
  }
  if (end > 0) {
    table.style.setProperty('margin-right', '0', 'important');
  }
  if (table.offsetWidth > room + 0.5) {
    var cells = table.querySelectorAll('td, th');
    for (var c = 0; c < cells.length; c++) {
      cells[c].style.setProperty('white-space', 'normal', 'important');
    }
  }
  return true;
}

function Leafwright_IsCjk() {
  var text = document.body.textContent.substring(0, 2000);
  return /[\u3040-\u30ff\u3400-\u9fff]/.test(text);
}

// Numbers of one or two digits in vertical CJK text, each in one upright cell.
function Leafwright_UprightDigits() {
  var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT), nodes = [];
  while (walker.nextNode()) {
    if (/(^|[^0-9])[0-9]{1,2}(?![0-9])/.test(walker.currentNode.nodeValue) &&
        !walker.currentNode.parentElement.closest('svg, math, script, style, .leafwright-upright')) {
      nodes.push(walker.currentNode);
    }
  }
  nodes.forEach(function (node) {
    var parts = node.nodeValue.split(/((?:^|(?<=[^0-9]))[0-9]{1,2}(?![0-9]))/);
    var fragment = document.createDocumentFragment();
    parts.forEach(function (part, n) {
      if (n % 2) {
        var cell = document.createElement('span');
        cell.className = 'leafwright-upright';
        cell.style.setProperty('text-combine-upright', 'all');
        cell.textContent = part;
        fragment.appendChild(cell);
      } else if (part) {
        fragment.appendChild(document.createTextNode(part));
      }
    });
    node.parentNode.replaceChild(fragment, node);
  });
}

// A chapter laid out as one fixed page: its viewport names its size, or everything it shows
// is positioned absolutely (which the columns would spread over blank pages, or in vertical
// mode show nowhere). It is scaled to fit one page, laid out as written: its root's class
// leafwright-fixed-page takes the vertical pages' rules for flowing text off it. Answers
// whether it was one.
function Leafwright_FitFixedPage(vertical, width, height) {
  var body = document.body, root = document.documentElement, size = null;
  var viewport = document.querySelector('meta[name="viewport"]');
  if (viewport) {
    var w = /width\s*=\s*([0-9.]+)/.exec(viewport.content), h = /height\s*=\s*([0-9.]+)/.exec(viewport.content);
    if (w && h) {
      size = {width: parseFloat(w[1]), height: parseFloat(h[1])};
      root.classList.add('leafwright-fixed-page');
    }
  }
  if (!size) {
    var walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT), any = false;
    var positioned = function (node) {
      for (var e = node.nodeType === 1 ? node : node.parentElement; e && e !== body; e = e.parentElement) {
        var position = getComputedStyle(e).position;
        if (position === 'absolute' || position === 'fixed') {
          return true;
        }
      }
      return false;
    };
    while (walker.nextNode()) {
      var node = walker.currentNode;
      var shows = node.nodeType === 3 ? /\S/.test(node.nodeValue) : /^(img|svg|video|canvas)$/i.test(node.localName);
      if (!shows) {
        continue;
      }
      if (!positioned(node)) {
        return false;
      }
      any = true;
    }
    if (!any) {
      return false;
    }
    // Measured as it is laid out as written.
    root.classList.add('leafwright-fixed-page');
    var right = 0, bottom = 0, all = body.getElementsByTagName('*');
    for (var i = 0; i < all.length; i++) {
      var r = all[i].getBoundingClientRect();
      if (r.width > 0 && r.height > 0) {
        right = Math.max(right, r.right + window.scrollX);
        bottom = Math.max(bottom, r.bottom + window.scrollY);
      }
    }
    if (right <= 0 || bottom <= 0) {
      root.classList.remove('leafwright-fixed-page');
      return false;
    }
    size = {width: right, height: bottom};
  }
  var scale = Math.min(1, width / size.width, height / size.height);
  var fixed = body.querySelectorAll('*');
  for (var f = 0; f < fixed.length; f++) {
    if (getComputedStyle(fixed[f]).position === 'fixed') {
      fixed[f].style.setProperty('position', 'absolute', 'important');
    }
  }
  // Out of the columns, the page is one box at the page's top left corner, laid out at its
  // own size and shown scaled (a transform, so that every measure of the page sees it scaled).
  var set = function (element, name, value) { element.style.setProperty(name, value, 'important'); };
  set(document.documentElement, '-webkit-column-width', 'auto');
  set(document.documentElement, 'column-width', 'auto');
  set(body, '-webkit-writing-mode', 'horizontal-tb');
  set(body, 'writing-mode', 'horizontal-tb');
  set(body, 'position', 'absolute');
  set(body, 'left', '0');
  set(body, 'top', '0');
  set(body, 'width', size.width + 'px');
  set(body, 'height', size.height + 'px');
  set(body, 'overflow', 'hidden');
  set(body, 'transform-origin', '0 0');
  set(body, 'transform', 'scale(' + scale + ')');
  return true;
}

// One page's size: a column of the page rule, which is the view's width or, where two
// pages stand side by side, half of it.
function Leafwright_PageSize(vertical) {
  var column = parseFloat(getComputedStyle(document.documentElement).columnWidth);
  return vertical ? {width: window.innerWidth, height: column > 0 ? column : window.innerHeight}
                  : {width: column > 0 ? column : window.innerWidth, height: window.innerHeight};
}

// The pages each line (or box) of node starts and ends on, as [first, last] pairs.
function Leafwright_PagesOf(node, vertical, extent) {
  var rects;
  if (node.nodeType === 3) {
    var range = document.createRange();
    range.selectNodeContents(node);
    rects = range.getClientRects();
  } else {
    rects = node.getClientRects();
  }
  var found = [];
  for (var i = 0; i < rects.length; i++) {
    if (rects[i].width > 0 && rects[i].height > 0) {
      var start = vertical ? rects[i].top + window.scrollY : rects[i].left + window.scrollX;
      var end = vertical ? rects[i].bottom + window.scrollY : rects[i].right + window.scrollX;
      found.push([Math.floor((start + 0.5) / extent), Math.floor((end - 0.5) / extent)]);
    }
  }
  return found;
}

// Whether node is text or a picture that the page shows.
function Leafwright_Shows(node) {
  return (node.nodeType === 3 && /\S/.test(node.nodeValue)) ||
         (node.nodeType === 1 && /^(img|svg|video)$/i.test(node.localName));
}

// The first text or picture after element (outside it), or the last before it.
function Leafwright_ShownNeighbour(element, forward) {
  var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
  walker.currentNode = element;
  if (forward) {
    var node = walker.nextSibling();
    for (var up = element.parentNode; !node && up && up !== document.body; up = up.parentNode) {
      walker.currentNode = up;
      node = walker.nextSibling();
    }
    for (; node; node = walker.nextNode()) {
      if (Leafwright_Shows(node)) {
        return node;
      }
    }
    return null;
  }
  for (var back = walker.previousNode(); back; back = walker.previousNode()) {
    if (Leafwright_Shows(back) && !element.contains(back)) {
      return back;
    }
  }
  return null;
}

// Whether the anchor's element opens its page: nothing the page shows comes before it. 1 or
// 0; -1 when the document has no such element.
function Leafwright_AnchorOpensPage(anchor, vertical) {
  var target = document.getElementById(anchor) || document.getElementsByName(anchor)[0];
  if (!target) {
    return -1;
  }
  var size = Leafwright_PageSize(vertical), extent = vertical ? size.height : size.width;
  var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
  walker.currentNode = target;
  var first = null;
  for (var node = target; node && !first; node = walker.nextNode()) {
    if (Leafwright_Shows(node) && Leafwright_PagesOf(node, vertical, extent).length) {
      first = node;
    }
  }
  if (!first) {
    return 0;
  }
  var before = Leafwright_ShownNeighbour(target, false);
  var beforePages = before ? Leafwright_PagesOf(before, vertical, extent) : [];
  return !beforePages.length || beforePages[beforePages.length - 1][1] !== Leafwright_PagesOf(first, vertical, extent)[0][0]
             ? 1 : 0;
}

// Starts on the next page every table row that a page edge splits although it is not half a
// page deep: the engine neither keeps rows whole nor breaks before one, so its cells' start
// padding takes the rest of the page. In order, as each move shifts the rows after it.
// Answers how many it moved.
function Leafwright_KeepRowsTogether(vertical, extent, across) {
  var moved = 0;
  var rows = document.body.querySelectorAll('tr');
  for (var i = 0; i < rows.length; i++) {
    var rects = rows[i].getClientRects(), first = null, last = null, depth = 0, start = 0;
    for (var j = 0; j < rects.length; j++) {
      var r = rects[j];
      if (r.width <= 0 || r.height <= 0) {
        continue;
      }
      var from = vertical ? r.top + window.scrollY : r.left + window.scrollX;
      var to = vertical ? r.bottom + window.scrollY : r.right + window.scrollX;
      var p = Math.floor((from + 0.5) / extent), q = Math.floor((to - 0.5) / extent);
      if (first === null || p < first) {
        first = p;
        start = vertical ? across - r.right : r.top;
      }
      last = last === null ? q : Math.max(last, q);
      depth += vertical ? r.width : r.height;
    }
    if (first === null || last === first || depth >= across / 2) {
      continue;
    }
    var cells = rows[i].children;
    for (var c = 0; c < cells.length; c++) {
      var padding = parseFloat(getComputedStyle(cells[c]).paddingBlockStart) || 0;
      cells[c].style.setProperty('padding-block-start', padding + across - start + 1 + 'px', 'important');
    }
    moved++;
  }
  return moved;
}

// Moves every heading that ends a page without the line after it, or is cut by a page
// edge, to the start of the next page; in order, as each move shifts what follows. Answers
// how many it moved.
function Leafwright_KeepHeadingsWithText(vertical, extent) {
  var moved = 0;
  var size = Leafwright_PageSize(vertical), across = vertical ? size.width : size.height;
  var headings = document.body.querySelectorAll('h1, h2, h3, h4, h5, h6');
  for (var i = 0; i < headings.length; i++) {
    var heading = headings[i], own = Leafwright_PagesOf(heading, vertical, extent);
    if (!own.length) {
      continue;
    }
    var ends = own[own.length - 1][1];
    var after = Leafwright_ShownNeighbour(heading, true), before = Leafwright_ShownNeighbour(heading, false);
    var afterPages = after ? Leafwright_PagesOf(after, vertical, extent) : [];
    var beforePages = before ? Leafwright_PagesOf(before, vertical, extent) : [];
    var split = own[0][0] !== ends;
    var apart = afterPages.length > 0 && afterPages[0][0] !== ends;
    // Already the first thing on its page: moving it on would only leave a blank page.
    var opensPage = !beforePages.length || beforePages[beforePages.length - 1][1] !== own[0][0];
    if (!(split || apart) || opensPage) {
      continue;
    }
    // A forced break before it would do, but the engine then balances the columns around
    // it: a start margin that takes the rest of the page moves the unbreakable heading on
    // instead, and a margin ends at a page edge.
    var box = heading.getClientRects()[0];
    var start = vertical ? across - box.right : box.top;
    var margin = parseFloat(getComputedStyle(heading).marginBlockStart) || 0;
    heading.style.setProperty('margin-block-start', margin + across - start + 1 + 'px', 'important');
    moved++;
  }
  return moved;
}

// Marks every occurrence of text in the document with highlight elements that carry the
// note's id, also where it spans several elements. A note already marked is left alone,
// so that calling this after every page turn does not nest marks. The text is the
// selection as the page showed it: white space is compared as the page shows it (a run of
// it is one space, as is the step from one block or line break to the next), since a
// book's source wraps its lines anywhere and puts nothing between its paragraphs.
function Leafwright_HighlightString(text, id) {
  var wanted = String(text || '').replace(/\s+/g, ' ').trim();
  if (!wanted || !document.body) {
    return 0;
  }
  var key = String(id);
  var marks = document.getElementsByTagName('highlight');
  for (var m = 0; m < marks.length; m++) {
    if (marks[m].getAttribute('data-bookmark-id') === key) {
      return 0;
    }
  }
  // Every word of the note is in the document's text as it stands, or the note is not.
  var content = document.body.textContent;
  var words = wanted.split(' ');
  for (var w = 0; w < words.length; w++) {
    if (content.indexOf(words[w]) < 0) {
      return 0;
    }
  }
  var blocks = new Map();
  function blockOf(element) {
    var start = element;
    while (element && element !== document.body) {
      if (blocks.has(element)) {
        break;
      }
      if (!/^inline/.test(window.getComputedStyle(element).display)) {
        blocks.set(element, element);
        break;
      }
      element = element.parentElement;
    }
    var block = element && blocks.has(element) ? blocks.get(element) : document.body;
    for (var e = start; e && e !== element; e = e.parentElement) {
      blocks.set(e, block);
    }
    return block;
  }
  // The document's text as shown, in runs: whole[start, start + length) came from
  // nodes[node] at offset, or from nowhere (node -1) for a space that stands for a break.
  var nodes = [];
  var runs = [];
  var parts = [];
  var length = 0;
  var endsInSpace = true;
  var lastBlock = null;
  var broken = false;
  function addRun(node, offset, text) {
    runs.push({start: length, node: node, offset: offset, length: text.length});
    parts.push(text);
    length += text.length;
  }
  var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT, {
    acceptNode: function (node) {
      var name = node.nodeName.toLowerCase();
      return name === 'script' || name === 'style' ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT;
    }
  });
  while (walker.nextNode()) {
    var node = walker.currentNode;
    if (node.nodeType === 1) {
      broken = broken || node.nodeName.toLowerCase() === 'br';
      continue;
    }
    var block = node.parentElement ? blockOf(node.parentElement) : document.body;
    if (lastBlock !== null && block !== lastBlock) {
      broken = true;
    }
    nodes.push(node);
    var pattern = /\s+|\S+/g;
    var word;
    while ((word = pattern.exec(node.nodeValue))) {
      var space = /^\s/.test(word[0]);
      if ((space || broken) && !endsInSpace) {
        addRun(space ? nodes.length - 1 : -1, word.index, ' ');
        endsInSpace = true;
      }
      broken = false;
      if (space) {
        continue;
      }
      addRun(nodes.length - 1, word.index, word[0]);
      endsInSpace = false;
      lastBlock = block;
    }
  }
  var whole = parts.join('');
  var found = [];
  var at = whole.indexOf(wanted);
  while (at >= 0) {
    found.push(at);
    at = whole.indexOf(wanted, at + wanted.length);
  }
  // From the last piece backwards: splitting a text node keeps the offsets of the pieces
  // before it valid.
  var r = runs.length - 1;
  for (var f = found.length - 1; f >= 0; f--) {
    var begin = found[f];
    var end = begin + wanted.length;
    while (r > 0 && runs[r].start >= end) {
      r--;
    }
    // Per node, from its last run in the occurrence back to its first.
    var pieces = [];
    for (var i = r; i >= 0 && runs[i].start + runs[i].length > begin; i--) {
      var run = runs[i];
      if (run.node < 0) {
        continue;
      }
      var from = run.offset + Math.max(begin, run.start) - run.start;
      var to = run.offset + Math.min(end, run.start + run.length) - run.start;
      var last = pieces[pieces.length - 1];
      if (last && last.node === run.node) {
        last.from = from;
      } else {
        pieces.push({node: run.node, from: from, to: to});
      }
    }
    for (var p = 0; p < pieces.length; p++) {
      var piece = nodes[pieces[p].node].splitText(pieces[p].from);
      piece.splitText(pieces[p].to - pieces[p].from);
      var mark = document.createElement('highlight');
      mark.setAttribute('data-bookmark-id', key);
      piece.parentNode.replaceChild(mark, piece);
      mark.appendChild(piece);
    }
  }
  return found.length;
}

// A book may offer style sheets for horizontal and for vertical writing, marked by the
// classes "horizontal" and "vertical" on their links (EPUB's alternate style tags), one of
// them an alternate sheet. The page takes the one made for the writing mode it is composed
// in (the reader says which: while the book's sheets still load, the page's computed
// style is not yet its own); a book without a sheet for that mode keeps its sheets as they
// are.
function Leafwright_TakeSheetsFor(vertical) {
  var own = vertical ? 'vertical' : 'horizontal';
  var other = vertical ? 'horizontal' : 'vertical';
  var links = document.querySelectorAll('link[rel~="stylesheet"]');
  var offered = false;
  for (var i = 0; i < links.length; i++) {
    offered = offered || links[i].classList.contains(own);
  }
  if (!offered) {
    return;
  }
  for (var j = 0; j < links.length; j++) {
    var classes = links[j].classList;
    if (classes.contains(own)) {
      // A titled or alternate sheet belongs to a set of sheets that the engine applies
      // only when chosen; without a title and as a plain style sheet, it always applies.
      links[j].removeAttribute('title');
      if (links[j].rel !== 'stylesheet') {
        links[j].rel = 'stylesheet';
      }
      links[j].disabled = false;
    } else if (classes.contains(other)) {
      links[j].disabled = true;
    }
  }
}
