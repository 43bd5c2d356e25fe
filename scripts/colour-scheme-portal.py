#!/usr/bin/python3
"""Answers the settings portal's colour-scheme question on the session bus, as
a desktop that prefers dark (or light) does, so that scripts/screenshots can
photograph the dark style sheet on a bus of its own.

    colour-scheme-portal.py dark|light

Prints "ready" once it owns org.freedesktop.portal.Desktop; runs until killed.
"""
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
  </interface>
</node>
"""

# The portal's values: 1 prefers dark, 2 prefers light.
SCHEME = {"dark": 1, "light": 2}[sys.argv[1]]


def called(connection, sender, path, interface, method, parameters, invocation):
    if method == "Read" and tuple(parameters.unpack()) == ("org.freedesktop.appearance",
                                                           "color-scheme"):
        inner = GLib.Variant("v", GLib.Variant("u", SCHEME))
        invocation.return_value(GLib.Variant("(v)", (inner,)))
    else:
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such setting")


def acquired(connection, name):
    print("ready")
    sys.stdout.flush()


def bus_acquired(connection, name):
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    connection.register_object("/org/freedesktop/portal/desktop", node.interfaces[0], called)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop",
                 Gio.BusNameOwnerFlags.NONE, bus_acquired, acquired, None)
GLib.MainLoop().run()
