"""A private X desktop with Quillora on it, driven the way a person drives it.

Desktop starts Xvfb on a free display (no window manager, so windows have no
frames and sit exactly where they ask to be) and a session bus with the
accessibility bus behind it, and watches the X server's window events.
Quillora is one run of the real program in a working directory of its own:
real input goes in through the X server (xdotool); what comes back is what a
user can see: window titles and geometry, screen pixels, and the texts a
screen reader gets over AT-SPI. Control positions come from the program's
own layout files and from the accessibility tree. Every wait is bounded, and
everything started here is ended here.
"""

import itertools
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ET
from collections import namedtuple

import pytest
import Xlib.display
import Xlib.error
import Xlib.protocol.event
from Xlib import X

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
SCREEN = (1280, 1024)
# what the desktop itself needs; a test needing more asks with need()
DESKTOP_TOOLS = ("Xvfb", "xdotool", "xwininfo", "dbus-daemon", "setpriv")

# types: the window's _NET_WM_WINDOW_TYPE names ("NORMAL", "DIALOG"...)
Window = namedtuple("Window", "id title x y width height types", defaults=((),))
Rect = namedtuple("Rect", "x y width height")


class HarnessError(AssertionError):
    """Something the program should have shown did not show in time."""


def wait_for(what, probe, timeout, interval=0.05, alive=None):
    """Calls probe until it returns something true; gives up after timeout
    seconds. alive, when given, is checked too, so a program that has died
    fails the wait at once instead of at its end."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if alive is not None:
            alive()
        if time.monotonic() >= deadline:
            raise HarnessError(f"timed out after {timeout:.1f} s waiting for {what}")
        time.sleep(interval)


def missing_tools(tools):
    return [t for t in tools if not shutil.which(t)]


def need(*tools):
    """Stops a test when a tool it needs is not installed, naming the tool.
    Under ctest (which sets CTEST_INTERACTIVE_DEBUG_MODE for every test it
    runs) or CI that is a failure: a check that did not run has not passed.
    Only a file run by hand skips, and pytest reports the skip (-ra)."""
    missing = missing_tools(tools)
    if not missing:
        return
    text = "missing " + ", ".join(missing) + ": scripts/setup.sh with QUILLORA_TEST_DEPS=1 installs it"
    if os.environ.get("CTEST_INTERACTIVE_DEBUG_MODE") or os.environ.get("CI"):
        pytest.fail(text, pytrace=False)
    pytest.skip(text + " (skipped: run by hand; under ctest or CI this fails)")


def spawn(args, **options):
    """Starts a process in a session of its own, so that it and what it starts
    can be ended together (kill_group), and bound to die with the harness
    (setpriv sets the parent-death signal, then runs it in its place), so that
    nothing outlives a harness that was itself killed."""
    return subprocess.Popen(["setpriv", "--pdeathsig", "KILL", "--", *args], start_new_session=True, **options)


def kill_group(proc, grace=2.0):
    """Ends a process started in a session of its own, and what it started."""
    if proc is None or proc.poll() is not None:
        return
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5.0)):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            return
        try:
            proc.wait(wait)
            return
        except subprocess.TimeoutExpired:
            continue


# ---- the program's layout files


Control = namedtuple("Control", "name cls page rect text")


class Layout:
    """A form's stored layout (a Designer .ui file): every named control with
    its rectangle relative to its page (a tab of a page control) or, outside
    any page, to the form's client area."""

    def __init__(self, path):
        form = ET.parse(path).getroot().find("widget")
        self.name = form.get("name")
        self.title = _string_property(form, "windowTitle")
        self.size = _rect_property(form)[2:]
        self.pages = []
        self.controls = {}
        self._walk(form, (0, 0), None)

    def _walk(self, widget, origin, page):
        for child in widget.findall("widget"):
            rect = _rect_property(child)
            if widget.get("class") == "QTabWidget":
                title = child.find("attribute[@name='title']/string").text
                self.pages.append(title)
                self._walk(child, (0, 0), title)
                continue
            x, y = origin
            if rect is not None:
                x, y = x + rect[0], y + rect[1]
                r = Rect(x, y, rect[2], rect[3])
            else:
                r = None
            self.controls[child.get("name")] = Control(
                child.get("name"), child.get("class"), page, r, _string_property(child, "text")
            )
            self._walk(child, (x, y), page)

    def __getitem__(self, name):
        return self.controls[name]


def _rect_property(widget):
    rect = widget.find("property[@name='geometry']/rect")
    if rect is None:
        return None
    return tuple(int(rect.find(k).text) for k in ("x", "y", "width", "height"))


def _string_property(widget, name):
    node = widget.find(f"property[@name='{name}']/string")
    return None if node is None else (node.text or "")


MAIN = Layout(os.path.join(SOURCE, "src", "app", "MainUnit.ui"))
SPLASH = Layout(os.path.join(SOURCE, "src", "forms", "SplashUnit.ui"))
ABOUT = Layout(os.path.join(SOURCE, "src", "forms", "AboutUnit.ui"))


def centre(rect):
    return rect[0] + rect[2] // 2, rect[1] + rect[3] // 2


def contains(rect, x, y):
    return rect is not None and rect[0] <= x < rect[0] + rect[2] and rect[1] <= y < rect[1] + rect[3]


# ---- the X server's own events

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

    def fence(self, timeout=10):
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
        # Xvfb's 24-bit screen: 32 bits a pixel, blue in the lowest byte
        info = self._dpy.display.info
        bits = next((f.bits_per_pixel for f in info.pixmap_formats if f.depth == image.depth), None)
        if image.depth != 24 or bits != 32 or info.image_byte_order != X.LSBFirst or len(image.data) != w * h * 4:
            raise HarnessError(f"a screen format this harness does not read ({image.depth} deep, {bits} bits a pixel)")
        raw = image.data
        rgb = bytearray(w * h * 3)
        rgb[0::3] = raw[2::4]
        rgb[1::3] = raw[1::4]
        rgb[2::3] = raw[0::4]
        return bytes(rgb)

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


# ---- the desktop


def display_range():
    """The X displays the harness may take: QUILLORA_DISPLAYS ("first-last",
    or one number), else :100 to :199."""
    text = os.environ.get("QUILLORA_DISPLAYS", "100-199")
    try:
        first, _, last = text.partition("-")
        first, last = int(first), int(last or first)
    except ValueError:
        raise HarnessError(f"QUILLORA_DISPLAYS={text!r} is not a range like 100-199") from None
    if not 0 <= first <= last:
        raise HarnessError(f"QUILLORA_DISPLAYS={text!r} is not a range like 100-199")
    return first, last


class Desktop:
    """Xvfb on the first free display of the range (QUILLORA_DISPLAYS, e.g.
    "300-399"; :100 to :199 when not set), a session bus, and the window
    events of the display."""

    def __init__(self):
        self.xvfb = None
        self.bus = None
        self.events = None
        self.query = None
        self.number = None
        self.tmp = tempfile.mkdtemp(prefix="quillora-desktop-")
        self.env = {}

    def __enter__(self):
        try:
            self._start_x()
            self._start_bus()
            self.events = XEvents(self.display)
            self.query = XQuery(self.display)
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    @property
    def display(self):
        return f":{self.number}"

    def _start_x(self):
        with open(os.path.join(self.tmp, "xvfb.log"), "wb") as log:
            first, last = display_range()
            for n in range(first, last + 1):
                if os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
                    continue
                proc = spawn(
                    ["Xvfb", f":{n}", "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp", "-noreset"],
                    stdin=subprocess.DEVNULL,
                    stdout=log,
                    stderr=log,
                )
                try:
                    wait_for(f"Xvfb :{n}", lambda: proc.poll() is not None or self._x_answers(n), 10)
                except HarnessError:
                    pass
                if proc.poll() is None and self._owns_lock(n, proc.pid) and self._x_answers(n):
                    self.xvfb, self.number = proc, n
                    return
                kill_group(proc)  # lost the display to someone else; try the next one
        raise HarnessError(f"no free X display between :{first} and :{last}")

    @staticmethod
    def _owns_lock(n, pid):
        try:
            with open(f"/tmp/.X{n}-lock") as f:
                return int(f.read().strip()) == pid
        except (OSError, ValueError):
            return False

    @staticmethod
    def _x_answers(n):
        return (
            os.path.exists(f"/tmp/.X11-unix/X{n}")
            and subprocess.run(
                ["xwininfo", "-root", "-display", f":{n}"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL
            ).returncode
            == 0
        )

    def _start_bus(self):
        runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(runtime, 0o700)
        env = self._base_env(runtime)
        with open(os.path.join(self.tmp, "dbus.log"), "wb") as log:
            self.bus = spawn(
                ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE,
                stderr=log,
                env=env,
            )
        address = self.bus.stdout.readline().decode().strip()
        if not address:
            raise HarnessError("the session bus did not start")
        self.env = env
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _base_env(self, runtime):
        # nothing of the caller's desktop leaks in: no Qt settings, no other display
        env = {
            k: v
            for k, v in os.environ.items()
            if not k.startswith(("QT_", "DBUS_", "WAYLAND_", "XDG_", "AT_SPI", "DISPLAY", "XAUTHORITY"))
        }
        env.update(DISPLAY=self.display, XDG_RUNTIME_DIR=runtime, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        # Qt's own switch for its screen-reader bridge; the program reads no variables itself
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        return env

    def close(self):
        self.stop_x_clients()
        kill_group(self.bus)
        kill_group(self.xvfb)
        if self.bus is not None and self.bus.stdout:
            self.bus.stdout.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def stop_x_clients(self):
        """Closes the harness's own connections to the X server (before it is
        ended on purpose: Xlib ends a process whose connection breaks)."""
        if self.events is not None:
            self.events.close()
            self.events = None
        if self.query is not None:
            self.query.close()
            self.query = None

    # ---- what is on the screen

    def x(self, *args, check=True):
        """Runs an X client (xdotool, xwininfo...) on this display."""
        r = subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=20)
        if check and r.returncode != 0:
            raise HarnessError(f"{' '.join(args)} failed: {r.stderr.strip()}")
        return r.stdout

    def windows(self):
        """The mapped top-level windows, bottom first."""
        return self.query.windows()

    def window_pid(self, window):
        return self.query.pid(window.id)

    def grab(self, x, y, w, h):
        """The screen's pixels in a rectangle, as bytes of R, G, B."""
        return self.query.grab(x, y, w, h)

    def save_png(self, path, x=0, y=0, w=SCREEN[0], h=SCREEN[1]):
        subprocess.run(
            ["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", path],
            env=self.env,
            check=True,
            timeout=20,
        )

    # ---- input, through the X server as from a mouse and a keyboard

    def click(self, x, y, button=1, repeat=1):
        # no --sync: it can wait many seconds when the pointer is already there
        self.x("xdotool", "mousemove", str(x), str(y), "click", "--repeat", str(repeat), "--delay", "60", str(button))

    def key(self, *keys):
        self.x("xdotool", "key", "--delay", "30", *keys)

    def type(self, text):
        self.x("xdotool", "type", "--delay", "15", "--", text)

    def request_close(self, window):
        send_delete_window(self.display, window.id)


# ---- what a screen reader reads


class AccessibleReader:
    """Readings of one program's accessibility tree; keeps why the last
    reading came back empty, for the message of a wait that ran out."""

    def __init__(self, env, pid):
        self.env, self.pid = env, pid
        self.last = "not on the bus yet"

    def __call__(self, everything=False):
        """The tree, or None while the program is not on the bus or an
        object went away during the walk."""
        args = [sys.executable, os.path.join(HERE, "atspi_dump.py"), str(self.pid)]
        if everything:
            args.append("--all")
        r = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=60)
        if r.returncode == 0:
            return json.loads(r.stdout)
        # 3: not on the bus yet; 4: an object went away during the walk
        if r.returncode not in (3, 4):
            raise HarnessError(f"reading the accessibility tree failed: {r.stderr.strip()}")
        self.last = r.stderr.strip() or "not on the bus yet"
        return None


def nodes(tree, role=None, name=None):
    """Every node of an accessibility tree, in order, that has the role and name."""
    out = []

    def walk(n):
        if (role is None or n["role"] == role) and (name is None or n["name"] == name):
            out.append(n)
        for c in n.get("children", []):
            walk(c)

    walk(tree)
    return out


def message_text(tree):
    """The text of a message box in the tree, as a screen reader reads it."""
    for box in nodes(tree, role="alert") + nodes(tree, role="dialog"):
        labels = [n["name"] for n in nodes(box, role="label") if n["name"]]
        if labels:
            return labels[0]
    return None


class NameChanges:
    """The name changes the program tells a screen reader, heard over the bus
    as they come (atspi_events.py in a process of its own)."""

    def __init__(self, q, *kinds):
        self.heard = []
        self.proc = spawn(
            [sys.executable, os.path.join(HERE, "atspi_events.py"), str(q.pid), *kinds],
            env=q.env,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            text=True,
        )
        self.ready = threading.Event()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        if not self.ready.wait(20):
            self.close()
            raise HarnessError("the event listener did not start")

    def _read(self):
        for line in self.proc.stdout:
            if line.strip() == "ready":
                self.ready.set()
            elif line.strip():
                self.heard.append(json.loads(line))

    def quiet_for(self, seconds):
        """True once nothing has been heard for that long."""
        heard = list(self.heard)
        return not heard or time.monotonic() - heard[-1]["time"] >= seconds

    def since(self, start):
        return [e for e in list(self.heard) if e["time"] >= start]

    def settle(self, done=lambda: True, quiet=0.5, timeout=10):
        """Waits until done() holds and then nothing more is heard for quiet
        seconds: what is told at the end may still be on its way over the
        bus, and a change told twice comes right after the first. A wait
        that runs out returns all the same: the test's own assertions then
        say what was heard."""
        try:
            wait_for("the told names to settle", lambda: done() and self.quiet_for(quiet), timeout)
        except HarnessError:
            pass

    def close(self):
        kill_group(self.proc, grace=1.0)
        self.proc.stdout.close()


# ---- a tracer on the program


class Strace:
    """strace attached to a running process, writing its trace to a file."""

    def __init__(self, pid, log, options):
        self.pid, self.log = pid, log
        self.proc = subprocess.Popen(
            ["strace", "-p", str(pid), "-y", "-o", log] + list(options),
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=open(log + ".err", "wb"),
        )
        wait_for("strace to attach", lambda: self._tracer() not in (None, 0) or self.proc.poll() is not None, 10)
        if self.proc.poll() is not None:
            raise HarnessError(f"strace did not attach: {open(log + '.err').read()}")

    def _tracer(self):
        try:
            with open(f"/proc/{self.pid}/status") as f:
                return int(next(line for line in f if line.startswith("TracerPid:")).split()[1])
        except (OSError, StopIteration):
            return None

    def stop(self):
        """Detaches (the process goes on untraced)."""
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        wait_for("strace to detach", lambda: self._tracer() in (None, 0), 10)

    def wait(self, timeout=15):
        """Waits for strace to end with its process."""
        return self.proc.wait(timeout)

    def text(self):
        with open(self.log, errors="replace") as f:
            return f.read()


# ---- the program

# lines Qt prints on some set-ups whatever the program does: the offscreen
# platform at every menu, QStandardPaths without a runtime folder
NOISE = ("This plugin does not support raise()", "XDG_RUNTIME_DIR not set")


class Quillora:
    """One run of the program in its own working directory."""

    def __init__(self, desktop, binary, workdir, wrapper=(), wrapper_forks=False, env=None, log_path=None):
        self.desktop = desktop
        self.binary = binary
        self.workdir = workdir
        self.wrapper = list(wrapper)
        self.wrapper_forks = wrapper_forks
        self.env = dict(desktop.env, **(env or {}))
        self.proc = None
        self.log = None
        self.log_path = log_path or os.path.join(os.path.dirname(workdir), os.path.basename(workdir) + ".log")
        self.main = None
        self._places = None
        self.started = None

    def start(self):
        self.log = open(self.log_path, "ab")
        # the windows of a program that ended just before are not this run's
        self.started = self.desktop.events.fence()
        self.proc = spawn(
            self.wrapper + [self.binary],
            cwd=self.workdir,
            env=self.env,
            stdin=subprocess.DEVNULL,
            stdout=self.log,
            stderr=subprocess.STDOUT,
        )
        return self

    @property
    def pid(self):
        """The program's own process: under a wrapper that forks (time), its child."""
        if not self.wrapper_forks:
            return self.proc.pid
        return wait_for("the program under its wrapper", self._child, 10, alive=self.alive)

    def _child(self):
        try:
            with open(f"/proc/{self.proc.pid}/task/{self.proc.pid}/children") as f:
                kids = f.read().split()
        except OSError:
            return None
        return int(kids[0]) if kids else None

    def stop(self):
        kill_group(self.proc, grace=0.5)
        if self.log is not None:
            self.log.close()
            self.log = None

    def output(self, noise=True):
        """What the program printed (its end); with noise=False less the
        lines that come with every run on some set-ups and say nothing of
        this one (NOISE), for a failure's report."""
        try:
            with open(self.log_path, "rb") as f:
                text = f.read().decode(errors="replace")
        except OSError:
            return ""
        if not noise:
            text = "".join(line for line in text.splitlines(keepends=True) if not any(n in line for n in NOISE))
        return text[-4000:]

    def alive(self):
        if self.proc.poll() is not None:
            raise HarnessError(f"quillora ended with exit code {self.proc.returncode}; its output:\n{self.output(noise=False)}")

    def wait(self, what, probe, timeout=10, interval=0.05):
        return wait_for(what, probe, timeout, interval=interval, alive=self.alive)

    def wait_exit(self, timeout=10):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"quillora still running {timeout} s after it was asked to end") from None

    # ---- windows, by title and size as a user tells them apart

    def windows(self):
        return self.desktop.windows()

    def find(self, title=None, size=None, not_main=False):
        for w in reversed(self.windows()):
            if title is not None and w.title != title:
                continue
            if size is not None and (w.width, w.height) != tuple(size):
                continue
            if not_main and self.is_main(w):
                continue
            return w
        return None

    @staticmethod
    def is_main(w):
        return w.title == MAIN.title and w.width == MAIN.size[0] and "DIALOG" not in w.types

    @staticmethod
    def is_splash(w):
        return (w.width, w.height) == tuple(SPLASH.size)

    def main_window(self):
        return next((w for w in self.windows() if self.is_main(w)), None)

    def error_box(self):
        """The error display: a dialog titled like the program."""
        return next((w for w in reversed(self.windows()) if w.title == MAIN.title and "DIALOG" in w.types), None)

    def wait_gone(self, window, timeout=5):
        self.wait(f"window {window.title!r} to close", lambda: all(w.id != window.id for w in self.windows()), timeout)

    def wait_main(self, timeout=20):
        """Up to the main window, answering no box on the way."""
        self.main = self.wait("the main window", self.main_window, timeout, interval=0.1)
        return self.main

    def dismiss(self, window, key="Return"):
        """Answers a message box with its default button, as Enter does."""
        self.desktop.key(key)
        self.wait_gone(window)

    # ---- the splash screen

    def splash_shown(self, timeout=20):
        """The map event of the splash screen: the first window this run maps."""
        ev = self.desktop.events.wait(
            "the splash screen", lambda e: e.kind == "map", timeout, self.started, alive=self.alive
        )
        if (ev.width, ev.height) != tuple(SPLASH.size):
            raise HarnessError(f"the first window mapped is {ev.width} x {ev.height}, not the splash screen")
        return ev

    def close_splash(self, timeout=20):
        """Closes the splash screen as a user can: a double click on its
        banner. Returns the map and unmap events of the splash screen."""
        shown = self.splash_shown(timeout)
        banner = SPLASH["Image1"].rect
        # near the banner's right edge: clear of the windows that come after
        # it, should it close by itself just before the click
        self.desktop.click(shown.x + banner.x + banner.width - 12, shown.y + banner.y + banner.height // 2, repeat=2)
        gone = self.desktop.events.wait(
            "the splash screen to close",
            lambda e: e.kind in ("unmap", "destroy") and e.window == shown.window,
            10,
            shown.time,
            alive=self.alive,
        )
        return shown, gone

    def up(self, load_error=None, timeout=30):
        """From the start to the main window as a user gets there: the splash
        screen closed with a double click on its banner, then, when
        load_error is given, the error box with that text answered; no box
        otherwise."""
        self.close_splash(timeout)
        first = self.wait("the main window or an error box", lambda: self.error_box() or self.main_window(), timeout, 0.1)
        if load_error is None:
            if not self.is_main(first):
                raise HarnessError(f"an error box came up at start: {self.message()!r}")
            self.main = first
            return self
        if self.is_main(first):
            raise HarnessError(f"no error box at start, where {load_error!r} was expected")
        text = self.message()
        if text != load_error:
            raise HarnessError(f"the error box at start says {text!r}, not {load_error!r}")
        if self.main_window() is not None:
            raise HarnessError("the main window is on screen before the error box is answered")
        self.dismiss(first)
        self.wait_main(timeout)
        return self

    def numbers(self):
        """The bytes of Numbers.txt in the working directory."""
        with open(os.path.join(self.workdir, "Numbers.txt"), "rb") as f:
            return f.read()

    def close_and_read(self, timeout=15):
        """Closes the main window as Alt+F4 does; the program must end with 0.
        Returns the Numbers.txt it left."""
        self.close()
        code = self.wait_exit(timeout)
        if code != 0:
            raise HarnessError(f"quillora ended with exit code {code}; its output:\n{self.output(noise=False)}")
        return self.numbers()

    # ---- the main window's controls

    def accessible(self, everything=False, timeout=20):
        """The program's accessibility tree, once it is there; by default only
        the parts on screen (a walk of all of it takes many more calls)."""
        read = AccessibleReader(self.env, self.pid)
        try:
            return self.wait("the program's accessibility tree", lambda: read(everything), timeout)
        except HarnessError as e:
            raise HarnessError(f"{e} (last reading: {read.last})") from None

    def act(self, role, name, action="Press", timeout=20):
        """Carries out an object's action over the bus, as a screen reader
        follows what has no keyboard focus."""
        args = [sys.executable, os.path.join(HERE, "atspi_action.py"), str(self.pid), role, name, action]

        def done():
            return subprocess.run(args, env=self.env, capture_output=True, timeout=60).returncode == 0

        self.wait(f"the {action!r} action of {name!r}", done, timeout)

    def message(self, timeout=20):
        """The text of the message box on top, as a screen reader reads it."""
        return self.wait(
            "the message box's text on the accessibility bus", lambda: message_text(self.accessible()), timeout
        )

    _places_of = {}  # by program: every run of it lays out its window alike

    def places(self):
        """Where the pages, the tabs and the menu bar's items are, relative to
        the main window, read from the accessibility tree once per program."""
        self._places = self._places or self._places_of.get(self.binary)
        if self._places is None:
            tree = self.accessible()
            (pane,) = [n for n in nodes(tree, role="layered pane") if n["showing"]]
            ox, oy = self.main.x, self.main.y
            tabs = {n["name"]: _moved(n["rect"], -ox, -oy) for n in nodes(tree, role="page tab")}
            (bar,) = nodes(tree, role="menu bar")
            menus = {n["name"]: _moved(n["rect"], -ox, -oy) for n in bar["children"] if n["role"] == "menu item"}
            self._places = dict(page=(pane["rect"][0] - ox, pane["rect"][1] - oy), tabs=tabs, menus=menus)
            self._places_of[self.binary] = self._places
        return self._places

    def rect(self, name):
        """The screen rectangle of a control of the main window's layout."""
        control = MAIN[name]
        px, py = self.places()["page"] if control.page else (0, 0)
        x, y, w, h = control.rect
        return Rect(self.main.x + px + x, self.main.y + py + y, w, h)

    def click(self, name):
        self.desktop.click(*centre(self.rect(name)))

    def show_page(self, title):
        tab = self.places()["tabs"][title]
        self.desktop.click(*centre(_moved(tab, self.main.x, self.main.y)))

    def set_edit(self, name, text):
        """Clicks into an edit on the current page and types text over what it holds."""
        self.click(name)
        self.desktop.key("ctrl+a")
        if text:
            self.desktop.type(text)
        else:
            self.desktop.key("BackSpace")

    def type_edit(self, name, text, tries=3):
        """set_edit, then waits until the edit reads text; a loaded X server
        now and then drops a key press, and then it is typed again."""
        for _ in range(tries):
            self.set_edit(name, text)
            try:
                return self.wait(f"{name} to read {text!r}", lambda: self.read(name)["text"] == text, 3)
            except HarnessError:
                pass
        raise HarnessError(f"{name} does not read {text!r} after {tries} tries: {self.read(name)['text']!r}")

    def menu(self, top, item=None):
        """Clicks a menu bar item and, when given, an item of the menu it opens."""
        before = {w.id for w in self.windows()}
        self.desktop.click(*centre(_moved(self.places()["menus"][top], self.main.x, self.main.y)))
        if item is None:
            return
        popup = self.wait(f"the {top} menu", lambda: next((w for w in self.windows() if w.id not in before), None), 5)

        def entry():
            found = [n for n in nodes(self.accessible(), role="menu item", name=item) if n["showing"]]
            return found[0] if found and found[0]["rect"][2] > 0 else None

        self.desktop.click(*centre(self.wait(f"{item!r} in the {top} menu", entry, 20)["rect"]))
        self.wait(f"the {top} menu to close", lambda: all(w.id != popup.id for w in self.windows()), 5)

    def read(self, name, tree=None):
        """The accessible control a user sees where the layout puts a control
        (it must be on the page showing)."""
        x, y = centre(self.rect(name))
        hits = [
            n
            for n in nodes(tree or self.accessible())
            if n.get("showing") and n["role"] in ("text", "label", "push button") and contains(n.get("rect"), x, y)
        ]
        if not hits:
            raise HarnessError(f"nothing readable where {name} is")
        return hits[-1]

    def close(self):
        """Asks the main window to close, as Alt+F4 does."""
        self.desktop.request_close(self.main)

    # ---- the six seven-segment displays, read from their pixels

    def drawn_number(self, display):
        """What a display draws, as a sighted user reads it: each cell's lit
        segments (yellow on teal) as a digit, "?" for a cell whose segments
        make no digit, nothing for a cell with none lit."""
        x, y, w, h = self.rect(display)
        size = h // 29
        pixels = self.desktop.grab(x, y, w, h)
        text = ""
        for cell in range(w // (19 * size)):
            lit = 0
            for bit, (sx, sy) in enumerate(SEGMENTS):
                px, py = int((cell * 19 + sx) * size), int(sy * size)
                r, g, b = pixels[3 * (py * w + px) : 3 * (py * w + px) + 3]
                if r > 200 and g > 200 and b < 100:
                    lit |= 1 << bit
            if lit:
                text += FIGURES.get(lit, "?")
        return text

    def picked(self):
        """The six displays, as texts."""
        return [self.drawn_number(f"Edit{k}") for k in range(1, 7)]

    def wait_picked(self, numbers, timeout=10):
        """Waits until the displays draw numbers: a window is mapped before
        it is first painted, and a slow program paints late."""
        self.wait(f"the displays to draw {numbers}", lambda: self.picked() == numbers, timeout)

    def roll_end(self, clicked, quiet=0.3, timeout=10):
        """The six numbers a roll ends on: waits out the second a roll lasts
        from clicked (a time.monotonic()), then until two readings quiet
        seconds apart agree."""
        readings = []

        def settled():
            readings.append(self.picked())
            over = time.monotonic() >= clicked + 1.0
            return readings[-1] if over and readings[-2:-1] == readings[-1:] else None

        return self.wait("the roll to end", settled, timeout, interval=quiet)


# the middle of each segment in a digit cell of 19 x 29, in the order top,
# upper right, lower right, bottom, lower left, upper left, middle
SEGMENTS = [(9.5, 3), (16, 9), (16, 20), (9.5, 26), (3, 20), (3, 9), (9.5, 14.5)]
FIGURES = {0x3F: "0", 0x06: "1", 0x5B: "2", 0x4F: "3", 0x66: "4", 0x6D: "5", 0x7D: "6", 0x07: "7", 0x7F: "8", 0x6F: "9"}


def _moved(rect, dx, dy):
    return Rect(rect[0] + dx, rect[1] + dy, rect[2], rect[3])
