#!/usr/bin/env python3
"""A notification service and a file manager of the test's own on a private session bus.

Records every Notify and ShowItems call as one JSON line in the file given as the first argument,
and answers the way a user would: a notice that offers actions has its default action taken at
once (then closes), any other notice closes at once. Writes {"ready": true} once both names are
owned. Runs until killed.
"""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NOTIFICATIONS = "org.freedesktop.Notifications"
FILE_MANAGER = "org.freedesktop.FileManager1"


class Log:
    def __init__(self, path):
        self.file = open(path, "a", encoding="utf-8")

    def write(self, record):
        self.file.write(json.dumps(record) + "\n")
        self.file.flush()


class Notifications(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.log = log
        self.last_id = 0

    @dbus.service.method(NOTIFICATIONS, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body", "body-markup"]

    @dbus.service.method(NOTIFICATIONS, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("fake", "kestrune tests", "1", "1.2")

    @dbus.service.method(NOTIFICATIONS, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        self.last_id += 1
        notice_id = self.last_id
        self.log.write({
            "call": "Notify", "app_name": str(app_name), "app_icon": str(app_icon),
            "summary": str(summary), "body": str(body), "actions": [str(a) for a in actions],
            "hints": {str(k): str(v) for k, v in hints.items()},
        })

        def answer():
            if actions:
                self.ActionInvoked(notice_id, "default")
            self.NotificationClosed(notice_id, 2)
            return False

        GLib.idle_add(answer)
        return notice_id

    @dbus.service.method(NOTIFICATIONS, in_signature="u", out_signature="")
    def CloseNotification(self, notice_id):
        self.NotificationClosed(notice_id, 3)

    @dbus.service.signal(NOTIFICATIONS, signature="us")
    def ActionInvoked(self, notice_id, action_key):
        pass

    @dbus.service.signal(NOTIFICATIONS, signature="uu")
    def NotificationClosed(self, notice_id, reason):
        pass


class FileManager(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, "/org/freedesktop/FileManager1")
        self.log = log

    @dbus.service.method(FILE_MANAGER, in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        self.log.write({"call": "ShowItems", "uris": [str(u) for u in uris]})


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    log = Log(sys.argv[1])
    services = [Notifications(bus, log), FileManager(bus, log)]
    names = [dbus.service.BusName(name, bus) for name in (NOTIFICATIONS, FILE_MANAGER)]
    log.write({"ready": True})
    GLib.MainLoop().run()
    del services, names


if __name__ == "__main__":
    main()
