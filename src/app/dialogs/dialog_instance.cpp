#include "app/dialogs/dialog_instance.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>

DialogInstance::DialogInstance(const QString& base_path)
    : socket_path_(base_path + QStringLiteral(".socket")),
      lock_(base_path + QStringLiteral(".lock")) {
    // A dialog stays open as long as the user likes: only the end of its process frees the lock.
    lock_.setStaleLockTime(0);
}

DialogInstance::~DialogInstance() {
    server_.close();
    lock_.unlock();
}

DialogInstance::Claim DialogInstance::TryClaim(std::chrono::milliseconds wait) {
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        if (lock_.tryLock(0)) {
            // A socket file left by a run that ended without closing it would refuse to listen.
            QLocalServer::removeServer(socket_path_);
            server_.setSocketOptions(QLocalServer::UserAccessOption);
            connect(&server_, &QLocalServer::newConnection, this, &DialogInstance::TakeConnections);
            // Without the socket the dialog still shows; later runs then say that it does not
            // answer.
            server_.listen(socket_path_);
            return Claim::kFirst;
        }
        QLocalSocket socket;
        socket.connectToServer(socket_path_);
        if (socket.waitForConnected(200)) {
            socket.disconnectFromServer();
            return Claim::kRaised;
        }
        if (elapsed.elapsed() >= wait.count()) return Claim::kNotAnswering;
        // The holder may be starting and not listen yet.
        QThread::msleep(100);
    }
}

void DialogInstance::TakeConnections() {
    while (QLocalSocket* connection = server_.nextPendingConnection()) {
        connection->disconnectFromServer();
        connection->deleteLater();
        emit raiseRequested();
    }
}

QString DialogInstancePath() {
    QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty()) display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty()) display = QApplication::platformName();
    for (QChar& c : display) {
        if (!c.isLetterOrNumber() && c != u'.' && c != u'-') c = u'_';
    }
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString name = QStringLiteral("kestrune-dialog-") + display;
    if (folder.isEmpty() || !QDir(folder).exists()) {
        folder = QDir::tempPath();
        name = QStringLiteral("kestrune-dialog-%1-%2").arg(getuid()).arg(display);
    }
    return folder + u'/' + name;
}

void RaiseOpenWindows() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->raise();
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}
