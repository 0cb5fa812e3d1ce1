#!/usr/bin/python3
"""Prints, one JSON line each, the name changes one program tells a screen reader.

    atspi_events.py PID [EVENT...]

Listens on the accessibility bus for the events named (by default
"object:property-change:accessible-name") from the application whose
process id is PID and prints, for each, the time it came (the monotonic
clock, the same in every process), the event's type, the role of the
object, the name of its parent and the object's (new) name. Prints "ready"
once it listens. Runs until it is ended (SIGTERM).
"""

import json
import signal
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def main():
    pid = int(sys.argv[1])

    def heard(event):
        try:
            source = event.source
            app = source.get_application()
            if app is None or app.get_process_id() != pid:
                return
            parent = source.get_parent()
            line = {
                "time": time.monotonic(),
                "type": event.type,
                "detail": event.detail1,
                "role": source.get_role_name(),
                "parent": parent.get_name() if parent is not None else "",
                "name": event.any_data if isinstance(event.any_data, str) else source.get_name(),
            }
        except GLib.Error:
            return  # an object that has just gone away
        print(json.dumps(line), flush=True)

    listener = Atspi.EventListener.new(heard)
    for kind in sys.argv[2:] or ["object:property-change:accessible-name"]:
        listener.register(kind)
    # the main loop is in C: a Python signal handler would wait for the next event
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: Atspi.event_quit() or False)
    print("ready", flush=True)
    Atspi.event_main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
