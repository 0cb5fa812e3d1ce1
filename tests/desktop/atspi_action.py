#!/usr/bin/python3
"""Does what a screen reader does to follow an object without the focus:
carries out one of its actions over the accessibility bus.

    atspi_action.py PID ROLE NAME ACTION

Finds, in the application whose process id is PID, the first showing object
with that role name and name and carries out its action ACTION ("Press").
Exit code 0 when it was done, 3 when there is no such object or action yet.
"""

import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def find(obj, role, name, depth=0):
    if depth > 30:
        return None
    try:
        showing = obj.get_state_set().contains(Atspi.StateType.SHOWING)
        if showing and obj.get_role_name() == role and obj.get_name() == name:
            return obj
        for i in range(obj.get_child_count()):
            found = find(obj.get_child_at_index(i), role, name, depth + 1)
            if found is not None:
                return found
    except GLib.Error:
        pass  # an object that has just gone away
    return None


def main():
    pid, role, name, action = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_process_id() != pid:
            continue
        target = find(app, role, name)
        if target is None:
            break
        actions = target.get_action_iface()
        if actions is None:
            break
        for k in range(actions.get_n_actions()):
            if actions.get_action_name(k) == action:
                return 0 if actions.do_action(k) else 3
        break
    return 3


if __name__ == "__main__":
    sys.exit(main())
