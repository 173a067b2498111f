// The desktop adapters' choices, on a private session bus (the test runs under dbus-run-session
// with a bus that starts no service on demand).

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QString>
#include <cstdlib>
#include <string>

#include "platform/desktop/file_chooser.h"

namespace {

TEST(FileChooserThemeTest, AsksForThePortalOnlyWhereOneRunsAndNoThemeWasChosen) {
    struct Case {
        const char* chosen;
        bool plugin_installed;
        bool portal_on_bus;
        const char* theme;
    };
    const Case cases[] = {
        {"", true, true, "xdgdesktopportal"},
        {"", true, false, ""},
        {"", false, true, ""},
        {"gtk3", true, true, ""},
        {"xdgdesktopportal", true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chosen) + (c.plugin_installed ? " plugin" : " no plugin") +
                     (c.portal_on_bus ? " portal" : " no portal"));
        bool asked = false;
        const auto portal_on_bus = [&] {
            asked = true;
            return c.portal_on_bus;
        };
        EXPECT_EQ(FileChooserTheme(c.chosen, c.plugin_installed, portal_on_bus), c.theme);
        // The bus is asked only when its answer decides.
        EXPECT_EQ(asked, *c.chosen == '\0' && c.plugin_installed);
    }
}

TEST(DesktopPortalOnBusTest, FindsAPortalOnlyWhileOneHoldsItsName) {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    EXPECT_FALSE(DesktopPortalOnBus());

    const QString portal = QStringLiteral("org.freedesktop.portal.Desktop");
    {
        QDBusConnection other =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
        ASSERT_TRUE(other.isConnected());
        ASSERT_TRUE(other.registerService(portal));
        EXPECT_TRUE(DesktopPortalOnBus());
        ASSERT_TRUE(other.unregisterService(portal));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    EXPECT_FALSE(DesktopPortalOnBus());
}

TEST(DesktopPortalOnBusTest, WithoutASessionBusThereIsNoPortal) {
    const std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // A bus address where nothing listens: the probe's own connection fails, and says so.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrune-bus", 1);
    const bool found = DesktopPortalOnBus();
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    EXPECT_FALSE(found);
}

}  // namespace
