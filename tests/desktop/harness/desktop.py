"""A private desktop: Xvfb on a free display, a session bus with the
accessibility bus behind it, the X server's window events, and input as
from a mouse and a keyboard (xdotool)."""

import os
import shutil
import subprocess
import tempfile

from .accessibility import AccessibilityClient
from .processes import CEILING, HarnessError, kill_group, spawn, wait_for
from .windows import Input, XEvents, XQuery, send_delete_window

SCREEN = (1280, 1024)
# what the desktop itself needs; a test needing more asks with need()
DESKTOP_TOOLS = ("Xvfb", "xdotool", "xwininfo", "dbus-daemon", "setpriv")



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
        self._accessibility = None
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
                    wait_for(f"Xvfb :{n} to answer", lambda: proc.poll() is not None or self._x_answers(n), CEILING)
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
        self.input = Input(self.env)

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

    @property
    def accessibility(self):
        """The desktop's one client on the accessibility bus, started at its first use."""
        if self._accessibility is None:
            self._accessibility = AccessibilityClient(self.env, os.path.join(self.tmp, "accessibility.log"))
        return self._accessibility

    def close(self):
        if self._accessibility is not None:
            self._accessibility.close()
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
        return self.input.x(*args, check=check)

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
            timeout=CEILING,
        )

    # ---- input, through the X server as from a mouse and a keyboard

    def click(self, x, y, button=1, repeat=1):
        self.input.click(x, y, button, repeat)

    def key(self, *keys):
        self.input.key(*keys)

    def type(self, text):
        self.input.type(text)

    def request_close(self, window):
        send_delete_window(self.display, window.id)
