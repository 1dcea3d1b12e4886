// The catalog tab's first screen: the list of catalogs (the configured catalog server, then
// the ones the user added) with an add button, and below it the public catalogs offered for
// adding with one click. Activating a catalog opens its first level (BookStoreViewController)
// with the catalog's own logins; an added catalog's row renames or removes it, each after a
// dialog. What the rows are and what a typed address becomes is CatalogDirectory's; this
// screen shows it and asks. Main thread only.
#pragma once

#include "catalog/CatalogDirectory.h"
#include "catalog/CatalogHost.h"
#include "platform/LifeToken.h"
#include "platform/MyAlertView.h"
#include "prefs/AppSettings.h"

#include <gtkmm/builder.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>

#include <memory>
#include <string>
#include <vector>

class CatalogListViewController : public CatalogScreen, public MyAlertViewDelegate {
 public:
  // The dialogs, told apart by their tags, and their fields.
  static constexpr int kAddDialogTag = 11;
  static constexpr int kRenameDialogTag = 12;
  static constexpr int kRemoveDialogTag = 13;
  static constexpr int kUrlFieldTag = 1100;
  static constexpr int kTitleFieldTag = 1101;

  // The screen from its interface description "CatalogListViewController"; null (and a log
  // line) when the description or one of its widgets cannot be loaded.
  static std::unique_ptr<CatalogListViewController> create(CatalogHost& host);
  ~CatalogListViewController() override;

  Gtk::Widget& view() override { return *root_; }
  std::string title() const override;
  void viewDidAppear() override { reloadData(); }

  // The rows as shown: the catalogs, then the suggestions.
  const std::vector<CatalogDirectory::Row>& catalogRows() const { return catalogRows_; }
  const std::vector<CatalogDirectory::Row>& suggestionRows() const { return suggestionRows_; }
  // Reads the catalogs and the setting again and rebuilds the rows.
  void reloadData();

  // A catalog row activated: its first level is pushed.
  void openCatalog(size_t row);
  void addSuggestion(size_t row);
  // The dialogs: add (address and name), rename (the name), remove (a confirmation).
  void addBtnPressed();
  void renameBtnPressed(size_t row);
  void removeBtnPressed(size_t row);
  void alertViewClickedButtonAtIndex(MyAlertView& alertView, int buttonIndex) override;
  // The dialog shown last (null before the first); it may have been answered.
  MyAlertView* openDialog() const { return alertView_.get(); }

  // The widgets a person (and a test) acts on.
  Gtk::ListBox& catalogTableView() { return *catalogTableView_; }
  Gtk::ListBox& suggestionTableView() { return *suggestionTableView_; }
  Gtk::Button& addButton() { return *addButton_; }
  // The rename / remove / add button of a row; null when the row has none.
  Gtk::Button* renameButton(size_t row) const;
  Gtk::Button* removeButton(size_t row) const;
  Gtk::Button* suggestionButton(size_t row) const;

 private:
  CatalogListViewController(CatalogHost& host, const Glib::RefPtr<Gtk::Builder>& builder);
  void viewDidLoad();
  void showAlert(std::unique_ptr<MyAlertView> alert);
  void showFailure(const std::string& error);

  struct RowButtons {
    Gtk::Button* rename = nullptr;
    Gtk::Button* remove = nullptr;
  };

  CatalogHost& host_;
  Glib::RefPtr<Gtk::Builder> builder_;
  Gtk::Widget* root_ = nullptr;
  Gtk::ListBox* catalogTableView_ = nullptr;
  Gtk::ListBox* suggestionTableView_ = nullptr;
  Gtk::Label* catalogHeader_ = nullptr;
  Gtk::Label* suggestionHeader_ = nullptr;
  Gtk::Button* addButton_ = nullptr;
  std::vector<CatalogDirectory::Row> catalogRows_;
  std::vector<CatalogDirectory::Row> suggestionRows_;
  std::vector<RowButtons> rowButtons_;
  std::vector<Gtk::Button*> suggestionButtons_;
  std::unique_ptr<MyAlertView> alertView_;
  // The catalog a rename or remove dialog is about.
  int64_t dialogCatalogId_ = 0;
  bool built_ = false;
  // The configured server's row follows the setting (the preferences, leafwright-tool).
  AppSettings::Observation settingWatch_;
  LifeToken life_;  // last: ends before the members its callbacks use
};
