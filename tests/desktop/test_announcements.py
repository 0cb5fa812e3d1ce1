"""What the program tells a screen reader as it happens: a roll's numbers
once at its end, a check's results without the focus moving, the items of
a context menu and what they did, and Orca speaking the results. The real
program, heard over the accessibility bus."""

import time

import pytest
from harness import CEILING, DRAW, Clipboard, HarnessError, NameChanges, Orca, focused, nodes, texts, wait_for
from numbers_file import GROUP_ROWS, PLAYED, check_program_form, file_text


def test_picked_numbers_are_heard_once_and_read_as_drawn(quillora):
    """After a roll the six displays read as the numbers they draw, and a
    screen reader hears of the new set once at its end, not 90 times a
    second while it rolls."""
    q = quillora(file_text(PLAYED, 49)).up()
    changes = NameChanges(q)
    try:
        # the program learns of a listener over the bus: a check, whose ten
        # totals change their names, shows when it has
        changes.until_heard(lambda: q.menu("File", "Check Numbers"), lambda e: e["name"].startswith("Worked: "),
                            "the program to tell the listener")
        q.wait("the check's names to be told", lambda: changes.quiet_for(0.5))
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
        start = news.until_heard(lambda: q.menu("File", "Check Numbers"), lambda e: e["role"] == "notification",
                                 "the program to tell the listener")
        news.settle(lambda: told(start))
        assert told(start) == [texts.NO_MATCH]
        q.show_page("Check Lotto Numbers")
        q.showing_page("Check Lotto Numbers")
        for edit, n in zip(DRAW, ["05", "17", "23", "1", "2", "3", "44"]):
            q.type_edit(edit, n)
        start = time.monotonic()
        q.click("CheckBtn")
        q.wait("the check to be told", lambda: told(start))
        news.settle()
        rows = [f"{n}: {sum(x in ('05', '17', '23', '1', '2', '3') for x in ns)} matched, {'bonus YES' if '44' in ns else 'no bonus'}." for n, ns in PLAYED if set(ns) & {"05", "17", "23", "1", "2", "3", "44"}]
        assert told(start) == [" ".join(rows)]
        assert focused(q.accessible()) == ("push button", "Check Numbers")

        q.show_page("Pick Lotto Numbers")
        q.showing_page("Pick Lotto Numbers")
        clicked = time.monotonic()
        q.click("SpeedButton1")
        drawn = q.roll_end(clicked)
        q.wait("the roll to be told", lambda: told(clicked))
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
    stalls = []
    for attempt in range(1, 4):
        try:
            _orca_hears_a_check_and_a_roll(quillora, desktop, tmp_path / f"try{attempt}")
            return
        except HarnessError as e:
            stalls.append(f"try {attempt}: {e}")
    pytest.fail("Orca never spoke both: " + "; ".join(stalls))


NO_MATCH_SPOKEN = f"'notification {texts.NO_MATCH}'{{'established': False}}"


def _orca_hears_a_check_and_a_roll(quillora, desktop, folder):
    folder.mkdir()
    q = quillora(file_text(PLAYED, 49))
    orca = Orca(q.env, folder)

    def spoken():
        return orca.spoken("'notification ")

    try:
        q.up()
        desktop.x("xdotool", "windowfocus", str(q.main.id))
        # Orca reads the window when it comes to it; a check is heard once it listens
        def heard_a_check():
            q.menu("File", "Check Numbers")
            return wait_for("Orca", spoken, 5)

        q.wait("Orca to speak a check", lambda: orca.alive() or _quiet(heard_a_check), 2 * CEILING, interval=0)
        # the checks made while it was starting, all heard
        settled = []
        q.wait("Orca to settle", lambda: settled.append(len(spoken())) or settled[-3:] == [settled[-1]] * 3, interval=1)
        assert set(spoken()) == {NO_MATCH_SPOKEN}, spoken()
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

        q.wait("Orca to speak a roll", lambda: orca.alive() or _quiet(heard_a_roll), 2 * CEILING, interval=0)
        # and nothing more: three readings of its log half a second apart agree
        settled = []
        q.wait("Orca to be done", lambda: settled.append(len(spoken())) or settled[-3:] == [settled[-1]] * 3, interval=0.5)
        heard = picked(spoken())
        assert set(heard) <= set(rolls) and len(heard) == len(set(heard)), (heard, rolls)
        # and what else it said was the checks', late or not
        assert set(spoken()) - set(heard) == {NO_MATCH_SPOKEN}, spoken()
    except HarnessError:
        q.stop()
        raise
    finally:
        orca.close()
    check_program_form(q.close_and_read(), PLAYED, 49)


def _quiet(probe):
    try:
        return probe()
    except HarnessError:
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
        news.until_heard(lambda: q.menu("File", "Check Numbers"), lambda e: e["role"] == "notification",
                         "the program to tell the listener")
        q.show_page("Check Lotto Numbers")
        q.showing_page("Check Lotto Numbers")
        clipboard.put("Wednesday 10 December 2026, draw 3046: 05 12 19 23 31 40 Bonus 07\n")
        for edit, last in (("L1", "Paste Draw"), ("ResultsMemo", "Copy Check")):
            for opener in ("Menu", "shift+F10", "right button", "Menu"):
                start = time.monotonic()
                menu = q.open_menu(edit, opener)
                desktop.key("Up")
                q.wait(f"{last!r} heard ({opener})", lambda: items(start), until=lambda heard: last in heard)
                q.close_menu(menu, "Escape")
        start = time.monotonic()
        q.choose("BonusEdit", "Menu", "d")
        q.wait("the paste to be told", lambda: told(start))
        assert told(start) == ["Draw pasted: 05, 12, 19, 23, 31, 40, bonus 07"]
        q.click("CheckBtn")
        q.wait("the check", lambda: q.read("Group1Label")["name"], until="Worked: 6 matched, no bonus")
        start = time.monotonic()
        q.choose("ResultsMemo", "shift+F10", "h")
        q.wait("the copy to be told", lambda: told(start))
        assert told(start) == ["Check copied"]
        q.show_page("Your Numbers")
        clipboard.put(GROUP_ROWS)
        start = time.monotonic()
        q.choose("No2_Name", "right button", "g")
        box = q.wait("the box about the lines left out", q.error_box)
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
    assert q.wait_exit() == 0
