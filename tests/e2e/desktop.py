"""A private X desktop with Quillora on it, driven the way a person drives it.

Starts Xvfb on a free display (no window manager, so windows have no frames
and sit exactly where they ask to be) and a session bus with the
accessibility bus behind it; runs the real program in a working directory of
its own; sends real input through the X server (xdotool); reads back what a
user can see: window titles and geometry, screen pixels, and the texts that a
screen reader gets over AT-SPI. Every wait is bounded, and everything started
here is ended here.
"""

import ctypes
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from collections import namedtuple

HERE = os.path.dirname(os.path.abspath(__file__))
SCREEN = (1280, 1024)

Window = namedtuple("Window", "id title x y width height")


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


def need_tools():
    missing = [t for t in ("Xvfb", "xdotool", "xwininfo", "import", "dbus-daemon") if not shutil.which(t)]
    if missing:
        raise SystemExit(
            "missing " + ", ".join(missing) + ": run scripts/setup.sh with QUILLORA_TEST_DEPS=1 (scripts/test.sh does)"
        )


_libc = ctypes.CDLL(None, use_errno=True)


def own_session():
    """Runs in each child before it starts: a session of its own, so that it
    and what it starts can be ended together, and death with the harness, so
    that nothing outlives a harness that was itself killed."""
    os.setsid()
    _libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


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


class Desktop:
    """Xvfb on the first free display from :100 on, and a session bus."""

    def __init__(self):
        self.xvfb = None
        self.bus = None
        self.number = None
        self.tmp = tempfile.mkdtemp(prefix="quillora-e2e-")
        self.env = {}

    def __enter__(self):
        try:
            self._start_x()
            self._start_bus()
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
            self._start_x_logging_to(log)

    def _start_x_logging_to(self, log):
        for n in range(100, 200):
            if os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
                continue
            proc = subprocess.Popen(
                ["Xvfb", f":{n}", "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp", "-noreset"],
                stdin=subprocess.DEVNULL,
                stdout=log,
                stderr=log,
                preexec_fn=own_session,
            )
            try:
                wait_for(f"Xvfb :{n}", lambda: proc.poll() is not None or self._x_answers(n), 10)
            except HarnessError:
                pass
            if proc.poll() is None and self._owns_lock(n, proc.pid) and self._x_answers(n):
                self.xvfb, self.number = proc, n
                return
            kill_group(proc)  # lost the display to someone else; try the next one
        raise HarnessError("no free X display between :100 and :199")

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
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=open(os.path.join(self.tmp, "dbus.log"), "wb"),
            preexec_fn=own_session,
            env=self._base_env(runtime),
        )
        address = self.bus.stdout.readline().decode().strip()
        if not address:
            raise HarnessError("the session bus did not start")
        self.env = self._base_env(runtime)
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
        kill_group(self.bus)
        kill_group(self.xvfb)
        if self.bus is not None and self.bus.stdout:
            self.bus.stdout.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    # ---- what is on the screen

    def x(self, *args, check=True):
        """Runs an X client (xdotool, xwininfo...) on this display."""
        r = subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=20)
        if check and r.returncode != 0:
            raise HarnessError(f"{' '.join(args)} failed: {r.stderr.strip()}")
        return r.stdout

    _CHILD = re.compile(r'^\s*(0x[0-9a-f]+) (?:"(.*?)"|\(has no name\)): .*?\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s')

    def windows(self, timeout=5):
        """The mapped top-level windows, bottom first. A window that goes away
        while the list is read makes the X clients fail (BadWindow): read again."""
        return wait_for("the list of windows", self._windows_once, timeout, interval=0.02)[0]

    def _windows_once(self):
        try:
            return (self._read_windows(),)
        except HarnessError:
            return None

    def _read_windows(self):
        mapped = {int(w) for w in self.x("xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--class", "").split()}
        found = []
        for line in self.x("xwininfo", "-root", "-children").splitlines():
            m = self._CHILD.match(line + " ")
            if m and int(m.group(1), 16) in mapped:
                wid, title, w, h, x, y = m.groups()
                found.append(Window(int(wid, 16), title or "", int(x), int(y), int(w), int(h)))
        return list(reversed(found))  # xwininfo lists the top of the stack first

    def grab(self, x, y, w, h):
        """The screen's pixels in a rectangle, as bytes of R, G, B."""
        r = subprocess.run(
            ["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "-depth", "8", "rgb:-"],
            env=self.env,
            capture_output=True,
            timeout=20,
        )
        if r.returncode != 0 or len(r.stdout) != w * h * 3:
            raise HarnessError(f"screenshot failed: {r.stderr.decode().strip()}")
        return r.stdout

    def save_png(self, path, x=0, y=0, w=SCREEN[0], h=SCREEN[1]):
        subprocess.run(
            ["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", path],
            env=self.env,
            check=True,
            timeout=20,
        )

    # ---- input, through the X server as from a mouse and a keyboard

    def click(self, x, y, button=1):
        # no --sync: it can wait many seconds when the pointer is already there
        self.x("xdotool", "mousemove", str(x), str(y), "click", str(button))

    def key(self, *keys):
        self.x("xdotool", "key", "--delay", "30", *keys)

    def type(self, text):
        self.x("xdotool", "type", "--delay", "15", "--", text)

    def request_close(self, window):
        """What a window manager sends for Alt+F4 or the close box: a
        WM_DELETE_WINDOW message. Without a window manager, Alt+F4 itself
        reaches nobody who would act on it."""
        send_delete_window(self.display, window.id)


class _ClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def send_delete_window(display, window_id):
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_XEvent)]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = xlib.XOpenDisplay(display.encode())
    if not dpy:
        raise HarnessError(f"cannot open display {display}")
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window_id
        event.xclient.message_type = xlib.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = xlib.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        xlib.XSendEvent(dpy, window_id, 0, 0, ctypes.byref(event))
        xlib.XSync(dpy, 0)
    finally:
        xlib.XCloseDisplay(dpy)


# ---- the program


class Quillora:
    """One run of the program in its own working directory."""

    # Measured once under Xvfb: the menu bar is 18 px high and the tab bar 24,
    # and the pages' frame adds 2 px; controls are placed relative to a page.
    PAGE_ORIGIN = (2, 42)
    TABS = {"Pick Lotto Numbers": (60, 30), "Check Lotto Numbers": (185, 30), "Your Numbers": (298, 30)}
    MENU_BAR = {"File": (19, 9), "About": (56, 9), "Exit": (94, 9)}
    MENUS = {"File": ["Check Numbers", "Pick Numbers", None, "Exit"], "About": ["About Program"]}

    def __init__(self, desktop, binary, workdir):
        self.desktop = desktop
        self.binary = binary
        self.workdir = workdir
        self.proc = None
        self.log_path = os.path.join(workdir, "..", os.path.basename(workdir) + ".log")
        self.main = None

    def start(self):
        self.log = open(self.log_path, "ab")
        self.proc = subprocess.Popen(
            [self.binary],
            cwd=self.workdir,
            env=self.desktop.env,
            stdin=subprocess.DEVNULL,
            stdout=self.log,
            stderr=subprocess.STDOUT,
            preexec_fn=own_session,
        )
        self.started = time.monotonic()
        return self

    def stop(self):
        kill_group(self.proc, grace=0.5)
        if self.proc is not None:
            self.log.close()

    def output(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode(errors="replace")[-4000:]
        except OSError:
            return ""

    def alive(self):
        if self.proc.poll() is not None:
            raise HarnessError(f"quillora ended with exit code {self.proc.returncode}; its output:\n{self.output()}")

    def wait(self, what, probe, timeout=10):
        return wait_for(what, probe, timeout, alive=self.alive)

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
            if size is not None and (w.width, w.height) != size:
                continue
            if not_main and self.is_main(w):
                continue
            return w
        return None

    @staticmethod
    def is_main(w):
        return w.title == "Quillora" and w.width == 538

    def main_window(self):
        return next((w for w in self.windows() if self.is_main(w)), None)

    def error_box(self):
        """The error display: titled like the program, but small."""
        return next((w for w in reversed(self.windows()) if w.title == "Quillora" and w.width < 538), None)

    def wait_gone(self, window, timeout=5):
        self.wait(f"window {window.title!r} to close", lambda: all(w.id != window.id for w in self.windows()), timeout)

    def wait_main(self, timeout=15):
        """Up to the main window, answering no box on the way."""
        self.main = self.wait("the main window", self.main_window, timeout)
        return self.main

    def dismiss(self, window, key="Return"):
        """Answers a message box with its default button, as Enter does."""
        self.desktop.key(key)
        self.wait_gone(window)

    # ---- the main window's controls

    def at(self, x, y):
        """Screen point of a point in the main window."""
        return self.main.x + x, self.main.y + y

    def click_window(self, x, y):
        self.desktop.click(*self.at(x, y))

    def click_page(self, x, y):
        self.click_window(self.PAGE_ORIGIN[0] + x, self.PAGE_ORIGIN[1] + y)

    def show_page(self, name):
        self.click_window(*self.TABS[name])

    def set_edit(self, rect, text):
        """Clicks into an edit on the current page and types text over what it holds."""
        x, y, w, h = rect
        self.click_page(x + w // 2, y + h // 2)
        self.desktop.key("ctrl+a")
        if text:
            self.desktop.type(text)
        else:
            self.desktop.key("BackSpace")

    def menu(self, top, item=None):
        """Clicks a menu bar item and, when given, an item of the menu it opens."""
        before = {w.id for w in self.windows()}
        self.click_window(*self.MENU_BAR[top])
        if item is None:
            return
        popup = self.wait(f"the {top} menu", lambda: next((w for w in self.windows() if w.id not in before), None), 5)
        # items are 20 px high, a separator 2 px, inside a 1 px frame
        y = 1
        for entry in self.MENUS[top]:
            if entry == item:
                break
            y += 20 if entry else 2
        else:
            raise ValueError(item)
        self.desktop.click(popup.x + 40, popup.y + y + 10)
        self.wait(f"the {top} menu to close", lambda: all(w.id != popup.id for w in self.windows()), 5)

    def close(self):
        """Asks the main window to close, as Alt+F4 does."""
        self.desktop.request_close(self.main)

    # ---- what a screen reader reads

    def accessible(self, timeout=10):
        """The program's accessibility tree, once it is there."""

        def read():
            r = subprocess.run(
                [sys.executable, os.path.join(HERE, "atspi_dump.py"), str(self.proc.pid)],
                env=self.desktop.env,
                capture_output=True,
                text=True,
                timeout=30,
            )
            if r.returncode == 0:
                return json.loads(r.stdout)
            # 3: not on the bus yet; 4: an object went away during the walk
            if r.returncode not in (3, 4):
                raise HarnessError(f"reading the accessibility tree failed: {r.stderr.strip()}")
            return None

        return self.wait("the program on the accessibility bus", read, timeout)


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
