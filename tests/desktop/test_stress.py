"""Many rounds of every context menu, paste, copy, check, roll, box and the
About box, on the real program with a screen reader's listener on the
accessibility bus (and Orca, in the test named so). The bridge between Qt and
the bus keeps the objects it has told of; one deleted under it is a use after
free that any run can meet, long before it crashes, Qt prints "Accessible
invalid" for each. So the run fails on a crash, a sanitizer's report, or any
such line.

QUILLORA_STRESS_ROUNDS sets the number of rounds (200 unless set)."""

import glob
import os
import re
import shutil
import subprocess
import time

import pytest
from harness import ABOUT, HERE, HarnessError, NameChanges, centre, kill_group, need, spawn, wait_for
from numbers_file import PLAYED, file_text

ROUNDS = int(os.environ.get("QUILLORA_STRESS_ROUNDS", "200"))
DRAW = ["L1", "L2", "L3", "L4", "L5", "L6", "BonusEdit"]
OPENERS = ["Menu", "shift+F10", "right button"]
# what a sanitizer, Qt's bridge or the runtime print when something is amiss
TROUBLE = re.compile(
    r"Accessible invalid|ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|"
    r"Segmentation fault|QObject::~QObject|Invalid parent"
)
RESULTS_LINE = "Wednesday 10 December 2026, draw 3046: 05 12 19 23 31 40 Bonus 07\n"
# more rows than groups: Paste Groups' box comes up
ROWS = "".join(f"Syndicate {k}\t{k:02}\t{k + 10}\t{k + 20}\t{k + 30}\t{k + 31}\t{k + 32}\n" for k in range(1, 13))


class Clipboard:
    """xclip owns the clipboard, as a browser or a spreadsheet would."""

    def __init__(self, desktop):
        need("xclip")
        self.desktop, self.owner = desktop, None

    def put(self, text):
        self.close()
        self.owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i"], env=self.desktop.env,
                                      stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.owner.stdin.write(text.encode())
        self.owner.stdin.close()
        wait_for("xclip to own the clipboard", lambda: self.get() == text or None, 10)

    def get(self):
        r = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=self.desktop.env, capture_output=True,
                           timeout=10)
        return r.stdout.decode() if r.returncode == 0 else None

    def close(self):
        if self.owner is not None:
            self.owner.kill()
            self.owner.wait()
            self.owner = None


def start(quillora, folder):
    """The program, with the sanitizers (in a build that has them) writing
    their reports beside it."""
    q = quillora(
        file_text(PLAYED, 49),
        env={
            "ASAN_OPTIONS": f"detect_leaks=1:abort_on_error=0:fast_unwind_on_malloc=0:log_path={folder}/sanitizers",
            "LSAN_OPTIONS": f"suppressions={os.path.join(HERE, '..', 'lsan.supp')}:print_suppressions=0",
            "UBSAN_OPTIONS": f"print_stacktrace=1:halt_on_error=1:log_path={folder}/sanitizers",
        },
    )
    q.sanitizers = f"{folder}/sanitizers"
    return q


def trouble(q):
    """Lines of the program's output that tell of a fault, and the sanitizers' reports."""
    with open(q.log_path, "rb") as f:
        found = [line for line in f.read().decode(errors="replace").splitlines() if TROUBLE.search(line)]
    for report in glob.glob(q.sanitizers + ".*"):
        with open(report, errors="replace") as f:
            found += [f"{report}: " + "".join(f.readlines()[:40])]
    return found


def new_window(q, before, what):
    return q.wait(what, lambda: next((w for w in q.windows() if w.id not in before), None), 10)


def open_menu(q, desktop, edit, opener):
    """Opens an edit's context menu as a user does; returns its window."""
    before = {w.id for w in q.windows()}
    if opener == "right button":
        desktop.click(*centre(q.rect(edit)), button=3)
    else:
        q.click(edit)
        desktop.key(opener)
    return new_window(q, before, f"the context menu of {edit}")


def close_menu(q, menu, *keys):
    q.desktop.key(*keys)
    q.wait("the context menu to close", lambda: all(w.id != menu.id for w in q.windows()), 10)


def answer(q, window):
    """Enter until the box is gone: a key pressed before the box has the
    keyboard goes to the main window's edit, where Enter does nothing."""
    for _ in range(10):
        q.desktop.key("Return")
        try:
            return q.wait_gone(window, 2)
        except HarnessError:
            q.alive()
    raise HarnessError(f"window {window.title!r} still open after ten presses of Enter")


def rounds(q, desktop, clipboard, count, heard=None):
    """count rounds; heard(item, since) (if given) waits, with a menu open,
    until its last item, reached by Up, is heard."""

    def walk(menu, item, *keys):
        since = time.monotonic()
        desktop.key("Up")
        if heard:
            heard(item, since)
        close_menu(q, menu, *keys)

    pages = {"check": "Check Lotto Numbers", "pick": "Pick Lotto Numbers", "groups": "Your Numbers"}
    for r in range(count):
        q.show_page(pages["check"])
        clipboard.put(RESULTS_LINE)
        # a draw edit's menu: walked to its last item (Paste Draw) and left
        # or chosen, by the keys or the mouse
        edit = DRAW[r % len(DRAW)]
        walk(open_menu(q, desktop, edit, OPENERS[r % len(OPENERS)]), "Paste Draw", "Escape" if r % 2 else "Return")
        # its keys, a check, and Copy Check from the results' menu
        q.click(DRAW[(r + 3) % len(DRAW)])
        desktop.key("ctrl+shift+v")
        q.click("CheckBtn")
        walk(open_menu(q, desktop, "ResultsMemo", OPENERS[(r + 1) % len(OPENERS)]), "Copy Check", "Return")
        if r % 10 == 0:
            # a roll, Paste Groups and its box, the About box
            q.show_page(pages["pick"])
            q.click("SpeedButton1")
            q.show_page(pages["groups"])
            clipboard.put(ROWS)
            menu = open_menu(q, desktop, "No1_Name", OPENERS[r % len(OPENERS)])
            before = {w.id for w in q.windows()}
            close_menu(q, menu, "g")
            answer(q, new_window(q, before, "the box about the lines left out"))
            q.menu("About", "About Program")
            answer(q, q.wait("the About box", lambda: q.find(title=ABOUT.title), 10))
        q.alive()
        found = trouble(q)
        if found:
            raise HarnessError(f"after round {r + 1}: {len(found)} lines such as {found[:3]}")


def finish(q):
    """Closes the window; the program must end well and have said nothing amiss."""
    q.close()
    code = q.wait_exit(60)
    found = trouble(q)
    assert not found, f"{len(found)} lines such as {found[:5]}"
    assert code == 0, f"exit code {code}: {q.output(noise=False)}"


def up_and_listened_to(q):
    """The program up, and sure to know of its listener: a check is told."""
    q.up()
    news = NameChanges(q, "object:state-changed:focused", "object:state-changed:showing")

    def told():
        start = time.monotonic()
        q.menu("File", "Check Numbers")
        try:
            return wait_for("a notification", lambda: [e for e in news.since(start) if e["role"] == "notification"], 3)
        except HarnessError:
            return None

    q.wait("the program to tell its listener", told, 30, interval=0)
    return news


@pytest.mark.safety
def test_stress_under_a_listener(quillora, desktop, tmp_path):
    """Every round under a listener of the focus and of what comes up, as a
    screen reader listens: the menus' Paste Draw and Copy Check are heard at
    every opening."""
    q = start(quillora, tmp_path)
    clipboard = Clipboard(desktop)
    news = up_and_listened_to(q)
    try:
        openings = []

        def heard(item, since):
            openings.append(item)

            def told():
                return [e["name"] for e in news.since(since) if e["role"] == "menu item" and e["detail"] == 1]

            try:
                q.wait(f"{item!r} to be heard", lambda: item in told(), 10)
            except HarnessError:
                raise HarnessError(f"opening {len(openings)} of a menu: heard {told()}, not {item!r}") from None

        rounds(q, desktop, clipboard, ROUNDS, heard)
    finally:
        news.close()
        clipboard.close()
    finish(q)


@pytest.mark.safety
def test_stress_under_orca(quillora, desktop, tmp_path):
    """The same rounds with Orca reading them, once it speaks; what it says
    goes to its debug log, and its last lines are printed."""
    if shutil.which("orca") is None:
        pytest.fail("orca is not installed: run scripts/setup.sh with QUILLORA_TEST_DEPS=1")
    q = start(quillora, tmp_path)
    home = tmp_path / "home"
    log = tmp_path / "orca-debug.out"
    env = dict(q.env, HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"), XDG_DATA_HOME=str(home / ".local/share"))
    orca = spawn(["orca", "--replace", f"--debug-file={log}"], env=env, stdin=subprocess.DEVNULL,
                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    clipboard = Clipboard(desktop)

    def spoken():
        try:
            lines = log.read_text(errors="replace").splitlines()
        except OSError:
            return []
        return [line.split("SPEECH OUTPUT: ", 1)[1] for line in lines if "SPEECH OUTPUT: " in line]

    try:
        q.up()
        desktop.x("xdotool", "windowfocus", str(q.main.id))

        # Orca reads the window when it comes to it; a check is heard once it listens
        def heard_a_check():
            q.menu("File", "Check Numbers")
            try:
                return wait_for("Orca", lambda: [s for s in spoken() if s.startswith("'notification ")], 5)
            except HarnessError:
                return None

        q.wait("Orca to speak a check", heard_a_check, 90, interval=0)
        rounds(q, desktop, clipboard, ROUNDS)
    finally:
        clipboard.close()
        kill_group(orca, grace=2.0)
        said = spoken()
        print(f"Orca spoke {len(said)} times; the last:", *said[-30:], sep="\n")
    finish(q)
