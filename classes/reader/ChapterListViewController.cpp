/*
 * Lays a list of contents entries, bookmarks or notes over the reading page and sends the reader
 * to the row picked. The rows' data sits in listArray, while the list model holds only indexes
 * into it; loadArray replaces both together, and a cell asks rowAt for its values when it is
 * bound. A screen is built by create, shown by presentOver, and left through dismiss, which fades
 * it out and then calls closed. Focus and scrolling wait for frame callbacks, because the list has
 * neither height nor row widgets before layout.
 */
#include "reader/ChapterListViewController.h"

#include "platform/Lang.h"
#include "platform/Log.h"
#include "platform/PieProgressView.h"
#include "platform/RequiredWidget.h"
#include "platform/RowDeleteMenu.h"
#include "platform/ScreenResources.h"
#include "prefs/AppSettings.h"
#include "reader/EPubViewController.h"
#include "storage/Book.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <giomm/simpleactiongroup.h>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/gestureswipe.h>
#include <gtkmm/image.h>
#include <gtkmm/listitem.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/singleselection.h>

#include <algorithm>
#include <cmath>

namespace {

// Every row has this height, so the list's extent is rows × height and the current chapter
// can be put in the middle before any row has been measured.
constexpr int kRowHeight = 64;
// Frames the list may take to give the focused row a widget.
constexpr int kFocusFrames = 10;

}  // namespace

// One row of the list: its index in listArray.
class ChapterListViewController::Item : public Glib::Object {
 public:
  static Glib::RefPtr<Item> create(guint index) { return Glib::make_refptr_for_instance(new Item(index)); }
  // Means something only against the listArray it was made for; loadArray makes new items whenever
  // it replaces the rows.
  guint index;

 private:
  explicit Item(guint index) : Glib::ObjectBase(typeid(Item)), index(index) {}
};

// The widgets of one row, reused for whichever row the list binds to it.
class ChapterListViewController::Cell : public Gtk::Box {
 public:
  // Builds the widgets once and wires their gestures; what differs between rows is set in bind.
  explicit Cell(ChapterListViewController& screen) : screen_(screen) {
    set_size_request(-1, kRowHeight);
    texts_.set_orientation(Gtk::Orientation::VERTICAL);
    texts_.set_valign(Gtk::Align::CENTER);
    texts_.set_hexpand(true);
    texts_.set_margin_start(12);
    title_.add_css_class("lw-chapter-title");
    subtitle_.add_css_class("lw-chapter-subtitle");
    subtitle_.add_css_class("dim-label");
    title_.set_single_line_mode(true);
    subtitle_.set_wrap(true);
    subtitle_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    subtitle_.set_lines(2);
    for (Gtk::Label* label : {&title_, &subtitle_}) {
      label->set_xalign(0);
      label->set_ellipsize(Pango::EllipsizeMode::END);
      texts_.append(*label);
    }
    check_.set_from_icon_name("object-select-symbolic");
    gtk_accessible_update_property(GTK_ACCESSIBLE((check_).gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, Lang::get("CurrentChapter").c_str(), -1);
    check_.set_margin_end(12);
    pie_.set_valign(Gtk::Align::CENTER);
    pie_.set_margin_end(12);
    swipeDelete_.set_label(Lang::get("Delete"));
    swipeDelete_.add_css_class("destructive-action");
    swipeDelete_.set_valign(Gtk::Align::CENTER);
    swipeDelete_.set_margin_end(8);
    // The index is passed by value, so the reload inside commitDeleteRow may unbind this cell
    // while its own click is still being handled.
    swipeDelete_.signal_clicked().connect([this] {
      if (item_) screen_.commitDeleteRow(item_->index);
    });
    swipeReveal_.set_transition_type(Gtk::RevealerTransitionType::SLIDE_LEFT);
    swipeReveal_.set_child(swipeDelete_);
    append(texts_);
    append(check_);
    append(pie_);
    append(swipeReveal_);

    auto menuClick = Gtk::GestureClick::create();
    menuClick->set_button(GDK_BUTTON_SECONDARY);
    menuClick->signal_pressed().connect([this](int, double x, double y) { showMenu(x, y); });
    add_controller(menuClick);
    auto swipe = Gtk::GestureSwipe::create();
    swipe->set_touch_only(true);
    // Velocities are in pixels per second. A leftward swipe must also be more horizontal than
    // vertical, so that a slanted scroll does not open the button: (-500, 200) reveals it, (-500,
    // 700) does not. A rightward swipe above 300 hides it again.
    swipe->signal_swipe().connect([this](double velocityX, double velocityY) {
      if (!row_.deletable) return;
      if (velocityX < -300 && std::abs(velocityX) > std::abs(velocityY)) swipeReveal_.set_reveal_child(true);
      if (velocityX > 300) swipeReveal_.set_reveal_child(false);
    });
    add_controller(swipe);
  }

  // The menu has this cell as its parent, so it must be detached while the cell still exists.
  ~Cell() override {
    if (menu_) menu_->unparent();
  }

  // Sets every varying property anew, since the cell may have shown another row before. row_ is a
  // copy, so the gestures can consult it without going back to listArray.
  void bind(const Glib::RefPtr<Item>& item) {
    item_ = item;
    row_ = screen_.rowAt(item->index);
    title_.set_text(row_.title);
    subtitle_.set_text(row_.subtitle);
    subtitle_.set_visible(!row_.subtitle.empty());
    texts_.set_margin_start(12 + row_.indentationLevel * kIndentationWidth);
    check_.set_visible(row_.checked);
    pie_.set_visible(row_.hasPie);
    pie_.setProgress(row_.pieProgress);
    // Closes a delete button that was swiped open on the row shown here earlier.
    swipeReveal_.set_reveal_child(false);
  }
  // Without an item the delete button and the menu do nothing, and the searches through the list's
  // cells pass this one over.
  void unbind() { item_.reset(); }
  // The row shown here; nullptr while none is bound.
  const Item* item() const { return item_.get(); }

 private:
  void showMenu(double x, double y) {
    if (!item_ || !row_.deletable) return;
    // The parameter must be a guint32, the type with which viewDidLoad declares the delete-row
    // action.
    RowDeleteMenu::popup(menu_, *this, x, y, "chapterlist.delete-row",
                         Glib::Variant<guint32>::create(static_cast<guint32>(item_->index)));
  }

  ChapterListViewController& screen_;
  Glib::RefPtr<Item> item_;
  Row row_;
  Gtk::Box texts_;
  Gtk::Label title_;
  Gtk::Label subtitle_;
  Gtk::Image check_;
  PieProgressView pie_{32};
  Gtk::Revealer swipeReveal_;
  Gtk::Button swipeDelete_;
  std::unique_ptr<Gtk::PopoverMenu> menu_;
};

// ---- Plain values ----------------------------------------------------------------------

std::string ChapterListViewController::titleKey(int32_t viewType) {
  // The empty result for an unknown type is also a test: segmentAction uses it to reject an index
  // before touching any segment.
  switch (viewType) {
    case kContents: return "TOC";
    case kBookmarks: return "Bookmarks";
    case kNotes: return "Notes";
  }
  return "";
}

ChapterListViewController::Row ChapterListViewController::contentsRow(const ContentsEntry& entry, int32_t index,
                                                                      int32_t currentEntry) {
  Row row;
  // An untitled entry shows its index, counted from zero: the fourth entry reads "3".
  row.title = MiscUtils::stringIsEmpty(entry.title) ? std::to_string(index) : entry.title;
  // Each level indents by two steps, and a negative level counts as 0: level 2 gives 4, level -1
  // gives 0.
  row.indentationLevel = 2 * std::max(entry.level, 0);
  // A negative currentEntry matches no row, so nothing is checked.
  row.checked = index == currentEntry;
  return row;
}

// Bookmarks and notes share one record type and differ here only in which text becomes the
// subtitle.
ChapterListViewController::Row ChapterListViewController::bookmarkRow(const Bookmark& bookmark, int32_t viewType) {
  Row row;
  row.title = bookmark.chapterTitle;
  row.subtitle = viewType == kNotes ? bookmark.noteText : bookmark.bookmarkText;
  row.hasPie = true;
  row.pieProgress = bookmark.totalPercent;
  row.deletable = true;
  return row;
}

double ChapterListViewController::centeredScrollOffset(int32_t index, double rowHeight, double viewHeight,
                                                       double contentHeight) {
  // Takes the row's middle and backs off half a view. With 100 rows of 64 in a view of 640, row 20
  // gives 20.5 × 64 − 320 = 992; row 2 gives −160, held at 0; row 99 gives 6048, held at 6400 −
  // 640 = 5760. The inner max keeps the upper bound from falling below 0 when the content is
  // shorter than the view.
  const double offset = (index + 0.5) * rowHeight - viewHeight / 2;
  return std::clamp(offset, 0.0, std::max(0.0, contentHeight - viewHeight));
}

// ---- The screen ------------------------------------------------------------------------

std::unique_ptr<ChapterListViewController> ChapterListViewController::create(EPubViewController& reader) {
  // Returns nullptr when the interface cannot be loaded or lacks a widget. viewDidLoad runs only
  // after the built_ check, because it uses the widgets without testing them.
  Glib::RefPtr<Gtk::Builder> builder = ScreenResources::loadInterface("ChapterListViewController");
  if (!builder) return nullptr;
  std::unique_ptr<ChapterListViewController> screen(new ChapterListViewController(reader, builder));
  if (!screen->built_) return nullptr;
  screen->viewDidLoad();
  return screen;
}

ChapterListViewController::ChapterListViewController(EPubViewController& reader,
                                                     const Glib::RefPtr<Gtk::Builder>& builder)
    : epubViewController(&reader), builder_(builder) {
  ScreenResources::addStyleSheet("ChapterListViewController");
  root_ = requiredWidget<Gtk::Box>(builder, "ChapterListViewController");
  navBar = requiredWidget<Gtk::Widget>(builder, "navBar");
  navTitle = requiredWidget<Gtk::Label>(builder, "navTitle");
  backButton = requiredWidget<Gtk::Button>(builder, "backButton");
  tocListView = requiredWidget<Gtk::ListView>(builder, "tocListView");
  scroller_ = requiredWidget<Gtk::ScrolledWindow>(builder, "tocListScroll");
  backgroundView_ = requiredWidget<Gtk::Picture>(builder, "backgroundView");
  for (size_t i = 0; i < viewTypeController.size(); ++i)
    viewTypeController[i] = requiredWidget<Gtk::ToggleButton>(builder, "segment" + std::to_string(i));
  // A missing widget leaves built_ false and the constructor returns early, so the destructor must
  // cope with a half-built screen.
  built_ = allWidgetsFound(root_, navBar, navTitle, backButton, tocListView, scroller_, backgroundView_);
  for (Gtk::ToggleButton* segment : viewTypeController) built_ = built_ && segment;
  if (!built_) return;
  fade_.set_transition_type(Gtk::RevealerTransitionType::CROSSFADE);
  // Starts hidden so that presentOver has a change to animate.
  fade_.set_reveal_child(false);
  fade_.set_child(*root_);
}

ChapterListViewController::~ChapterListViewController() {
  // The rows refer back to this screen; they must go before it does.
  if (tocListView) tocListView->set_model({});
  // fade_ is a member of this screen, so the overlay must let go of it before it is destroyed.
  // overlay_ is set only once the screen has been presented.
  if (overlay_) overlay_->remove_overlay(fade_);
}

void ChapterListViewController::viewDidLoad() {
  bookId = epubViewController->loadedBook() ? epubViewController->loadedBook()->bookid : std::string();

  // The group hangs on root_ under the prefix "chapterlist", which is how a cell inside it reaches
  // the action as "chapterlist.delete-row".
  auto actions = Gio::SimpleActionGroup::create();
  actions->add_action_with_parameter("delete-row", Glib::VARIANT_TYPE_UINT32,
                                     [this](const Glib::VariantBase& parameter) {
                                       commitDeleteRow(
                                           Glib::VariantBase::cast_dynamic<Glib::Variant<guint32>>(parameter).get());
                                     });
  root_->insert_action_group("chapterlist", actions);

  store_ = Gio::ListStore<Item>::create();
  auto selection = Gtk::SingleSelection::create(store_);
  // Without these two calls the model would select a row by itself and refuse to give the
  // selection up, which didSelectRow needs to do.
  selection->set_autoselect(false);
  selection->set_can_unselect(true);
  setupFactory();
  tocListView->set_model(selection);
  tocListView->set_single_click_activate(true);
  tocListView->signal_activate().connect([this](guint position) { didSelectRow(position); });
  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType) {
        // Returning false lets the key travel on to other handlers; only a deletion that was asked
        // for consumes it.
        if (keyval != GDK_KEY_Delete && keyval != GDK_KEY_KP_Delete) return false;
        // The row the keyboard is on, selected or not.
        GtkWidget* row = gtk_widget_get_focus_child(GTK_WIDGET(tocListView->gobj()));
        // The list's direct children are its own row widgets, each with a Cell as its first child.
        auto* cell = row ? dynamic_cast<Cell*>(Glib::wrap(gtk_widget_get_first_child(row))) : nullptr;
        if (!cell || !cell->item() || curViewType == kContents) return false;
        commitDeleteRow(cell->item()->index);
        return true;
      },
      false);
  tocListView->add_controller(keys);

  backButton->signal_clicked().connect([this] { backToReading(); });
  backButton->set_tooltip_text(Lang::get("Back"));
  gtk_accessible_update_property(GTK_ACCESSIBLE((*backButton).gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, Lang::get("Back").c_str(), -1);
  gtk_accessible_update_state(GTK_ACCESSIBLE(backgroundView_->gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  // The window's header holds the reader's back button except in full screen.
  backButton->set_visible(AppSettings::getBoolSetting("leafwrightFullScreenMode"));
  for (size_t i = 0; i < viewTypeController.size(); ++i) {
    Gtk::ToggleButton* segment = viewTypeController[i];
    segment->set_label(Lang::get(titleKey(static_cast<int32_t>(i))));
    segment->signal_toggled().connect([this, i, segment] {
      // The signal also fires when a segment goes off, and when code sets one; get_active filters
      // out the first and settingSegment_ the second.
      if (segment->get_active() && !settingSegment_) segmentAction(static_cast<int32_t>(i));
    });
  }

  curViewType = kContents;
  // The handlers are already connected, so the flag keeps set_active from running segmentAction
  // and loading the list a second time.
  settingSegment_ = true;
  viewTypeController[0]->set_active(true);
  settingSegment_ = false;
  loadArray(kContents);
  setBackground();
  navTitle->set_text(Lang::get(titleKey(kContents)));
}

void ChapterListViewController::setupFactory() {
  auto factory = Gtk::SignalListItemFactory::create();
  // The cell is managed, so it belongs to its list item and goes when that does. It keeps a
  // reference to this screen, which is why the destructor clears the model first.
  factory->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& listItem) {
    listItem->set_child(*Gtk::make_managed<Cell>(*this));
  });
  factory->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& listItem) {
    auto* cell = dynamic_cast<Cell*>(listItem->get_child());
    auto item = std::dynamic_pointer_cast<Item>(listItem->get_item());
    if (cell && item) cell->bind(item);
  });
  factory->signal_unbind().connect([](const Glib::RefPtr<Gtk::ListItem>& listItem) {
    if (auto* cell = dynamic_cast<Cell*>(listItem->get_child())) cell->unbind();
  });
  tocListView->set_factory(factory);
}

// curViewType must be set before this is called: rows bound during the splice read it through
// rowAt to choose a subtitle.
void ChapterListViewController::loadArray(int32_t viewType) {
  DbUtils& db = DbUtils::forThisThread();
  if (viewType == kContents)
    listArray = epubViewController->contents();
  else
    listArray = db.getBookmarkList(viewType, bookId);
  std::vector<Glib::RefPtr<Item>> items;
  const guint count = static_cast<guint>(rowCount());
  items.reserve(count);
  for (guint i = 0; i < count; ++i) items.push_back(Item::create(i));
  // Done last, since the model change can bind cells at once and they read the new listArray. One
  // splice replaces everything as a single change, and the fresh items make rows with unchanged
  // indexes bind again too.
  store_->splice(0, store_->get_n_items(), items);
}

void ChapterListViewController::segmentAction(int32_t index) {
  if (titleKey(index).empty()) return;
  navTitle->set_text(Lang::get(titleKey(index)));
  curViewType = index;
  settingSegment_ = true;
  viewTypeController[static_cast<size_t>(index)]->set_active(true);
  settingSegment_ = false;
  loadArray(index);
  // Asked for by key, the list takes the focus at once; a segment clicked keeps it.
  if (scrolled_ && !viewTypeController[static_cast<size_t>(index)]->has_focus()) focusRowSoon(0);
}

// Tries once per frame until focusRow reports that it is done or the screen starts closing; the
// counter lives in the callback and carries over between frames.
void ChapterListViewController::focusRowSoon(guint index) {
  fade_.add_tick_callback([this, index, frames = 0](const Glib::RefPtr<Gdk::FrameClock>&) mutable {
    return !closing_ && !focusRow(index, ++frames);
  });
}

void ChapterListViewController::setBackground() {
  Pixbuf image = MiscUtils::loadResourceImage("images/bg.png");
  // The true makes the new wrapper take its own reference, so the picture does not depend on the
  // local image.
  if (image) backgroundView_->set_pixbuf(Glib::wrap(image.gobj(), true));
}

int32_t ChapterListViewController::rowCount() const {
  return std::visit([](const auto& rows) { return static_cast<int32_t>(rows.size()); }, listArray);
}

// Values are worked out at the time of the call, so the check mark follows the reader's entry at
// binding. An index past the end yields a default Row.
ChapterListViewController::Row ChapterListViewController::rowAt(guint index) const {
  if (index >= static_cast<guint>(rowCount())) return {};
  if (const auto* entries = std::get_if<std::vector<ContentsEntry>>(&listArray))
    return contentsRow((*entries)[index], static_cast<int32_t>(index), epubViewController->currentContentsEntry());
  return bookmarkRow(std::get<std::vector<Bookmark>>(listArray)[index], curViewType);
}

Glib::RefPtr<Gtk::Adjustment> ChapterListViewController::scrollAdjustment() const {
  return scroller_->get_vadjustment();
}

// The overlay is kept as a plain pointer and must outlive this screen, whose destructor removes
// fade_ from it.
void ChapterListViewController::presentOver(Gtk::Overlay& overlay) {
  overlay_ = &overlay;
  overlay.add_overlay(fade_);
  fade_.set_reveal_child(true);
  // The list has its height only once it is laid out; it scrolls on the first frame that
  // has one, and its row takes the focus once the list has a widget for it.
  fade_.add_tick_callback([this, frames = 0](const Glib::RefPtr<Gdk::FrameClock>&) mutable {
    if (closing_) return false;
    if (scroller_->get_height() <= 0) return true;
    if (!scrolled_) {
      scrollToCurrentChapter();
      // Waits another frame after scrolling, so the list can make widgets around the new offset
      // before one is looked for. Frames spent waiting for a height do not count towards the focus
      // limit.
      return true;
    }
    return !focusRow(focusedRowOnOpening(), ++frames);
  });
}

guint ChapterListViewController::focusedRowOnOpening() const {
  if (!std::holds_alternative<std::vector<ContentsEntry>>(listArray)) return 0;
  // When the reader has no current entry, a negative index becomes the first row.
  return static_cast<guint>(std::max(0, epubViewController->currentContentsEntry()));
}

// Returns true when there is nothing left to try, either because the row took the focus or because
// the list did instead. With kFocusFrames at 10, the eleventh try gives up.
bool ChapterListViewController::focusRow(guint index, int frames) {
  // A row that never gets a widget leaves the focus to the list.
  if (rowCount() == 0 || frames > kFocusFrames) {
    tocListView->grab_focus();
    return true;
  }
  for (Gtk::Widget* row = tocListView->get_first_child(); row; row = row->get_next_sibling()) {
    auto* cell = dynamic_cast<Cell*>(row->get_first_child());
    // The mapped test passes over widgets that are not on show. A refused grab returns false, so
    // the next frame tries again.
    if (cell && cell->item() && cell->item()->index == index && row->get_mapped()) return row->grab_focus();
  }
  return false;
}

void ChapterListViewController::scrollToCurrentChapter() {
  scrolled_ = true;
  Glib::RefPtr<Gtk::Adjustment> adjustment = scrollAdjustment();
  const double viewHeight = scroller_->get_height();
  const double contentHeight = static_cast<double>(rowCount()) * kRowHeight;
  // The adjustment holds its value within upper, and the list's own estimate may still be too
  // small for a far row. The fixed row height gives the true extent, 200 rows making 12800, so
  // upper is raised to it before the value is set.
  adjustment->set_upper(std::max(adjustment->get_upper(), contentHeight));
  adjustment->set_value(
      centeredScrollOffset(std::holds_alternative<std::vector<ContentsEntry>>(listArray)
                               ? std::max(0, epubViewController->currentContentsEntry())
                               : epubViewController->currentSpineIndex(),
                           kRowHeight, viewHeight, contentHeight));
}

void ChapterListViewController::didSelectRow(guint index) {
  if (closing_ || index >= static_cast<guint>(rowCount())) return;
  if (auto* selection = dynamic_cast<Gtk::SingleSelection*>(tocListView->get_model().get()))
    selection->unselect_all();
  // The reader and the chosen record are copied out first, so nothing after dismiss reads this
  // screen's members.
  EPubViewController* reader = epubViewController;
  if (const auto* entries = std::get_if<std::vector<ContentsEntry>>(&listArray)) {
    const ContentsEntry entry = (*entries)[index];
    dismiss();
    // An entry without an anchor opens its chapter with the number 0 instead; the type is spelled
    // out so that the choice of overload does not rest on a bare 0.
    if (entry.anchor.empty())
      reader->loadSpine(entry.chapterIndex, int32_t{0});
    else
      reader->loadSpine(entry.chapterIndex, entry.anchor);
  } else {
    const Bookmark mark = std::get<std::vector<Bookmark>>(listArray)[index];
    dismiss();
    reader->loadSpine(mark.chapterIndex, mark.chapterPercent);
  }
}

void ChapterListViewController::commitDeleteRow(guint index) {
  const auto* marks = std::get_if<std::vector<Bookmark>>(&listArray);
  // The contents list holds no bookmarks, so a request made there ends here, as does an index past
  // the end.
  if (!marks || index >= marks->size()) return;
  const int32_t bookmarkId = (*marks)[index].bookmarkId;
  // Asked before the reload, which replaces the rows and with them the widget holding the focus.
  // The bookmark's id is copied beforehand for the same reason.
  const bool focused = gtk_widget_get_focus_child(GTK_WIDGET(tocListView->gobj())) != nullptr;
  DbUtils::forThisThread().deleteBookmark(bookmarkId);
  loadArray(curViewType);
  // The keyboard stays in the list, on the row that took the deleted one's place.
  if (focused && rowCount() > 0) focusRowSoon(std::min(index, static_cast<guint>(rowCount() - 1)));
}

void ChapterListViewController::backToReading() { dismiss(); }

void ChapterListViewController::dismiss() {
  if (closing_) return;
  // Set before anything else, so a second call returns at once, further row picks are ignored and
  // the frame callbacks stop.
  closing_ = true;
  fade_.set_reveal_child(false);
  // A slot tracked by this screen is dropped with it.
  auto finish = life_.guard(
      [this] {
        if (closed) closed();
      });
  // With no transition to run there would be no change of child-revealed to wait for, so the end
  // is queued directly.
  if (fade_.get_transition_duration() == 0 || !fade_.get_mapped()) {
    // closed runs from an idle rather than from here, so an owner that destroys the screen in it
    // does not do so beneath a running handler of the screen's own widgets.
    Glib::signal_idle().connect_once(finish);
    return;
  }
  fade_.property_child_revealed().signal_changed().connect([this, finish] {
    // The property also changes when an opening fade completes; only the change to false means the
    // screen is gone from view.
    if (!fade_.get_child_revealed()) Glib::signal_idle().connect_once(finish);
  });
}
