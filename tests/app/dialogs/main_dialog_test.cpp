// The main dialog over a fake Save command and a recording user interface, in a fresh data
// folder and documents folder per test.

#include "app/dialogs/main_dialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QInputDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/dialogs/about_dialog.h"
#include "app/dialogs/control_ids.h"
#include "app/dialogs/gui_test_main.h"
#include "app/dialogs/modal_helpers.h"
#include "app/dialogs/new_folder.h"
#include "app/dialogs/settings_dialog.h"
#include "app/dialogs/wait_for_page.h"
#include "app/options_file.h"
#include "app/settings_file.h"
#include "archive/archive_tree.h"
#include "testsupport/file_bytes.h"
#include "testsupport/recording_user_interface.h"
#include "testsupport/scoped_temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A main dialog as start-up leaves it, in a data folder (the current directory) and a documents
// folder of its own, its Save command recording what it was given and answering `save_result`.
class DialogFixture {
  public:
    // The tests find Daily() holding three subfolders after this, listed as DEVELOPMENT, INTERNET
    // and PAPERS.
    DialogFixture() {
        fs::create_directories(data_);
        CreateDefaultFolders(documents_.string());
        start_.PageName = "Kestrel \xE2\x80\x93 Falco tinnunculus";
        start_.PageUrl = "http://birds.example/kestrel.htm";
        start_.SaveImages = true;
    }

    // Builds and readies the dialog; call after arranging the folders and the settings file.
    MainDialog& Open() {
        // Replaces any dialog built before. The save and choose_folder lambdas capture this, which
        // stays valid because dialog_ is a member and is destroyed with the fixture. save records
        // the choices and then answers save_result, which tests change before pressing Save.
        dialog_.emplace(
            start_, MainDialogServices{
                        .ui = ui,
                        .documents_folder = documents_.string(),
                        .save =
                            [this](const SaveChoices& choices) {
                                saves.push_back(choices);
                                return save_result;
                            },
                        .choose_folder = [this](QWidget*, const std::string&) { return chosen; },
                    });
        // Readying runs before showing; storedDefaultsReplaceTheFreshStart shows that it picks up
        // a settings file written before Open().
        dialog_->OnInitDialog();
        dialog_->show();
        // Keyboard tests send keys to the focus widget, which only works once the dialog is the
        // active window.
        QApplication::setActiveWindow(&*dialog_);
        // QVERIFY returns with no value on failure, so it cannot sit directly in a function
        // returning a reference. The immediately called lambda gives it a void function, and a
        // failure ends only the lambda.
        [&] { QVERIFY(QTest::qWaitForWindowActive(&*dialog_)); }();
        return *dialog_;
    }

    // Valid only after Open(); before that, dialog_ is empty.
    MainDialog& dialog() { return *dialog_; }
    // What the dialog opens with; change before Open().
    MainDialogMembers& Start() { return start_; }
    // The dialog's control called `name`, of type T.
    template <typename T = QWidget>
    T* Find(const char* name) {
        // Returns nullptr when no child of that name and type exists; findChild searches
        // grandchildren too.
        return dialog_->findChild<T*>(QString::fromLatin1(name));
    }
    QAbstractButton* Button(const char* name) { return Find<QAbstractButton>(name); }
    QListWidget* List() { return Find<QListWidget>("subfolderList"); }
    // The list's texts in row order, as shown on screen.
    std::vector<std::string> Entries() {
        std::vector<std::string> entries;
        for (int row = 0; row < List()->count(); ++row) {
            entries.push_back(List()->item(row)->text().toStdString());
        }
        return entries;
    }
    // Only the first selected item counts; "(none)" stands for no selection so that a failed
    // comparison prints a readable value.
    std::string Selected() {
        const QList<QListWidgetItem*> selected = List()->selectedItems();
        return selected.isEmpty() ? std::string("(none)") : selected.front()->text().toStdString();
    }
    std::string FolderShown() {
        return Find<QPlainTextEdit>("folderEdit")->toPlainText().toStdString();
    }
    // Answers the New folder box with `name`, or cancels it.
    bool NewFolderAnswered(std::optional<std::string> name) {
        // Handed to WhenModalShows; the tests read it as whether the box appeared.
        bool found = false;
        // Armed before the click below opens the box, since the box runs modally and the answer
        // must already be waiting.
        WhenModalShows<NewFolder>(
            [name](NewFolder& box) {
                auto* edit = box.findChild<QLineEdit*>(QStringLiteral("subfolderNameEdit"));
                // Every case first checks that the box proposes NEWFOLDER.
                QCOMPARE(edit->text(), QStringLiteral("NEWFOLDER"));
                // A cancel presses Escape, types nothing and leaves the box without a name.
                if (!name) {
                    QTest::keyClick(edit, Qt::Key_Escape);
                    return;
                }
                // For "" only the Backspace runs, leaving the edit empty before Return.
                if (*name != "NEWFOLDER") {
                    // The proposal is selected, so that typing replaces it.
                    QTest::keyClick(edit, Qt::Key_Backspace);
                    QTest::keyClicks(edit, QString::fromStdString(*name));
                }
                QTest::keyClick(edit, Qt::Key_Return);
            },
            &found);
        // The click opens the box and returns after it closes, so found is settled by the time it
        // is returned.
        Button("newFolderButton")->click();
        return found;
    }

    // The default archive folder; FolderShown() shows it with a trailing slash.
    fs::path Daily() const { return documents_ / "Daily archive"; }
    fs::path SettingsPath() const { return data_ / kSettingsFile; }
    fs::path OptionsPath() const { return data_ / kOptionsFile; }

    // Opens the dialog's context menu as a right click does and chooses `entry` in it, after
    // calling `before` (which may arm WhenModalShows for what the entry shows). Returns the menu's
    // entries; none when no menu showed.
    QStringList ChooseFromMenu(const QString& entry, const std::function<void()>& before = {}) {
        // Filled by the timer callback while the menu is open; it stays empty when no popup is
        // active.
        QStringList entries;
        // Queued before the event is sent, the zero timer runs inside the event loop of the open
        // menu, so it finds the menu as the active popup.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) return;
            QAction* picked = nullptr;
            for (QAction* action : menu->actions()) {
                entries << action->text();
                if (action->text() == entry) picked = action;
            }
            // before runs only when the entry exists, right ahead of trigger(), so a modal handler
            // it arms is waiting just as the box shows.
            if (picked != nullptr) {
                if (before) before();
                picked->trigger();
            }
            // Closing the menu lets the right click's handling finish so that sendEvent below
            // returns.
            menu->close();
        });
        // A Mouse context menu event at (5, 5) inside the dialog, with the same point mapped to
        // global coordinates, stands in for a right click.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                dialog_->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&*dialog_, &event);
        return entries;
    }

    // Records the name of every button of the dialog that is pressed from now on; a box that the
    // press opens is closed as soon as it shows.
    std::vector<std::string>& RecordPresses() {
        // Only buttons that exist now are hooked. presses_ keeps growing across calls and is
        // returned by reference, so the caller sees later presses.
        for (QAbstractButton* button : dialog_->findChildren<QAbstractButton*>()) {
            // released is emitted before clicked, so this timer is queued before a click handler
            // opens a modal box. The box's own loop then runs the timer, which closes it.
            QObject::connect(button, &QAbstractButton::released, button, [] {
                QTimer::singleShot(0, [] {
                    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
                });
            });
            // Recorded on clicked, which follows both the mouse and the keyboard presses used in
            // the tests below.
            QObject::connect(button, &QAbstractButton::clicked, button, [this, button] {
                presses_.push_back(button->objectName().toStdString());
            });
        }
        return presses_;
    }

    // Tests read ui.shown for the messages given and fill ui.yes_no_answers before a question is
    // asked.
    RecordingUserInterface ui;
    std::vector<SaveChoices> saves;
    // 1 lets a save succeed and close the dialog; 0 makes it fail and keeps the dialog open.
    int save_result = 1;
    // What choose_folder answers, whatever folder it is offered.
    std::string chosen;

  private:
    // Declared first because members initialise in declaration order, so data_ and documents_ can
    // build on temp_.path(). In reverse order on destruction, dialog_ goes before the folders are
    // removed.
    ScopedTempDir temp_;
    const fs::path data_ = temp_.path() / "data";
    const fs::path documents_ = temp_.path() / "Documents";
    // The comma expression creates the data folder before it becomes the current directory, so
    // data_ must be declared above this.
    const ScopedCurrentDirectory in_data_{(fs::create_directories(data_), data_)};
    MainDialogMembers start_;
    std::optional<MainDialog> dialog_;
    std::vector<std::string> presses_;
};

}  // namespace

class MainDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void freshStartShowsThePageAndTheDefaultArchive() {
        DialogFixture fixture;
        MainDialog& dialog = fixture.Open();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Brindlewick for WinZip"));
        QCOMPARE(fixture.Find<QPlainTextEdit>("pageNameEdit")->toPlainText(),
                 QString::fromUtf8("Kestrel \xE2\x80\x93 Falco tinnunculus"));
        QCOMPARE(fixture.Find<QPlainTextEdit>("pageUrlEdit")->toPlainText(),
                 QStringLiteral("http://birds.example/kestrel.htm"));
        // The folder edit shows the path with a trailing slash.
        QCOMPARE(fixture.FolderShown(), fixture.Daily().string() + "/");
        QCOMPARE(fixture.Entries(),
                 (std::vector<std::string>{"DEVELOPMENT", "INTERNET", "PAPERS"}));
        // With no stored default, INTERNET is preselected.
        QCOMPARE(fixture.Selected(), std::string("INTERNET"));
        QVERIFY(fixture.Button("dailyRadio")->isChecked());
        QCOMPARE(dialog.Members().ZipType, ArchivePeriod::kDaily);
        QVERIFY(dialog.Members().SaveImages);

        // Save is the default button and has the focus; the options, Other..., Help and Settings
        // are there but hidden.
        auto* save = fixture.Find<QPushButton>("saveButton");
        QVERIFY(save->isDefault());
        QCOMPARE(dialog.focusWidget(), save);
        // Hidden, not absent: Find must still return each one, and later tests click the hidden
        // Settings button.
        for (const char* name :
             {"saveImagesCheck", "pagePreviewCheck", "otherRadio", "waitCompleteCheck",
              "helpButton", "settingsButton", "useSaveAsDialogCheck"}) {
            QVERIFY2(fixture.Find(name)->isHidden(), name);
        }
        const std::vector<std::string> shown{
            "saveButton",        "pageNameEdit",   "pageUrlEdit",  "newFolderButton",
            "folderEdit",        "subfolderList",  "dailyRadio",   "monthlyRadio",
            "annualRadio",       "permanentRadio", "cancelButton", "setDefaultButton",
            "selectFolderButton"};
        // Each shown control must also lie wholly inside the dialog, so that none is cut off.
        for (const std::string& name : shown) {
            QVERIFY2(fixture.Find(name.c_str())->isVisible(), name.c_str());
            QVERIFY(dialog.rect().contains(fixture.Find(name.c_str())->geometry()));
        }
        // Tab goes through the controls in the template's order: the shown ones, as listed.
        std::vector<std::string> tab_order;
        // Walks the focus chain once round, from Save back to Save, keeping only visible,
        // tab-focusable widgets named in kMainDialogControls; widgets without an entry, such as
        // labels, are skipped.
        QWidget* widget = save;
        do {
            const std::string name = widget->objectName().toStdString();
            if (widget->isVisible() && (widget->focusPolicy() & Qt::TabFocus) != 0 &&
                ControlIdOf(kMainDialogControls, name)) {
                tab_order.push_back(name);
            }
            widget = widget->nextInFocusChain();
        } while (widget != save);
        QCOMPARE(tab_order, shown);
        // The picture buttons show pictures, not their placeholder texts.
        for (const char* name : {"saveButton", "newFolderButton", "cancelButton",
                                 "setDefaultButton", "selectFolderButton"}) {
            // Empty text together with a non-null icon marks a picture button.
            QVERIFY2(fixture.Button(name)->text().isEmpty(), name);
            QVERIFY2(!fixture.Button(name)->icon().isNull(), name);
        }
        QVERIFY(!dialog.windowIcon().isNull());
    }

    void theIdTablesNameEveryControlOfTheLayouts() {
        DialogFixture fixture;
        MainDialog& main_dialog = fixture.Open();
        Dravo_Settings settings;
        NewFolder new_folder;
        Oskel_PWF_Complete wait;
        AboutDialog about;
        struct Case {
            const char* dialog;
            QWidget& box;
            std::span<const ControlId> table;
        };
        const Case cases[] = {
            {"main", main_dialog, kMainDialogControls},
            {"settings", settings, kSettingsDialogControls},
            {"new folder", new_folder, kNewFolderControls},
            {"wait for page", wait, kWaitForPageControls},
            {"about", about, kAboutDialogControls},
        };
        for (const Case& c : cases) {
            // Every control the layout places, but the labels, which have no id.
            std::set<std::string> placed;
            // Only direct children that carry the dialogRect property count as placed; labels are
            // dropped because the tables give them no id.
            for (QWidget* child : c.box.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (child->property("dialogRect").isValid() && !qobject_cast<QLabel*>(child)) {
                    placed.insert(child->objectName().toStdString());
                }
            }
            std::set<std::string> names;
            std::set<int> ids;
            // ControlName and ControlIdOf must be inverse for every entry.
            for (const ControlId& control : c.table) {
                names.emplace(control.name);
                ids.insert(control.id);
                QVERIFY2(ControlName(c.table, control.id) == control.name, c.dialog);
                QVERIFY2(ControlIdOf(c.table, control.name) == control.id, c.dialog);
            }
            // Equal sets mean no placed control lacks an entry and no entry names a control that
            // is not placed.
            QVERIFY2(names == placed, c.dialog);
            // Set sizes equal to the table size prove that no name and no id appears twice.
            QVERIFY2(names.size() == c.table.size() && ids.size() == c.table.size(), c.dialog);
        }
        // The main dialog's commands reach its controls by id.
        for (const ControlId& control : kMainDialogControls) {
            // Control(id) must find the same widget as a search by the table's name; the QString
            // is built from data() and size(), so no terminator is needed.
            QCOMPARE(main_dialog.Control(control.id),
                     main_dialog.findChild<QWidget*>(QString::fromLatin1(
                         control.name.data(), static_cast<qsizetype>(control.name.size()))));
            QVERIFY(main_dialog.Control(control.id) != nullptr);
        }
        QCOMPARE(main_dialog.Control(2), nullptr);  // Cancel is 1024 here
        QVERIFY(!ControlIdOf(kMainDialogControls, "okButton"));
    }

    void storedDefaultsReplaceTheFreshStart() {
        DialogFixture fixture;
        MainDialogMembers stored;
        stored.DefaultFolder = fixture.Daily().string() + "/";
        stored.DefaultSubfolder = "papers";
        // The record is written before Open() so that the dialog starts from it.
        std::ofstream(fixture.SettingsPath(), std::ios::binary) << *SettingsRecord(stored);
        MainDialog& dialog = fixture.Open();
        // Stored as "papers", it selects the list's "PAPERS" entry, so the match ignores case,
        // while the member keeps the stored spelling.
        QCOMPARE(fixture.Selected(), std::string("PAPERS"));
        QCOMPARE(dialog.Members().DefaultSubfolder, std::string("papers"));
    }

    void thePeriodClickedIsThePeriodSaved() {
        DialogFixture fixture;
        MainDialog& dialog = fixture.Open();
        // Clicking a radio button updates ZipType at once, before any save.
        QTest::mouseClick(fixture.Button("monthlyRadio"), Qt::LeftButton);
        QCOMPARE(dialog.Members().ZipType, ArchivePeriod::kMonthly);
        QTest::mouseClick(fixture.Button("saveButton"), Qt::LeftButton);
        QCOMPARE(fixture.saves.size(), std::size_t{1});
        QCOMPARE(fixture.saves[0].ZipType, ArchivePeriod::kMonthly);
        // The save carries the preselected subfolder and the folder with its trailing slash.
        QCOMPARE(fixture.saves[0].Subfolder, std::string("INTERNET"));
        QCOMPARE(fixture.saves[0].Folder, fixture.Daily().string() + "/");
        // A successful save accepts the dialog and hides it.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        // The settings file was written before the save.
        QVERIFY(fs::exists(fixture.SettingsPath()));
    }

    void titleAndUrlReachTheSaveByteForByte() {
        // A no-break space, a line separator and a paragraph separator.
        const std::string title =
            "A\xC2\xA0"
            "B\xE2\x80\xA8"
            "C\xE2\x80\xA9"
            "D";
        const std::string url =
            "http://birds.example/a\xC2\xA0"
            "b";
        DialogFixture fixture;
        fixture.Start().PageName = title;
        fixture.Start().PageUrl = url;
        fixture.Open();
        // Nothing between the edits and the save may change these characters.
        QTest::mouseClick(fixture.Button("saveButton"), Qt::LeftButton);
        QCOMPARE(fixture.saves.size(), std::size_t{1});
        // As bytes, so that a failure shows them.
        QCOMPARE(QByteArray::fromStdString(fixture.saves[0].PageName),
                 QByteArray::fromStdString(title));
        QCOMPARE(QByteArray::fromStdString(fixture.saves[0].PageUrl),
                 QByteArray::fromStdString(url));
    }

    void arrowKeysMoveThePeriodAndCommandsKeepIt() {
        DialogFixture fixture;
        MainDialog& dialog = fixture.Open();
        fixture.Button("dailyRadio")->setFocus();
        // Down moves from Daily to Monthly, and the second Down moves from Monthly to Annual, each
        // step checking and storing the period.
        QTest::keyClick(fixture.Button("dailyRadio"), Qt::Key_Down);
        QTest::keyClick(fixture.Button("monthlyRadio"), Qt::Key_Down);
        QCOMPARE(dialog.Members().ZipType, ArchivePeriod::kAnnual);
        QVERIFY(fixture.Button("annualRadio")->isChecked());
        // The folder commands write the members back to the controls: Annual stays checked and
        // stays the period saved.
        QVERIFY(fixture.NewFolderAnswered("NEWFOLDER"));
        QVERIFY(fixture.Button("annualRadio")->isChecked());
        // Called directly, as Save does, to read the period that goes out.
        dialog.OnSaveClicked();
        QCOMPARE(fixture.saves.back().ZipType, ArchivePeriod::kAnnual);
    }

    // Enter saves wherever the focus is, unless the user has put it on another button: then Enter
    // presses that button.
    void enterSavesUnlessAnotherButtonHasTheFocus_data() {
        QTest::addColumn<QString>("focusBefore");  // where the focus was just before, if anywhere
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<bool>("saved");
        struct Row {
            const char* row;
            const char* focus_before;
            const char* focus;
            int key;
            const char* pressed;
            bool saved;
        };
        const int ret = Qt::Key_Return;
        const int enter = Qt::Key_Enter;
        // The "list after Cancel" row shows that once the focus leaves Cancel, Enter goes back to
        // Save.
        const Row rows[] = {
            {"Save", "", "saveButton", ret, "saveButton", true},
            {"page name", "", "pageNameEdit", ret, "saveButton", true},
            {"page URL, keypad", "", "pageUrlEdit", enter, "saveButton", true},
            {"folder", "", "folderEdit", ret, "saveButton", true},
            {"subfolder list", "", "subfolderList", ret, "saveButton", true},
            {"Daily", "", "dailyRadio", ret, "saveButton", true},
            {"Permanent, keypad", "", "permanentRadio", enter, "saveButton", true},
            {"option check box", "", "saveImagesCheck", ret, "saveButton", true},
            {"list after Cancel", "cancelButton", "subfolderList", ret, "saveButton", true},
            {"Cancel", "", "cancelButton", ret, "cancelButton", false},
            {"Cancel, keypad", "", "cancelButton", enter, "cancelButton", false},
            {"New folder", "", "newFolderButton", ret, "newFolderButton", false},
            {"Default", "", "setDefaultButton", ret, "setDefaultButton", false},
            {"Select folder", "subfolderList", "selectFolderButton", ret, "selectFolderButton",
             false},
        };
        for (const Row& r : rows) {
            QTest::newRow(r.row) << QString::fromLatin1(r.focus_before)
                                 << QString::fromLatin1(r.focus) << r.key
                                 << QString::fromLatin1(r.pressed) << r.saved;
        }
    }
    void enterSavesUnlessAnotherButtonHasTheFocus() {
        QFETCH(QString, focusBefore);
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(QString, pressed);
        QFETCH(bool, saved);
        DialogFixture fixture;
        MainDialog& dialog = fixture.Open();
        // Hooked before any key, so every press is recorded, including one that opens a modal box,
        // which is then closed at once.
        const std::vector<std::string>& presses = fixture.RecordPresses();
        // The option check boxes are hidden; shown, one answers Enter as any other control.
        fixture.Find("saveImagesCheck")->show();
        // Passing the focus through another widget first checks that where it came from does not
        // change which button Enter presses.
        if (!focusBefore.isEmpty()) {
            fixture.Find(focusBefore.toLatin1().constData())->setFocus(Qt::TabFocusReason);
        }
        QWidget* target = fixture.Find(focus.toLatin1().constData());
        target->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, static_cast<Qt::Key>(key));
        QCOMPARE(presses, std::vector<std::string>{pressed.toStdString()});
        QCOMPARE(fixture.saves.size(), std::size_t{saved ? 1U : 0U});
        // The dialog stays open only when nothing was saved and Cancel was not pressed; for the
        // New folder row: presses {newFolderButton}, no save, dialog visible.
        QCOMPARE(dialog.isVisible(), !saved && pressed != QStringLiteral("cancelButton"));
    }

    // Every caption and picture label has its own Alt letter; the labels hand it to their control.
    void everyCaptionHasItsOwnMnemonic() {
        DialogFixture fixture;
        fixture.Open();
        // What each control shows, which the mnemonic marker leaves as it is; and for a label the
        // control it names.
        struct Caption {
            const char* name;
            const char* text;
            const char* buddy;
        };
        const Caption captions[] = {
            {"pageNameLabel", "Page name:", "pageNameEdit"},
            {"pageUrlLabel", "Page URL:", "pageUrlEdit"},
            {"folderLabel", "Save into folder:", "folderEdit"},
            {"zipTypeLabel", "ZIP type:", "dailyRadio"},
            {"newSubfolderLabel", "New subfolder", "newFolderButton"},
            {"setAsDefaultLabel", "Set as default", "setDefaultButton"},
            {"saveLabel", "Save", "saveButton"},
            {"cancelLabel", "Cancel", "cancelButton"},
            {"selectFolderLabel", "Select folder", "selectFolderButton"},
            {"helpLabel", "Help", "helpButton"},
            {"settingsLabel", "Settings", "settingsButton"},
            {"saveImagesCheck", "Save images and styles", nullptr},
            {"pagePreviewCheck", "Page preview", nullptr},
            {"dailyRadio", "Daily", nullptr},
            {"monthlyRadio", "Monthly", nullptr},
            {"annualRadio", "Annual", nullptr},
            {"permanentRadio", "Permanent", nullptr},
            {"otherRadio", "Other...", nullptr},
            {"waitCompleteCheck", "Wait complete", nullptr},
            {"useSaveAsDialogCheck", "Use \"Save as...\" Web Brouser dialog", nullptr},
        };
        std::map<QString, std::string> owner_of_key;
        for (const Caption& caption : captions) {
            QWidget* widget = fixture.Find(caption.name);
            QVERIFY2(widget != nullptr, caption.name);
            auto* label = qobject_cast<QLabel*>(widget);
            const QString text =
                label != nullptr ? label->text() : qobject_cast<QAbstractButton*>(widget)->text();
            // The marker must be the only difference from the expected text.
            QCOMPARE(QString(text).remove(QLatin1Char('&')), QString::fromUtf8(caption.text));
            // mnemonic() yields Alt plus the letter after the ampersand; an empty result means the
            // caption has no letter.
            const QKeySequence key = QKeySequence::mnemonic(text);
            QVERIFY2(!key.isEmpty(), caption.name);
            // emplace fails on a second caption with the same key, and the message then names both
            // owners.
            const auto [place, added] = owner_of_key.emplace(key.toString(), caption.name);
            QVERIFY2(added,
                     (key.toString().toStdString() + ": " + caption.name + " and " + place->second)
                         .c_str());
            if (caption.buddy != nullptr) {
                // Only label entries give a buddy, so label is non-null here.
                QVERIFY2(label->buddy() == fixture.Find(caption.buddy), caption.name);
            }
        }
        // No other control of the dialog claims a letter: the picture buttons' own texts are empty.
        for (QAbstractButton* button : fixture.dialog().findChildren<QAbstractButton*>()) {
            const QKeySequence key = QKeySequence::mnemonic(button->text());
            if (key.isEmpty()) continue;
            // A button whose own text carries a letter must be the caption that claimed it;
            // operator[] yields an empty name for an unclaimed key, which fails the comparison.
            QCOMPARE(owner_of_key[key.toString()], button->objectName().toStdString());
        }
    }

    // Alt and a caption's letter moves the focus to its control; on a button or a radio button it
    // presses it, as a click does.
    void altLetterMovesTheFocusToItsControl_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("pressed");  // empty: nothing pressed
        struct Row {
            const char* row;
            int key;
            const char* focus;
            const char* pressed;
        };
        // The ZIP type row expects Monthly because the test checks Monthly before pressing Alt+Z.
        const Row rows[] = {
            {"page name", Qt::Key_N, "pageNameEdit", ""},
            {"page URL", Qt::Key_U, "pageUrlEdit", ""},
            {"folder", Qt::Key_F, "folderEdit", ""},
            {"ZIP type", Qt::Key_Z, "monthlyRadio", "monthlyRadio"},
            {"Daily", Qt::Key_D, "dailyRadio", "dailyRadio"},
            {"Monthly", Qt::Key_M, "monthlyRadio", "monthlyRadio"},
            {"Annual", Qt::Key_A, "annualRadio", "annualRadio"},
            {"Permanent", Qt::Key_P, "permanentRadio", "permanentRadio"},
            {"New subfolder", Qt::Key_W, "newFolderButton", "newFolderButton"},
            {"Set as default", Qt::Key_T, "setDefaultButton", "setDefaultButton"},
            {"Select folder", Qt::Key_L, "selectFolderButton", "selectFolderButton"},
            {"Save", Qt::Key_S, "saveButton", "saveButton"},
            {"Cancel", Qt::Key_C, "cancelButton", "cancelButton"},
        };
        for (const Row& r : rows) {
            QTest::newRow(r.row) << r.key << QString::fromLatin1(r.focus)
                                 << QString::fromLatin1(r.pressed);
        }
    }
    void altLetterMovesTheFocusToItsControl() {
        QFETCH(int, key);
        QFETCH(QString, focus);
        QFETCH(QString, pressed);
        DialogFixture fixture;
        MainDialog& dialog = fixture.Open();
        // Monthly in force, so that the ZIP type label is seen to lead to the period checked.
        fixture.Button("monthlyRadio")->click();
        const std::vector<std::string>& presses = fixture.RecordPresses();
        // Starting from the list, each key must move the focus away from it.
        fixture.Find("subfolderList")->setFocus(Qt::TabFocusReason);
        // Sent to the current focus widget with Alt held.
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), fixture.Find(focus.toLatin1().constData()));
        const std::vector<std::string> expected =
            pressed.isEmpty() ? std::vector<std::string>{}
                              : std::vector<std::string>{pressed.toStdString()};
        // QTRY_COMPARE spins the event loop until the presses match or it times out, so a press
        // recorded after the key event still counts.
        QTRY_COMPARE(presses, expected);
        // Only Save saves; Save and Cancel both close the dialog.
        QCOMPARE(fixture.saves.size(),
                 std::size_t{pressed == QStringLiteral("saveButton") ? 1U : 0U});
        QCOMPARE(dialog.isVisible(), pressed != QStringLiteral("saveButton") &&
                                         pressed != QStringLiteral("cancelButton"));
    }

    void cancelEscapeAndCloseWriteNothing() {
        // 0 clicks Cancel, 1 presses Escape and 2 closes the window, each in a fresh fixture.
        for (const int way : {0, 1, 2}) {
            DialogFixture fixture;
            MainDialog& dialog = fixture.Open();
            if (way == 0) QTest::mouseClick(fixture.Button("cancelButton"), Qt::LeftButton);
            if (way == 1) QTest::keyClick(&dialog, Qt::Key_Escape);
            if (way == 2) dialog.close();
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QVERIFY(!dialog.isVisible());
            QVERIFY(fixture.saves.empty());
            // None of the three ways writes the settings file.
            QVERIFY(!fs::exists(fixture.SettingsPath()));
        }
    }

    void aFailedSaveKeepsTheDialogOpenWithTheSettingsRewritten() {
        DialogFixture fixture;
        MainDialogMembers stored;
        stored.DefaultSubfolder = "PAPERS";
        const std::string record = *SettingsRecord(stored);
        // Bytes after the record, which a rewrite drops.
        std::ofstream(fixture.SettingsPath(), std::ios::binary) << record << "left over";
        // 0 makes the fake Save report failure.
        fixture.save_result = 0;
        MainDialog& dialog = fixture.Open();
        // Return on the dialog reaches Save, the default button.
        QTest::keyClick(&dialog, Qt::Key_Return);
        QCOMPARE(fixture.saves.size(), std::size_t{1});
        QVERIFY(dialog.isVisible());
        // The file holds exactly the record again with the left-over bytes dropped, so it was
        // rewritten even though the save failed.
        QCOMPARE(ReadFileBytes(fixture.SettingsPath()), record);
        // The user can try again.
        fixture.save_result = 1;
        QTest::keyClick(&dialog, Qt::Key_Return);
        QCOMPARE(fixture.saves.size(), std::size_t{2});
        // Once the save succeeds, the same dialog is accepted.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void defaultAsksAndStoresOnlyOnYes() {
        DialogFixture fixture;
        MainDialog& dialog = fixture.Open();
        // The one queued answer is no.
        fixture.ui.yes_no_answers = {false};
        QTest::mouseClick(fixture.Button("setDefaultButton"), Qt::LeftButton);
        QCOMPARE(fixture.ui.shown.size(), std::size_t{1});
        QCOMPARE(fixture.ui.shown[0].text,
                 std::string("Confirm !: Set current folder and subfolder as default ?"));
        // After no, neither the file nor the members change.
        QVERIFY(!fs::exists(fixture.SettingsPath()));
        QVERIFY(dialog.Members().DefaultFolder.empty());

        // Row 2 of DEVELOPMENT, INTERNET and PAPERS.
        fixture.List()->setCurrentRow(2);  // PAPERS
        fixture.ui.yes_no_answers = {true};
        QTest::mouseClick(fixture.Button("setDefaultButton"), Qt::LeftButton);
        QCOMPARE(dialog.Members().DefaultSubfolder, std::string("PAPERS"));
        QCOMPARE(dialog.Members().DefaultFolder, fixture.Daily().string() + "/");
        // The file parses back to the subfolder and then the folder just stored.
        QCOMPARE(ParseSettingsRecord(ReadFileBytes(fixture.SettingsPath())),
                 (StoredDefaults{"PAPERS", fixture.Daily().string() + "/"}));
        // Storing a default does not close the dialog.
        QVERIFY(dialog.isVisible());
    }

    void newFolderMakesListsAndSelects() {
        struct Case {
            std::optional<std::string> typed;  // nothing: Cancel
            std::string on_disk;               // "": nothing made
            std::vector<std::string> entries;
            std::string selected;
            std::size_t messages;
        };
        const std::vector<std::string> defaults{"DEVELOPMENT", "INTERNET", "PAPERS"};
        // Typed "Recipes" is made as Recipes on disk but listed and selected as RECIPES, in sorted
        // place. "a/b" is refused with one message, and nothing is made.
        const Case cases[] = {
            {"NEWFOLDER",
             "NEWFOLDER",
             {"DEVELOPMENT", "INTERNET", "NEWFOLDER", "PAPERS"},
             "NEWFOLDER",
             0},
            {"Recipes", "Recipes", {"DEVELOPMENT", "INTERNET", "PAPERS", "RECIPES"}, "RECIPES", 0},
            // An existing subfolder is selected, not listed twice.
            {"papers", "", defaults, "PAPERS", 0},
            {"", "", defaults, "INTERNET", 0},
            {std::nullopt, "", defaults, "INTERNET", 0},
            {"a/b", "", defaults, "INTERNET", 1},
        };
        for (const Case& c : cases) {
            DialogFixture fixture;
            MainDialog& dialog = fixture.Open();
            QVERIFY(fixture.NewFolderAnswered(c.typed));
            QCOMPARE(fixture.Entries(), c.entries);
            QCOMPARE(fixture.Selected(), c.selected);
            QCOMPARE(fixture.ui.shown.size(), c.messages);
            if (!c.on_disk.empty()) QVERIFY(fs::is_directory(fixture.Daily() / c.on_disk));
            std::size_t folders = 0;
            // Counts the entries of the daily folder: the three defaults, plus one when a folder
            // was made.
            for ([[maybe_unused]] const auto& entry : fs::directory_iterator(fixture.Daily())) {
                ++folders;
            }
            QCOMPARE(folders, c.on_disk.empty() ? std::size_t{3} : std::size_t{4});
            // The Save command archives into the subfolder selected.
            dialog.OnSaveClicked();
            QCOMPARE(fixture.saves.back().Subfolder, c.selected);
        }
    }

    void selectFolderListsTheChosenFoldersSubfolders() {
        DialogFixture fixture;
        MainDialog& dialog = fixture.Open();
        // A sibling of the daily folder with two subfolders of its own.
        const fs::path other = fixture.Daily().parent_path() / "Other archive";
        for (const char* name : {"Misc", "Internet archive"}) fs::create_directories(other / name);

        fixture.chosen = "";  // cancelled
        // An empty answer leaves the folder shown as it was.
        fixture.Button("selectFolderButton")->click();
        QCOMPARE(fixture.FolderShown(), fixture.Daily().string() + "/");

        // In the folder shown, the trailing space is trimmed and a slash is added.
        fixture.chosen = other.string() + " ";
        fixture.Button("selectFolderButton")->click();
        QCOMPARE(fixture.FolderShown(), other.string() + "/");
        // Subfolders are listed upper-case and sorted.
        QCOMPARE(fixture.Entries(), (std::vector<std::string>{"INTERNET ARCHIVE", "MISC"}));
        // The first entry that begins with the subfolder of before.
        QCOMPARE(fixture.Selected(), std::string("INTERNET ARCHIVE"));

        // Daily/Papers has no subfolders here, so the list empties and the save goes out with an
        // empty subfolder.
        fixture.chosen = (fixture.Daily() / "Papers").string();
        fixture.Button("selectFolderButton")->click();
        QVERIFY(fixture.Entries().empty());
        dialog.OnSaveClicked();
        QCOMPARE(fixture.saves.back().Folder, (fixture.Daily() / "Papers").string() + "/");
        QCOMPARE(fixture.saves.back().Subfolder, std::string());
    }

    void settingsCarryTheOptionsByMeaning() {
        // OK and Cancel are each tried in a fresh fixture.
        for (const bool accept : {true, false}) {
            DialogFixture fixture;
            MainDialog& dialog = fixture.Open();
            bool found = false;
            WhenModalShows<Dravo_Settings>(
                [accept](Dravo_Settings& box) {
                    QCOMPARE(box.windowTitle(), QStringLiteral("Brindlewick settings"));
                    const auto check = [&box](const char* name) {
                        return box.findChild<QCheckBox*>(QString::fromLatin1(name));
                    };
                    QVERIFY(check("saveImagesCheck")->isChecked());
                    // Only "Preview page saved as file before adding into ZIP", which is 1012
                    // here and the wait option in the main dialog.
                    QCOMPARE(check("pagePreviewCheck")->text(),
                             QStringLiteral("Preview page saved as file before adding into ZIP"));
                    check("saveImagesCheck")->setChecked(false);
                    check("pagePreviewCheck")->setChecked(true);
                    // With images turned off and preview turned on, OK or Cancel decides whether
                    // these changes reach the members.
                    box.findChild<QPushButton*>(accept ? QStringLiteral("okButton")
                                                       : QStringLiteral("cancelButton"))
                        ->click();
                },
                &found);
            // The Settings button is hidden; its command still runs.
            fixture.Button("settingsButton")->click();
            QVERIFY(found);
            const MainDialogMembers& members = dialog.Members();
            // On OK, preview is on and images are off; on Cancel, the flags stay as the dialog
            // started.
            QCOMPARE(members.PagePreview, accept);
            QCOMPARE(members.WaitComplete, false);
            QCOMPARE(members.SaveImages, !accept);
            QCOMPARE(members.UseSaveAsDialog, false);
            // 1011 "Page preview" and 1012 "Wait complete" in the main dialog.
            QCOMPARE(fixture.Find<QCheckBox>("pagePreviewCheck")->text().remove(QLatin1Char('&')),
                     QStringLiteral("Page preview"));
            QCOMPARE(fixture.Find<QCheckBox>("pagePreviewCheck")->isChecked(), accept);
            QCOMPARE(fixture.Find<QCheckBox>("waitCompleteCheck")->isChecked(), false);
            // Only OK writes the settings file.
            QCOMPARE(fs::exists(fixture.SettingsPath()), accept);
        }
    }

    void aboutIsInTheDialogsMenu() {
        DialogFixture fixture;
        MainDialog& dialog = fixture.Open();
        bool about_shown = false;
        // The About box is armed from inside the menu callback, right before the entry triggers.
        const QStringList entries =
            fixture.ChooseFromMenu(QStringLiteral("&About Kestrune..."), [&] {
                WhenModalShows<AboutDialog>(
                    [](AboutDialog& about) {
                        QCOMPARE(about.windowTitle(), QStringLiteral("About Kestrune"));
                        QTest::keyClick(&about, Qt::Key_Return);
                    },
                    &about_shown);
            });
        // The menu's four entries in order, ampersands included.
        QCOMPARE(entries, QStringList({QStringLiteral("&Settings..."),
                                       QStringLiteral("&Time limit for resources..."),
                                       QStringLiteral("&Browse archives..."),
                                       QStringLiteral("&About Kestrune...")}));
        QVERIFY(about_shown);
        // Closing About leaves the main dialog open.
        QVERIFY(dialog.isVisible());
    }

    void theTimeLimitIsSetInTheDialogsMenuAndKept() {
        DialogFixture fixture;
        MainDialog& dialog = fixture.Open();
        struct Step {
            const char* name;
            int shown;                     // the value the box opens with
            std::optional<QString> typed;  // nothing: Escape
            std::string kept;              // the options file afterwards
        };
        // The steps share one fixture, so each sees the value the last one kept: 300 at first,
        // then 45, then 86400, which Escape leaves in place.
        const Step steps[] = {
            {"the default at first", 300, QStringLiteral("45"), "time-limit=45\n"},
            {"then the kept value", 45, QStringLiteral("86400"), "time-limit=86400\n"},
            {"Escape keeps it", 86400, std::nullopt, "time-limit=86400\n"},
        };
        for (const Step& step : steps) {
            // Names the step in the log, since the loop gives QTest no row name.
            qInfo("%s", step.name);
            bool box_shown = false;
            fixture.ChooseFromMenu(QStringLiteral("&Time limit for resources..."), [&] {
                WhenModalShows<QInputDialog>(
                    [&step](QInputDialog& box) {
                        QCOMPARE(box.windowTitle(), QStringLiteral("Time limit for resources"));
                        QCOMPARE(box.intValue(), step.shown);
                        QCOMPARE(box.intMinimum(), 1);
                        QCOMPARE(box.intMaximum(), 86400);
                        auto* spin = box.findChild<QSpinBox*>();
                        QVERIFY(spin != nullptr);
                        if (!step.typed) {
                            QTest::keyClick(spin, Qt::Key_Escape);
                            return;
                        }
                        // Selecting all first makes the typed digits replace the value instead of
                        // adding to it.
                        spin->selectAll();
                        QTest::keyClicks(spin, *step.typed);
                        QTest::keyClick(spin, Qt::Key_Return);
                    },
                    &box_shown);
            });
            QVERIFY(box_shown);
            // The options file holds a single time-limit line with the last value accepted.
            QCOMPARE(ReadFileBytes(fixture.OptionsPath()), step.kept);
            // No message, because keeping the value succeeded.
            QVERIFY(fixture.ui.shown.empty());
            QVERIFY(dialog.isVisible());
        }
        // The settings file's record is not where the time limit goes.
        QVERIFY(!fs::exists(fixture.SettingsPath()));
    }

    void theModernPartsChoiceIsKeptInTheOptionsFileAlone() {
        DialogFixture fixture;
        MainDialogMembers stored;
        stored.DefaultSubfolder = "PAPERS";
        const std::string record = *SettingsRecord(stored);
        std::ofstream(fixture.SettingsPath(), std::ios::binary) << record;
        // A time limit already in the options file, which every step must keep.
        WriteFileBytes(fixture.OptionsPath(), "time-limit=45\n");
        MainDialog& dialog = fixture.Open();
        struct Step {
            const char* name;
            bool from_menu;  // else the (hidden) Settings button
            bool shown;      // the check box as the box opens
            bool set_to;     // what the user makes it
            bool accept;     // OK, else Escape
            std::string kept;
        };
        // The steps share the fixture. A modern-parts line changes only on OK, and Escape leaves
        // the file as the step before had it; step 3, for example, keeps "no" even though the box
        // was checked.
        const Step steps[] = {
            {"on at first; unchecked and cancelled", true, true, false, false, "time-limit=45\n"},
            {"unchecked and accepted", false, true, false, true,
             "time-limit=45\nmodern-parts=no\n"},
            {"off now; checked and cancelled", true, false, true, false,
             "time-limit=45\nmodern-parts=no\n"},
            {"checked and accepted", true, false, true, true, "time-limit=45\nmodern-parts=yes\n"},
            {"left on and accepted", true, true, true, true, "time-limit=45\nmodern-parts=yes\n"},
        };
        for (const Step& step : steps) {
            qInfo("%s", step.name);
            bool box_shown = false;
            // Captures step by reference; it runs before the step ends, while step is still alive.
            const auto answer = [&step](Dravo_Settings& box) {
                auto* check = box.findChild<QCheckBox*>(QStringLiteral("modernPartsCheck"));
                QCOMPARE(check->isChecked(), step.shown);
                // The four flags are as the run started, whatever is kept beside them.
                QVERIFY(box.findChild<QCheckBox*>(QStringLiteral("saveImagesCheck"))->isChecked());
                // Clicked only when the box does not already show the wanted state.
                if (check->isChecked() != step.set_to) QTest::mouseClick(check, Qt::LeftButton);
                QTest::keyClick(&box, step.accept ? Qt::Key_Return : Qt::Key_Escape);
            };
            // The menu entry and the hidden button open the same settings box.
            if (step.from_menu) {
                fixture.ChooseFromMenu(QStringLiteral("&Settings..."),
                                       [&] { WhenModalShows<Dravo_Settings>(answer, &box_shown); });
            } else {
                WhenModalShows<Dravo_Settings>(answer, &box_shown);
                fixture.Button("settingsButton")->click();
            }
            QVERIFY(box_shown);
            QCOMPARE(ReadFileBytes(fixture.OptionsPath()), step.kept);
            // The settings file's record does not hold the choice: its bytes stay as they were.
            QCOMPARE(ReadFileBytes(fixture.SettingsPath()), record);
            QVERIFY(fixture.ui.shown.empty());
            QVERIFY(dialog.isVisible());
        }
        // No step saved a page.
        QVERIFY(fixture.saves.empty());
    }

    void aModernPartsChoiceThatCannotBeKeptIsReported() {
        DialogFixture fixture;
        fixture.Open();
        // A folder in the options file's place cannot be replaced by a file.
        fs::create_directory(fixture.OptionsPath());
        bool box_shown = false;
        // The box toggles the modern-parts option and accepts.
        WhenModalShows<Dravo_Settings>(
            [](Dravo_Settings& box) {
                QTest::mouseClick(box.findChild<QCheckBox*>(QStringLiteral("modernPartsCheck")),
                                  Qt::LeftButton);
                QTest::keyClick(&box, Qt::Key_Return);
            },
            &box_shown);
        fixture.Button("settingsButton")->click();
        QVERIFY(box_shown);
        // A single message reports the failure; only its start is checked.
        QCOMPARE(fixture.ui.shown.size(), std::size_t{1});
        QVERIFY(fixture.ui.shown[0].text.starts_with(
            "Could not keep the choice of modern page parts in "));
        QVERIFY(fs::is_directory(fixture.OptionsPath()));
        // The four flags were kept all the same.
        QVERIFY(fs::exists(fixture.SettingsPath()));
    }

    void aTimeLimitThatCannotBeKeptIsReported() {
        DialogFixture fixture;
        fixture.Open();
        // A folder in the options file's place cannot be replaced by a file.
        fs::create_directory(fixture.OptionsPath());
        bool box_shown = false;
        fixture.ChooseFromMenu(QStringLiteral("&Time limit for resources..."), [&] {
            WhenModalShows<QInputDialog>(
                [](QInputDialog& box) {
                    // 300 is the value the box opens with when no time limit has been kept.
                    QCOMPARE(box.intValue(), 300);
                    QTest::keyClick(box.findChild<QSpinBox*>(), Qt::Key_Return);
                },
                &box_shown);
        });
        QVERIFY(box_shown);
        // A single message reports the failure, and the folder stays where it was.
        QCOMPARE(fixture.ui.shown.size(), std::size_t{1});
        QVERIFY(fixture.ui.shown[0].text.starts_with("Could not keep the time limit in "));
        QVERIFY(fs::is_directory(fixture.OptionsPath()));
    }
};

// Expands to main(), which sets up an isolated home, uses the offscreen platform unless
// QT_QPA_PLATFORM is already set, and runs this test object with QTest::qExec.
KESTRUNE_GUI_TEST_MAIN(MainDialogTest)
#include "main_dialog_test.moc"
