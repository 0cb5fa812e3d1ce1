"""One run of the program, driven as a user drives it: through the windows
the X server shows, real input, the screen's pixels and what a screen
reader gets."""

import os
import signal
import subprocess
import time

from .accessibility import Reader, message_text, nodes
from .layout import MAIN, SPLASH, Rect, centre, contains, moved
from .pixels import read_display
from .processes import CEILING, HarnessError, kill_group, spawn, wait_for


# lines Qt prints on some set-ups whatever the program does: the offscreen
# platform at every menu, QStandardPaths without a runtime folder
NOISE = ("This plugin does not support raise()", "XDG_RUNTIME_DIR not set")
# the draw's edits on the Check page, in order
DRAW = ("L1", "L2", "L3", "L4", "L5", "L6", "BonusEdit")


class Quillora:
    """One run of the program in its own working directory."""

    def __init__(self, desktop, binary, workdir, wrapper=(), wrapper_forks=False, env=None, log_path=None):
        self.desktop = desktop
        self.binary = binary
        self.workdir = workdir
        self.wrapper = list(wrapper)
        self.wrapper_forks = wrapper_forks
        # A sanitizer build's leak check tells the libraries' known leaks
        # (tests/lsan.supp) from the program's by whole stacks, which make
        # every run twice as slow; without them a key event Qt's bridge
        # still keeps for a slow bus at the end fails a run. The leaks are
        # test_memory.py's and test_stress.py's to check, with whole stacks.
        self.env = dict(desktop.env, **(env or {}))
        self.env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
        if self.wrapper and os.path.basename(self.wrapper[0]) == "strace":
            # the leak check stops the program's threads by ptrace, which a
            # program traced from its start cannot be (it ends on a fatal
            # error of the sanitizer's when its exit outlasts the tracer's
            # hold): such a run leaves the leaks to the memory tests
            self.env["ASAN_OPTIONS"] += ":detect_leaks=0"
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
        return wait_for("the program under its wrapper", self._child, alive=self.alive)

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

    def wait(self, what, probe, timeout=CEILING, interval=0.05, until=None):
        return wait_for(what, probe, timeout, interval=interval, alive=self.alive, until=until)

    def wait_exit(self, timeout=CEILING):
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

    def wait_gone(self, window, timeout=CEILING):
        self.wait(f"window {window.title!r} to close", lambda: all(w.id != window.id for w in self.windows()), timeout)

    def wait_main(self, timeout=CEILING):
        """Up to the main window, answering no box on the way."""
        self.main = self.wait("the main window", self.main_window, timeout, interval=0.1)
        return self.main

    def answer_box(self, expected=None):
        """Waits for the box on top, checks its text (when given), presses
        Enter (its default answer); returns its text."""
        box = self.wait("a box", self.error_box)
        text = self.message()
        if expected is not None:
            assert text == expected
        self.dismiss(box)
        return text

    def end_within(self, sig=signal.SIGTERM, again=None):
        """Sends the signal (and, when given, a second one at once); the
        program must end with 0 within 2 s. Returns what it printed."""
        sent = time.monotonic()
        os.kill(self.pid, sig)
        if again is not None:
            os.kill(self.pid, again)
        code = self.wait_exit()
        took = time.monotonic() - sent
        assert code == 0
        assert took < 2.0, f"it took {took:.2f} s to end"
        return self.output()

    def dismiss(self, window, key="Return"):
        """Answers a message box with its default button, as Enter does."""
        self.desktop.key(key)
        self.wait_gone(window)

    # ---- the splash screen

    def splash_shown(self, timeout=CEILING):
        """The map event of the splash screen: the first window this run maps."""
        ev = self.desktop.events.wait(
            "the splash screen", lambda e: e.kind == "map", timeout, self.started, alive=self.alive
        )
        if (ev.width, ev.height) != tuple(SPLASH.size):
            raise HarnessError(f"the first window mapped is {ev.width} x {ev.height}, not the splash screen")
        return ev

    def close_splash(self, timeout=CEILING):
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
            timeout,
            shown.time,
            alive=self.alive,
        )
        return shown, gone

    def up(self, load_error=None, timeout=CEILING):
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

    def close_and_read(self, timeout=CEILING):
        """Closes the main window as Alt+F4 does; the program must end with 0.
        Returns the Numbers.txt it left."""
        self.close()
        code = self.wait_exit(timeout)
        if code != 0:
            raise HarnessError(f"quillora ended with exit code {code}; its output:\n{self.output(noise=False)}")
        return self.numbers()

    # ---- the main window's controls

    def _ask(self, what, op, timeout, answer, **args):
        """Asks the desktop's accessibility client until the program is on
        the bus and its tree holds still for one reading; answer(reply) is
        the value waited for."""
        read = Reader(self.desktop.accessibility, self.pid)

        def probe():
            reply = read(op, **args)
            return None if reply is None else answer(reply)

        try:
            return self.wait(what, probe, timeout)
        except HarnessError as e:
            raise HarnessError(f"{e} (last reading: {read.last})") from None

    def accessible(self, everything=False, timeout=CEILING):
        """The program's accessibility tree, once it is there; by default only
        the parts on screen (a walk of all of it takes many more calls)."""
        return self._ask("the program's accessibility tree", "tree", timeout, lambda r: r["tree"], everything=everything)

    def find_accessible(self, role=None, name=None, at=None, windows=None, timeout=CEILING):
        """The showing nodes with that role and name (each with what is under
        it), read without walking the whole tree: only into the objects that
        hold the screen point at, and with windows only into the top-level
        windows of those roles. An empty list is an answer too."""
        return self._ask(
            f"the program's accessible {role or 'objects'} {name or ''}".rstrip(),
            "find",
            timeout,
            lambda r: r,
            role=role,
            name=name,
            at=at,
            windows=windows,
        )["nodes"]

    def act(self, role, name, action="Press", timeout=CEILING):
        """Carries out an object's action over the bus, as a screen reader
        follows what has no keyboard focus."""
        self._ask(f"the {action!r} action of {name!r}", "act", timeout, lambda r: r["done"], role=role, name=name,
                  action=action)

    def message(self, timeout=CEILING):
        """The text of the message box on top, as a screen reader reads it."""

        def text():
            boxes = self.find_accessible(windows=["alert", "dialog"])
            return message_text({"role": "", "name": "", "children": boxes})

        return self.wait("the message box's text on the accessibility bus", text, timeout)

    _places_of = {}  # by program: every run of it lays out its window alike

    def places(self):
        """Where the pages, the tabs and the menu bar's items are, relative to
        the main window, read from the accessibility tree once per program."""
        self._places = self._places or self._places_of.get(self.binary)
        if self._places is None:
            tree = self.accessible()
            (pane,) = [n for n in nodes(tree, role="layered pane") if n["showing"]]
            ox, oy = self.main.x, self.main.y
            tabs = {n["name"]: moved(n["rect"], -ox, -oy) for n in nodes(tree, role="page tab")}
            (bar,) = nodes(tree, role="menu bar")
            menus = {n["name"]: moved(n["rect"], -ox, -oy) for n in bar["children"] if n["role"] == "menu item"}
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

    def showing_page(self, title):
        """The tree once it shows the page (a click on a tab takes a moment to arrive)."""

        def read():
            tree = self.accessible()
            return tree if [n["name"] for n in nodes(tree, role="page tab list")] == [title] else None

        return self.wait(f"the page {title!r}", read)

    def show_page(self, title):
        tab = self.places()["tabs"][title]
        self.desktop.click(*centre(moved(tab, self.main.x, self.main.y)))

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
        now and then drops a key press, and then it is typed again (the last
        try waiting as long as any wait)."""
        for attempt in range(1, tries + 1):
            self.set_edit(name, text)
            try:
                return self.wait(f"{name} to read {text!r}", lambda: self.read(name)["text"],
                                 CEILING if attempt == tries else 3, until=text)
            except HarnessError:
                if attempt == tries:
                    raise

    def menu(self, top, item=None):
        """Clicks a menu bar item and, when given, an item of the menu it opens."""
        before = {w.id for w in self.windows()}
        self.desktop.click(*centre(moved(self.places()["menus"][top], self.main.x, self.main.y)))
        if item is None:
            return
        popup = self.wait(f"the {top} menu", lambda: next((w for w in self.windows() if w.id not in before), None))

        def entry():
            found = self.find_accessible("menu item", item)
            return found[0] if found and found[0]["rect"][2] > 0 else None

        self.desktop.click(*centre(self.wait(f"{item!r} in the {top} menu", entry)["rect"]))
        self.wait(f"the {top} menu to close", lambda: all(w.id != popup.id for w in self.windows()))

    def new_window(self, before, what, timeout=CEILING):
        """The first window on screen that is not among before (window ids)."""
        return self.wait(what, lambda: next((w for w in self.windows() if w.id not in before), None), timeout)

    def open_menu(self, edit, opener):
        """Opens an edit's context menu as a user does: the right button, or
        a key ("Menu", "shift+F10") with the focus in it. Returns its window."""
        before = {w.id for w in self.windows()}
        if opener == "right button":
            self.desktop.click(*centre(self.rect(edit)), button=3)
        else:
            self.click(edit)
            self.desktop.key(opener)
        return self.new_window(before, f"the context menu of {edit}")

    def close_menu(self, menu, *keys):
        """Presses keys (Escape, an item's underlined letter) and waits for the menu to go."""
        self.desktop.key(*keys)
        self.wait("the context menu to close", lambda: all(w.id != menu.id for w in self.windows()))

    def choose(self, edit, opener, letter):
        """An item of an edit's context menu, picked by its underlined letter.
        Qt gives a screen reader a menu's items as the focus reaches them,
        not in the window tree, so the items' names are the unit tests' to read."""
        self.close_menu(self.open_menu(edit, opener), letter)

    def draw(self):
        """The texts of the draw's seven edits (the Check page must be showing)."""
        tree = self.accessible()
        return [self.read(e, tree)["text"] for e in DRAW]

    def read(self, name, tree=None):
        """The accessible control a user sees where the layout puts a control
        (it must be on the page showing)."""
        x, y = centre(self.rect(name))
        if tree is None:
            tree = {"role": "", "name": "", "children": self.find_accessible(at=(x, y))}
        hits = [
            n
            for n in nodes(tree)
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
        """What a display draws, as a sighted user reads it (pixels.read_display)."""
        x, y, w, h = self.rect(display)
        return read_display(self.desktop.grab(x, y, w, h), w, h)

    def picked(self):
        """The six displays, as texts."""
        return [self.drawn_number(f"Edit{k}") for k in range(1, 7)]

    def wait_picked(self, numbers, timeout=CEILING):
        """Waits until the displays draw numbers: a window is mapped before
        it is first painted, and a slow program paints late."""
        self.wait(f"the displays to draw {numbers}", self.picked, timeout, until=numbers)

    def roll_end(self, clicked, quiet=0.3, timeout=CEILING):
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
