#pragma once

// The main dialog: the page's title and URL, the archive folder with its subfolders, the archive
// period, and the commands Save, Cancel, New folder, Select folder, Default, Settings, Time limit,
// Browse archives and About.

#include <QDialog>
#include <QListWidget>
#include <functional>
#include <memory>
#include <string>

#include "app/dialogs/exchange_dialog.h"
#include "app/main_dialog_data.h"
#include "platform/list_box.h"

class QAbstractButton;
class UserInterface;

namespace Ui {
class MainDialog;
}

// The subfolder list box as the folder tree fills it: entries kept in byte order.
class SubfolderListBox final : public ListBox {
  public:
    explicit SubfolderListBox(QListWidget& list) : list_(list) {}
    int Count() const override { return list_.count(); }
    void DeleteAt(int index) override;
    void Add(const std::string& text) override;
    // The entry at `index` as the folder tree named it.
    std::string At(int index) const;

  private:
    QListWidget& list_;
};

// What the main dialog uses of the outside world. Borrowed for the dialog's life.
struct MainDialogServices {
    UserInterface& ui;
    // The user's documents folder, or empty when there is none.
    std::string documents_folder;
    // The Save command for the page of this run.
    SaveCommand save;
    // Asks the user for a folder, titled "Select a folder", starting at `start`; empty when the
    // user cancels. When empty, the platform's folder dialog is used.
    std::function<std::string(QWidget* owner, const std::string& start)> choose_folder;
};

class MainDialog final : public ExchangeDialog, public MainDialogData {
    Q_OBJECT

  public:
    // The dialog opens with `start`, the members start-up filled in (the page's title and URL).
    MainDialog(const MainDialogMembers& start, MainDialogServices services);
    ~MainDialog() override;

    void OnInitDialog() override;
    void DoDataExchange(bool to_members) override;

    // The dialog's data, as the settings file and the Save command see it.
    MainDialogMembers& Members() override { return members_; }
    ListBox& SubfolderList() override { return list_box_; }
    void UpdateControls() override { DoDataExchange(false); }
    void UpdateMembers() override { DoDataExchange(true); }

    // The command handlers, one per control (see ConnectCommands).
    void OnSaveClicked();
    void OnDefault();
    void OnNewFolder();
    void OnSelectFolder();
    // The settings dialog, from the hidden Settings button or the context menu: accepted, its
    // four flags go to the members and the settings file, and its choice of modern page parts to
    // the options file of the data folder (the current directory).
    void OnSettings();
    // Shows the time limit kept for the saves of this and later runs, and keeps the one the user
    // sets (in the options file of the data folder, the current directory).
    void OnTimeLimit();
    void OnAbout();
    // Opens the archive viewer in the desktop's browser, starting it when it does not run.
    void OnBrowseArchives();

    // The control with the resource id `id`, such as 1 for Save or 1020 for Daily (named as
    // kMainDialogControls says); null for an id the dialog does not have.
    QWidget* Control(int id) const;

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    // Builds the controls and returns the subfolder list among them.
    static QListWidget& SetUpLayout(Ui::MainDialog& ui, MainDialog& dialog);
    // The message map: every control's signal to its handler.
    void ConnectCommands();
    void SetButtonPictures();
    void OnZipType(ArchivePeriod period);

    std::unique_ptr<Ui::MainDialog> ui_;
    MainDialogServices services_;
    MainDialogMembers members_;
    SubfolderListBox list_box_;
};

// One modal run of the main dialog over `ui`, opening with `start`, archiving through `save`.
// True when a page was archived.
bool RunMainDialog(UserInterface& ui, const MainDialogMembers& start,
                   const std::string& documents_folder, const SaveCommand& save);
