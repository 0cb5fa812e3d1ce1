"""The X server's selections (the clipboard) as other programs use them: an
owner that holds a text or never answers (selection_owner.py, a process of
its own), and a reader that takes what the owner gives, in increments too."""

import os
import select
import subprocess
import sys
import threading
import time

from Xlib import X

from .processes import HarnessError, kill_group, spawn
from .windows import open_display

OWNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "selection_owner.py")


class SelectionOwner:
    """selection_owner.py holding a selection: with text, serving it as fast
    as a reader takes it; with text None, never answering. Its report of
    each request is kept (requests(), transfers())."""

    def __init__(self, desktop, selection="CLIPBOARD", text=None, timeout=60):
        self.silent = text is None
        self.lines = []
        self._lock = threading.Lock()
        self.proc = spawn([sys.executable, OWNER, desktop.display, selection, "silent" if text is None else "text"],
                          env=desktop.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if text is not None:
            self.proc.stdin.write(text.encode())
        self.proc.stdin.close()
        # "owner" is its first line; a deadline, should it hang before it
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        first = self.proc.stdout.readline() if ready else b""
        if first != b"owner\n":
            self.close()
            raise HarnessError(f"the {selection} owner did not take it within {timeout} s: "
                               f"{first!r} {self.proc.stderr.read()[-2000:]!r}")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self._lock:
                self.lines.append(line.decode().split())

    def asked(self):
        """The targets it was asked for, so far."""
        with self._lock:
            return [words[2] for words in self.lines if words[0] == "request"]

    def transfers(self):
        """(time asked, time done or None, bytes) of each request for the
        text (never done, for a silent owner)."""
        with self._lock:
            lines = list(self.lines)
        found = []
        for words in lines:
            if words[0] == "request" and words[2] != "TARGETS":
                found.append([float(words[1]), None, None])
            elif words[0] == "done" and found:
                found[-1][1:] = [float(words[1]), int(words[2])]
        return [tuple(t) for t in found]

    def close(self):
        kill_group(self.proc, grace=0.5)
        self.proc.wait()
        for pipe in (self.proc.stdout, self.proc.stderr):
            pipe.close()


def read_selection(display, selection="CLIPBOARD", target="UTF8_STRING", timeout=60):
    """The text the selection's owner gives (increments too), None when it
    has no owner or refuses the form. An owner that does not answer within
    timeout seconds is an error that says what it was asked."""
    dpy = open_display(display)
    try:
        w = dpy.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, event_mask=X.PropertyChangeMask)
        sel, prop, incr = (dpy.intern_atom(n) for n in (selection, "QUILLORA_HARNESS_READ", "INCR"))
        if dpy.get_selection_owner(sel) == X.NONE:
            return None
        deadline = time.monotonic() + timeout

        def next_event(match, what):
            while True:
                while dpy.pending_events():
                    e = dpy.next_event()
                    if match(e):
                        return e
                left = deadline - time.monotonic()
                if left <= 0:
                    raise HarnessError(f"the owner of {selection} did not answer within {timeout} s ({what})")
                select.select([dpy.fileno()], [], [], left)

        w.convert_selection(sel, dpy.intern_atom(target), prop, X.CurrentTime)
        dpy.flush()
        notice = next_event(lambda e: e.type == X.SelectionNotify and e.requestor == w, "its notice")
        if notice.property == X.NONE:
            return None
        value = w.get_full_property(prop, X.AnyPropertyType)
        w.delete_property(prop)
        dpy.flush()
        if value is None:
            return None
        if value.property_type != incr:
            return bytes(value.value).decode(errors="replace")
        data = b""
        while True:
            next_event(lambda e: e.type == X.PropertyNotify and e.atom == prop and e.state == X.PropertyNewValue,
                       f"an increment after {len(data)} bytes")
            part = w.get_full_property(prop, X.AnyPropertyType)
            w.delete_property(prop)
            dpy.flush()
            if part is None or not part.value:
                return data.decode(errors="replace")
            data += bytes(part.value)
    finally:
        dpy.close()


class Clipboard:
    """put(text): an owner holding the clipboard with that text, as a browser
    or a spreadsheet would; get(): the clipboard's text as any program reads
    it. The owner ends with close()."""

    def __init__(self, desktop):
        self.desktop, self.owner = desktop, None

    def put(self, text):
        self.close()
        self.owner = SelectionOwner(self.desktop, "CLIPBOARD", text)
        return self.owner

    def get(self, timeout=60):
        return read_selection(self.desktop.display, "CLIPBOARD", timeout=timeout)

    def close(self):
        if self.owner is not None:
            self.owner.close()
            self.owner = None
