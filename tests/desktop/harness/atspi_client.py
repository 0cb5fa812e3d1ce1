#!/usr/bin/python3
"""What a screen reader gets from the programs on one desktop, for as long as
the harness asks: one process, started once, answering one JSON line with
one JSON line.

    atspi_client.py            (requests on standard input, answers on standard output)

Each request is {"id": N, "op": ..., ...}; its answer carries the same id and
either the value asked for, {"retry": why} (the program is not on the bus
yet, or an object went away while it was read: ask again), or {"error": why}.

    tree    pid, everything   the tree of what is showing (everything: also
                              what is not: a page behind another, a folded menu)
    find    pid, role, name,  the showing nodes with that role and name (each
            at, windows       with what is under it), walking only into the
                              objects that hold the point at ([x, y]) and,
                              with windows, only the top-level windows of
                              those roles
    act     pid, role, name,  carries out that action of the first showing
            action            object with that role and name ({"done": bool})
    listen  pid, kinds        from now on prints {"event": N, ...} for every
                              event of those kinds the program sends (its
                              time on the monotonic clock, type, detail,
                              role, its parent's name and its name)
    unlisten listener         no more of those

The reads go straight to the accessibility bus, many calls at a time, so that
a walk costs a few round trips per level of the tree rather than a few per
node: on a loaded machine each round trip waits for the program's turn.
"""

import json
import os
import sys
import time
import traceback

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

ACCESSIBLE = "org.a11y.atspi.Accessible"
TEXT_ROLES = ("text", "password text", "entry")
SHOWING = int(Atspi.StateType.SHOWING)
FOCUSABLE = int(Atspi.StateType.FOCUSABLE)
FOCUSED = int(Atspi.StateType.FOCUSED)
TIMEOUT_MS = 45000  # one call to the bus; a loaded machine answers late, not never
MAX_DEPTH = 40


class Retry(Exception):
    """The tree is not there yet, or changed while it was read."""


def a11y_bus():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    (address,) = session.call_sync(
        "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, GLib.VariantType("(s)"),
        Gio.DBusCallFlags.NONE, TIMEOUT_MS, None,
    ).unpack()
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


class Bus:
    """The accessibility bus, and which of its connections belongs to which process."""

    def __init__(self):
        self.bus = a11y_bus()
        self._apps = {}

    def call(self, name, path, interface, method, args, reply):
        return self.bus.call_sync(
            name, path, interface, method, args, GLib.VariantType(reply), Gio.DBusCallFlags.NONE, TIMEOUT_MS, None
        ).unpack()

    def app(self, pid):
        """The program's connection name and root object; Retry while it has none."""
        if pid in self._apps:
            return self._apps[pid]
        (apps,) = self.call("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", ACCESSIBLE, "GetChildren",
                            None, "(a(so))")
        for name, path in apps:
            try:
                (owner,) = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)")
            except GLib.Error:
                continue  # an application that has just gone away
            if owner == pid:
                self._apps[pid] = (name, path)
                return name, path
        raise Retry("not on the bus yet")

    def forget(self, pid):
        self._apps.pop(pid, None)


class Walk:
    """Reads a tree breadth first with many calls in flight. descend(entry,
    depth) says whether to read a node's children; it is asked once the
    node's states, role, name and place are in."""

    def __init__(self, bus, name, everything=False, descend=None):
        self.bus, self.name, self.everything = bus, name, everything
        self.unpruned = descend is None
        self.descend = descend or (lambda entry, depth: True)
        self.loop = GLib.MainLoop()
        self.pending = 0
        self.error = None
        self.fault = None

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
        except Exception as e:  # a fault of this walk's own: told, not taken for a change of the tree
            self.fault = self.fault or e
        finally:
            # the walk ends whatever happened in it, so the harness gets an answer
            if self.pending == 0:
                self.loop.quit()

    def node(self, path, depth=0):
        entry = {"role": "", "name": ""}
        # the node's own calls still out; its children are read once they are in
        outstanding = [0]

        def asked(interface, method, args, reply, done):
            outstanding[0] += 1

            def answered(value):
                done(value)
                outstanding[0] -= 1
                if outstanding[0] == 0 and entry.get("_walk"):
                    entry.pop("_walk")
                    if depth < MAX_DEPTH and self.descend(entry, depth):
                        self.call(path, ACCESSIBLE, "GetChildren", None, "(a(so))", children)

            self.call(path, interface, method, args, reply, answered)

        def state(value):
            (bits,) = value

            def has(state):
                return bool(bits[state // 32] & (1 << (state % 32)))

            showing = has(SHOWING)
            entry["showing"] = showing
            entry["focusable"] = has(FOCUSABLE)
            entry["focused"] = has(FOCUSED)
            # the application node is walked whatever its states say
            walked = showing or self.everything or depth == 0
            if walked and self.unpruned:
                # nothing to wait for before the children: ask for them with the rest
                if depth < MAX_DEPTH:
                    self.call(path, ACCESSIBLE, "GetChildren", None, "(a(so))", children)
            else:
                entry["_walk"] = walked
            asked(ACCESSIBLE, "GetRole", None, "(u)", role)
            asked("org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (ACCESSIBLE, "Name")), "(v)", name)
            if walked and depth > 0:
                asked("org.a11y.atspi.Component", "GetExtents", GLib.Variant("(u)", (0,)), "((iiii))", extents)

        def role(value):
            entry["role"] = Atspi.role_get_name(Atspi.Role(value[0]))
            if entry["role"] in TEXT_ROLES:
                asked("org.a11y.atspi.Text", "GetText", GLib.Variant("(ii)", (0, -1)), "(s)", text)

        def name(value):
            entry["name"] = value[0] or ""

        def extents(value):
            entry["rect"] = list(value[0])

        def text(value):
            entry["text"] = value[0]

        def children(value):
            entry["children"] = [self.node(child_path, depth + 1) for _, child_path in value[0]]

        entry["_path"] = path
        asked(ACCESSIBLE, "GetState", None, "(au)", state)
        return entry

    def run(self, path):
        tree = self.node(path)
        self.loop.run()
        if self.fault is not None:
            raise self.fault
        if self.error is not None:
            # "No such object path" and the like: the tree changed under us
            raise Retry(f"the tree changed while it was read: {self.error.message}")
        return tree


def strip(tree, keep_paths=False):
    if not keep_paths:
        tree.pop("_path", None)
    tree.pop("_walk", None)
    for c in tree.get("children", []):
        strip(c, keep_paths)
    return tree


def matches(n, role, name):
    return n.get("showing") and (role is None or n["role"] == role) and (name is None or n["name"] == name)


def found(tree, role, name):
    """The matching nodes, outermost first (a match's own subtree stays in it)."""
    out = []

    def walk(n, depth):
        if depth > 0 and matches(n, role, name):
            out.append(n)
            return
        for c in n.get("children", []):
            walk(c, depth + 1)

    walk(tree, 0)
    return out


def inside(rect, x, y):
    return rect is not None and rect[0] <= x < rect[0] + rect[2] and rect[1] <= y < rect[1] + rect[3]


class Client:
    def __init__(self):
        self.bus = Bus()
        self.listeners = {}
        self.next_listener = 1

    def walk(self, pid, everything=False, descend=None):
        name, path = self.bus.app(pid)
        try:
            return Walk(self.bus.bus, name, everything, descend).run(path)
        except Retry:
            self.bus.forget(pid)  # it may have gone, and another run taken its place
            raise

    def tree(self, pid, everything=False, **_):
        return {"tree": strip(self.walk(pid, everything))}

    def find(self, pid, role=None, name=None, at=None, windows=None, keep_paths=False, **_):
        def descend(entry, depth):
            if depth == 1 and windows is not None and entry["role"] not in windows:
                return False
            # a child lies within its parent: what does not hold the point holds nothing that does
            return depth == 0 or at is None or inside(entry.get("rect"), *at)

        tree = self.walk(pid, False, descend)
        return {"nodes": [strip(n, keep_paths) for n in found(tree, role, name)]}

    def act(self, pid, role, name, action="Press", **_):
        targets = self.find(pid, role, name, keep_paths=True)["nodes"]
        if not targets:
            return {"done": False}
        app, _ = self.bus.app(pid)
        path = targets[0]["_path"]
        try:
            (actions,) = self.bus.call(app, path, "org.a11y.atspi.Action", "GetActions", None, "(a(sss))")
            index = next((k for k, a in enumerate(actions) if a[0] == action), None)
            if index is None:
                return {"done": False}
            (done,) = self.bus.call(app, path, "org.a11y.atspi.Action", "DoAction", GLib.Variant("(i)", (index,)),
                                    "(b)")
        except GLib.Error as e:
            raise Retry(f"the object went away: {e.message}") from None
        return {"done": bool(done)}

    def listen(self, pid, kinds=(), **_):
        k = self.next_listener
        self.next_listener += 1
        kinds = list(kinds) or ["object:property-change:accessible-name"]

        def heard(event):
            try:
                source = event.source
                app = source.get_application()
                if app is None or app.get_process_id() != pid:
                    return
                parent = source.get_parent()
                line = {
                    "event": k,
                    "time": time.monotonic(),
                    "type": event.type,
                    "detail": event.detail1,
                    "role": source.get_role_name(),
                    "parent": parent.get_name() if parent is not None else "",
                    "name": event.any_data if isinstance(event.any_data, str) else source.get_name(),
                }
            except GLib.Error:
                return  # an object that has just gone away
            write(line)

        # libatspi hands on the events of the applications it has met: a
        # look at the desktop's children meets the program (started after
        # this client, perhaps)
        Atspi.get_desktop(0).get_child_count()
        listener = Atspi.EventListener.new(heard)
        for kind in kinds:
            listener.register(kind)
        self.listeners[k] = (listener, kinds)
        return {"listener": k}

    def unlisten(self, listener, **_):
        entry = self.listeners.pop(listener, None)
        if entry is not None:
            for kind in entry[1]:
                entry[0].deregister(kind)
        return {}

    def answer(self, request):
        op = request.get("op")
        if op not in ("tree", "find", "act", "listen", "unlisten"):
            return {"error": f"no such request {op!r}"}
        try:
            return getattr(self, op)(**request)
        except Retry as e:
            return {"retry": str(e)}
        except GLib.Error as e:
            return {"error": e.message}
        except Exception:
            return {"error": traceback.format_exc()}


def write(value):
    sys.stdout.write(json.dumps(value) + "\n")
    sys.stdout.flush()


def main():
    client = Client()
    loop = GLib.MainLoop()
    pending = b""

    def readable(fd, condition):
        nonlocal pending
        data = os.read(fd, 65536)
        if not data:
            loop.quit()  # the harness has gone
            return False
        pending += data
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            if line.strip():
                request = json.loads(line)
                write(dict(client.answer(request), id=request.get("id")))
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, readable)
    write({"ready": True})
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
