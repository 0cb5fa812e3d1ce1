"""The X server as the harness sees it: the top-level windows' events as they
come, the windows on screen with their titles and places, the screen's
pixels, and the messages a window manager would send. Each a connection of
its own (python3-xlib)."""

import itertools
import os
import select
import subprocess
import threading
import time
from collections import namedtuple

import Xlib.display
import Xlib.error
import Xlib.protocol.event
from Xlib import X

from .pixels import PixelFormatError, rgb_of
from .processes import CEILING, HarnessError, wait_for

# types: the window's _NET_WM_WINDOW_TYPE names ("NORMAL", "DIALOG"...)
Window = namedtuple("Window", "id title x y width height types", defaults=((),))


CREATE, DESTROY, UNMAP, MAP, CONFIGURE = X.CreateNotify, X.DestroyNotify, X.UnmapNotify, X.MapNotify, X.ConfigureNotify
_KINDS = {CREATE: "create", DESTROY: "destroy", UNMAP: "unmap", MAP: "map", CONFIGURE: "configure"}

XEvent = namedtuple("XEvent", "time kind window x y width height")


def open_display(display):
    """A connection of its own to the X server (python3-xlib). An error the X
    server sends back for a request whose answer nobody waits for (a window
    that went away meanwhile) is dropped: it must not end the harness."""
    try:
        dpy = Xlib.display.Display(display)
    except (Xlib.error.DisplayError, Xlib.error.ConnectionClosedError) as e:
        raise HarnessError(f"cannot open display {display}: {e}") from None
    dpy.set_error_handler(lambda error, request: None)
    return dpy


class XEvents:
    """The top-level windows' create, map, unmap, configure and destroy events,
    each with the time it was read, from the moment this is made. A thread
    reads them as they come, so their times are the times they happened;
    on a loaded machine the thread may read late, and fence() gives the time
    after which no event of before it is read."""

    _FENCE = "QUILLORA_HARNESS_FENCE"

    def __init__(self, display):
        self.display = display
        self._dpy = open_display(display)
        self._dpy.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self._fence_atom = self._dpy.intern_atom(self._FENCE)
        self._dpy.sync()
        self.log = []
        self._geometry = {}
        self._lock = threading.Lock()
        self._fenced = threading.Condition(self._lock)
        self._fences = {}
        self._tokens = itertools.count(1)
        self._closing = False
        self._stop = os.pipe()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        fd = self._dpy.fileno()
        try:
            while True:
                while not self._closing and self._dpy.pending_events():
                    event = self._dpy.next_event()
                    self._note(time.monotonic(), event)
                ready, _, _ = select.select([fd, self._stop[0]], [], [], 1.0)
                if self._stop[0] in ready:
                    return
        except Xlib.error.ConnectionClosedError:
            return  # the X server ended (a test that ends it on purpose)

    def _note(self, now, event):
        if event.type == X.ClientMessage and event.client_type == self._fence_atom:
            with self._fenced:
                self._fences[event.data[1][0]] = now
                self._fenced.notify_all()
            return
        kind = _KINDS.get(event.type)
        if kind is None:
            return
        window = event.window.id
        if kind in ("create", "configure"):
            self._geometry[window] = (event.x, event.y, event.width, event.height)
        x, y, w, h = self._geometry.get(window, (0, 0, 0, 0))
        with self._lock:
            self.log.append(XEvent(now, kind, window, x, y, w, h))

    def fence(self, timeout=CEILING):
        """A time from which on since() holds only events the X server made
        after this call: the windows of a program that ended just before,
        read late, carry a time after this call's start, not after its fence.
        A message to the root window goes through the X server behind every
        event it made before, and this thread reads them in that order."""
        token = next(self._tokens)
        send_client_message(self.display, None, self._FENCE, token, X.SubstructureNotifyMask)
        with self._fenced:
            if not self._fenced.wait_for(lambda: token in self._fences, timeout):
                raise HarnessError(f"the X server's events did not catch up within {timeout} s")
            return self._fences[token]

    def since(self, start):
        with self._lock:
            return [e for e in self.log if e.time >= start]

    def wait(self, what, match, timeout, start, alive=None):
        """The first event at or after start for which match is true."""
        return wait_for(what, lambda: next((e for e in self.since(start) if match(e)), None), timeout, 0.01, alive)

    def close(self):
        self._closing = True  # what is still queued is nobody's now
        os.write(self._stop[1], b"x")
        self._thread.join(5)
        if self._thread.is_alive():
            # still reading what a slow machine left queued: closing the
            # display under it would break its reading; it ends with the process
            return
        self._dpy.close()
        for fd in self._stop:
            os.close(fd)


class XQuery:
    """Questions to the X server over a connection of its own: the top-level
    windows with their titles and places, a window's process. A window that
    goes away while it is asked about is left out, not an error."""

    def __init__(self, display):
        self._dpy = open_display(display)
        self._root = self._dpy.screen().root
        self._atoms = {}
        self._names = {}

    def _atom(self, name):
        if name not in self._atoms:
            self._atoms[name] = self._dpy.intern_atom(name)
        return self._atoms[name]

    def _atom_name(self, atom):
        if atom not in self._names:
            self._names[atom] = self._dpy.get_atom_name(atom)
        return self._names[atom]

    def _property(self, window, name):
        """A property's value: bytes (8 bits an item) or a list of numbers (32)."""
        p = window.get_full_property(self._atom(name), X.AnyPropertyType)
        if p is None or p.format not in (8, 32):
            return None
        return bytes(p.value) if p.format == 8 else list(p.value)

    def windows(self):
        """The mapped top-level windows, bottom first."""
        found = []
        for w in self._root.query_tree().children:
            try:
                a = w.get_attributes()
                if a.map_state != X.IsViewable:
                    continue
                g = w.get_geometry()
                title = self._property(w, "_NET_WM_NAME") or self._property(w, "WM_NAME") or b""
                types = tuple(
                    self._atom_name(t).replace("_NET_WM_WINDOW_TYPE_", "")
                    for t in self._property(w, "_NET_WM_WINDOW_TYPE") or []
                )
            except (Xlib.error.BadWindow, Xlib.error.BadDrawable):
                continue  # gone while asked about
            found.append(Window(w.id, title.decode(errors="replace"), g.x, g.y, g.width, g.height, types))
        return found

    def grab(self, x, y, w, h):
        """The screen's pixels in a rectangle, as bytes of R, G, B."""
        try:
            image = self._root.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF)
        except Xlib.error.XError as e:
            raise HarnessError(f"the X server gave no picture of {w} x {h} at {x}, {y}: {e}") from None
        try:
            return rgb_of(image, self._dpy.display.info, w, h)
        except PixelFormatError as e:
            raise HarnessError(str(e)) from None

    def pid(self, window):
        try:
            value = self._property(self._dpy.create_resource_object("window", window), "_NET_WM_PID")
        except Xlib.error.BadWindow:
            return None
        return value[0] if value else None

    def close(self):
        self._dpy.close()


def send_client_message(display, window_id, message_type, data, event_mask=0):
    """Sends a client message of the named type to a window (None: the root
    window) over a connection of its own, and waits until the X server has
    it. data is a number, or the name of an atom; the message's time is
    CurrentTime."""
    dpy = open_display(display)
    try:
        window = dpy.screen().root if window_id is None else dpy.create_resource_object("window", window_id)
        value = dpy.intern_atom(data) if isinstance(data, str) else data
        event = Xlib.protocol.event.ClientMessage(
            window=window, client_type=dpy.intern_atom(message_type), data=(32, [value, X.CurrentTime, 0, 0, 0])
        )
        window.send_event(event, event_mask=event_mask, propagate=False)
        dpy.sync()
    finally:
        dpy.close()

def send_delete_window(display, window_id):
    """What a window manager sends for Alt+F4 or the close box: a
    WM_DELETE_WINDOW message. Without a window manager, Alt+F4 itself
    reaches nobody who would act on it."""
    send_client_message(display, window_id, "WM_PROTOCOLS", "WM_DELETE_WINDOW")



class Input:
    """Input through the X server as from a mouse and a keyboard (xdotool),
    and the other X clients the tests run, on one display."""

    def __init__(self, env):
        self.env = env

    def x(self, *args, check=True):
        try:
            r = subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=CEILING)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"{' '.join(args)} did not end within {CEILING:.0f} s") from None
        if check and r.returncode != 0:
            raise HarnessError(f"{' '.join(args)} failed: {r.stderr.strip()}")
        return r.stdout

    def click(self, x, y, button=1, repeat=1):
        # no --sync: it can wait many seconds when the pointer is already there
        self.x("xdotool", "mousemove", str(x), str(y), "click", "--repeat", str(repeat), "--delay", "60", str(button))

    def key(self, *keys):
        self.x("xdotool", "key", "--delay", "30", *keys)

    def type(self, text):
        self.x("xdotool", "type", "--delay", "15", "--", text)
