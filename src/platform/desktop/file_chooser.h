#pragma once

// Which file chooser the dialogs get. Qt asks its platform theme for the desktop's own chooser;
// where a desktop portal (xdg-desktop-portal) runs, the portal's theme gives the chooser of
// whatever desktop the user has (GNOME's, KDE's), so a dialog run asks for that theme unless the
// user chose one. Without a portal, Qt's own choice stands: the GTK chooser through the gtk3 theme
// on GNOME-like desktops, else Qt's own dialog. Not for batch runs, which show no dialog.

#include <functional>
#include <string>
#include <string_view>

// The Qt platform theme to ask for: "xdgdesktopportal" when `chosen` ($QT_QPA_PLATFORMTHEME) is
// empty, the portal's theme plugin is installed and a portal is on the session bus; else empty,
// and Qt chooses as it always does. The bus is asked last, only when the answer matters.
std::string FileChooserTheme(std::string_view chosen, bool plugin_installed,
                             const std::function<bool()>& portal_on_bus);

// True when Qt's theme plugin for the desktop portal is installed (Debian's
// qt6-xdgdesktopportal-platformtheme).
bool PortalThemePluginInstalled();

// True when the session bus has a desktop portal (org.freedesktop.portal.Desktop) running or
// ready to be started; false without a session bus. Usable before the QApplication is made.
bool DesktopPortalOnBus();

// Sets $QT_QPA_PLATFORMTHEME as FileChooserTheme says, asking the bus only when it matters. Call
// before the QApplication is made.
void SelectFileChooserTheme();
