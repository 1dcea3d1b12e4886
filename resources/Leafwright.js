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
