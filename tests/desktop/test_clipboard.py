"""The draw pasted in one go, groups pasted from a spreadsheet and a check
copied out, on the built program through the X server's real clipboard (a
program of the harness owns it, as a browser or a spreadsheet would), the
items reached as a user reaches them: the right button or the context-menu
key."""

import pytest

from harness import texts
from numbers_file import DEFAULT_GROUPS, check_program_form, file_text

def test_plain_paste_stays_whole(quillora, desktop, clipboard):
    """Ctrl+V into L1 puts the clipboard's whole text there, as ever."""
    q = quillora().up(load_error=texts.MISSING_FILE)
    q.show_page("Check Lotto Numbers")
    clipboard.put("05 12 19")
    q.click("L1")
    desktop.key("ctrl+a", "ctrl+v")
    q.wait("the paste in L1", lambda: q.draw()[0], until="05 12 19")
    assert q.draw() == ["05 12 19"] + ["00"] * 6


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
    q = quillora().up(load_error=texts.MISSING_FILE)
    q.show_page("Check Lotto Numbers")
    clipboard.put(text)
    if opened_by == "ctrl+shift+v":
        q.click("BonusEdit")
        desktop.key("ctrl+shift+v")
    else:
        q.choose("BonusEdit", opened_by, "d")
    q.wait("the pasted draw", q.draw, until=expected)
    assert q.read("Group1Label")["name"] == f"Name Here: {texts.NOT_CHECKED}"  # no check ran


def test_paste_draw_refuses_an_unclear_text(quillora, desktop, clipboard):
    """Two draws on the clipboard: nothing is filled, and a box says why."""
    q = quillora().up(load_error=texts.MISSING_FILE)
    q.show_page("Check Lotto Numbers")
    clipboard.put("Wed 10 Dec: 1 2 3 4 5 6 bonus 7\nSat 13 Dec: 8 9 10 11 12 13 bonus 14\n")
    q.choose("L2", "Menu", "d")
    box = q.wait("the box", q.error_box)
    assert "nothing was pasted" in q.message()
    q.dismiss(box)
    assert q.draw() == ["00"] * 7


def test_paste_groups_from_a_spreadsheet(quillora, desktop, clipboard):
    """A block of rows copied from a spreadsheet, pasted from group 2's name:
    a header row passed over, the first five names cut at ten characters, a
    box telling of the rows past group 10; the file keeps what the edits show."""
    q = quillora(file_text(DEFAULT_GROUPS, 49)).up()
    rows = ["Name\tNo 1\tNo 2\tNo 3\tNo 4\tNo 5\tNo 6"]
    rows += [f"Syndicate {k}\t{k:02}\t{k + 10}\t{k + 20}\t\t\t" for k in range(2, 13)]
    clipboard.put("\n".join(rows) + "\n")
    q.show_page("Your Numbers")
    q.choose("No2_Name", "right button", "g")
    box = q.wait("the box about the lines left out", q.error_box)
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
    q.wait("the pasted draw", lambda: q.draw()[-1], until="31")
    q.click("CheckBtn")
    q.wait("the totals", lambda: q.read("Group1Label")["name"], until="Name Here: 3 matched, bonus YES")
    q.set_edit("L1", "99")
    q.choose("ResultsMemo", "Menu", "h")
    text = q.wait("the copied check", clipboard.get, until=lambda t: t and t.startswith(texts.CHECK_HEADING))
    lines = text.split("\n")
    assert lines[0] == f"{texts.CHECK_HEADING}: 12, 5, 40, 07, 19, 33"
    assert lines[1] == f"{texts.CHECK_BONUS}: 31"
    assert lines[4] == "Name Here\t3\tYES"
    assert lines[-6:] == [
        "Results listed:",
        "Name Here's Number 2 has matched",
        "Name Here's Number 3 has matched",
        "Name Here's Number 6 has matched",
        "Name Here has a BONUS number",
        "",
    ]


