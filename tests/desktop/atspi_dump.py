#!/usr/bin/python3
"""Prints, as JSON, what a screen reader gets from one running program.

    atspi_dump.py PID [--all]

Walks the accessibility tree (AT-SPI) of the application whose process id is
PID and prints its nodes with their role, name, text, place on the screen
and whether they take, and have, the keyboard focus. Without --all it does not go into what is not showing (a page behind
another, a folded menu): each node costs a few calls over the bus, and a walk
of everything takes several times longer.
Exits with 3 when no application with that process id is registered (yet),
and with 4 when an object went away while the tree was walked (a box that
closed, a menu that folded): the caller reads again.
Runs in a process of its own so that each reading sees a fresh tree, not a
cache left over from an earlier run of the program.
"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

TEXT_ROLES = ("text", "password text", "entry")


def node(acc, everything, depth=0):
    role = acc.get_role_name()
    entry = {"role": role, "name": acc.get_name() or ""}
    states = acc.get_state_set()
    showing = states.contains(Atspi.StateType.SHOWING)
    entry["showing"] = showing
    entry["focusable"] = states.contains(Atspi.StateType.FOCUSABLE)
    entry["focused"] = states.contains(Atspi.StateType.FOCUSED)
    if role in TEXT_ROLES:
        text = acc.get_text_iface()
        if text is not None:
            entry["text"] = Atspi.Text.get_text(text, 0, Atspi.Text.get_character_count(text))
    if showing or everything:
        component = acc.get_component_iface()
        if component is not None:
            r = Atspi.Component.get_extents(component, Atspi.CoordType.SCREEN)
            entry["rect"] = [r.x, r.y, r.width, r.height]
    # the application node is walked whatever its states say
    if (showing or everything or depth == 0) and depth < 40:
        children = []
        for i in range(acc.get_child_count()):
            child = acc.get_child_at_index(i)
            if child is not None:
                children.append(node(child, everything, depth + 1))
        entry["children"] = children
    return entry


def main():
    pid = int(sys.argv[1])
    everything = "--all" in sys.argv[2:]
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        try:
            if app.get_process_id() != pid:
                continue
        except gi.repository.GLib.Error:
            continue  # an application that has just gone away
        try:
            tree = node(app, everything)
        except gi.repository.GLib.Error as e:
            # "No such object path" and the like: the tree changed under us
            print(f"the tree changed while it was read: {e}", file=sys.stderr)
            return 4
        json.dump(tree, sys.stdout)
        return 0
    return 3


if __name__ == "__main__":
    sys.exit(main())
