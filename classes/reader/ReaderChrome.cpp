#include "reader/ReaderChrome.h"

#include <adwaita.h>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/eventcontrollerlegacy.h>
#include <gtkmm/stylecontext.h>

#include "storage/MiscUtils.h"

namespace {

const char* const kReaderCss =
    ".lw-popup { background-color: rgba(0,0,0,0.5); }"
    ".lw-popup label { color: white; }"
    ".lw-night { background-color: black; }"
    ".lw-night .lw-reader-line { color: #bbbbbb; }"
    ".lw-reader-line { font-size: 11px; }";

void installReaderCss() {
  static bool installed = false;
  auto display = Gdk::Display::get_default();
  if (installed || !display) return;
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(kReaderCss);
  Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  installed = true;
}

// The arrow images and the bookmark flag are 24 points square.
constexpr double kArrowSize = 24;
// The slider glides to a new value in 200 ms: quick enough to keep up with page turns.
constexpr guint kSliderMilliseconds = 200;

}  // namespace

ReaderChrome::ReaderChrome(const Glib::RefPtr<Gtk::Builder>& builder, Gtk::Fixed& view, Gtk::Fixed& readerView,
                           Actions actions)
    : view_(view), readerView_(readerView), actions_(std::move(actions)) {
  installReaderCss();
  backgroundView_ = builder->get_widget<Gtk::Picture>("backgroundView");
  topLabel_ = builder->get_widget<Gtk::Label>("topLabel");
  totalProgLabel_ = builder->get_widget<Gtk::Label>("totalProgLabel");
  pageLeftLabel_ = builder->get_widget<Gtk::Label>("pageLeftLabel");
  leftarrowImageView_ = builder->get_widget<Gtk::Image>("leftarrowImageView");
  righarrowImageView_ = builder->get_widget<Gtk::Image>("righarrowImageView");
  popupView_ = builder->get_widget<Gtk::Box>("popupView");
  popupTitleLabel_ = builder->get_widget<Gtk::Label>("popupTitleLabel");
  popupAuthorLabel_ = builder->get_widget<Gtk::Label>("popupAuthorLabel");
  currentPageLabel_ = builder->get_widget<Gtk::Label>("currentPageLabel");
  curChapterTitleLabel_ = builder->get_widget<Gtk::Label>("curChapterTitleLabel");
  pageSlider_ = builder->get_widget<Gtk::Scale>("pageSlider");

  pageSlider_->signal_value_changed().connect([this] {
    if (!sliderFromCode_ && actions_.sliderMoved) actions_.sliderMoved();
  });
  auto release = Gtk::EventControllerLegacy::create();
  release->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  release->signal_event().connect(
      [this](const Glib::RefPtr<const Gdk::Event>& event) {
        Gdk::Event::Type type = event->get_event_type();
        if (type == Gdk::Event::Type::BUTTON_RELEASE || type == Gdk::Event::Type::TOUCH_END) {
          // After the slider's own handler has taken the last value; a slot of this
          // trackable object is dropped with it.
          Glib::signal_idle().connect_once(sigc::mem_fun(*this, &ReaderChrome::sliderWasReleased));
        }
        return false;
      },
      false);
  pageSlider_->add_controller(release);
  if (auto* back = builder->get_widget<Gtk::Button>("popupBackButton"))
    back->signal_clicked().connect([this] {
      if (actions_.back) actions_.back();
    });
}

ReaderChrome::~ReaderChrome() {
  if (sliderAnimation_) {
    adw_animation_reset(sliderAnimation_);
    g_object_unref(sliderAnimation_);
  }
}

void ReaderChrome::sliderWasReleased() {
  if (actions_.sliderReleased) actions_.sliderReleased();
}

void ReaderChrome::insertPageView(Gtk::Widget& page) {
  gtk_widget_insert_after(page.gobj(), GTK_WIDGET(readerView_.gobj()), GTK_WIDGET(backgroundView_->gobj()));
}

void ReaderChrome::layout(const SizeVars& s) {
  placeAtFrame(readerView_, *backgroundView_, {0, 0, s.viewWidth, s.viewHeight});
  placeAtFrame(view_, *popupView_, {0, 0, s.viewWidth, s.viewHeight});
  placeAtFrame(readerView_, *topLabel_, {s.pageMargin, s.pageMargin, s.pageWidth, s.headerHeight});
  double footerY = s.pageMargin + s.headerHeight + s.pageHeight;
  placeAtFrame(readerView_, *totalProgLabel_, {s.pageMargin, footerY, s.pageWidth / 2, s.footerHeight});
  placeAtFrame(readerView_, *pageLeftLabel_,
               {s.pageMargin + s.pageWidth / 2, footerY, s.pageWidth / 2, s.footerHeight});
  topLabel_->set_visible(s.headerHeight > 0);
  totalProgLabel_->set_visible(s.footerHeight > 0);
  pageLeftLabel_->set_visible(s.footerHeight > 0);
  double arrowY = s.viewHeight / 2 - kArrowSize / 2;
  placeAtFrame(view_, *leftarrowImageView_, {0, arrowY, kArrowSize, kArrowSize});
  placeAtFrame(view_, *righarrowImageView_, {s.viewWidth - kArrowSize, arrowY, kArrowSize, kArrowSize});
}

void ReaderChrome::showBook(const std::string& title, const std::string& author) {
  popupTitleLabel_->set_text(title);
  popupAuthorLabel_->set_text(author);
}

void ReaderChrome::setHeaderText(const std::string& text) { topLabel_->set_text(text); }

void ReaderChrome::clearPageLines() {
  topLabel_->set_text("");
  totalProgLabel_->set_text("");
  pageLeftLabel_->set_text("");
}

void ReaderChrome::showPageLines(const SizeVars& sizeVars, const std::string& headerText,
                                 const ReadingProgress::Shown& progress) {
  if (sizeVars.showHeader && !sizeVars.fullScreen) topLabel_->set_text(headerText);
  if (sizeVars.showFooter && !sizeVars.fullScreen) {
    totalProgLabel_->set_text(progress.percentText);
    pageLeftLabel_->set_text(progress.pageText);
  }
}

void ReaderChrome::showPanelProgress(const std::string& percentText, const std::string& chapterTitle,
                                     float sliderValue) {
  currentPageLabel_->set_text(percentText);
  curChapterTitleLabel_->set_text(chapterTitle);
  moveSlider(sliderValue);
}

void ReaderChrome::showSliderTarget(const std::string& chapterTitle, float sliderValue) {
  curChapterTitleLabel_->set_text(chapterTitle);
  currentPageLabel_->set_text(ReadingProgress::percentText(sliderValue));
}

void ReaderChrome::setSliderValue(double value) { pageSlider_->set_value(value); }

void ReaderChrome::hidePoupView() { popupView_->set_visible(false); }

void ReaderChrome::hideArrows() {
  leftarrowImageView_->set_visible(false);
  righarrowImageView_->set_visible(false);
}

void ReaderChrome::moveSlider(double value) {
  if (sliderAnimation_) {
    adw_animation_skip(sliderAnimation_);
    g_clear_object(&sliderAnimation_);
  }
  AdwAnimationTarget* target = adw_callback_animation_target_new(
      [](double step, gpointer self) {
        auto* chrome = static_cast<ReaderChrome*>(self);
        chrome->sliderFromCode_ = true;
        chrome->pageSlider_->set_value(step);
        chrome->sliderFromCode_ = false;
      },
      this, nullptr);
  sliderAnimation_ = adw_timed_animation_new(GTK_WIDGET(pageSlider_->gobj()), pageSlider_->get_value(), value,
                                             kSliderMilliseconds, target);
  adw_animation_play(sliderAnimation_);
}

void ReaderChrome::setBackground() {
  bool night = MiscUtils::getBoolSetting("leafwrightNightMode");
  if (night) {
    readerView_.add_css_class("lw-night");
    backgroundView_->set_visible(false);
    return;
  }
  readerView_.remove_css_class("lw-night");
  Pixbuf image = MiscUtils::getReadingBackground();
  backgroundView_->set_visible(static_cast<bool>(image));
  if (!image) {
    pageBackdrop_ = {1, 1, 1};
    return;
  }
  backgroundView_->set_pixbuf(Glib::wrap(image.gobj(), true));
  // The page itself is opaque (see WebViewHost::setBackgroundColor): it takes the image's
  // mean colour so that it sits on the background as a plain sheet.
  Pixbuf mean = image.scaled(1, 1, GDK_INTERP_TILES);
  const guint8* pixel = mean ? gdk_pixbuf_read_pixels(mean.gobj()) : nullptr;
  if (pixel) pageBackdrop_ = {pixel[0] / 255.0, pixel[1] / 255.0, pixel[2] / 255.0};
}

std::string ReaderChrome::headerText() const { return topLabel_->get_text(); }
std::string ReaderChrome::totalProgressText() const { return totalProgLabel_->get_text(); }
std::string ReaderChrome::pageLeftText() const { return pageLeftLabel_->get_text(); }
std::string ReaderChrome::currentPageText() const { return currentPageLabel_->get_text(); }
std::string ReaderChrome::chapterTitleText() const { return curChapterTitleLabel_->get_text(); }
float ReaderChrome::sliderValue() const { return static_cast<float>(pageSlider_->get_value()); }
bool ReaderChrome::isNight() const { return readerView_.has_css_class("lw-night"); }
