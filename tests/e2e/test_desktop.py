#!/usr/bin/python3
"""Quillora as a user meets it: the built program on a real X server.

    test_desktop.py --binary build/src/quillora [-k PATTERN] [-v]

Each scenario runs the program in an empty working directory of its own,
drives it with real mouse clicks and key presses at the places the layout
gives, and reads back what a user can see: windows, their titles and places,
screen pixels, the texts a screen reader gets, Numbers.txt and the exit code.
The scenarios are the rows of SCENARIOS at the end.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import SCREEN, Desktop, HarnessError, Quillora, need_tools, nodes, wait_for  # noqa: E402

BINARY = None
DESKTOP = None

# ---- Numbers.txt

LETTERS = "abcdefghi"


def keys(k):
    """The file's keys of group k: its name key and its six number keys."""
    suffix = "" if k == 1 else LETTERS[k - 2]
    return f"Name{k}", [f"Number{p}{suffix}" for p in range(1, 7)]


DEFAULT_GROUPS = [("Name Here", [""] * 6)] * 10


def program_lines(groups, lotto):
    """Lines 3 to 73 of the file the program writes for these groups."""
    lines = []
    for k, (name, numbers) in enumerate(groups, start=1):
        name_key, number_keys = keys(k)
        lines.append(f"{name_key}={name}")
        lines += [f"{key}={n}" for key, n in zip(number_keys, numbers)]
    return lines + [f"LottoNumber={lotto}"]


def file_text(groups, lotto, eol="\r\n"):
    return eol.join(["Copyright=", "Kept by hand"] + program_lines(groups, lotto)).encode("cp1252")


# A realistic set, used where the groups come from a file.
PLAYED = [
    ("Worked", ["05", "12", "19", "23", "31", "40"]),
    ("Office", ["3", "9", "14", "27", "35", "44"]),
    ("Nothing", ["1", "2", "3", "4", "6", "8"]),
    ("All six", ["12", "5", "40", "07", "19", "33"]),
    ("Bonus only", ["31", "01", "02", "03", "04", "06"]),
    ("Twice", ["12", "12", "20", "21", "22", "24"]),
    ("Birthdays", ["1", "9", "17", "22", "19", "30"]),
    ("Mum", ["7", "14", "21", "28", "35", "42"]),
    ("Lucky dip", ["08", "16", "24", "32", "40", "48"]),
    ("Syndicate", ["2", "11", "19", "26", "38", "45"]),
]


# ---- the layout, in page coordinates (x, y, width, height)


def name_edit(k):
    return (panel_x(k) + 8, panel_y(k) + 16, 89, 21)


def number_edit(k, p):
    return (panel_x(k) + 8, panel_y(k) + 40 + 24 * (p - 1), 42, 21)


def panel_x(k):
    return 8 + 104 * ((k - 1) % 5)


def panel_y(k):
    return 8 if k <= 5 else 216


DRAW_EDITS = [(16, 24, 57, 21), (88, 24, 57, 21), (160, 24, 49, 21), (224, 24, 49, 21), (288, 24, 49, 21),
              (352, 24, 49, 21)]
BONUS_EDIT = (440, 24, 49, 21)
MAX_LOTTO_EDIT = (480, 379, 41, 28)
SPEED_BUTTON = (136, 308, 265, 61)
DISPLAY_PANEL = (16, 208, 505, 73)

SPLASH_SIZE = (465, 222)
ABOUT_SIZE = (310, 180)


class Scenario(unittest.TestCase):
    """Shared steps; the scenarios themselves are the functions below."""

    def workdir(self, numbers=None):
        path = tempfile.mkdtemp(dir=DESKTOP.tmp, prefix="work-")
        if numbers is not None:
            with open(os.path.join(path, "Numbers.txt"), "wb") as f:
                f.write(numbers)
        return path

    def program(self, workdir):
        q = Quillora(DESKTOP, BINARY, workdir).start()
        self.addCleanup(q.stop)
        return q

    def start(self, workdir, load_error=None):
        """Starts the program and brings it to its main window; load_error is
        the text of the error box expected on the way, if any."""
        q = self.program(workdir)
        if load_error is None:
            q.wait_main(timeout=20)
            self.assertIsNone(q.error_box(), "an error box came up at start")
            return q
        box = q.wait("the error box", q.error_box, 20)
        self.assertIsNone(q.main_window(), "the main window is on screen before the error box is answered")
        self.assertEqual(message_of(q), load_error)
        q.dismiss(box)
        q.wait_main()
        return q

    def close_and_read(self, q, workdir):
        """Closes the main window as Alt+F4 does; the program must end with 0."""
        q.close()
        self.assertEqual(q.wait_exit(10), 0, q.output())
        with open(os.path.join(workdir, "Numbers.txt"), "rb") as f:
            return f.read()

    def assertProgramForm(self, data, groups, lotto):
        """data is the file as the program writes it: 73 lines, CR LF between
        them and none after the last, the groups' values in key order."""
        self.assertFalse(data.endswith(b"\n") or data.endswith(b"\r"), "line end after the last line")
        bare = data.replace(b"\r\n", b"")
        self.assertFalse(b"\r" in bare or b"\n" in bare, f"line ends other than CR LF: {data[:80]!r}...")
        lines = data.decode("cp1252").split("\r\n")
        self.assertEqual(len(lines), 73, "lines in the file")
        self.assertEqual(lines[0], "Copyright=")
        self.assertTrue(lines[1] and "=" not in lines[1], lines[1])
        self.assertEqual(lines[2:], program_lines(groups, lotto))

    def box_expected(self, q, title, text, timeout=5):
        """A message box with this title and text, not the main window."""
        box = q.wait(f"a box titled {title!r}", lambda: q.find(title=title, not_main=True), timeout)
        self.assertLess(box.width, 538)
        self.assertEqual(message_of(q), text)
        return box

    def showing_at(self, q, page_rect, tree=None):
        """The accessible control a user sees at this place of the current page."""
        x, y, w, h = page_rect
        sx, sy = q.at(Quillora.PAGE_ORIGIN[0] + x + w // 2, Quillora.PAGE_ORIGIN[1] + y + h // 2)
        hits = [
            n
            for n in nodes(tree or q.accessible())
            if n.get("showing") and n["role"] in ("text", "label", "push button") and contains(n.get("rect"), sx, sy)
        ]
        self.assertTrue(hits, f"nothing readable at {page_rect}")
        return hits[-1]

    def displays(self, q):
        x, y, w, h = DISPLAY_PANEL
        return DESKTOP.grab(*q.at(Quillora.PAGE_ORIGIN[0] + x, Quillora.PAGE_ORIGIN[1] + y), w, h)


def contains(rect, x, y):
    return rect is not None and rect[0] <= x < rect[0] + rect[2] and rect[1] <= y < rect[1] + rect[3]


def message_of(q):
    """The text of the message box on top, as a screen reader reads it."""

    def read():
        tree = q.accessible()
        boxes = nodes(tree, role="alert") + nodes(tree, role="dialog")
        for box in boxes:
            labels = [n["name"] for n in nodes(box, role="label") if n["name"]]
            if labels:
                return labels[0]
        return None

    return q.wait("the message box's text on the accessibility bus", read, 10)


def totals_box(tree):
    """The rows of the totals box: (name, total, bonus) for groups 1 to 10."""
    (box,) = nodes(tree, role="panel", name=" Total correct per group ")
    labels = [n["name"] for n in box["children"] if n["role"] == "label" and n["name"] != "Bonus No'"]
    return [tuple(labels[i : i + 3]) for i in range(0, len(labels), 3)]


def results_memo(tree):
    """The text of the results memo: the text control after "Results listed"."""
    for parent in nodes(tree):
        kids = parent.get("children", [])
        for i, n in enumerate(kids):
            if n["role"] == "label" and n["name"] == "Results listed":
                return next(c for c in kids[i + 1 :] if c["role"] == "text")["text"]
    raise HarnessError("no results memo in the accessibility tree")


def observe_start(q, timeout=20):
    """Follows the first windows of a start: returns [(seconds, window)] in
    the order they were first seen, up to the first error box or main window."""
    seen, ids = [], set()
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        q.alive()
        for w in q.windows():
            if w.id not in ids and w.width > 3:
                ids.add(w.id)
                seen.append((time.monotonic() - q.started, w))
                if w.title == "Quillora" and (w.width, w.height) != SPLASH_SIZE:
                    return seen
        time.sleep(0.02)
    raise HarnessError(f"no error box or main window {timeout} s after start; saw {seen}")


# ---- the scenarios


def first_start(t):
    """Empty folder: the error box names the missing file before the main
    window shows; the window comes up at its place; closing writes the
    defaults in the program's form and ends with 0."""
    work = t.workdir()
    q = t.start(work, load_error="Cannot open file Numbers.txt.")
    t.assertEqual((q.main.x, q.main.y, q.main.width), (271, 169, 538))
    (main,) = nodes(q.accessible(), role="filler", name="Quillora")
    # the client area under the menu bar
    t.assertIn([538, 437], [c["rect"][2:] for c in main["children"]])
    t.assertEqual(t.showing_at(q, SPEED_BUTTON)["name"], "Make me a winner!!")
    t.assertProgramForm(t.close_and_read(q, work), DEFAULT_GROUPS, 0)


def splash_screen(t):
    """The splash screen is the first window, centred, 465 x 222, and goes
    after about three seconds, before anything else shows."""
    q = t.program(t.workdir())
    seen = observe_start(q)
    splash = [(s, w) for s, w in seen if (w.width, w.height) == SPLASH_SIZE]
    t.assertTrue(splash, f"no {SPLASH_SIZE[0]} x {SPLASH_SIZE[1]} splash screen came up before {seen[-1][1].title!r}")
    shown, window = splash[0]
    t.assertIs(seen[0][1], window, f"the splash screen was not the first window: {seen}")
    t.assertEqual((window.x, window.y), ((SCREEN[0] - 465) // 2, (SCREEN[1] - 222) // 2))
    q.wait_gone(window, timeout=10)
    lasted = time.monotonic() - q.started - shown
    t.assertGreater(lasted, 2.0)
    t.assertLess(lasted, 8.0)
    box = q.wait("the error box after the splash screen", q.error_box, 10)
    t.assertIsNone(q.main_window())
    q.dismiss(box)
    q.wait_main()
    q.close()
    t.assertEqual(q.wait_exit(), 0)


AWKWARD = [
    ("Fish=Chips", [" 7", "a=b", "", "=", "05", "5 "]),
    ("  leading", ["1", "2", "3", "4", "5", "6"]),
    ("A name much longer than ten", ["x"] * 6),
    ("", ["", "", "", "", "", ""]),
    ("Five", ["50", "51", "52", "53", "54", "55"]),
    ("Six is long enough too", ["60", "61", "62", "63", "64", "65"]),
    ("Seven", ["07", "07", "07", "07", "07", "07"]),
    ("Eight", ["8", "", "8", "", "8", ""]),
    ("Nine", ["9"] * 6),
    ("Ten=10", ["10", "20", "30", "40", "49", "$31"]),
]


def awkward_file(t):
    """A file written by hand (keys in small letters, values holding "=" or
    blanks, a long name, LF line ends, groups in reverse, a hexadecimal
    LottoNumber) loads whole and is written back in the program's form."""
    lines = ["some notice without a key"]
    for k in range(10, 0, -1):
        name_key, number_keys = keys(k)
        lines.append(f"{name_key.lower()}={AWKWARD[k - 1][0]}")
        lines += [f"{key.lower() if k % 2 else key.upper()}={n}" for key, n in zip(number_keys, AWKWARD[k - 1][1])]
    lines.append("LottoNumber=$31")
    work = t.workdir("\n".join(lines).encode())
    q = t.start(work)
    t.assertEqual(t.showing_at(q, MAX_LOTTO_EDIT)["text"], "49")
    q.show_page("Your Numbers")
    tree = q.accessible()
    t.assertEqual(t.showing_at(q, name_edit(3), tree)["text"], "A name much longer than ten")
    t.assertEqual(t.showing_at(q, name_edit(2), tree)["text"], "  leading")
    t.assertProgramForm(t.close_and_read(q, work), AWKWARD, 49)


def groups_survive_restart(t):
    """Groups typed on "Your Numbers" are there after a restart; the first
    five names take at most ten typed characters, the others any number."""
    work = t.workdir()
    q = t.start(work, load_error="Cannot open file Numbers.txt.")
    q.show_page("Your Numbers")
    typed = {1: ("Jo's Club", ["3", "05", "17", "23", "38", "44"]), 7: ("The whole street", ["9", "", "", "", "", "49"])}
    for k, (name, numbers) in typed.items():
        q.set_edit(name_edit(k), name)
        for p, n in enumerate(numbers, start=1):
            q.set_edit(number_edit(k, p), n)
    q.set_edit(name_edit(2), "Eleven char")  # 11 typed, 10 kept
    q.menu("Exit")
    t.assertEqual(q.wait_exit(10), 0)

    q = t.start(work)
    q.show_page("Your Numbers")
    tree = q.accessible()
    for k, (name, numbers) in typed.items():
        t.assertEqual(t.showing_at(q, name_edit(k), tree)["text"], name)
        t.assertEqual([t.showing_at(q, number_edit(k, p), tree)["text"] for p in range(1, 7)], numbers)
    t.assertEqual(t.showing_at(q, name_edit(2), tree)["text"], "Eleven cha")
    names = [row[0] for row in totals_box(tree)]
    t.assertEqual(names, ["Jo's Club", "Eleven cha"] + ["Name Here"] * 4 + ["The whole street"] + ["Name Here"] * 3)
    expected = list(DEFAULT_GROUPS)
    expected[0], expected[6] = typed[1], typed[7]
    expected[1] = ("Eleven cha", [""] * 6)
    t.assertProgramForm(t.close_and_read(q, work), expected, 0)


def tab_order(t):
    """Tab walks "Your Numbers" in the layout's order: in groups 1 and 2 the
    six numbers and then the name, from group 3 on the name first."""
    work = t.workdir()
    q = t.start(work, load_error="Cannot open file Numbers.txt.")
    q.show_page("Your Numbers")
    q.set_edit(number_edit(1, 1), "t1")
    for i in range(2, 17):
        DESKTOP.key("Tab")
        DESKTOP.type(f"t{i}")
    expected = list(DEFAULT_GROUPS)
    expected[0] = ("t7", ["t1", "t2", "t3", "t4", "t5", "t6"])
    expected[1] = ("t14", ["t8", "t9", "t10", "t11", "t12", "t13"])
    expected[2] = ("t15", ["t16", "", "", "", "", ""])
    t.assertProgramForm(t.close_and_read(q, work), expected, 0)


def check_from_menu(t):
    """A draw typed with real keys, checked with File > Check Numbers while the
    Pick page shows: the results, totals and bonus marks are all there for a
    screen reader, and the page does not change."""
    groups = list(PLAYED)
    work = t.workdir(file_text(groups, 49))
    q = t.start(work)
    # group 2 as typed now, not as loaded: a check uses what the edits show
    q.show_page("Your Numbers")
    groups[1] = ("Typed", ["5", "07", "33", "1", "2", "3"])
    q.set_edit(name_edit(2), groups[1][0])
    for p, n in enumerate(groups[1][1], start=1):
        q.set_edit(number_edit(2, p), n)
    # the draw as a user types it: Tab from one number to the next, each
    # edit's "00" selected on the way in and typed over
    q.show_page("Check Lotto Numbers")
    q.set_edit(DRAW_EDITS[0], "12")
    for n in ["5", "40", "07", "19", "33", "31"]:
        DESKTOP.key("Tab")
        DESKTOP.type(n)
    q.show_page("Pick Lotto Numbers")
    t.assertEqual(totals_box(q.accessible())[0][1], "-" * 16)
    q.menu("File", "Check Numbers")

    tree = q.wait("the totals", lambda: (lambda tr: tr if totals_box(tr)[0][1] != "-" * 16 else None)(q.accessible()), 5)
    (tabs,) = nodes(tree, role="page tab list")
    t.assertEqual(tabs["name"], "Pick Lotto Numbers")
    none, yes = "-" * 10, "YES"
    t.assertEqual(
        totals_box(tree),
        [
            ("Worked", "3", yes),
            ("Typed", "3", none),
            ("Nothing", none, none),
            ("All six", "6", none),
            ("Bonus only", none, yes),
            ("Twice", "2", none),
            ("Birthdays", "1", none),
            ("Mum", none, none),
            ("Lucky dip", "1", none),
            ("Syndicate", "1", none),
        ],
    )
    memo = results_memo(tree)
    t.assertEqual(
        memo.splitlines(),
        [
            "Worked's Number 2 has matched",
            "Worked's Number 3 has matched",
            "Worked's Number 6 has matched",
            "Worked has a BONUS number",
            "Typed's Number 1 has matched",
            "Typed's Number 2 has matched",
            "Typed's Number 3 has matched",
            "All six's Number 1 has matched",
            "All six's Number 2 has matched",
            "All six's Number 3 has matched",
            "All six's Number 4 has matched",
            "All six's Number 5 has matched",
            "All six's Number 6 has matched",
            "Bonus only has a BONUS number",
            "Twice's Number 1 has matched",
            "Twice's Number 2 has matched",
            "Birthdays's Number 5 has matched",
            "Lucky dip's Number 5 has matched",
            "Syndicate's Number 3 has matched",
        ],
    )
    t.assertTrue(memo.endswith("\n"), "the memo's last result line has no line break")
    # the typed group is what the save writes, too
    t.assertProgramForm(t.close_and_read(q, work), groups, 49)


def pick(t, typed, box, text, saved):
    """The highest number typed and the pick button clicked: a box or a roll,
    and the value the close saves."""
    work = t.workdir(file_text(PLAYED, 49))
    q = t.start(work)
    before = t.displays(q)
    q.set_edit(MAX_LOTTO_EDIT, typed)
    clicked = time.monotonic()
    q.click_page(SPEED_BUTTON[0] + SPEED_BUTTON[2] // 2, SPEED_BUTTON[1] + SPEED_BUTTON[3] // 2)
    if box:
        window = t.box_expected(q, box, text)
        q.dismiss(window)
        t.assertEqual(t.displays(q), before, "the displays changed although no roll started")
        t.assertEqual(t.showing_at(q, SPEED_BUTTON)["name"], "Make me a winner!!")
    else:
        # the roll ends about a second after the click and its last set stays
        time.sleep(max(0.0, clicked + 1.0 - time.monotonic()))

        def settled():
            first = t.displays(q)
            time.sleep(0.25)
            return first if t.displays(q) == first else None

        final = q.wait("the roll to end", settled, 5)
        t.assertIsNone(q.find(not_main=True, title="Number to small"))
        t.assertIsNone(q.error_box())
        t.assertNotEqual(final, before, "the displays still show their start")
        t.assertEqual(t.showing_at(q, SPEED_BUTTON)["name"], "Roll Again?")
    t.assertProgramForm(t.close_and_read(q, work), PLAYED, saved)


def about_box(t):
    """About > About Program: a window titled "About" grows to 310 x 180
    from its top-left corner; Enter closes it and the program goes on."""
    work = t.workdir(file_text(PLAYED, 49))
    q = t.start(work)
    q.menu("About", "About Program")
    # a missing box fails the wait, and with it the scenario
    about = wait_for("the About box", lambda: q.find(title="About"), 3, interval=0.01, alive=q.alive)
    sizes, corners = [], set()
    end = time.monotonic() + 5
    while time.monotonic() < end:
        info = DESKTOP.x("xwininfo", "-id", str(about.id))
        geometry = dict(line.strip().split(": ", 1) for line in info.splitlines() if ": " in line)
        sizes.append((int(geometry["Width"]), int(geometry["Height"])))
        corners.add((geometry["Absolute upper-left X"], geometry["Absolute upper-left Y"]))
        if sizes[-10:] == [ABOUT_SIZE] * 10:
            break
    t.assertEqual(sizes[-1], ABOUT_SIZE, sizes)
    t.assertLess(sizes[0][0], ABOUT_SIZE[0], "the box did not grow: it was full size when first seen")
    for grown in zip(*sizes):
        t.assertEqual(list(grown), sorted(grown), f"the box shrank while growing: {sizes}")
    t.assertEqual(len(corners), 1, f"the box moved while growing: {corners}")
    DESKTOP.key("Return")
    q.wait_gone(about)
    t.assertIsNotNone(q.main_window())
    t.assertProgramForm(t.close_and_read(q, work), PLAYED, 49)


def unwritable_folder(t):
    """A save into a read-only working directory fails with the error box and
    the window stays; once the folder is writable again the next close saves."""
    original = file_text(PLAYED, 49, eol="\n")
    work = t.workdir(original)
    if subprocess.run(["mount", "--bind", work, work], capture_output=True).returncode != 0:
        t.skipTest("mount: cannot bind-mount here, so no read-only folder for root")
    t.addCleanup(subprocess.run, ["umount", "-l", work], capture_output=True)
    subprocess.run(["mount", "-o", "remount,bind,ro", work, work], check=True)
    q = t.start(work)
    q.show_page("Your Numbers")
    q.set_edit(name_edit(1), "Changed")
    q.close()
    box = t.box_expected(q, "Quillora", "Cannot create file Numbers.txt.")
    q.dismiss(box)
    t.assertIsNotNone(q.main_window(), "the main window went after a failed save")
    with open(os.path.join(work, "Numbers.txt"), "rb") as f:
        t.assertEqual(f.read(), original)

    subprocess.run(["mount", "-o", "remount,bind,rw", work, work], check=True)
    groups = list(PLAYED)
    groups[0] = ("Changed", PLAYED[0][1])
    t.assertProgramForm(t.close_and_read(q, work), groups, 49)


# name, scenario, its data
SCENARIOS = [
    ("first_start_in_empty_folder", first_start, {}),
    ("splash_screen_comes_first", splash_screen, {}),
    ("awkward_file_written_back_in_own_form", awkward_file, {}),
    ("typed_groups_survive_restart", groups_survive_restart, {}),
    ("tab_order_of_your_numbers", tab_order, {}),
    ("check_from_menu_read_by_screen_reader", check_from_menu, {}),
    ("pick_6_refused", pick, dict(typed="6", box="Number to small", text="Number must be bigger than 6!", saved=6)),
    ("pick_abc_not_a_number", pick, dict(typed="abc", box="Quillora", text="'abc' is not a valid integer value.", saved=49)),
    ("pick_7_rolls", pick, dict(typed="7", box=None, text=None, saved=7)),
    ("about_box_grows_and_enter_closes_it", about_box, {}),
    ("save_into_read_only_folder", unwritable_folder, {}),
]

for _i, (_name, _fn, _data) in enumerate(SCENARIOS):

    def _test(self, fn=_fn, data=_data):
        started = time.monotonic()
        fn(self, **data)
        print(f"({time.monotonic() - started:.1f} s)", end=" ", flush=True)

    _test.__doc__ = _fn.__doc__
    setattr(Scenario, f"test_{_i:02d}_{_name}", _test)


def setUpModule():
    global DESKTOP
    DESKTOP = Desktop().__enter__()


def tearDownModule():
    DESKTOP.close()


def main():
    global BINARY
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("-k", dest="patterns", action="append")
    parser.add_argument("-v", dest="verbosity", action="store_const", const=2, default=1)
    args = parser.parse_args()
    BINARY = os.path.abspath(args.binary)
    need_tools()
    if not os.access(BINARY, os.X_OK):
        raise SystemExit(f"no program at {BINARY}")
    loader = unittest.TestLoader()
    if args.patterns:
        loader.testNamePatterns = [f"*{p}*" for p in args.patterns]
    suite = loader.loadTestsFromTestCase(Scenario)
    started = time.monotonic()
    result = unittest.TextTestRunner(verbosity=max(args.verbosity, 2), stream=sys.stdout).run(suite)
    failed = len(result.failures) + len(result.errors)
    skipped = len(result.skipped)
    print(f"desktop: {result.testsRun - failed - skipped} passed, {failed} failed, {skipped} skipped"
          f" in {time.monotonic() - started:.0f} s")
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
