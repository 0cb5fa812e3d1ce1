"""Quillora for a screen reader and for the keyboard alone: the real program,
read over the accessibility bus and driven by key presses through the X server.
"""

import os
import shutil
import subprocess
import time

import pytest
from harness import ABOUT, MAIN, HarnessError, NameChanges, kill_group, nodes, spawn, wait_for
from test_stress import ROWS, Clipboard, close_menu, open_menu
from numbers_file import DEFAULT_GROUPS, PLAYED, check_program_form, file_text

SITE = "https://brightwater-hobby.example/software"


def focusable(tree):
    """What a screen reader can put the focus on, as (role, name). A tab list
    is left out: it is called after its current tab, the platform's way."""
    return [
        (n["role"], n["name"].strip())
        for n in nodes(tree)
        if n.get("showing") and n.get("focusable") and n["role"] != "page tab list"
    ]


def assert_named_once(found, where):
    assert found, f"nothing takes the focus on {where}"
    unnamed = [role for role, name in found if not name]
    assert not unnamed, f"on {where}, without a name: {unnamed}"
    names = [name for _, name in found]
    twice = sorted({n for n in names if names.count(n) > 1})
    assert not twice, f"on {where}, more than one control called {twice}"


def showing_page(q, title):
    """The tree once it shows the page (a click on a tab takes a moment to arrive)."""

    def read():
        tree = q.accessible()
        return tree if [n["name"] for n in nodes(tree, role="page tab list")] == [title] else None

    return q.wait(f"the page {title!r}", read, 20)


def test_every_control_is_named_once_on_each_page(quillora):
    """On each page and in the About box, every control that takes the focus
    has a name, and no two share one."""
    q = quillora(file_text(PLAYED, 49)).up()
    for title in MAIN.pages:
        q.show_page(title)
        (page,) = nodes(showing_page(q, title), role="frame", name=MAIN.title)
        assert_named_once(focusable(page), title)
        if title == "Check Lotto Numbers":
            # a total row is one object: its name and bonus mark not read again beside it
            (totals,) = [n for n in nodes(page) if n["name"].strip() == "Total correct per group"]
            rows = [n["name"] for n in totals["children"]]
            assert sorted(rows) == sorted(["Bonus No'"] + [f"{name}: not checked yet" for name, _ in PLAYED]), rows
        if title == "Your Numbers":
            panels = [n["name"] for n in nodes(page) if n["name"].startswith("Group ") and n["children"]]
            assert panels == [f"Group {k}" for k in range(1, 11)], panels
    q.menu("About", "About Program")
    about = q.wait("the About box", lambda: q.find(title=ABOUT.title), 10)
    (box,) = q.wait("the About box on the bus", lambda: nodes(q.accessible(), role="dialog", name="About"), 20)
    # OK alone takes the focus; the link is followed by its action
    assert focusable(box) == [("push button", "OK")]
    assert nodes(box, role="link", name="Click here for more great software")
    q.desktop.key("Return")
    q.wait_gone(about)
    check_program_form(q.close_and_read(), PLAYED, 49)


def test_windows_are_a_frame_a_dialog_and_an_alert(quillora):
    """The error box is an alert, the main window a frame, the About box a dialog."""
    q = quillora()
    q.close_splash()
    box = q.wait("the error box", q.error_box, 20)
    (alert,) = q.wait("the error box on the bus", lambda: nodes(q.accessible(), role="alert"), 20)
    assert [n["name"] for n in nodes(alert, role="label") if n["name"]][0] == "Cannot open file Numbers.txt."
    q.dismiss(box)
    q.wait_main()
    tree = q.accessible()
    assert [n["name"] for n in tree["children"]] == [MAIN.title]
    assert [n["role"] for n in tree["children"]] == ["frame"]
    q.menu("About", "About Program")
    about = q.wait("the About box", lambda: q.find(title=ABOUT.title), 10)
    q.wait("the About box on the bus", lambda: nodes(q.accessible(), role="dialog", name="About"), 20)
    q.desktop.key("Return")
    q.wait_gone(about)
    check_program_form(q.close_and_read(), DEFAULT_GROUPS, 0)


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
    try:
        return wait_for("a name change", lambda: next((e for e in changes.heard if match(e)), None), timeout)
    except HarnessError:
        return None


def focused(tree):
    """The control that has the keyboard focus, as (role, name): the page tab
    when no control on the page has it (the current tab always says it has)."""
    found = [(n["role"], n["name"]) for n in nodes(tree) if n.get("focused") and n.get("showing")]
    controls = [f for f in found if f[0] not in ("filler", "frame", "dialog", "page tab list", "page tab")]
    tabs = [f for f in found if f[0] == "page tab"]
    return (controls or tabs or [None])[-1]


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


def test_enter_presses_the_focused_button_only(quillora, desktop):
    """Enter in a draw edit presses nothing (the window has no default
    button, also after the button had the focus); Enter on Check Numbers,
    reached by Tab, checks, as Space does."""
    q = quillora(file_text(PLAYED, 49)).up()
    q.show_page("Check Lotto Numbers")
    showing_page(q, "Check Lotto Numbers")
    for edit, n in zip(["L1", "L2", "L3", "L4", "L5", "L6", "BonusEdit"], ["05", "12", "19", "1", "2", "3", "44"]):
        q.type_edit(edit, n)
    desktop.x("xdotool", "windowfocus", str(q.main.id))

    def at(role, name):
        q.wait(f"the focus on {name!r}", lambda: focused(q.accessible()) == (role, name), 10)

    def row():
        return q.read("Group1Label")["name"]

    desktop.key("Tab", "Tab")
    at("push button", "Check Numbers")
    desktop.key("shift+Tab", "shift+Tab")
    at("text", "Bonus number")
    desktop.key("Return", "Tab", "Tab")
    at("push button", "Check Numbers")
    assert row() == "Worked: not checked yet", "Enter in an edit pressed a button"
    desktop.key("Return")
    q.wait("the check by Enter", lambda: row() == "Worked: 3 matched, no bonus", 10)
    check_program_form(q.close_and_read(), PLAYED, 49)


def test_the_whole_job_from_the_keyboard(quillora, desktop, tmp_path):
    """Type two groups, check a draw, pick, open the About box, follow its
    link, close it and end the program, with key presses alone."""
    opened = tmp_path / "opened"
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    # the desktop's opener, as the program finds it, stands in for the browser
    opener = bin_dir / "xdg-open"
    opener.write_text(f'#!/bin/sh\nprintf "%s\\n" "$@" >> {opened}\n')
    opener.chmod(0o755)
    q = quillora(env={"PATH": f"{bin_dir}:{os.environ.get('PATH', '/usr/bin:/bin')}"})
    q.splash_shown()  # it goes by itself
    box = q.wait("the error box", q.error_box, 20)
    assert q.message() == "Cannot open file Numbers.txt."
    desktop.key("Return")
    q.wait_gone(box)
    q.wait_main()
    # a window manager gives the keyboard to the window that comes up; there is none here
    desktop.x("xdotool", "windowfocus", str(q.main.id))

    def keys(*names):
        desktop.key(*names)

    seen = []

    def at(role, name):
        """Waits for the focus to be there; a wrong place fails with where it is."""

        def there():
            seen.append(focused(q.accessible()))
            return seen[-1] == (role, name)

        try:
            q.wait(f"the focus on {name!r}", there, 10)
        except HarnessError as e:
            raise HarnessError(f"{e}; it is on {seen[-1]}") from None

    at("page tab", "Pick Lotto Numbers")
    keys("ctrl+Tab", "ctrl+Tab")
    at("page tab", "Your Numbers")
    groups = [("Kim", ["05", "17", "23", "31", "38", "44"]), ("Lee", ["1", "2", "3", "4", "6", "8"])]
    for k, (name, numbers) in enumerate(groups, start=1):
        # groups 1 and 2: the six numbers first, then the name
        for p, number in enumerate(numbers, start=1):
            keys("Tab")
            at("text", f"Group {k} number {p}")
            desktop.type(number)
        keys("Tab")
        at("text", f"Group {k} name")
        desktop.type(name)  # Tab selected "Name Here": typing replaces it

    # the focus leaves the page that goes for the first control of the new one
    keys("ctrl+shift+Tab")
    at("text", "Drawn number 1")
    keys("ctrl+a")  # it came by no Tab, so its "00" is not selected
    for i, number in enumerate(["05", "17", "9", "10", "11", "12"], start=1):
        if i > 1:
            keys("Tab")
            at("text", f"Drawn number {i}")
        desktop.type(number)
    keys("Tab")
    at("text", "Bonus number")
    desktop.type("44")
    keys("Tab")
    at("text", "Results listed")
    keys("Tab")  # out of the results box again
    at("push button", "Check Numbers")
    keys("space")
    q.wait("the check", lambda: nodes(q.accessible(), role="label", name="Kim: 2 matched, bonus YES"), 10)
    assert nodes(q.accessible(), role="label", name="Lee: 0 matched, no bonus")
    memo = [n for n in nodes(q.accessible(), role="text", name="Results listed")][0]["text"]
    assert memo.splitlines() == ["Kim's Number 1 has matched", "Kim's Number 2 has matched", "Kim has a BONUS number"]

    # File > Pick Numbers from F10, on the Pick page
    keys("ctrl+shift+Tab")
    showing_page(q, "Pick Lotto Numbers")
    keys("F10")
    q.wait("the File menu", lambda: [n for n in nodes(q.accessible(), role="menu item", name="Pick Numbers") if n["showing"]], 10)
    keys("Down", "Down", "Return")
    q.wait("the roll", lambda: nodes(q.accessible(), role="push button", name="Roll Again?"), 10)

    # no access keys: Alt+A and Alt+F open no menu
    # a Tab after them moves the focus once they are handled (in a menu a Tab
    # would not), and a Shift+Tab takes it back
    before = focused(q.accessible())
    keys("alt+a", "alt+f", "Tab")
    q.wait("the keys to be handled", lambda: focused(q.accessible()) != before, 10)
    keys("shift+Tab")
    q.wait("the focus back", lambda: focused(q.accessible()) == before, 10)
    menu_entries = ("Check Numbers", "Pick Numbers", "About Program")
    assert not [n["name"] for n in nodes(q.accessible(), role="menu item") if n["showing"] and n["name"] in menu_entries]
    # About > About Program from F10, the link by its action as a screen reader follows it, Escape, Enter
    keys("F10", "Right")
    q.wait("the About menu", lambda: [n for n in nodes(q.accessible(), role="menu item", name="About Program") if n["showing"]], 10)
    keys("Return")
    about = q.wait("the About box", lambda: q.find(title=ABOUT.title), 10)
    at("push button", "OK")
    keys("Tab")
    at("push button", "OK")
    q.act("link", "Click here for more great software")
    q.wait("the link to be followed", lambda: opened.exists() and opened.read_text().split(), 10)
    assert opened.read_text().split() == [SITE]
    assert q.find(title=ABOUT.title) is not None, "following the link closed the box"
    at("push button", "OK")
    # Escape leaves the box open (a Tab after it is handled once it is); Enter on OK closes it
    keys("Escape", "Tab")
    at("push button", "OK")
    assert q.find(title=ABOUT.title) is not None, "Escape closed the About box"
    keys("Return")
    q.wait_gone(about)

    # the menu bar's Exit; the keyboard back to the main window, as a window manager does
    desktop.x("xdotool", "windowfocus", str(q.main.id))
    keys("F10")
    q.wait("the File menu", lambda: [n for n in nodes(q.accessible(), role="menu item", name="Pick Numbers") if n["showing"]], 10)
    keys("Right", "Right", "Return")
    assert q.wait_exit(15) == 0
    expected = list(DEFAULT_GROUPS)
    expected[:2] = groups
    # the pick kept the highest number it rolled with
    check_program_form(q.numbers(), expected, 20)
