"""The number groups and Numbers.txt as a user meets them, on the built
program on a real X server: a file written by hand, groups typed and kept
over a restart, the tab order, a check read by a screen reader, a save that
fails.
"""

from harness import HarnessError, nodes, texts
from numbers_file import DEFAULT_GROUPS, PLAYED, check_program_form, file_text, keys



def totals_box(tree):
    """The rows of the totals box as a screen reader reads them, for groups 1
    to 10: one object a row, its total read with the row's name and mark (the
    name and the mark are not read again beside it)."""
    (box,) = nodes(tree, role="panel", name=" Total correct per group ")
    return [n["name"] for n in box["children"] if n["role"] == "label" and n["name"] != "Bonus No'"]


def row(name, matched, bonus):
    """A row of the totals box after a check."""
    return f"{name}: {matched} matched, {'bonus YES' if bonus else 'no bonus'}"


def results_memo(tree):
    """The text of the results memo: the text control after "Results listed"."""
    for parent in nodes(tree):
        kids = parent.get("children", [])
        for i, n in enumerate(kids):
            if n["role"] == "label" and n["name"] == "Results listed":
                return next(c for c in kids[i + 1 :] if c["role"] == "text")["text"]
    raise HarnessError("no results memo in the accessibility tree")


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


def test_awkward_file_written_back_in_own_form(quillora):
    """A file written by hand (keys in small letters, values holding "=" or
    blanks, a long name, LF line ends, groups in reverse, a hexadecimal
    LottoNumber) loads whole and is written back in the program's form."""
    lines = ["some notice without a key"]
    for k in range(10, 0, -1):
        name_key, number_keys = keys(k)
        lines.append(f"{name_key.lower()}={AWKWARD[k - 1][0]}")
        lines += [f"{key.lower() if k % 2 else key.upper()}={n}" for key, n in zip(number_keys, AWKWARD[k - 1][1])]
    lines.append("LottoNumber=$31")
    q = quillora("\n".join(lines).encode()).up()
    assert q.read("MaxLottoEdit")["text"] == "49"
    q.show_page("Your Numbers")
    tree = q.accessible()
    assert q.read("No3_Name", tree)["text"] == "A name much longer than ten"
    assert q.read("No2_Name", tree)["text"] == "  leading"
    check_program_form(q.close_and_read(), AWKWARD, 49)


def test_typed_groups_survive_restart(quillora):
    """Groups typed on "Your Numbers" are there after a restart; the first
    five names take at most ten typed characters, the others any number."""
    q = quillora().up(load_error=texts.MISSING_FILE)
    q.show_page("Your Numbers")
    typed = {1: ("Jo's Club", ["3", "05", "17", "23", "38", "44"]), 7: ("The whole street", ["9", "", "", "", "", "49"])}
    for k, (name, numbers) in typed.items():
        q.set_edit(f"No{k}_Name", name)
        for p, n in enumerate(numbers, start=1):
            q.set_edit(f"No{k}_{p}", n)
    q.set_edit("No2_Name", "Eleven char")  # 11 typed, 10 kept
    q.menu("Exit")
    assert q.wait_exit() == 0

    q = quillora(workdir=q.workdir).up()
    q.show_page("Your Numbers")
    tree = q.accessible(everything=True)
    for k, (name, numbers) in typed.items():
        assert q.read(f"No{k}_Name", tree)["text"] == name
        assert [q.read(f"No{k}_{p}", tree)["text"] for p in range(1, 7)] == numbers
    assert q.read("No2_Name", tree)["text"] == "Eleven cha"
    names = [heard.rsplit(": ", 1)[0] for heard in totals_box(tree)]
    assert names == ["Jo's Club", "Eleven cha"] + ["Name Here"] * 4 + ["The whole street"] + ["Name Here"] * 3
    expected = list(DEFAULT_GROUPS)
    expected[0], expected[6] = typed[1], typed[7]
    expected[1] = ("Eleven cha", [""] * 6)
    check_program_form(q.close_and_read(), expected, 0)


def test_tab_order_of_your_numbers(quillora, desktop):
    """Tab walks "Your Numbers" in the layout's order: in groups 1 and 2 the
    six numbers and then the name, from group 3 on the name first."""
    q = quillora().up(load_error=texts.MISSING_FILE)
    q.show_page("Your Numbers")
    q.set_edit("No1_1", "t1")
    for i in range(2, 17):
        desktop.key("Tab")
        desktop.type(f"t{i}")
    expected = list(DEFAULT_GROUPS)
    expected[0] = ("t7", ["t1", "t2", "t3", "t4", "t5", "t6"])
    expected[1] = ("t14", ["t8", "t9", "t10", "t11", "t12", "t13"])
    expected[2] = ("t15", ["t16", "", "", "", "", ""])
    check_program_form(q.close_and_read(), expected, 0)


def test_check_from_menu_read_by_screen_reader(quillora, desktop):
    """A draw typed with real keys, checked with File > Check Numbers while the
    Pick page shows: the results, totals and bonus marks are all there for a
    screen reader, and the page does not change."""
    groups = list(PLAYED)
    q = quillora(file_text(groups, 49)).up()
    # group 2 as typed now, not as loaded: a check uses what the edits show
    q.show_page("Your Numbers")
    groups[1] = ("Typed", ["5", "07", "33", "1", "2", "3"])
    q.set_edit("No2_Name", groups[1][0])
    for p, n in enumerate(groups[1][1], start=1):
        q.set_edit(f"No2_{p}", n)
    # the draw as a user types it: Tab from one number to the next, each
    # edit's "00" selected on the way in and typed over
    q.show_page("Check Lotto Numbers")
    q.set_edit("L1", "12")
    for n in ["5", "40", "07", "19", "33", "31"]:
        desktop.key("Tab")
        desktop.type(n)
    q.show_page("Pick Lotto Numbers")
    assert totals_box(q.accessible(everything=True))[0] == f"Worked: {texts.NOT_CHECKED}"
    q.menu("File", "Check Numbers")

    def checked():
        tree = q.accessible(everything=True)
        return tree if totals_box(tree)[0] != f"Worked: {texts.NOT_CHECKED}" else None

    tree = q.wait("the totals", checked)
    (tabs,) = nodes(tree, role="page tab list")
    assert tabs["name"] == "Pick Lotto Numbers"
    assert totals_box(tree) == [
        row("Worked", 3, True),
        row("Typed", 3, False),
        row("Nothing", 0, False),
        row("All six", 6, False),
        row("Bonus only", 0, True),
        row("Twice", 2, False),
        row("Birthdays", 1, False),
        row("Mum", 0, False),
        row("Lucky dip", 1, False),
        row("Syndicate", 1, False),
    ]
    memo = results_memo(tree)
    assert memo.splitlines() == [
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
    ]
    assert memo.endswith("\n"), "the memo's last result line has no line break"
    # the typed group is what the save writes, too
    check_program_form(q.close_and_read(), groups, 49)


def test_save_into_read_only_folder(quillora, read_only):
    """A save into a read-only working directory fails with the error box and
    the window stays; once the folder is writable again the next close saves."""
    original = file_text(PLAYED, 49, eol="\n")
    q = quillora(original, start=False)
    # before the start: a mount over a running program's working directory
    # is not where the program works
    read_only(q.workdir)
    q.start().up()
    q.show_page("Your Numbers")
    q.set_edit("No1_Name", "Changed")
    q.close()
    box = q.wait("the error box", q.error_box)
    assert q.message() == texts.CANNOT_CREATE
    q.dismiss(box)
    assert q.main_window() is not None, "the main window went after a failed save"
    assert q.numbers() == original

    read_only.undo(q.workdir)
    groups = list(PLAYED)
    groups[0] = ("Changed", PLAYED[0][1])
    check_program_form(q.close_and_read(), groups, 49)
