// ReaderGestures: the state of the finger gestures on the reader's page: which mode a
// one-finger pan is in (at most one at a time, from its first movement to its end). The
// reader screen (EPubViewController) asks it whether a page drag is under way, because a
// turn at the chapter's last page then must not recount the page from the scroll offset
// that the drag preview has moved.
#pragma once

class ReaderGestures {
 public:
  enum class PanMode { None, PageDrag, BrightnessSwipe, BookmarkPull };

  PanMode panMode() const { return panMode_; }
  bool isPageDragging() const { return panMode_ == PanMode::PageDrag; }

 private:
  PanMode panMode_ = PanMode::None;
};
