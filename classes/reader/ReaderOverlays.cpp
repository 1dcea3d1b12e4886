/*
 * Creates each screen on demand, hangs handlers on it and presents it. Closing takes two steps:
 * closeTopmost only asks a screen to go, and the screen's closed handler releases it, so its
 * pointer stays set until that handler has run.
 */
#include "reader/ReaderOverlays.h"

#include "platform/MyAlertView.h"
#include "reader/ChapterListViewController.h"
#include "reader/DictionaryViewController.h"
#include "reader/ImageViewController.h"

#include <utility>

ReaderOverlays::ReaderOverlays(EPubViewController& reader, Gtk::Overlay* overlay, std::function<Gtk::Window*()> window,
                               std::function<void(bool)> coversPage)
    : reader_(reader), overlay_(overlay), window_(std::move(window)), coversPage_(std::move(coversPage)) {}

ReaderOverlays::~ReaderOverlays() {
  // The dialogs go first: nothing of theirs may call back into a reader that is half gone.
  dictionary_.reset();
  chapterList_.reset();
  imageViewer_.reset();
}

// An open list is reused and only switched to the wanted view; a new one goes through the same
// check. No list opens while the picture viewer is up or without an overlay.
void ReaderOverlays::showChapterList(int32_t viewType) {
  if (!overlay_ || imageViewer_) return;
  if (!chapterList_) {
    chapterList_ = ChapterListViewController::create(reader_);
    if (!chapterList_) return;
    chapterList_->closed = [this] { chapterList_.reset(); };
    chapterList_->presentOver(*overlay_);
  }
  if (chapterList_->curViewType != viewType) chapterList_->segmentAction(viewType);
}

void ReaderOverlays::showDictionary(const std::string& term) {
  // The assignment drops a dictionary that is already open, even when no new one is created.
  dictionary_ = DictionaryViewController::initWithTerm(term);
  if (!dictionary_) return;
  dictionary_->closed = [this] { dictionary_.reset(); };
  dictionary_->present(window_());
}

void ReaderOverlays::showImage(const std::string& imagePath) {
  if (imageViewer_ || !overlay_) return;
  imageViewer_ = ImageViewController::create(reader_, imagePath);
  if (!imageViewer_) return;
  // Reported only once the viewer exists, so a failed creation never leaves the page marked as
  // covered.
  coversPage_(true);
  imageViewer_->closing = [this] { coversPage_(false); };
  imageViewer_->closed = [this] { imageViewer_.reset(); };
  imageViewer_->presentOver(*overlay_);
}

void ReaderOverlays::showAlert(const std::string& message, const std::string& buttonTitle) {
  // No handler releases the alert: it is kept until the next one replaces it or this object ends.
  alertView_ = std::make_unique<MyAlertView>("", message, nullptr, buttonTitle);
  alertView_->showAlert(window_());
}

bool ReaderOverlays::closeTopmost() {
  if (dictionary_) {
    dictionary_->dismiss();
    return true;
  }
  if (imageViewer_) {
    imageViewer_->backToReading();
    return true;
  }
  if (chapterList_) {
    chapterList_->backToReading();
    return true;
  }
  return false;
}
