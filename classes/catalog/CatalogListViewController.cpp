#include "catalog/CatalogListViewController.h"

#include "catalog/BookStoreViewController.h"
#include "platform/Lang.h"
#include "platform/RequiredWidget.h"
#include "platform/ScreenResources.h"
#include "storage/MiscUtils.h"

#include <adwaita.h>
#include <glibmm/main.h>
#include <gtkmm/image.h>

namespace {

Gtk::Button* iconButton(const std::string& iconName, const std::string& tooltip) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_icon_name(iconName);
  button->set_tooltip_text(tooltip);
  button->set_valign(Gtk::Align::CENTER);
  button->add_css_class("flat");
  // The row's name says which catalog the button is for; the tooltip says what it does.
  gtk_accessible_update_property(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, tooltip.c_str(), -1);
  return button;
}

// A catalog's row: its name, its address below, and its buttons (or sign) at the end.
Gtk::ListBoxRow* catalogRow(const CatalogDirectory::Row& row, const std::vector<Gtk::Widget*>& suffixes) {
  GtkWidget* shown = adw_action_row_new();
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(shown), row.title.c_str());
  adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(shown), FALSE);
  adw_action_row_set_subtitle(ADW_ACTION_ROW(shown), row.url.c_str());
  adw_action_row_set_subtitle_lines(ADW_ACTION_ROW(shown), 1);
  adw_action_row_set_title_lines(ADW_ACTION_ROW(shown), 1);
  for (Gtk::Widget* suffix : suffixes) adw_action_row_add_suffix(ADW_ACTION_ROW(shown), GTK_WIDGET(suffix->gobj()));
  gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(shown), TRUE);
  return Glib::wrap(GTK_LIST_BOX_ROW(shown));
}

}  // namespace

std::unique_ptr<CatalogListViewController> CatalogListViewController::create(CatalogHost& host) {
  Glib::RefPtr<Gtk::Builder> builder = ScreenResources::loadInterface("CatalogListViewController");
  if (!builder) return nullptr;
  std::unique_ptr<CatalogListViewController> screen(new CatalogListViewController(host, builder));
  if (!screen->built_) return nullptr;
  screen->viewDidLoad();
  return screen;
}

CatalogListViewController::CatalogListViewController(CatalogHost& host, const Glib::RefPtr<Gtk::Builder>& builder)
    : host_(host), builder_(builder) {
  root_ = requiredWidget<Gtk::Widget>(builder, "CatalogListViewController");
  catalogTableView_ = requiredWidget<Gtk::ListBox>(builder, "catalogTableView");
  suggestionTableView_ = requiredWidget<Gtk::ListBox>(builder, "suggestionTableView");
  catalogHeader_ = requiredWidget<Gtk::Label>(builder, "catalogHeader");
  suggestionHeader_ = requiredWidget<Gtk::Label>(builder, "suggestionHeader");
  addButton_ = requiredWidget<Gtk::Button>(builder, "addCatalogButton");
  built_ = allWidgetsFound(root_, catalogTableView_, suggestionTableView_, catalogHeader_, suggestionHeader_, addButton_);
}

CatalogListViewController::~CatalogListViewController() = default;

std::string CatalogListViewController::title() const { return Lang::get("Catalogs"); }

void CatalogListViewController::viewDidLoad() {
  catalogHeader_->set_text(Lang::get("YourCatalogs"));
  suggestionHeader_->set_text(Lang::get("SuggestedCatalogs"));
  addButton_->set_label(Lang::get("AddCatalog"));
  addButton_->signal_clicked().connect(sigc::mem_fun(*this, &CatalogListViewController::addBtnPressed));
  catalogTableView_->signal_row_activated().connect(sigc::track_obj(
      [this](Gtk::ListBoxRow* row) { openCatalog(static_cast<size_t>(row->get_index())); }, *this));
  suggestionTableView_->signal_row_activated().connect(sigc::track_obj(
      [this](Gtk::ListBoxRow* row) { addSuggestion(static_cast<size_t>(row->get_index())); }, *this));
  settingWatch_ = AppSettings::shared().observe(life_.guard([this](const std::string& key) {
    if (key == "leafwrightCommonBookStoreUrl") reloadData();
  }));
  reloadData();
}

void CatalogListViewController::reloadData() {
  std::vector<CatalogDirectory::Row> rows = CatalogDirectory(host_.library()).rows();
  catalogRows_.clear();
  suggestionRows_.clear();
  for (CatalogDirectory::Row& row : rows)
    (row.kind == CatalogDirectory::Row::Kind::Suggested ? suggestionRows_ : catalogRows_).push_back(std::move(row));

  while (Gtk::Widget* child = catalogTableView_->get_first_child()) catalogTableView_->remove(*child);
  while (Gtk::Widget* child = suggestionTableView_->get_first_child()) suggestionTableView_->remove(*child);
  rowButtons_.clear();
  suggestionButtons_.clear();
  for (size_t index = 0; index < catalogRows_.size(); ++index) {
    const CatalogDirectory::Row& row = catalogRows_[index];
    RowButtons buttons;
    std::vector<Gtk::Widget*> shown;
    if (row.kind == CatalogDirectory::Row::Kind::Added) {
      buttons.rename = iconButton("document-edit-symbolic", Lang::format("RenameCatalogNamed", row.title));
      buttons.remove = iconButton("user-trash-symbolic", Lang::format("RemoveCatalogNamed", row.title));
      buttons.rename->signal_clicked().connect(
          sigc::track_obj([this, index] { renameBtnPressed(index); }, *this));
      buttons.remove->signal_clicked().connect(
          sigc::track_obj([this, index] { removeBtnPressed(index); }, *this));
      shown = {buttons.rename, buttons.remove};
    }
    // The row opens its catalog.
    auto* opens = Gtk::make_managed<Gtk::Image>();
    opens->set_from_icon_name("go-next-symbolic");
    shown.push_back(opens);
    catalogTableView_->append(*catalogRow(row, shown));
    rowButtons_.push_back(buttons);
  }
  for (size_t index = 0; index < suggestionRows_.size(); ++index) {
    Gtk::Button* add = iconButton("list-add-symbolic", Lang::format("AddCatalogNamed", suggestionRows_[index].title));
    // Not from inside the button's own handler: the reload that follows removes its row.
    add->signal_clicked().connect(sigc::track_obj(
        [this, index] {
          Glib::signal_idle().connect_once(life_.guard([this, index] { addSuggestion(index); }));
        },
        *this));
    suggestionTableView_->append(*catalogRow(suggestionRows_[index], {add}));
    suggestionButtons_.push_back(add);
  }
  suggestionHeader_->set_visible(!suggestionRows_.empty());
  suggestionTableView_->set_visible(!suggestionRows_.empty());
}

Gtk::Button* CatalogListViewController::renameButton(size_t row) const {
  return row < rowButtons_.size() ? rowButtons_[row].rename : nullptr;
}

Gtk::Button* CatalogListViewController::removeButton(size_t row) const {
  return row < rowButtons_.size() ? rowButtons_[row].remove : nullptr;
}

Gtk::Button* CatalogListViewController::suggestionButton(size_t row) const {
  return row < suggestionButtons_.size() ? suggestionButtons_[row] : nullptr;
}

void CatalogListViewController::openCatalog(size_t row) {
  if (row >= catalogRows_.size()) return;
  const CatalogDirectory::Row& catalog = catalogRows_[row];
  CatalogInfo info;
  // The configured server's level is the home level, as it always was.
  if (catalog.kind == CatalogDirectory::Row::Kind::Added) {
    info.currentUrl = catalog.url;
    info.catalogTitle = catalog.title;
    info.catalogKey = catalog.loginKey;
  }
  if (auto level = BookStoreViewController::create(host_, info)) host_.pushViewController(std::move(level), true);
}

void CatalogListViewController::addSuggestion(size_t row) {
  if (row >= suggestionRows_.size()) return;
  CatalogDirectory::Result added =
      CatalogDirectory(host_.library()).add(suggestionRows_[row].url, suggestionRows_[row].title, MiscUtils::getCurTimeStamp());
  if (!added.error.empty()) return showFailure(added.error);
  reloadData();
}

void CatalogListViewController::addBtnPressed() {
  auto dialog = std::make_unique<MyAlertView>(Lang::get("AddCatalog"), Lang::get("AddCatalogDetail"), this,
                                              Lang::get("Cancel"), Lang::get("Add"));
  dialog->setTag(kAddDialogTag);
  auto* url = Gtk::make_managed<Gtk::Entry>();
  url->set_input_purpose(Gtk::InputPurpose::URL);
  auto* name = Gtk::make_managed<Gtk::Entry>();
  dialog->addTextField(url, Lang::get("CatalogAddress"), kUrlFieldTag);
  dialog->addTextField(name, Lang::get("CatalogName"), kTitleFieldTag);
  MyAlertView* shown = dialog.get();
  url->signal_activate().connect([name] { name->grab_focus(); });
  name->signal_activate().connect([shown] { shown->dismissWithClickedButtonIndex(1); });
  dialog->set_focus(*url);
  showAlert(std::move(dialog));
}

void CatalogListViewController::renameBtnPressed(size_t row) {
  if (row >= catalogRows_.size() || catalogRows_[row].kind != CatalogDirectory::Row::Kind::Added) return;
  dialogCatalogId_ = catalogRows_[row].catalogId;
  auto dialog = std::make_unique<MyAlertView>(Lang::get("RenameCatalog"), catalogRows_[row].url, this,
                                              Lang::get("Cancel"), Lang::get("Rename"));
  dialog->setTag(kRenameDialogTag);
  auto* name = Gtk::make_managed<Gtk::Entry>();
  name->set_text(catalogRows_[row].title);
  dialog->addTextField(name, Lang::get("CatalogName"), kTitleFieldTag);
  MyAlertView* shown = dialog.get();
  name->signal_activate().connect([shown] { shown->dismissWithClickedButtonIndex(1); });
  dialog->set_focus(*name);
  showAlert(std::move(dialog));
}

void CatalogListViewController::removeBtnPressed(size_t row) {
  if (row >= catalogRows_.size() || catalogRows_[row].kind != CatalogDirectory::Row::Kind::Added) return;
  dialogCatalogId_ = catalogRows_[row].catalogId;
  auto dialog = std::make_unique<MyAlertView>(Lang::format("RemoveCatalogQuestion", catalogRows_[row].title),
                                              Lang::get("RemoveCatalogDetail"), this, Lang::get("Cancel"),
                                              Lang::get("Remove"));
  dialog->setTag(kRemoveDialogTag);
  showAlert(std::move(dialog));
}

void CatalogListViewController::alertViewClickedButtonAtIndex(MyAlertView& alertView, int buttonIndex) {
  if (buttonIndex != 1) return;
  CatalogDirectory directory(host_.library());
  CatalogDirectory::Result result;
  switch (alertView.tag()) {
    case kAddDialogTag:
      result = directory.add(alertView.textOfViewWithTag(kUrlFieldTag), alertView.textOfViewWithTag(kTitleFieldTag),
                             MiscUtils::getCurTimeStamp());
      break;
    case kRenameDialogTag: result = directory.rename(dialogCatalogId_, alertView.textOfViewWithTag(kTitleFieldTag)); break;
    case kRemoveDialogTag: result = directory.remove(dialogCatalogId_); break;
    default: return;
  }
  reloadData();
  // The answered dialog may go now: the failure takes its place.
  if (!result.error.empty()) showFailure(result.error);
}

void CatalogListViewController::showAlert(std::unique_ptr<MyAlertView> alert) {
  alertView_ = std::move(alert);
  alertView_->showAlert(host_.alertParent());
}

void CatalogListViewController::showFailure(const std::string& error) {
  showAlert(std::make_unique<MyAlertView>(Lang::get("CatalogNotChanged"), error, nullptr, Lang::get("Ok")));
}
