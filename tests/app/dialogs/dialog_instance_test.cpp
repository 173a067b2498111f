// One main dialog per user and display: the lock, the socket and the request to raise.

#include "app/dialogs/dialog_instance.h"

#include <QElapsedTimer>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <fstream>

#include "app/dialogs/gui_test_main.h"

using namespace std::chrono_literals;
using Claim = DialogInstance::Claim;

class DialogInstanceTest : public QObject {
    Q_OBJECT

  private slots:
    // Each later instance, given a zero wait, finds the first holding the lock and asks it to
    // raise. The signal arrives through the event loop, so QTRY_COMPARE waits for the count to
    // reach run, first 1 and then 2.
    void aSecondRunRaisesTheFirstInsteadOfShowingItsOwn() {
        const QTemporaryDir folder;
        const QString base = folder.path() + QStringLiteral("/kestrune-dialog-_0");
        DialogInstance first(base);
        QCOMPARE(first.TryClaim(), Claim::kFirst);
        int raised = 0;
        connect(&first, &DialogInstance::raiseRequested, this, [&raised] { ++raised; });
        for (int run = 1; run <= 2; ++run) {
            DialogInstance later(base);
            QCOMPARE(later.TryClaim(0ms), Claim::kRaised);
            QTRY_COMPARE(raised, run);
        }
        // Another display has a dialog of its own.
        DialogInstance other_display(folder.path() + QStringLiteral("/kestrune-dialog-_1"));
        // Its base differs only in the suffix, yet it takes kFirst, and the first instance
        // receives no third raise.
        QCOMPARE(other_display.TryClaim(0ms), Claim::kFirst);
        QCOMPARE(raised, 2);
    }

    void theDialogIsFreeOnceItsRunHasEnded() {
        const QTemporaryDir folder;
        const QString base = folder.path() + QStringLiteral("/kestrune-dialog-_0");
        {
            // Leaving this scope destroys ended, so next must be able to claim the same base.
            DialogInstance ended(base);
            QCOMPARE(ended.TryClaim(), Claim::kFirst);
        }
        // A socket file left behind by a run that was killed.
        std::ofstream((base + QStringLiteral(".socket")).toStdString()) << "left over";
        // The stale socket file must not block the claim, and later is then answered by next with
        // kRaised.
        DialogInstance next(base);
        QCOMPARE(next.TryClaim(0ms), Claim::kFirst);
        DialogInstance later(base);
        QCOMPARE(later.TryClaim(0ms), Claim::kRaised);
    }

    void aHolderThatDoesNotAnswerIsReportedInTime() {
        const QTemporaryDir folder;
        const QString base = folder.path() + QStringLiteral("/kestrune-dialog-_0");
        // The lock is held with no DialogInstance behind it, so nothing answers on the socket.
        QLockFile held(base + QStringLiteral(".lock"));
        QVERIFY(held.tryLock(0));
        DialogInstance waiting(base);
        QElapsedTimer elapsed;
        elapsed.start();
        // TryClaim waits out its 300 ms before giving kNotAnswering; the 3000 ms upper bound
        // checks that it does not wait far beyond that.
        QCOMPARE(waiting.TryClaim(300ms), Claim::kNotAnswering);
        QVERIFY(elapsed.elapsed() >= 300);
        QVERIFY(elapsed.elapsed() < 3000);
    }

    void raisingUnminimisesTheOpenWindows() {
        QWidget window;
        window.showMinimized();
        QVERIFY(window.isMinimized());
        RaiseOpenWindows();
        QVERIFY(!window.isMinimized());
    }
};

KESTRUNE_GUI_TEST_MAIN(DialogInstanceTest)
#include "dialog_instance_test.moc"
