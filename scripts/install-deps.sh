#!/usr/bin/env bash
# Installs the Debian packages that Kestrune needs to build and test, when any is missing.
# Safe to run again: with everything present it asks nothing of the network.
set -euo pipefail

packages=(
    cmake
    ninja-build
    g++
    pkg-config
    clang-format
    clang
    libclang-rt-14-dev
    libcurl4-openssl-dev
    ca-certificates
    libssl-dev
    googletest
    libgtest-dev
    libgmock-dev
    libbenchmark-dev
    libminizip-dev
    # The search index of saved pages: SQLite with FTS5.
    libsqlite3-dev
    zlib1g-dev
    unzip
    p7zip-full
    python3
    libboost-dev
    nlohmann-json3-dev
    chromium
    # The second browser the program archives from, over WebDriver BiDi.
    firefox-esr
    # The dialogs: Qt Widgets and QtTest, the platform plugins (offscreen for tests, xcb for the
    # desktop), the SVG image plugin for the program's own icons, and a font to draw text with.
    qt6-base-dev
    qt6-qpa-plugins
    libqt6svg6
    fonts-dejavu-core
    # Screenshots of the dialogs and the installed program's test under a virtual X server;
    # xdpyinfo (x11-utils) tells when the server accepts clients.
    xvfb
    xauth
    x11-utils
    xdotool
    xclip
    # The manual page's test renders it with man and groff.
    man-db
    groff-base
    # The install test checks the launcher entry with desktop-file-validate.
    desktop-file-utils
    # Desktop notices: the test's private session bus, and its fake notification service and file
    # manager written with Debian's D-Bus bindings for python3.
    dbus-daemon
    dbus-bin
    python3-dbus
    python3-gi
    # Not needed to build or test, but recommended to desktop users for the desktop's own file
    # chooser (see the README): qt6-gtk-platformtheme, qt6-xdgdesktopportal-platformtheme.
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
