// ReaderOverlays: the screens the reader shows over its page, and owns while they are open:
// the contents, bookmark and note lists, the picture viewer, the dictionary and the
// alerts (a book edge, a chapter that failed). Each list or viewer is faded in over the
// reader's overlay and let go once it has closed itself; the reader is told while a picture
// covers the page (it takes no taps then).
//
// Main thread only; owned by the reader, whose widget it must not outlive.
#pragma once

#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ChapterListViewController;
class DictionaryViewController;
class EPubViewController;
class ImageViewController;
class MyAlertView;

class ReaderOverlays {
 public:
  // coversPage(true) once a picture covers the page, (false) as it starts to close.
  ReaderOverlays(EPubViewController& reader, Gtk::Overlay* overlay, std::function<Gtk::Window*()> window,
                 std::function<void(bool)> coversPage);
  ~ReaderOverlays();
  ReaderOverlays(const ReaderOverlays&) = delete;
  ReaderOverlays& operator=(const ReaderOverlays&) = delete;

  // As EPubViewController::showChapterList, shouldShowDictionaryView and
  // showImageViewController say.
  void showChapterList(int32_t viewType);
  void showDictionary(const std::string& term);
  void showImage(const std::string& imagePath);
  // message in an alert with the one button buttonTitle, over the window.
  void showAlert(const std::string& message, const std::string& buttonTitle);
  // Closes the dictionary, else the picture viewer, else the lists; false when none is open.
  bool closeTopmost();
  // The picture viewer or the lists are open.
  bool coversReader() const { return imageViewer_ || chapterList_; }

  ChapterListViewController* chapterList() const { return chapterList_.get(); }
  DictionaryViewController* dictionary() const { return dictionary_.get(); }
  ImageViewController* imageViewer() const { return imageViewer_.get(); }

 private:
  EPubViewController& reader_;
  Gtk::Overlay* overlay_;
  std::function<Gtk::Window*()> window_;
  std::function<void(bool)> coversPage_;
  std::unique_ptr<ChapterListViewController> chapterList_;
  std::unique_ptr<DictionaryViewController> dictionary_;
  std::unique_ptr<ImageViewController> imageViewer_;
  std::unique_ptr<MyAlertView> alertView_;
};
