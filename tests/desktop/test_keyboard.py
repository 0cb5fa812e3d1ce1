"""The whole job with the keyboard alone: Enter presses the focused button
only, and two groups typed, a draw checked, a pick, the About box and its
link, and the end of the program, with key presses through the X server and
the focus read over the accessibility bus."""

import os

from harness import ABOUT, DRAW, HarnessError, focused, nodes, texts
from numbers_file import DEFAULT_GROUPS, PLAYED, check_program_form, file_text


SITE = "https://brightwater-hobby.example/software"


def test_enter_presses_the_focused_button_only(quillora, desktop):
    """Enter in a draw edit presses nothing (the window has no default
    button, also after the button had the focus); Enter on Check Numbers,
    reached by Tab, checks, as Space does."""
    q = quillora(file_text(PLAYED, 49)).up()
    q.show_page("Check Lotto Numbers")
    q.showing_page("Check Lotto Numbers")
    for edit, n in zip(DRAW, ["05", "12", "19", "1", "2", "3", "44"]):
        q.type_edit(edit, n)
    desktop.x("xdotool", "windowfocus", str(q.main.id))

    def at(role, name):
        q.wait(f"the focus on {name!r}", lambda: focused(q.accessible()), until=(role, name))

    def row():
        return q.read("Group1Label")["name"]

    desktop.key("Tab", "Tab")
    at("push button", "Check Numbers")
    desktop.key("shift+Tab", "shift+Tab")
    at("text", "Bonus number")
    desktop.key("Return", "Tab", "Tab")
    at("push button", "Check Numbers")
    assert row() == f"Worked: {texts.NOT_CHECKED}", "Enter in an edit pressed a button"
    desktop.key("Return")
    q.wait("the check by Enter", row, until="Worked: 3 matched, no bonus")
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
    box = q.wait("the error box", q.error_box)
    assert q.message() == texts.MISSING_FILE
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
            q.wait(f"the focus on {name!r}", there)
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
    q.wait("the check", lambda: nodes(q.accessible(), role="label", name="Kim: 2 matched, bonus YES"))
    assert nodes(q.accessible(), role="label", name="Lee: 0 matched, no bonus")
    memo = [n for n in nodes(q.accessible(), role="text", name="Results listed")][0]["text"]
    assert memo.splitlines() == ["Kim's Number 1 has matched", "Kim's Number 2 has matched", "Kim has a BONUS number"]

    # File > Pick Numbers from F10, on the Pick page
    keys("ctrl+shift+Tab")
    q.showing_page("Pick Lotto Numbers")
    keys("F10")
    q.wait("the File menu", lambda: [n for n in nodes(q.accessible(), role="menu item", name="Pick Numbers") if n["showing"]])
    keys("Down", "Down", "Return")
    q.wait("the roll", lambda: nodes(q.accessible(), role="push button", name="Roll Again?"))

    # no access keys: Alt+A and Alt+F open no menu
    # a Tab after them moves the focus once they are handled (in a menu a Tab
    # would not), and a Shift+Tab takes it back
    before = focused(q.accessible())
    keys("alt+a", "alt+f", "Tab")
    q.wait("the keys to be handled", lambda: focused(q.accessible()) != before)
    keys("shift+Tab")
    q.wait("the focus back", lambda: focused(q.accessible()), until=before)
    menu_entries = ("Check Numbers", "Pick Numbers", "About Program")
    assert not [n["name"] for n in nodes(q.accessible(), role="menu item") if n["showing"] and n["name"] in menu_entries]
    # About > About Program from F10, the link by its action as a screen reader follows it, Escape, Enter
    keys("F10", "Right")
    q.wait("the About menu", lambda: [n for n in nodes(q.accessible(), role="menu item", name="About Program") if n["showing"]])
    keys("Return")
    about = q.wait("the About box", lambda: q.find(title=ABOUT.title))
    at("push button", "OK")
    keys("Tab")
    at("push button", "OK")
    q.act("link", "Click here for more great software")
    q.wait("the link to be followed", lambda: opened.exists() and opened.read_text().split())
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
    q.wait("the File menu", lambda: [n for n in nodes(q.accessible(), role="menu item", name="Pick Numbers") if n["showing"]])
    keys("Right", "Right", "Return")
    assert q.wait_exit() == 0
    expected = list(DEFAULT_GROUPS)
    expected[:2] = groups
    # the pick kept the highest number it rolled with
    check_program_form(q.numbers(), expected, 20)



def test_alt_leaves_the_keyboard_in_the_page(quillora, desktop):
    """Alt+M picks, and Alt, with M or alone, leaves the keyboard on the page
    (not in the menu bar, where Tab, Right and Enter would run Exit): Enter
    then presses nothing, and Tab moves on in the page."""
    q = quillora(file_text(PLAYED, 49)).up()
    desktop.x("xdotool", "windowfocus", str(q.main.id))
    q.showing_page("Pick Lotto Numbers")
    tab = ("page tab", "Pick Lotto Numbers")
    assert focused(q.accessible()) == tab
    desktop.key("alt+m")
    q.wait("the roll", lambda: nodes(q.accessible(), role="push button", name="Roll Again?"))
    desktop.key("Return", "Tab")
    edit = ("text", "Max Lotto Number")
    q.wait("the Tab to be handled", lambda: focused(q.accessible()) != tab)
    assert focused(q.accessible()) == edit
    desktop.key("alt", "Return", "shift+Tab")
    q.wait("the Shift+Tab to be handled", lambda: focused(q.accessible()) != edit)
    assert focused(q.accessible()) == tab
    assert q.proc.poll() is None, "the program ended"
    check_program_form(q.close_and_read(), PLAYED, 49)
