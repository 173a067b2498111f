#include "app/dialogs/main_dialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/command_line.h"
#include "app/dialogs/about_dialog.h"
#include "app/dialogs/control_ids.h"
#include "app/dialogs/new_folder.h"
#include "app/dialogs/settings_dialog.h"
#include "app/options_file.h"
#include "app/settings_file.h"
#include "archive/archive_tree.h"
#include "archive/folder_commands.h"
#include "base/unicode.h"
#include "links/file_naming.h"
#include "platform/user_interface.h"
#include "ui_main_dialog.h"

namespace {

// The period radio buttons in their group's order; ZipTypeButton indexes this.
struct PeriodButton {
    int id;
    ArchivePeriod period;
};
constexpr std::array<PeriodButton, 5> kPeriodButtons{{
    {1020, ArchivePeriod::kDaily},
    {1018, ArchivePeriod::kMonthly},
    {1017, ArchivePeriod::kAnnual},
    {1019, ArchivePeriod::kPermanent},
    {1022, ArchivePeriod::kOther},
}};

// The texts of the context menu's entries.
const char* const kSettingsEntry = "&Settings...";
const char* const kTimeLimitEntry = "&Time limit for resources...";
const char* const kAboutEntry = "&About Kestrune...";
const char* const kBrowseEntry = "&Browse archives...";

QString Text(const std::string& text) { return QString::fromStdString(text); }

// The page's title and URL go on byte for byte as the browser gave them: an edit the user has not
// changed gives back its member untouched, and a changed one its raw text (a line break typed in
// it is a paragraph separator), since toPlainText() turns no-break spaces into spaces and line
// separators into line feeds.
void Exchange(bool to_members, QPlainTextEdit* edit, std::string& member) {
    if (to_members) {
        if (!edit->document()->isModified()) return;
        member = edit->document()->toRawText().toStdString();
    } else {
        edit->setPlainText(Text(member));
        edit->document()->setModified(false);
    }
}

void Exchange(bool to_members, QAbstractButton* check_box, bool& member) {
    if (to_members) {
        member = check_box->isChecked();
    } else {
        check_box->setChecked(member);
    }
}

// Tells the user that `what` could not be kept in the options file, and why (errno).
void ReportUnkept(UserInterface& ui, const std::string& what) {
    const int error = errno;
    std::error_code ignored;
    ui.ShowMessage("Could not keep " + what + " in " +
                   std::filesystem::absolute(kOptionsFile, ignored).string() + ": " +
                   std::strerror(error));
}

std::string DefaultChooseFolder(QWidget* owner, const std::string& start) {
    return QFileDialog::getExistingDirectory(owner, QStringLiteral("Select a folder"), Text(start))
        .toStdString();
}

}  // namespace

void SubfolderListBox::DeleteAt(int index) { delete list_.takeItem(index); }

void SubfolderListBox::Add(const std::string& text) {
    // The list is sorted as the folder tree names its entries, byte by byte.
    int index = 0;
    while (index < list_.count() && At(index) <= text) ++index;
    list_.insertItem(index, Text(text));
}

std::string SubfolderListBox::At(int index) const {
    return list_.item(index)->text().toStdString();
}

MainDialog::MainDialog(const MainDialogMembers& start, MainDialogServices services)
    : ui_(std::make_unique<Ui::MainDialog>()),
      services_(std::move(services)),
      members_(start),
      list_box_(SetUpLayout(*ui_, *this)) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    PlaceControls();
    ConnectCommands();
    if (!services_.choose_folder) services_.choose_folder = DefaultChooseFolder;
}

MainDialog::~MainDialog() = default;

QListWidget& MainDialog::SetUpLayout(Ui::MainDialog& ui, MainDialog& dialog) {
    ui.setupUi(&dialog);
    return *ui.subfolderList;
}

QWidget* MainDialog::Control(int id) const {
    const std::string_view name = ControlName(kMainDialogControls, id);
    if (name.empty()) return nullptr;
    return findChild<QWidget*>(
        QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
}

void MainDialog::ConnectCommands() {
    const auto on_click = [this](int id, void (MainDialog::*handler)()) {
        connect(qobject_cast<QAbstractButton*>(Control(id)), &QAbstractButton::clicked, this,
                handler);
    };
    on_click(1004, &MainDialog::OnNewFolder);
    on_click(1, &MainDialog::OnSaveClicked);
    on_click(1024, &MainDialog::reject);
    on_click(1025, &MainDialog::OnDefault);
    on_click(1026, &MainDialog::OnSelectFolder);
    on_click(1028, &MainDialog::OnSettings);
    for (const PeriodButton& button : kPeriodButtons) {
        auto* radio = qobject_cast<QAbstractButton*>(Control(button.id));
        // A click, and an arrow key moving through the group, both click the button.
        connect(radio, &QAbstractButton::clicked, this,
                [this, period = button.period] { OnZipType(period); });
        // The ZIP type label's letter leads into the group where Tab does: to the period checked.
        connect(radio, &QAbstractButton::toggled, this, [this, radio](bool checked) {
            if (checked) ui_->zipTypeLabel->setBuddy(radio);
        });
    }
}

void MainDialog::DoDataExchange(bool to_members) {
    Exchange(to_members, ui_->pageNameEdit, members_.PageName);
    Exchange(to_members, ui_->pageUrlEdit, members_.PageUrl);
    if (to_members) {
        const QList<QListWidgetItem*> selected = ui_->subfolderList->selectedItems();
        members_.Subfolder =
            selected.isEmpty() ? std::string() : selected.front()->text().toStdString();
    } else {
        // The first entry that begins with Subfolder, whatever its case; none leaves the
        // selection as it is.
        const std::string wanted = UpperCase(members_.Subfolder);
        for (int index = 0; index < list_box_.Count(); ++index) {
            if (UpperCase(list_box_.At(index)).starts_with(wanted)) {
                ui_->subfolderList->setCurrentRow(index);
                break;
            }
        }
    }
    Exchange(to_members, ui_->folderEdit, members_.Folder);
    Exchange(to_members, ui_->saveImagesCheck, members_.SaveImages);
    Exchange(to_members, ui_->pagePreviewCheck, members_.PagePreview);
    if (to_members) {
        members_.ZipTypeButton = -1;
        for (std::size_t index = 0; index < kPeriodButtons.size(); ++index) {
            if (qobject_cast<QAbstractButton*>(Control(kPeriodButtons[index].id))->isChecked()) {
                members_.ZipTypeButton = static_cast<int>(index);
            }
        }
    } else if (members_.ZipTypeButton >= 0 &&
               members_.ZipTypeButton < static_cast<int>(kPeriodButtons.size())) {
        qobject_cast<QAbstractButton*>(Control(kPeriodButtons[members_.ZipTypeButton].id))
            ->setChecked(true);
    }
    Exchange(to_members, ui_->waitCompleteCheck, members_.WaitComplete);
    Exchange(to_members, ui_->useSaveAsDialogCheck, members_.UseSaveAsDialog);
}

void MainDialog::OnInitDialog() {
    DoDataExchange(false);
    SetStartValues(*this, services_.documents_folder);
    SetButtonPictures();
    setWindowIcon(ProgramIcon());
    ReadSettingsFile(*this);
    ui_->saveButton->setFocus(Qt::OtherFocusReason);
}

void MainDialog::SetButtonPictures() {
    struct Picture {
        int id;
        QIcon icon;
        QString name;  // what the label beside the button calls it
    };
    const Picture pictures[] = {
        {1004, ThemePicture(QStringLiteral("folder-new")), QStringLiteral("New subfolder")},
        {1025, ThemePicture(QStringLiteral("set-default")), QStringLiteral("Set as default")},
        {1, ProgramIcon(), QStringLiteral("Save")},
        {1024, ThemePicture(QStringLiteral("dialog-cancel")), QStringLiteral("Cancel")},
        {1026, ThemePicture(QStringLiteral("folder-open")), QStringLiteral("Select folder")},
        {1027, ThemePicture(QStringLiteral("help-contents")), QStringLiteral("Help")},
        {1028, ThemePicture(QStringLiteral("preferences-system")), QStringLiteral("Settings")},
    };
    for (const Picture& picture : pictures) {
        auto* button = qobject_cast<QPushButton*>(Control(picture.id));
        button->setIcon(picture.icon);
        // The picture fills the button but for a frame; the label beside it names it.
        const int side = std::min(button->width(), button->height()) - 10;
        button->setIconSize(QSize(side, side));
        button->setText(QString());
        button->setToolTip(picture.name);
        button->setAccessibleName(picture.name);
    }
}

void MainDialog::OnZipType(ArchivePeriod period) {
    members_.ZipType = period;
    // The radio buttons show the period in force even after the members are written back to
    // them, as the folder commands and Settings do.
    for (std::size_t index = 0; index < kPeriodButtons.size(); ++index) {
        if (kPeriodButtons[index].period == period)
            members_.ZipTypeButton = static_cast<int>(index);
    }
}

void MainDialog::OnSaveClicked() {
    WriteSettingsFile(*this);
    if (services_.save(members_) != 0) OnOK();
}

void MainDialog::OnDefault() {
    if (!services_.ui.AskYesNo("Set current folder and subfolder as default ?", "Confirm !")) {
        return;
    }
    DoDataExchange(true);
    members_.DefaultSubfolder = members_.Subfolder;
    members_.DefaultFolder = members_.Folder;
    WriteSettingsFile(*this);
}

void MainDialog::OnNewFolder() {
    NewFolder dialog;
    dialog.Name = "NEWFOLDER";
    if (dialog.DoModal() != QDialog::Accepted || dialog.Name.empty()) return;
    const Result<std::string> made = CreateSubfolder(members_.Folder, dialog.Name);
    if (!made.ok()) {
        services_.ui.ShowMessage(made.status().message());
        return;
    }
    // A subfolder that is listed already is selected, not listed twice.
    bool listed = false;
    for (int index = 0; index < list_box_.Count(); ++index)
        listed |= list_box_.At(index) == made.value();
    if (!listed) list_box_.Add(made.value());
    members_.Subfolder = made.value();
    DoDataExchange(false);
}

void MainDialog::OnSelectFolder() {
    const std::string chosen = services_.choose_folder(this, members_.Folder);
    if (chosen.empty()) return;
    members_.Folder = ArchiveFolderFromChosen(chosen);
    FillSubfolderList(members_.Folder, list_box_);
    DoDataExchange(false);
}

void MainDialog::OnSettings() {
    Dravo_Settings settings;
    settings.InitSaveImages = members_.SaveImages;
    settings.InitPagePreview = members_.PagePreview;
    settings.InitWaitComplete = members_.WaitComplete;
    settings.InitUseSaveAsDialog = members_.UseSaveAsDialog;
    settings.InitModernParts = ReadKeptModernParts();
    if (settings.DoModal() != QDialog::Accepted) return;
    members_.SaveImages = settings.SaveImages;
    members_.UseSaveAsDialog = settings.UseSaveAsDialog;
    members_.PagePreview = settings.PagePreview;
    members_.WaitComplete = settings.WaitComplete;
    DoDataExchange(false);
    WriteSettingsFile(*this);
    // The options file keeps this choice, so that the settings file's record stays as it was.
    if (!WriteKeptModernParts(settings.ModernParts)) {
        ReportUnkept(services_.ui, "the choice of modern page parts");
    }
}

void MainDialog::OnAbout() {
    AboutDialog about;
    about.DoModal();
}

void MainDialog::OnTimeLimit() {
    QInputDialog box(this);
    box.setWindowTitle(QStringLiteral("Time limit for resources"));
    box.setLabelText(
        QStringLiteral("Seconds a save may spend storing the page's images, style sheets and\n"
                       "backgrounds (what is not stored by then keeps its web address):"));
    box.setInputMode(QInputDialog::IntInput);
    box.setIntRange(1, static_cast<int>(kMostSaveTimeLimit.count()));
    box.setIntValue(static_cast<int>(ReadKeptTimeLimit().count()));
    if (box.exec() != QDialog::Accepted) return;
    if (!WriteKeptTimeLimit(std::chrono::seconds(box.intValue()))) {
        ReportUnkept(services_.ui, "the time limit");
    }
}

void MainDialog::OnBrowseArchives() {
    // `kestrune serve --open` reuses the viewer of this data folder when one runs (its state file
    // names it) and else becomes it; detached, it outlives this run of the dialog.
    const QString program = QCoreApplication::applicationFilePath();
    if (!QProcess::startDetached(program, {QStringLiteral("serve"), QStringLiteral("--open")})) {
        services_.ui.ShowMessage("Could not start the archive viewer (" + program.toStdString() +
                                 " serve).");
    }
}

void MainDialog::contextMenuEvent(QContextMenuEvent* event) {
    // A dialog has no window menu on most Linux desktops, so its options and About are in the
    // dialog's own menu.
    QMenu menu(this);
    // The Settings button is hidden, so its command is here too.
    connect(menu.addAction(QString::fromUtf8(kSettingsEntry)), &QAction::triggered, this,
            &MainDialog::OnSettings);
    connect(menu.addAction(QString::fromUtf8(kTimeLimitEntry)), &QAction::triggered, this,
            &MainDialog::OnTimeLimit);
    connect(menu.addAction(QString::fromUtf8(kBrowseEntry)), &QAction::triggered, this,
            &MainDialog::OnBrowseArchives);
    connect(menu.addAction(QString::fromUtf8(kAboutEntry)), &QAction::triggered, this,
            &MainDialog::OnAbout);
    menu.exec(event->globalPos());
}

bool RunMainDialog(UserInterface& ui, const MainDialogMembers& start,
                   const std::string& documents_folder, const SaveCommand& save) {
    MainDialog dialog(start, MainDialogServices{
                                 .ui = ui,
                                 .documents_folder = documents_folder,
                                 .save = save,
                                 .choose_folder = {},
                             });
    return dialog.DoModal() == QDialog::Accepted;
}
