#pragma once

// One main dialog per user and display. The run that shows it holds a lock file and listens on a
// local socket beside it, in the user's runtime folder; a later run on the same display finds the
// lock taken, connects to the socket, which asks the first run to bring its windows to the front,
// and ends without a dialog of its own. Not a lock on the archive: saves lock their folders
// themselves.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <chrono>

class DialogInstance final : public QObject {
    Q_OBJECT

  public:
    enum class Claim {
        kFirst,         // this run shows the dialog; later runs raise it
        kRaised,        // another run shows the dialog and was asked to raise it
        kNotAnswering,  // another run holds the lock but did not take the request in time
    };

    // The lock file is `base_path` + ".lock", the socket `base_path` + ".socket".
    explicit DialogInstance(const QString& base_path);
    // The lock and the socket go with the object.
    ~DialogInstance() override;
    DialogInstance(const DialogInstance&) = delete;
    DialogInstance& operator=(const DialogInstance&) = delete;

    // Takes the lock, or asks its holder to raise its dialog, trying for up to `wait` while the
    // holder is still starting. A lock whose process has ended is taken over, as is a socket left
    // by such a process. Call once.
    Claim TryClaim(std::chrono::milliseconds wait = std::chrono::seconds(5));

  signals:
    // A later run asked for the dialog (emitted from the event loop).
    void raiseRequested();

  private:
    void TakeConnections();

    QString socket_path_;
    QLockFile lock_;
    QLocalServer server_;
};

// Where the dialog instance of this user on this display lives: in $XDG_RUNTIME_DIR (else the
// temporary folder, with the user id in the name), named after the display ($DISPLAY, else
// $WAYLAND_DISPLAY, else the Qt platform's name).
QString DialogInstancePath();

// Brings the program's visible windows to the front, un-minimised, the modal one last and active.
void RaiseOpenWindows();
