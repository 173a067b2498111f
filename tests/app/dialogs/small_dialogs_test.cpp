// The wait-for-page box, the message boxes and the other small dialogs, as the user meets them.

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <string>

#include "app/dialogs/about_dialog.h"
#include "app/dialogs/gui_test_main.h"
#include "app/dialogs/modal_helpers.h"
#include "app/dialogs/new_folder.h"
#include "app/dialogs/qt_user_interface.h"
#include "app/dialogs/settings_dialog.h"
#include "app/dialogs/wait_for_page.h"
#include "base/status.h"

namespace {

// Over 300 characters long, so the read-only edit must hold the whole URL; the test compares it in
// full.
const std::string kLongUrl =
    "http://birds.example/" + std::string(300, 'k') + "/kestrel.htm?q=falco&tinnunculus=1";

// Returns nullptr when no push button has that object name; every caller clicks or compares the
// result directly, so the names must match the dialog's.
QPushButton* Button(QWidget& box, const char* name) {
    return box.findChild<QPushButton*>(QString::fromLatin1(name));
}

}  // namespace

// Each slot arms WhenModalShows before the call that shows a box, because that call blocks in the
// box's own event loop until the box closes.
class SmallDialogsTest : public QObject {
    Q_OBJECT

  private slots:
    // WaitForPage's result depends on how the box ends: 1 for Save now or Enter, -1 for Cancel,
    // Escape or closing, 0 when left alone until it closes itself.
    void waitForPageAnswersSaveNowCancelOrClosesItself() {
        struct Case {
            const char* what;
            std::function<void(Oskel_PWF_Complete&)> act;  // empty: leave the box alone
            int result;
        };
        const Case cases[] = {
            {"Save now", [](Oskel_PWF_Complete& box) { Button(box, "okButton")->click(); }, 1},
            {"Enter", [](Oskel_PWF_Complete& box) { QTest::keyClick(&box, Qt::Key_Return); }, 1},
            {"Cancel", [](Oskel_PWF_Complete& box) { Button(box, "cancelButton")->click(); }, -1},
            {"Escape", [](Oskel_PWF_Complete& box) { QTest::keyClick(&box, Qt::Key_Escape); }, -1},
            {"window closed", [](Oskel_PWF_Complete& box) { box.close(); }, -1},
            {"nothing", {}, 0},
        };
        // Each case arms a fresh WhenModalShows and its own `shown`, so one box's answer never
        // reaches the next.
        for (const Case& c : cases) {
            bool shown = false;
            WhenModalShows<Oskel_PWF_Complete>(
                [&c](Oskel_PWF_Complete& box) {
                    // These checks run while the box is up, before `act` ends it.
                    auto* edit = box.findChild<QLineEdit*>(QStringLiteral("pageUrlEdit"));
                    QCOMPARE(edit->text().toStdString(), kLongUrl);
                    QVERIFY(edit->isReadOnly());
                    QVERIFY(box.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
                    QVERIFY(box.windowFlags().testFlag(Qt::FramelessWindowHint));
                    // Keyboard focus on okButton is why Enter gives the same 1 as clicking Save
                    // now.
                    QCOMPARE(box.focusWidget(), Button(box, "okButton"));
                    if (c.act) c.act(box);
                },
                &shown);
            // Started before WaitForPage, so the elapsed time covers the box's whole life; the 900
            // ms bound leaves slack under the one-second tick.
            QElapsedTimer clock;
            clock.start();
            // QVERIFY2 names the case in the failure, which QCOMPARE here would not.
            QVERIFY2(WaitForPage(kLongUrl) == c.result, c.what);
            // False when no box of this type showed; a box of another type would have been closed
            // unanswered.
            QVERIFY2(shown, c.what);
            // Left alone, the box closes itself at the one-second tick.
            if (!c.act) QVERIFY(clock.elapsed() >= 900);
        }
    }

    // The box shows Name with all its text selected, so typing replaces it; the typed name comes
    // back as typed, leading and trailing spaces included.
    void newFolderExchangesItsNameAsTyped() {
        NewFolder box;
        QCOMPARE(box.windowTitle(), QStringLiteral("New subfolder name"));
        // Set before DoModal, since the box only reads Name when it shows.
        box.Name = "NEWFOLDER";
        bool shown = false;
        WhenModalShows<NewFolder>(
            [](NewFolder& shown_box) {
                auto* edit = shown_box.findChild<QLineEdit*>(QStringLiteral("subfolderNameEdit"));
                QCOMPARE(edit->selectedText(), QStringLiteral("NEWFOLDER"));
                // Because the old name is fully selected, these keys replace it rather than append
                // to it, giving exactly "  Bird notes ".
                QTest::keyClicks(edit, QStringLiteral("  Bird notes "));
                Button(shown_box, "okButton")->click();
            },
            &shown);
        QCOMPARE(box.DoModal(), int(QDialog::Accepted));
        QVERIFY(shown);
        QCOMPARE(box.Name, std::string("  Bird notes "));
    }

    // Run once accepting and once rejecting: the Init fields set the check boxes, and only an
    // accepted box hands their final states back in the output fields.
    void settingsOpenWithTheValuesHandedIn() {
        for (const bool accept : {true, false}) {
            Dravo_Settings box;
            // Given a mix of true and false, so a box that ignored its Init value and kept a
            // default would show up.
            box.InitSaveImages = true;
            box.InitPagePreview = false;
            box.InitWaitComplete = true;
            box.InitUseSaveAsDialog = false;
            box.InitModernParts = false;
            bool shown = false;
            WhenModalShows<Dravo_Settings>(
                [accept](Dravo_Settings& shown_box) {
                    const auto check = [&](const char* name) {
                        return shown_box.findChild<QCheckBox*>(QString::fromLatin1(name));
                    };
                    QVERIFY(check("saveImagesCheck")->isChecked());
                    QVERIFY(!check("pagePreviewCheck")->isChecked());
                    QVERIFY(check("waitCompleteCheck")->isChecked());
                    QVERIFY(!check("modernPartsCheck")->isChecked());
                    QCOMPARE(check("modernPartsCheck")->text(),
                             QStringLiteral("Store modern page parts"));
                    QVERIFY(shown_box.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
                    QCOMPARE(shown_box.focusWidget(), Button(shown_box, "okButton"));
                    // Three boxes change, and two stay as handed in, so the accepted result shows
                    // both changed and kept values: SaveImages true and PagePreview false.
                    check("waitCompleteCheck")->setChecked(false);
                    check("useSaveAsDialogCheck")->setChecked(true);
                    check("modernPartsCheck")->setChecked(true);
                    if (accept) {
                        // Return presses okButton, which holds the focus checked above.
                        QTest::keyClick(&shown_box, Qt::Key_Return);
                    } else {
                        QTest::keyClick(&shown_box, Qt::Key_Escape);
                    }
                },
                &shown);
            QCOMPARE(box.DoModal(), accept ? int(QDialog::Accepted) : int(QDialog::Rejected));
            QVERIFY(shown);
            if (accept) {
                QCOMPARE(box.WaitComplete, false);
                QCOMPARE(box.UseSaveAsDialog, true);
                QCOMPARE(box.SaveImages, true);
                QCOMPARE(box.PagePreview, false);
                QCOMPARE(box.ModernParts, true);
            } else {
                // Rejected: modernPartsCheck was ticked when Escape came, yet ModernParts keeps
                // its false.
                QCOMPARE(box.ModernParts, false);
            }
        }
    }

    void aboutShowsTheNameAndVersion() {
        AboutDialog about;
        // Called directly, since the dialog is never run and nothing else would fill it.
        about.OnInitDialog();
        QCOMPARE(about.windowTitle(), QStringLiteral("About Kestrune"));
        bool version = false;
        // The version label is found by its text among all labels, not by a name.
        for (const QLabel* label : about.findChildren<QLabel*>()) {
            version |= label->text() == QStringLiteral("Kestrune Version 1.0");
        }
        QVERIFY(version);
        QVERIFY(!about.findChild<QLabel*>(QStringLiteral("programIconLabel"))->pixmap().isNull());
    }

    // Each call blocks until its box closes, so every box is answered from inside WhenModalShows
    // before its call can return.
    void messageBoxesHaveTheirCaptionsAndStayOnTop() {
        QtUserInterface ui;
        struct Case {
            std::function<void()> show;
            QString caption;
            QString text;
        };
        const Case cases[] = {
            {[&] { ui.ShowMessage("Could not <b>write</b> file page.htm"); }, "Morlakin",
             "Could not <b>write</b> file page.htm"},
            {[&] { ui.ShowAlert("Packing failed"); }, "!!!", "Packing failed"},
            {[&] { ui.ReportComError(Status(static_cast<std::int32_t>(0x80040201), "")); },
             "Morlakin", "IDispatch error #1"},
        };
        for (const Case& c : cases) {
            bool shown = false;
            WhenModalShows<QMessageBox>(
                [&c](QMessageBox& box) {
                    QCOMPARE(box.windowTitle(), c.caption);
                    QCOMPARE(box.text(), c.text);
                    // Plain text, so "<b>" in the first case shows as characters and the text
                    // matches exactly.
                    QCOMPARE(box.textFormat(), Qt::PlainText);
                    QCOMPARE(box.icon(), QMessageBox::NoIcon);
                    QVERIFY(box.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
                    QCOMPARE(box.buttons().size(), qsizetype{1});
                    // The single button ends the box, which lets the show call return.
                    box.buttons()[0]->click();
                },
                &shown);
            c.show();
            QVERIFY(shown);
        }

        // AskYesNo takes the caption as its second argument and returns true only when Yes is
        // clicked.
        for (const bool yes : {true, false}) {
            bool shown = false;
            WhenModalShows<QMessageBox>(
                [yes](QMessageBox& box) {
                    QCOMPARE(box.windowTitle(), QStringLiteral("Confirm !"));
                    QVERIFY(box.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
                    box.button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
                },
                &shown);
            // The call returns only after the box closes, so the result is the answer the lambda
            // gave.
            QCOMPARE(ui.AskYesNo("Set current folder and subfolder as default ?", "Confirm !"),
                     yes);
            QVERIFY(shown);
        }
    }

    void aNoticeShowsAboveTheOthersUntilTakenAway() {
        QtUserInterface ui;
        // A notice is counted as any visible top-level QLabel that stays on top; other windows are
        // ignored.
        const auto notices = [] {
            QStringList texts;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                const auto* label = qobject_cast<QLabel*>(widget);
                if (label != nullptr && label->isVisible() &&
                    label->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
                    texts << label->text();
                }
            }
            return texts;
        };
        ui.ShowNotice("waiting for the save of <b>A</b> to finish");
        QCOMPARE(notices(),
                 QStringList{QStringLiteral("waiting for the save of <b>A</b> to finish")});
        // An empty text takes the notice away, leaving no visible on-top label.
        ui.ShowNotice("");
        QCOMPARE(notices(), QStringList{});
    }

    void theWaitCursorNests() {
        QtUserInterface ui;
        {
            // Two guards on the same interface, one inside the other's life.
            const ScopedWaitCursor outer(ui);
            const ScopedWaitCursor inner(ui);
            QVERIFY(QApplication::overrideCursor() != nullptr);
            QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }
        // Once both guards are gone no override cursor is left, so each guard undoes only its own.
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }
};

KESTRUNE_GUI_TEST_MAIN(SmallDialogsTest)
#include "small_dialogs_test.moc"
