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
import time

import pytest
from harness import ABOUT, CEILING, DRAW, HERE, Clipboard, HarnessError, NameChanges, Orca, wait_for
from numbers_file import GROUP_ROWS, PLAYED, file_text

ROUNDS = int(os.environ.get("QUILLORA_STRESS_ROUNDS", "200"))
OPENERS = ["Menu", "shift+F10", "right button"]
# what a sanitizer, Qt's bridge or the runtime print when something is amiss
TROUBLE = re.compile(
    r"Accessible invalid|ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|"
    r"Segmentation fault|QObject::~QObject|Invalid parent"
)
RESULTS_LINE = "Wednesday 10 December 2026, draw 3046: 05 12 19 23 31 40 Bonus 07\n"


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


def answer(q, window):
    """Enter until the box is gone: a key pressed before the box has the
    keyboard goes to the main window's edit, where Enter does nothing."""
    for attempt in range(1, 11):
        q.desktop.key("Return")
        try:
            return q.wait_gone(window, 2 * attempt)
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
        q.close_menu(menu, *keys)

    pages = {"check": "Check Lotto Numbers", "pick": "Pick Lotto Numbers", "groups": "Your Numbers"}
    for r in range(count):
        q.show_page(pages["check"])
        clipboard.put(RESULTS_LINE)
        # a draw edit's menu: walked to its last item (Paste Draw) and left
        # or chosen, by the keys or the mouse
        edit = DRAW[r % len(DRAW)]
        walk(q.open_menu(edit, OPENERS[r % len(OPENERS)]), "Paste Draw", "Escape" if r % 2 else "Return")
        # its keys, a check, and Copy Check from the results' menu
        q.click(DRAW[(r + 3) % len(DRAW)])
        desktop.key("ctrl+shift+v")
        q.click("CheckBtn")
        walk(q.open_menu("ResultsMemo", OPENERS[(r + 1) % len(OPENERS)]), "Copy Check", "Return")
        if r % 10 == 0:
            # a roll, Paste Groups and its box, the About box
            q.show_page(pages["pick"])
            q.click("SpeedButton1")
            q.show_page(pages["groups"])
            clipboard.put(GROUP_ROWS)
            menu = q.open_menu("No1_Name", OPENERS[r % len(OPENERS)])
            before = {w.id for w in q.windows()}
            q.close_menu(menu, "g")
            answer(q, q.new_window(before, "the box about the lines left out"))
            q.menu("About", "About Program")
            answer(q, q.wait("the About box", lambda: q.find(title=ABOUT.title)))
        q.alive()
        found = trouble(q)
        if found:
            raise HarnessError(f"after round {r + 1}: {len(found)} lines such as {found[:3]}")


def finish(q):
    """Closes the window; the program must end well and have said nothing amiss."""
    q.close()
    code = q.wait_exit()
    found = trouble(q)
    assert not found, f"{len(found)} lines such as {found[:5]}"
    assert code == 0, f"exit code {code}: {q.output(noise=False)}"


def up_and_listened_to(q):
    """The program up, and sure to know of its listener: a check is told."""
    q.up()
    news = NameChanges(q, "object:state-changed:focused", "object:state-changed:showing")
    news.until_heard(lambda: q.menu("File", "Check Numbers"), lambda e: e["role"] == "notification",
                     "the program to tell its listener of a check")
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
                q.wait(f"{item!r} to be heard", told, until=lambda names: item in names)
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
    q = start(quillora, tmp_path)
    orca = Orca(q.env, tmp_path)
    clipboard = Clipboard(desktop)
    try:
        q.up()
        desktop.x("xdotool", "windowfocus", str(q.main.id))
        # Orca reads the window when it comes to it; a check is heard once it listens
        spoken = q.wait("Orca to speak a check", lambda: heard_a_check(q, orca), 3 * CEILING, interval=0)
        print(f"Orca spoke {spoken}")
        rounds(q, desktop, clipboard, ROUNDS)
    finally:
        clipboard.close()
        orca.close()
        said = orca.spoken()
        print(f"Orca spoke {len(said)} times; the last:", *said[-30:], sep="\n")
    finish(q)


def heard_a_check(q, orca):
    """A check, and what Orca said of it within a few seconds (it may not
    listen yet)."""
    orca.alive()
    q.menu("File", "Check Numbers")
    try:
        return wait_for("Orca", lambda: orca.spoken("'notification "), 5)
    except HarnessError:
        return None
