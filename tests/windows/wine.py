"""quillora.exe under Wine, as harness.Quillora drives the Linux program:
the same layout files, displays read from their pixels, the same file
checks. What differs: Wine's own helper windows (1 x 1, never shown to a
user) are passed over, the windows carry the frames Wine draws, and there is
no accessibility bus, so places come from the layout and the screen."""

import os
import subprocess
import time

from harness import MAIN, SPLASH, HarnessError, Quillora, Rect, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
WRAPPER = os.path.join(HERE, "wine-run.sh")
TEAL = bytes((0x00, 0x80, 0x80))  # the displays' background


def shown(windows):
    return [w for w in windows if w.width > 3 and w.height > 3]


class WineQuillora(Quillora):
    def __init__(self, desktop, exe, workdir, **options):
        super().__init__(desktop, exe, workdir, wrapper=[WRAPPER], **options)
        self.page = None

    def windows(self):
        return shown(self.desktop.windows())

    @staticmethod
    def is_main(w):
        return w.title == MAIN.title and w.width > MAIN.size[0] and w.height > MAIN.size[1]

    def main_window(self):
        return next((w for w in self.windows() if self.is_main(w)), None)

    def error_box(self):
        return next(
            (
                w
                for w in reversed(self.windows())
                if w.title == MAIN.title and not self.is_main(w) and (w.width, w.height) != tuple(SPLASH.size)
            ),
            None,
        )

    def splash_shown(self, timeout=30):
        ev = self.desktop.events.wait(
            "the splash screen", lambda e: e.kind == "map" and e.width > 3, timeout, self.started, alive=self.alive
        )
        if (ev.width, ev.height) != tuple(SPLASH.size):
            raise HarnessError(f"the first window shown is {ev.width} x {ev.height}, not the splash screen")
        return ev

    def up(self, load_error=False, timeout=40):
        """Up to the main window, the splash screen left to its end; with
        load_error, the error box at start answered with Enter first."""
        self.splash_shown(timeout)
        if load_error:
            box = self.wait("the error box at start", self.error_box, timeout, 0.1)
            self.dismiss(box)
        self.wait_main(timeout)
        self.find_page()
        return self

    def wait_main(self, timeout=40):
        self.main = self.wait("the main window", self.main_window, timeout, interval=0.1)
        return self.main

    def find_page(self, timeout=15):
        """The pages' origin on the screen, from where the first display
        (Edit1, teal) is drawn, checked by reading the six displays."""
        m = self.main

        def origin():
            pixels = self.desktop.grab(m.x, m.y, m.width, m.height)
            for y in range(m.height):
                row = pixels[3 * y * m.width : 3 * (y + 1) * m.width]
                x = row.find(TEAL)
                while x >= 0 and x % 3:
                    x = row.find(TEAL, x + 1)
                if x >= 0:
                    ex, ey = MAIN["Edit1"].rect[:2]
                    return m.x + x // 3 - ex, m.y + y - ey
            return None

        self.page = self.wait("the displays drawn", origin, timeout, interval=0.2)
        return self.page

    def rect(self, name):
        control = MAIN[name]
        if not control.page:
            raise HarnessError(f"{name} is not on a page: its place is not known under Wine")
        x, y, w, h = control.rect
        return Rect(self.page[0] + x, self.page[1] + y, w, h)

    def show_page(self, title):
        """From the Pick page: Ctrl+Tab, with the focus in a page, goes to the next."""
        steps = MAIN.pages.index(title)
        self.click("MaxLottoEdit")
        for _ in range(steps):
            self.desktop.key("ctrl+Tab")
            time.sleep(0.3)

    def close(self):
        """Alt+F4 on the main window, as a user closes it."""
        self.desktop.x("xdotool", "windowactivate", "--sync", str(self.main.id), check=False)
        self.desktop.click(self.main.x + self.main.width // 2, self.main.y + 8)
        self.desktop.key("alt+F4")


def wine(desktop, *args, timeout=120, **options):
    """A Wine command (wineboot, a silent installer...) in the suite's prefix."""
    return subprocess.run(
        [WRAPPER, *args], env=desktop.env, capture_output=True, timeout=timeout, **options
    )


def windows_path(desktop, unix_path):
    return wine(desktop, "winepath", "-w", unix_path).stdout.decode().strip()


def wait_file(path, probe, timeout=15):
    return wait_for(f"{path}", lambda: os.path.exists(path) and probe(), timeout)
