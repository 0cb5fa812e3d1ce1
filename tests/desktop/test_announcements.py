"""What the program tells a screen reader as it happens: a roll's numbers
once at its end, a check's results without the focus moving, the items of
a context menu and what they did, and Orca speaking the results. The real
program, heard over the accessibility bus."""

import shutil
import subprocess
import time

import pytest
from harness import HarnessError, NameChanges, kill_group, nodes, spawn, wait_for
from test_stress import ROWS, Clipboard, close_menu, open_menu
from numbers_file import PLAYED, check_program_form, file_text
from test_accessibility import focused, showing_page


def test_picked_numbers_are_heard_once_and_read_as_drawn(quillora):
    """After a roll the six displays read as the numbers they draw, and a
    screen reader hears of the new set once at its end, not 90 times a
    second while it rolls."""
    q = quillora(file_text(PLAYED, 49)).up()
    changes = NameChanges(q)
    try:
        # the program learns of a listener over the bus: a check, whose ten
        # totals change their names, shows when it has
        def heard_a_check():
            q.menu("File", "Check Numbers")
            return wait_for_any(changes, lambda e: e["name"].startswith("Worked: "), 3)

        q.wait("the program to tell the listener", heard_a_check, 30, interval=0)
        q.wait("the check's names to be told", lambda: changes.quiet_for(0.5), 10)
        clicked = time.monotonic()
        q.click("SpeedButton1")
        drawn = q.roll_end(clicked)
        changes.settle(lambda: len([e for e in changes.since(clicked) if e["parent"] == "Picked numbers"]) >= len(drawn))
        told = [e for e in changes.since(clicked) if e["parent"] == "Picked numbers"]
        others = [e for e in changes.since(clicked) if e["parent"] != "Picked numbers"]
    finally:
        changes.close()
    assert all(1 <= int(n) <= 49 for n in drawn), drawn
    (panel,) = nodes(q.accessible(), role="frame", name="Picked numbers")
    assert [n["name"] for n in panel["children"] if n["role"] == "label"] == drawn
    # once for each display, with the number it ends on, a second after the click
    assert sorted(e["name"] for e in told) == sorted(drawn), told
    assert all(e["time"] - clicked > 0.8 for e in told), [round(e["time"] - clicked, 3) for e in told]
    # the button's new caption is all else there is to hear
    assert len(others) <= 2, others
    check_program_form(q.close_and_read(), PLAYED, 49)


def test_results_are_told_without_the_focus_moving(quillora):
    """After a check a screen reader hears the rows with a match or the
    bonus, and at the end of a roll the six numbers, once each: a
    notification that comes up, which a screen reader speaks whatever has
    the focus. The 11 ms ticks tell nothing."""
    q = quillora(file_text(PLAYED, 49)).up()
    # a screen reader listens to name changes too: its cache of names is kept by them
    news = NameChanges(q, "object:state-changed:showing", "object:property-change:accessible-name")
    try:
        def told(since):
            return [
                e["name"]
                for e in news.since(since)
                if e["role"] == "notification" and e["type"] == "object:state-changed:showing" and e["detail"] == 1
            ]

        # the program learns of a listener over the bus: a check shows when it has
        def heard_a_check():
            start = time.monotonic()
            q.menu("File", "Check Numbers")
            return wait_for_any(news, lambda e: e["role"] == "notification" and e["time"] >= start, 3) and start

        start = q.wait("the program to tell the listener", heard_a_check, 30, interval=0)
        news.settle(lambda: told(start))
        assert told(start) == ["No group matched."]
        q.show_page("Check Lotto Numbers")
        showing_page(q, "Check Lotto Numbers")
        for edit, n in zip(["L1", "L2", "L3", "L4", "L5", "L6", "BonusEdit"], ["05", "17", "23", "1", "2", "3", "44"]):
            q.type_edit(edit, n)
        start = time.monotonic()
        q.click("CheckBtn")
        q.wait("the check to be told", lambda: told(start), 10)
        news.settle()
        rows = [f"{n}: {sum(x in ('05', '17', '23', '1', '2', '3') for x in ns)} matched, {'bonus YES' if '44' in ns else 'no bonus'}." for n, ns in PLAYED if set(ns) & {"05", "17", "23", "1", "2", "3", "44"}]
        assert told(start) == [" ".join(rows)]
        assert focused(q.accessible()) == ("push button", "Check Numbers")

        q.show_page("Pick Lotto Numbers")
        showing_page(q, "Pick Lotto Numbers")
        clicked = time.monotonic()
        q.click("SpeedButton1")
        drawn = q.roll_end(clicked)
        q.wait("the roll to be told", lambda: told(clicked), 10)
        news.settle()
        assert told(clicked) == ["Picked " + ", ".join(drawn)]
    finally:
        news.close()
    check_program_form(q.close_and_read(), PLAYED, 49)


@pytest.mark.safety
def test_orca_speaks_the_results(quillora, desktop, tmp_path):
    """Orca, as a user runs it, speaks the result of a check and the numbers
    of a roll: read from what it sends to speech, in its debug log. Orca
    without a sound card now and then stops in its speech output for good;
    a fresh Orca and program are tried then, three times at most (a program
    that tells nothing fails every time)."""
    if shutil.which("orca") is None:
        pytest.fail("orca is not installed: run scripts/setup.sh with QUILLORA_TEST_DEPS=1")
    stalls = []
    for attempt in range(1, 4):
        try:
            _orca_hears_a_check_and_a_roll(quillora, desktop, tmp_path / f"try{attempt}")
            return
        except HarnessError as e:
            stalls.append(f"try {attempt}: {e}")
    pytest.fail("Orca never spoke both: " + "; ".join(stalls))


def _orca_hears_a_check_and_a_roll(quillora, desktop, folder):
    folder.mkdir()
    q = quillora(file_text(PLAYED, 49))
    home = folder / "home"
    log = folder / "orca-debug.out"
    env = dict(q.env, HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"), XDG_DATA_HOME=str(home / ".local/share"))
    orca = spawn(
        ["orca", "--replace", f"--debug-file={log}"],
        env=env,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )

    def spoken():
        try:
            lines = log.read_text(errors="replace").splitlines()
        except OSError:
            return []
        return [line.split("SPEECH OUTPUT: ", 1)[1] for line in lines if "SPEECH OUTPUT: 'notification " in line]

    try:
        q.up()
        desktop.x("xdotool", "windowfocus", str(q.main.id))
        # Orca reads the window when it comes to it; a check is heard once it listens
        def heard_a_check():
            q.menu("File", "Check Numbers")
            return wait_for("Orca", spoken, 5)

        q.wait("Orca to speak a check", lambda: _quiet(heard_a_check), 60, interval=0)
        # the checks made while it was starting, all heard
        settled = []
        q.wait("Orca to settle", lambda: settled.append(len(spoken())) or settled[-3:] == [settled[-1]] * 3, 20, interval=1)
        assert set(spoken()) == {"'notification No group matched.'{'established': False}"}, spoken()
        # a loaded machine can hold Orca's speech back past one roll: roll
        # again until one is heard; each one heard is a roll's own numbers
        rolls = []

        def picked(said):
            return [s for s in said if s.startswith("'notification Picked ")]

        def heard_a_roll():
            clicked = time.monotonic()
            q.click("SpeedButton1")
            rolls.append(f"'notification Picked {', '.join(q.roll_end(clicked))}.'{{'established': False}}")
            return wait_for("Orca", lambda: picked(spoken()), 15)

        q.wait("Orca to speak a roll", lambda: _quiet(heard_a_roll), 75, interval=0)
        # and nothing more: three readings of its log half a second apart agree
        settled = []
        q.wait("Orca to be done", lambda: settled.append(len(spoken())) or settled[-3:] == [settled[-1]] * 3, 20, interval=0.5)
        heard = picked(spoken())
        assert set(heard) <= set(rolls) and len(heard) == len(set(heard)), (heard, rolls)
        # and what else it said was the checks', late or not
        assert set(spoken()) - set(heard) == {"'notification No group matched.'{'established': False}"}, spoken()
    except HarnessError:
        q.stop()
        raise
    finally:
        kill_group(orca, grace=2.0)
    check_program_form(q.close_and_read(), PLAYED, 49)


def _quiet(probe):
    try:
        return probe()
    except HarnessError:
        return None


def wait_for_any(changes, match, timeout):
    """The first event heard that matches, or None after timeout seconds (and
    the listener renewed for the next try)."""
    try:
        return wait_for("a name change", lambda: next((e for e in changes.heard if match(e)), None), timeout)
    except HarnessError:
        changes.renew()
        return None


def test_menu_items_and_what_they_did_are_heard(quillora, desktop):
    """Every opening of an edit's context menu, by the context-menu key,
    Shift+F10 or the right button, gives a screen reader its own item as
    the focus reaches it; what Paste Draw, Copy Check and Paste Groups did
    is told as a check's result is, and the box about lines left out comes
    up after it."""
    q = quillora(file_text(PLAYED, 49)).up()
    clipboard = Clipboard(desktop)
    news = NameChanges(q, "object:state-changed:focused", "object:state-changed:showing",
                       "object:property-change:accessible-name", "object:text-changed:insert")

    def items(since):
        return [e["name"] for e in news.since(since) if e["role"] == "menu item" and e["detail"] == 1
                and e["type"] == "object:state-changed:focused"]

    def told(since):
        return [e["name"] for e in news.since(since) if e["role"] == "notification" and e["detail"] == 1
                and e["type"] == "object:state-changed:showing"]

    try:
        # the program learns of a listener over the bus: a check shows when it has
        def heard_a_check():
            start = time.monotonic()
            q.menu("File", "Check Numbers")
            return wait_for_any(news, lambda e: e["role"] == "notification" and e["time"] >= start, 3) and start

        q.wait("the program to tell the listener", heard_a_check, 30, interval=0)
        q.show_page("Check Lotto Numbers")
        showing_page(q, "Check Lotto Numbers")
        clipboard.put("Wednesday 10 December 2026, draw 3046: 05 12 19 23 31 40 Bonus 07\n")
        for edit, last in (("L1", "Paste Draw"), ("ResultsMemo", "Copy Check")):
            for opener in ("Menu", "shift+F10", "right button", "Menu"):
                start = time.monotonic()
                menu = open_menu(q, desktop, edit, opener)
                desktop.key("Up")
                q.wait(f"{last!r} heard ({opener})", lambda: last in items(start), 10)
                close_menu(q, menu, "Escape")
        start = time.monotonic()
        close_menu(q, open_menu(q, desktop, "BonusEdit", "Menu"), "d")
        q.wait("the paste to be told", lambda: told(start), 10)
        assert told(start) == ["Draw pasted: 05, 12, 19, 23, 31, 40, bonus 07"]
        q.click("CheckBtn")
        q.wait("the check", lambda: q.read("Group1Label")["name"] == "Worked: 6 matched, no bonus", 10)
        start = time.monotonic()
        close_menu(q, open_menu(q, desktop, "ResultsMemo", "shift+F10"), "h")
        q.wait("the copy to be told", lambda: told(start), 10)
        assert told(start) == ["Check copied"]
        q.show_page("Your Numbers")
        clipboard.put(ROWS)
        start = time.monotonic()
        close_menu(q, open_menu(q, desktop, "No2_Name", "right button"), "g")
        box = q.wait("the box about the lines left out", q.error_box, 10)
        assert q.message() == "3 lines of the clipboard were left out: there is no group after group 10."
        assert told(start) == ["Groups 2 to 10 pasted"]
        # the 56 edits without the focus filled in silence: a flood of their
        # text changes held the box back for half a minute
        # (an insert's event carries the text put in: the focused name edit's alone)
        typed = {e["name"] for e in news.since(start) if e["type"] == "object:text-changed:insert"}
        assert typed <= {"Syndicate 1", "Syndicate "}, sorted(typed)
        q.dismiss(box)
    finally:
        news.close()
        clipboard.close()
    q.close()
    assert q.wait_exit(15) == 0
