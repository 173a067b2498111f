#pragma once

// Acting on the modal box that a command is about to show, as a user would: the action runs as
// soon as the box's own event loop runs.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

// Runs `act` on the modal box of type T shown next; `*found` tells whether it showed. A box of
// another type is closed unanswered.
template <typename T>
void WhenModalShows(std::function<void(T&)> act, bool* found) {
    *found = false;
    QTimer::singleShot(0, [act = std::move(act), found] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* box = qobject_cast<T*>(modal);
        if (box == nullptr) {
            // Not the box expected: close it, so that the test fails instead of hanging.
            if (modal != nullptr) modal->close();
            return;
        }
        *found = true;
        act(*box);
    });
}
