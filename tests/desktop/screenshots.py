#!/usr/bin/python3
"""Takes the README's pictures from the real program under Xvfb.

    tests/desktop/screenshots.py --binary build/src/quillora [--out docs]

Plays a realistic session (ten groups, a roll, a finished check, an error
box) and writes PNGs of the splash screen, the three pages, the error box
and the About box. The splash screen and the About box are taken when those
windows come up; otherwise they are left out and named on the way.
"""

import argparse
import os
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import ABOUT, DESKTOP_TOOLS, DRAW, SPLASH, Desktop, HarnessError, Quillora, missing_tools, wait_for  # noqa: E402
from numbers_file import file_text  # noqa: E402

ABOUT_SIZE = (310, 180)  # grown

# short names: longer ones run into the totals column, as in the layout
GROUPS = [
    ("Family", ["05", "12", "19", "23", "31", "40"]),
    ("Office", ["3", "9", "14", "27", "35", "44"]),
    ("Mum", ["7", "14", "21", "28", "35", "42"]),
    ("Dad", ["12", "5", "40", "07", "28", "44"]),
    ("Club", ["31", "01", "02", "03", "04", "06"]),
    ("Weekend", ["12", "20", "21", "22", "24", "33"]),
    ("Birthdays", ["1", "9", "17", "22", "19", "30"]),
    ("Street", ["2", "6", "10", "18", "26", "34"]),
    ("Lucky dip", ["08", "16", "24", "32", "40", "48"]),
    ("Friends", ["2", "11", "19", "26", "38", "45"]),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "..", "..", "docs"))
    args = parser.parse_args()
    missing = missing_tools(DESKTOP_TOOLS + ("import",))  # ImageMagick's, for the pictures
    if missing:
        raise SystemExit("missing " + ", ".join(missing) + ": run scripts/setup.sh with QUILLORA_TEST_DEPS=1")
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    written = []

    def shoot(name, window=None, rect=None):
        x, y, w, h = rect or (window.x, window.y, window.width, window.height)
        path = os.path.join(out, name)
        desktop.save_png(path, x, y, w, h)
        written.append(path)

    with Desktop() as desktop:
        work = tempfile.mkdtemp(dir=desktop.tmp)
        with open(os.path.join(work, "Numbers.txt"), "wb") as f:
            f.write(file_text(GROUPS, 49))
        q = Quillora(desktop, os.path.abspath(args.binary), work).start()
        try:
            # the splash screen, while it is up: the bar half way, a status text showing
            first = q.wait("a first window", lambda: q.find(size=SPLASH.size) or q.main_window())
            if (first.width, first.height) == tuple(SPLASH.size):
                time.sleep(1.4)
                shoot("splash.png", first)
            else:
                print("no splash screen came up; splash.png not taken")
            main = q.wait_main(20)

            # a finished roll on the Pick page
            q.click("SpeedButton1")
            time.sleep(1.6)
            shoot("pick-page.png", main)

            # the week's draw checked against the groups
            q.show_page("Check Lotto Numbers")
            for edit, n in zip(DRAW, ["12", "5", "40", "07", "19", "33", "31"]):
                q.set_edit(edit, n)
            q.click("CheckBtn")
            time.sleep(0.3)
            shoot("check-page.png", main)

            q.show_page("Your Numbers")
            desktop.click(main.x + main.width - 8, main.y + main.height - 8)  # the pointer off the controls
            time.sleep(0.3)
            shoot("numbers-page.png", main)

            # the error display over the window
            q.show_page("Pick Lotto Numbers")
            q.set_edit("MaxLottoEdit", "4g")
            q.click("SpeedButton1")
            box = q.wait("the error box", q.error_box)
            time.sleep(0.3)
            shoot("error-box.png", main)
            q.dismiss(box)
            q.set_edit("MaxLottoEdit", "49")

            q.menu("About", "About Program")
            try:
                about = wait_for("the About box", lambda: q.find(title=ABOUT.title), 3, alive=q.alive)
                about = q.wait("the About box at full size", lambda: q.find(title=ABOUT.title, size=ABOUT_SIZE))
                time.sleep(0.3)
                shoot("about-box.png", about)
                desktop.key("Return")
                q.wait_gone(about)
            except HarnessError:
                print("no About box came up; about-box.png not taken")
            q.close()
            q.wait_exit()
        finally:
            q.stop()
    for path in written:
        print("wrote", path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
