<script type="text/javascript">
// The reader's page script. It is put verbatim into every chapter in front of the head's
// end, so it carries its own script element. Every function answers with plain text (or a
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

// Where the chapter's text, images and boxes end along the paging direction, in document
// coordinates; margins are no content, so a trailing margin ends nothing. -1 without a
// body or without any visible box.
function Leafwright_ContentEnd(vertical) {
  if (!document.body) {
    return -1;
  }
  var range = document.createRange();
  range.selectNodeContents(document.body);
  var rects = range.getClientRects();
  var end = -1;
  for (var i = 0; i < rects.length; i++) {
    var rect = rects[i];
    if (rect.width > 0 || rect.height > 0) {
      end = Math.max(end, vertical ? rect.bottom + window.scrollY : rect.right + window.scrollX);
    }
  }
  return Math.ceil(end);
}

// Marks every occurrence of text in the document with highlight elements that carry the
// note's id, also where it spans several elements. A note already marked is left alone,
// so that calling this after every page turn does not nest marks.
function Leafwright_HighlightString(text, id) {
  if (!text || !document.body) {
    return 0;
  }
  var key = String(id);
  var marks = document.getElementsByTagName('highlight');
  for (var m = 0; m < marks.length; m++) {
    if (marks[m].getAttribute('data-bookmark-id') === key) {
      return 0;
    }
  }
  var nodes = [];
  var starts = [];
  var whole = '';
  var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT, {
    acceptNode: function (node) {
      var parent = node.parentNode ? node.parentNode.nodeName.toLowerCase() : '';
      return parent === 'script' || parent === 'style' ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT;
    }
  });
  while (walker.nextNode()) {
    nodes.push(walker.currentNode);
    starts.push(whole.length);
    whole += walker.currentNode.nodeValue;
  }
  var found = [];
  var at = whole.indexOf(text);
  while (at >= 0) {
    found.push(at);
    at = whole.indexOf(text, at + text.length);
  }
  // From the last piece backwards: splitting a text node keeps the offsets of the pieces
  // before it valid.
  for (var f = found.length - 1; f >= 0; f--) {
    var begin = found[f];
    var end = begin + text.length;
    for (var n = nodes.length - 1; n >= 0; n--) {
      var nodeStart = starts[n];
      var nodeEnd = nodeStart + nodes[n].nodeValue.length;
      if (nodeEnd <= begin || nodeStart >= end) {
        continue;
      }
      var from = Math.max(begin, nodeStart) - nodeStart;
      var to = Math.min(end, nodeEnd) - nodeStart;
      var piece = nodes[n].splitText(from);
      piece.splitText(to - from);
      var mark = document.createElement('highlight');
      mark.setAttribute('data-bookmark-id', key);
      piece.parentNode.replaceChild(mark, piece);
      mark.appendChild(piece);
    }
  }
  return found.length;
}
</script>
