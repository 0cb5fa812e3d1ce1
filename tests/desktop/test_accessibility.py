"""Quillora for a screen reader: every control named once, the windows'
roles; the real program read over the accessibility bus. (What is told as it
happens: test_announcements.py; the keyboard alone: test_keyboard.py; both
use the readings here.)"""

from harness import ABOUT, MAIN, nodes, texts
from numbers_file import DEFAULT_GROUPS, PLAYED, check_program_form, file_text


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



def test_every_control_is_named_once_on_each_page(quillora):
    """On each page and in the About box, every control that takes the focus
    has a name, and no two share one."""
    q = quillora(file_text(PLAYED, 49)).up()
    for title in MAIN.pages:
        q.show_page(title)
        (page,) = nodes(q.showing_page(title), role="frame", name=MAIN.title)
        assert_named_once(focusable(page), title)
        if title == "Check Lotto Numbers":
            # a total row is one object: its name and bonus mark not read again beside it
            (totals,) = [n for n in nodes(page) if n["name"].strip() == "Total correct per group"]
            rows = [n["name"] for n in totals["children"]]
            assert sorted(rows) == sorted(["Bonus No'"] + [f"{name}: {texts.NOT_CHECKED}" for name, _ in PLAYED]), rows
        if title == "Your Numbers":
            panels = [n["name"] for n in nodes(page) if n["name"].startswith("Group ") and n["children"]]
            assert panels == [f"Group {k}" for k in range(1, 11)], panels
    q.menu("About", "About Program")
    about = q.wait("the About box", lambda: q.find(title=ABOUT.title))
    (box,) = q.wait("the About box on the bus", lambda: nodes(q.accessible(), role="dialog", name="About"))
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
    box = q.wait("the error box", q.error_box)
    (alert,) = q.wait("the error box on the bus", lambda: nodes(q.accessible(), role="alert"))
    assert [n["name"] for n in nodes(alert, role="label") if n["name"]][0] == texts.MISSING_FILE
    q.dismiss(box)
    q.wait_main()
    tree = q.accessible()
    assert [n["name"] for n in tree["children"]] == [MAIN.title]
    assert [n["role"] for n in tree["children"]] == ["frame"]
    q.menu("About", "About Program")
    about = q.wait("the About box", lambda: q.find(title=ABOUT.title))
    q.wait("the About box on the bus", lambda: nodes(q.accessible(), role="dialog", name="About"))
    q.desktop.key("Return")
    q.wait_gone(about)
    check_program_form(q.close_and_read(), DEFAULT_GROUPS, 0)

