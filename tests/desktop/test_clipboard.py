"""The draw pasted in one go, groups pasted from a spreadsheet and a check
copied out, on the built program through the X server's real clipboard
(xclip owns it, as a browser or a spreadsheet would), the items reached as a
user reaches them: the right button or the context-menu key."""

import pytest

from harness import centre
from numbers_file import DEFAULT_GROUPS, check_program_form, file_text

DRAW = ["L1", "L2", "L3", "L4", "L5", "L6", "BonusEdit"]


def choose(q, desktop, opener, edit, letter):
    """Opens an edit's context menu as a user does (a right click, or a key
    with the focus in it) and picks an item by its underlined letter. Qt
    gives a screen reader a menu's items as the focus reaches them, not in
    the window tree, so the items' names are the unit tests' to read."""
    before = {w.id for w in q.windows()}
    if opener == "right button":
        desktop.click(*centre(q.rect(edit)), button=3)
    else:
        q.click(edit)
        desktop.key(opener)
    popup = q.wait("the context menu", lambda: next((w for w in q.windows() if w.id not in before), None), 10)
    desktop.key(letter)
    q.wait("the context menu to close", lambda: all(w.id != popup.id for w in q.windows()), 10)


def draw(q):
    tree = q.accessible()
    return [q.read(e, tree)["text"] for e in DRAW]


def test_plain_paste_stays_whole(quillora, desktop, clipboard):
    """Ctrl+V into L1 puts the clipboard's whole text there, as ever."""
    q = quillora().up(load_error="Cannot open file Numbers.txt.")
    q.show_page("Check Lotto Numbers")
    clipboard.put("05 12 19")
    q.click("L1")
    desktop.key("ctrl+a", "ctrl+v")
    q.wait("the paste in L1", lambda: draw(q)[0] == "05 12 19", 10)
    assert draw(q) == ["05 12 19"] + ["00"] * 6


@pytest.mark.parametrize(
    "text, opened_by, expected",
    [
        ("05 12 19 23 31 40 Bonus 07", "right button", ["05", "12", "19", "23", "31", "40", "07"]),
        ("5-12-19-23-31-40 + 7\n", "Menu", ["5", "12", "19", "23", "31", "40", "7"]),
        ("Draw: 3, 14, 15", "Menu", ["3", "14", "15", "00", "00", "00", "00"]),
        ("1 2 3 4 5 6 7 8 9", "ctrl+shift+v", ["1", "2", "3", "4", "5", "6", "7"]),
        ("Wednesday 10 December 2026, draw 3046: 05 12 19 23 31 40 Bonus 07", "shift+F10",
         ["05", "12", "19", "23", "31", "40", "07"]),
        ("13/12/2026\t4\t9\t17\t28\t33\t45\t11\n", "ctrl+shift+v", ["4", "9", "17", "28", "33", "45", "11"]),
    ],
)
def test_paste_draw(quillora, desktop, clipboard, text, opened_by, expected):
    """Paste Draw from BonusEdit's context menu (or its keys) fills the draw
    from L1; a check is not run, the results stay."""
    q = quillora().up(load_error="Cannot open file Numbers.txt.")
    q.show_page("Check Lotto Numbers")
    clipboard.put(text)
    if opened_by == "ctrl+shift+v":
        q.click("BonusEdit")
        desktop.key("ctrl+shift+v")
    else:
        choose(q, desktop, opened_by, "BonusEdit", "d")
    q.wait("the pasted draw", lambda: draw(q) == expected, 10)
    assert q.read("Group1Label")["name"] == "Name Here: not checked yet"  # no check ran


def test_paste_draw_refuses_an_unclear_text(quillora, desktop, clipboard):
    """Two draws on the clipboard: nothing is filled, and a box says why."""
    q = quillora().up(load_error="Cannot open file Numbers.txt.")
    q.show_page("Check Lotto Numbers")
    clipboard.put("Wed 10 Dec: 1 2 3 4 5 6 bonus 7\nSat 13 Dec: 8 9 10 11 12 13 bonus 14\n")
    choose(q, desktop, "Menu", "L2", "d")
    box = q.wait("the box", q.error_box, 10)
    assert "nothing was pasted" in q.message()
    q.dismiss(box)
    assert draw(q) == ["00"] * 7


def test_paste_groups_from_a_spreadsheet(quillora, desktop, clipboard):
    """A block of rows copied from a spreadsheet, pasted from group 2's name:
    a header row passed over, the first five names cut at ten characters, a
    box telling of the rows past group 10; the file keeps what the edits show."""
    q = quillora(file_text(DEFAULT_GROUPS, 49)).up()
    rows = ["Name\tNo 1\tNo 2\tNo 3\tNo 4\tNo 5\tNo 6"]
    rows += [f"Syndicate {k}\t{k:02}\t{k + 10}\t{k + 20}\t\t\t" for k in range(2, 13)]
    clipboard.put("\n".join(rows) + "\n")
    q.show_page("Your Numbers")
    choose(q, desktop, "right button", "No2_Name", "g")
    box = q.wait("the box about the lines left out", q.error_box, 10)
    assert q.message() == "2 lines of the clipboard were left out: there is no group after group 10."
    q.dismiss(box)
    expected = list(DEFAULT_GROUPS)
    for k in range(2, 11):
        name = f"Syndicate {k}"
        expected[k - 1] = (name[:10] if k <= 5 else name, [f"{k:02}", str(k + 10), str(k + 20), "", "", ""])
    check_program_form(q.close_and_read(), expected, 49)


def test_copy_check(quillora, desktop, clipboard):
    """Copy Check, from the results' context menu, puts the check on the
    clipboard as another program reads it: the draw that was checked, not
    the one edited since."""
    groups = list(DEFAULT_GROUPS)
    groups[0] = ("Name Here", ["05", "12", "19", "23", "31", "40"])
    q = quillora(file_text(groups, 49)).up()
    q.show_page("Check Lotto Numbers")
    clipboard.put("12 5 40 07 19 33 31")
    q.click("L1")
    desktop.key("ctrl+shift+v")
    q.wait("the pasted draw", lambda: draw(q)[-1] == "31", 10)
    q.click("CheckBtn")
    q.wait("the totals", lambda: q.read("Group1Label")["name"] == "Name Here: 3 matched, bonus YES", 10)
    q.set_edit("L1", "99")
    choose(q, desktop, "Menu", "ResultsMemo", "h")
    text = q.wait("the copied check", lambda: (lambda t: t if t and t.startswith("This") else None)(clipboard.get()), 10)
    lines = text.split("\n")
    assert lines[0] == "This weeks lottery numbers: 12, 5, 40, 07, 19, 33"
    assert lines[1] == "Bonus number: 31"
    assert lines[4] == "Name Here\t3\tYES"
    assert lines[-6:] == [
        "Results listed:",
        "Name Here's Number 2 has matched",
        "Name Here's Number 3 has matched",
        "Name Here's Number 6 has matched",
        "Name Here has a BONUS number",
        "",
    ]


