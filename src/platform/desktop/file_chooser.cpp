/*
 * Picks the Qt platform theme that gives dialogs the desktop's own file chooser, by setting
 * QT_QPA_PLATFORMTHEME before the application object exists. SelectFileChooserTheme reads the
 * user's setting and whether the portal theme plugin is installed. It passes DesktopPortalOnBus as
 * a callback, so the bus is probed only after the cheaper checks pass.
 */
#include "platform/desktop/file_chooser.h"

#include <stdlib.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QLibraryInfo>
#include <QString>
#include <QStringList>
#include <cstdlib>

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
// The name of a private bus connection, kept apart from the default session connection and dropped
// by this name after the probe.
const QString kProbeConnection = QStringLiteral("kestrune-portal-probe");

}  // namespace

std::string FileChooserTheme(std::string_view chosen, bool plugin_installed,
                             const std::function<bool()>& portal_on_bus) {
    // The short-circuit order keeps the bus probe last.
    if (!chosen.empty() || !plugin_installed || !portal_on_bus()) return std::string();
    return "xdgdesktopportal";
}

bool PortalThemePluginInstalled() {
    const QDir themes(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                      QStringLiteral("/platformthemes"));
    return themes.exists(QStringLiteral("libqxdgdesktopportal.so"));
}

bool DesktopPortalOnBus() {
    bool found = false;
    {
        // A connection of its own, which needs no application object yet.
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, kProbeConnection);
        if (bus.isConnected()) {
            QDBusConnectionInterface* names = bus.interface();
            const QDBusReply<bool> owned = names->isServiceRegistered(kPortal);
            const QDBusReply<QStringList> activatable =
                names->call(QStringLiteral("ListActivatableNames"));
            // The portal counts if it already owns its name or the bus can start it on demand; a
            // failed reply counts as absent.
            found = (owned.isValid() && owned.value()) ||
                    (activatable.isValid() && activatable.value().contains(kPortal));
        }
    }
    // The block has already destroyed the local QDBusConnection, so no handle to the named
    // connection remains when it is dropped.
    QDBusConnection::disconnectFromBus(kProbeConnection);
    return found;
}

void SelectFileChooserTheme() {
    const char* chosen = std::getenv("QT_QPA_PLATFORMTHEME");
    const std::string theme = FileChooserTheme(chosen == nullptr ? "" : chosen,
                                               PortalThemePluginInstalled(), DesktopPortalOnBus);
    // The theme is non-empty only when the variable was unset or empty, so overwriting never
    // replaces a user's choice.
    if (!theme.empty()) setenv("QT_QPA_PLATFORMTHEME", theme.c_str(), 1);
}
