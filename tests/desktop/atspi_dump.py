#!/usr/bin/python3
"""Prints, as JSON, what a screen reader gets from one running program.

    atspi_dump.py PID [--all]

Walks the accessibility tree (AT-SPI) of the application whose process id is
PID and prints its nodes with their role, name, text, place on the screen
and whether they take, and have, the keyboard focus. Without --all it does
not go into what is not showing (a page behind another, a folded menu).
The calls go straight to the accessibility bus, many at a time, so that a
walk costs a few round trips per level of the tree rather than a few per
node: on a loaded machine each round trip waits for the program's turn.
Exits with 3 when no application with that process id is registered (yet),
and with 4 when an object went away while the tree was walked (a box that
closed, a menu that folded): the caller reads again.
Runs in a process of its own so that each reading sees a fresh tree.
"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

ACCESSIBLE = "org.a11y.atspi.Accessible"
TEXT_ROLES = ("text", "password text", "entry")
SHOWING = int(Atspi.StateType.SHOWING)
FOCUSABLE = int(Atspi.StateType.FOCUSABLE)
FOCUSED = int(Atspi.StateType.FOCUSED)
TIMEOUT_MS = 20000


class GoneAway(Exception):
    pass


def a11y_bus():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    (address,) = session.call_sync(
        "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, GLib.VariantType("(s)"),
        Gio.DBusCallFlags.NONE, TIMEOUT_MS, None,
    ).unpack()
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def find_app(bus, pid):
    (apps,) = bus.call_sync(
        "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", ACCESSIBLE, "GetChildren", None,
        GLib.VariantType("(a(so))"), Gio.DBusCallFlags.NONE, TIMEOUT_MS, None,
    ).unpack()
    for name, path in apps:
        try:
            (owner,) = bus.call_sync(
                "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                GLib.Variant("(s)", (name,)), GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, TIMEOUT_MS, None,
            ).unpack()
        except GLib.Error:
            continue  # an application that has just gone away
        if owner == pid:
            return name, path
    return None


class Walk:
    """Reads the tree breadth first with many calls in flight."""

    def __init__(self, bus, name, everything):
        self.bus, self.name, self.everything = bus, name, everything
        self.loop = GLib.MainLoop()
        self.pending = 0
        self.error = None

    def call(self, path, interface, method, args, reply, done):
        self.pending += 1
        self.bus.call(
            self.name, path, interface, method, args, GLib.VariantType(reply), Gio.DBusCallFlags.NONE, TIMEOUT_MS,
            None, self._finished, done,
        )

    def _finished(self, bus, result, done):
        self.pending -= 1
        try:
            value = bus.call_finish(result).unpack()
            if self.error is None:
                done(value)
        except GLib.Error as e:
            self.error = self.error or e
        if self.pending == 0:
            self.loop.quit()

    def node(self, path, depth=0):
        entry = {"role": "", "name": ""}

        def state(value):
            (bits,) = value

            def has(state):
                return bool(bits[state // 32] & (1 << (state % 32)))

            showing = has(SHOWING)
            entry["showing"] = showing
            entry["focusable"] = has(FOCUSABLE)
            entry["focused"] = has(FOCUSED)
            self.call(path, ACCESSIBLE, "GetRole", None, "(u)", role)
            self.call(
                path, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (ACCESSIBLE, "Name")), "(v)", name
            )
            # the application node is walked whatever its states say
            if showing or self.everything or depth == 0:
                if depth > 0:
                    self.call(path, "org.a11y.atspi.Component", "GetExtents", GLib.Variant("(u)", (0,)), "((iiii))", extents)
                if depth < 40:
                    self.call(path, ACCESSIBLE, "GetChildren", None, "(a(so))", children)

        def role(value):
            entry["role"] = Atspi.role_get_name(Atspi.Role(value[0]))
            if entry["role"] in TEXT_ROLES:
                self.call(path, "org.a11y.atspi.Text", "GetText", GLib.Variant("(ii)", (0, -1)), "(s)", text)

        def name(value):
            entry["name"] = value[0] or ""

        def extents(value):
            entry["rect"] = list(value[0])

        def text(value):
            entry["text"] = value[0]

        def children(value):
            entry["children"] = [self.node(child_path, depth + 1) for _, child_path in value[0]]

        self.call(path, ACCESSIBLE, "GetState", None, "(au)", state)
        return entry

    def run(self, path):
        tree = self.node(path)
        self.loop.run()
        if self.error is not None:
            raise GoneAway(self.error.message)
        return tree


def main():
    pid = int(sys.argv[1])
    everything = "--all" in sys.argv[2:]
    bus = a11y_bus()
    app = find_app(bus, pid)
    if app is None:
        return 3
    try:
        tree = Walk(bus, app[0], everything).run(app[1])
    except GoneAway as e:
        # "No such object path" and the like: the tree changed under us
        print(f"the tree changed while it was read: {e}", file=sys.stderr)
        return 4
    json.dump(tree, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
