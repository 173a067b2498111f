// The dialog's progress window on a clock the test moves: when it shows, what it says, and how
// its Cancel reaches the save.

#include "app/dialogs/save_progress_window.h"

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>

#include "app/dialogs/gui_test_main.h"

namespace {

using namespace std::chrono_literals;

// The window's Cancel button while it shows one.
QPushButton* CancelButton(QDialog& window) {
    auto* button = window.findChild<QPushButton*>(QStringLiteral("cancelButton"));
    return button != nullptr && button->isVisible() ? button : nullptr;
}

QString StageText(QDialog& window) {
    return window.findChild<QLabel*>(QStringLiteral("stageLabel"))->text();
}

}  // namespace

class SaveProgressWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void showsPastTheDelayWithTheStageAndTheResourcesDone() {
        std::chrono::steady_clock::time_point now{};
        SaveProgressWindow progress([&now] { return now; });
        progress.Begin();
        progress.Stage(SaveStage::kRead);
        now += 900ms;
        progress.Stage(SaveStage::kPasses);
        QVERIFY(!progress.CancelRequested());
        // A quick save never sees the window.
        QCOMPARE(progress.window(), nullptr);

        now += 200ms;
        progress.Fetched({.total = 40, .from_cache = 9, .from_network = 2, .failed = 1});
        QDialog* window = progress.window();
        QVERIFY(window != nullptr);
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowModality(), Qt::ApplicationModal);
        QCOMPARE(StageText(*window), QStringLiteral("Saving: passes, 12 of 40 resources"));
        auto* bar = window->findChild<QProgressBar*>(QStringLiteral("resourcesBar"));
        QCOMPARE(bar->maximum(), 40);
        QCOMPARE(bar->value(), 12);
        QVERIFY(CancelButton(*window) != nullptr);
        QVERIFY(!progress.CancelRequested());

        progress.End();
        QCOMPARE(progress.window(), nullptr);
    }

    void cancelStopsTheSaveUntilTheNextBegins() {
        const struct {
            const char* what;
            std::function<void(QDialog&)> press;
        } cases[] = {
            {"Cancel", [](QDialog& window) { CancelButton(window)->click(); }},
            {"Escape", [](QDialog& window) { QTest::keyClick(&window, Qt::Key_Escape); }},
            {"window closed", [](QDialog& window) { window.close(); }},
        };
        for (const auto& c : cases) {
            std::chrono::steady_clock::time_point now{};
            SaveProgressWindow progress([&now] { return now; });
            progress.Begin();
            now += 1100ms;
            progress.Stage(SaveStage::kFetching);
            QVERIFY2(progress.window() != nullptr, c.what);
            c.press(*progress.window());
            QVERIFY2(progress.CancelRequested(), c.what);
            // The window stays, so that nothing under it can be reached while the save ends.
            now += 100ms;
            progress.Stage(SaveStage::kFetching);
            QVERIFY2(progress.window()->isVisible(), c.what);
            QCOMPARE(StageText(*progress.window()), QStringLiteral("Cancelling..."));
            QCOMPARE(CancelButton(*progress.window()), nullptr);
            progress.End();
            // Outside a save, and in the next one, nothing is cancelled.
            QVERIFY2(!progress.CancelRequested(), c.what);
            progress.Begin();
            QVERIFY2(!progress.CancelRequested(), c.what);
            progress.End();
        }
    }

    void theSavesQuestionsLetTheWindowAnswerAClick() {
        std::chrono::steady_clock::time_point now{};
        SaveProgressWindow progress([&now] { return now; });
        progress.Begin();
        now += 1100ms;
        progress.Stage(SaveStage::kFetching);
        QVERIFY(progress.window() != nullptr);
        // A click that waits in the event queue, as one does while the save runs on.
        QDialog* window = progress.window();
        QTimer::singleShot(0, window, [window] { CancelButton(*window)->click(); });
        // Asked again within a tenth of a second, the window has not yet looked at its events...
        QVERIFY(!progress.CancelRequested());
        // ...once it is past, it has.
        now += 100ms;
        QVERIFY(progress.CancelRequested());
        progress.End();
    }

    void cancelGoesOnceThePackingBegins() {
        for (const SaveStage stage :
             {SaveStage::kPacking, SaveStage::kContents, SaveStage::kIndex}) {
            std::chrono::steady_clock::time_point now{};
            SaveProgressWindow progress([&now] { return now; });
            progress.Begin();
            now += 1100ms;
            progress.Stage(SaveStage::kPasses);
            QVERIFY(progress.window() != nullptr);
            QVERIFY(CancelButton(*progress.window()) != nullptr);
            now += 200ms;
            progress.Stage(stage);
            QCOMPARE(CancelButton(*progress.window()), nullptr);
            // Escape no longer cancels either.
            QTest::keyClick(progress.window(), Qt::Key_Escape);
            QVERIFY(!progress.CancelRequested());
            progress.End();
        }
    }
};

KESTRUNE_GUI_TEST_MAIN(SaveProgressWindowTest)
#include "save_progress_window_test.moc"
