#!/usr/bin/env python3
"""A stand-in for the desktop portal's global shortcuts, on a private session bus.

Usage: fake_portal.py BUS_ADDRESS LOG_FILE
Logs what the program asks for, one line each ("create PATH", "bind ID TRIGGER DESCRIPTION",
"close PATH"). It binds every shortcut to its preferred trigger, except hotkey-4, which it binds
to Shift+F3 as a user might in the desktop's own dialog. The test calls
org.velarnote.FakePortal.Activate(ID) to have the portal report a press.
"""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
log = open(sys.argv[2], "a", buffering=1, encoding="utf-8")
IFACE = "org.freedesktop.portal.GlobalShortcuts"
ROOT = "/org/freedesktop/portal/desktop"


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, code, results):
        pass


def answer(path, results):
    # The reply to the call goes first; the answer follows, as a real portal's does.
    req = Request(bus, path)

    def send():
        req.Response(dbus.UInt32(0), results)
        req.remove_from_connection()
        return False

    GLib.timeout_add(20, send)


class Session(dbus.service.Object):
    def __init__(self, path):
        super().__init__(bus, path)
        self.path = path

    @dbus.service.method("org.freedesktop.portal.Session")
    def Close(self):
        log.write("close %s\n" % self.path)
        self.remove_from_connection()


def sender_path(sender):
    return sender[1:].replace(".", "_")


class Portal(dbus.service.Object):
    def __init__(self):
        super().__init__(bus, ROOT)
        self.session = None

    @dbus.service.method(IFACE, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender):
        who = sender_path(sender)
        request = "%s/request/%s/%s" % (ROOT, who, options["handle_token"])
        self.session = "%s/session/%s/%s" % (ROOT, who, options["session_handle_token"])
        Session(self.session)
        log.write("create %s\n" % self.session)
        answer(request, {"session_handle": dbus.String(self.session)})
        return dbus.ObjectPath(request)

    @dbus.service.method(IFACE, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent, options, sender):
        request = "%s/request/%s/%s" % (ROOT, sender_path(sender), options["handle_token"])
        bound = []
        for sid, props in shortcuts:
            trigger = "Shift+F3" if sid == "hotkey-4" else str(props.get("preferred_trigger", ""))
            log.write("bind %s %s %s\n" % (sid, props.get("preferred_trigger", ""), props.get("description", "")))
            bound.append(dbus.Struct((sid, {"description": props.get("description", ""),
                                            "trigger_description": dbus.String(trigger)}), signature="sa{sv}"))
        answer(request, {"shortcuts": dbus.Array(bound, signature="(sa{sv})")})
        return dbus.ObjectPath(request)

    @dbus.service.signal(IFACE, signature="osta{sv}")
    def Activated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.method("org.velarnote.FakePortal", in_signature="s")
    def Activate(self, shortcut_id):
        self.Activated(dbus.ObjectPath(self.session), shortcut_id, dbus.UInt64(0), {})

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return dbus.UInt32(1)


portal = Portal()
name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
log.write("ready\n")
GLib.MainLoop().run()
