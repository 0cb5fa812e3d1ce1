"""Quillora as a user meets it: the built program on a real X server.

Each test runs the program in an empty working directory of its own, drives
it with real mouse clicks and key presses at the places its layout gives,
and reads back what a user can see: windows, their titles and places, screen
pixels, the texts a screen reader gets, Numbers.txt and the exit code.
"""

import time

import pytest
from harness import ABOUT, MAIN, SCREEN, SPLASH, HarnessError, nodes
from numbers_file import DEFAULT_GROUPS, PLAYED, check_program_form, file_text, keys

NONE, YES = "-" * 10, "YES"


def totals_box(tree):
    """The rows of the totals box as a screen reader reads them, for groups 1
    to 10: (name, total, bonus), the total read with the row's name and mark."""
    (box,) = nodes(tree, role="panel", name=" Total correct per group ")
    labels = [n["name"] for n in box["children"] if n["role"] == "label" and n["name"] != "Bonus No'"]
    return [tuple(labels[i : i + 3]) for i in range(0, len(labels), 3)]


def row(name, matched, bonus):
    """A row of the totals box after a check."""
    heard = f"{name}: {matched} matched, {'bonus YES' if bonus else 'no bonus'}"
    return (name, heard, YES if bonus else NONE)


def results_memo(tree):
    """The text of the results memo: the text control after "Results listed"."""
    for parent in nodes(tree):
        kids = parent.get("children", [])
        for i, n in enumerate(kids):
            if n["role"] == "label" and n["name"] == "Results listed":
                return next(c for c in kids[i + 1 :] if c["role"] == "text")["text"]
    raise HarnessError("no results memo in the accessibility tree")


def displays(q):
    return q.desktop.grab(*q.rect("Panel11"))


def test_first_start_in_empty_folder(quillora):
    """Empty folder: the error box names the missing file before the main
    window shows; the window comes up at its place; closing writes the
    defaults in the program's form and ends with 0."""
    q = quillora().up(load_error="Cannot open file Numbers.txt.")
    assert (q.main.x, q.main.y, q.main.width) == (271, 169, MAIN.size[0])
    tree = q.accessible()
    (main,) = nodes(tree, role="frame", name="Quillora")
    # the client area under the menu bar
    assert list(MAIN.size) in [c["rect"][2:] for c in main["children"]]
    assert q.read("SpeedButton1", tree)["name"] == "Make me a winner!!"
    check_program_form(q.close_and_read(), DEFAULT_GROUPS, 0)


def test_splash_screen_comes_first(quillora, desktop):
    """Left alone, the splash screen is the first window, centred, and goes
    after about three seconds, before anything else shows."""
    q = quillora()
    shown = q.splash_shown()
    assert (shown.x, shown.y) == ((SCREEN[0] - SPLASH.size[0]) // 2, (SCREEN[1] - SPLASH.size[1]) // 2)
    gone = desktop.events.wait(
        "the splash screen to close", lambda e: e.kind == "unmap" and e.window == shown.window, 10, shown.time, q.alive
    )
    # ten ticks of 300 ms; the bound above is generous for a loaded machine
    assert 2.5 < gone.time - shown.time < 8.0
    others = [e for e in desktop.events.since(q.started) if e.kind == "map" and e.time < gone.time and e.width > 3]
    assert [e.window for e in others] == [shown.window], "another window came up during the splash screen"
    box = q.wait("the error box after the splash screen", q.error_box, 10)
    assert q.main_window() is None
    q.dismiss(box)
    q.wait_main()
    q.close()
    assert q.wait_exit() == 0


def test_double_click_on_banner_closes_splash(quillora):
    """A double click on the banner closes the splash screen at once."""
    q = quillora()
    shown, gone = q.close_splash()
    assert gone.time - shown.time < 2.5, "the splash screen stayed up to its own end"
    box = q.wait("the error box after the splash screen", q.error_box, 10)
    q.dismiss(box)
    q.wait_main()
    q.close()
    assert q.wait_exit() == 0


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
    q = quillora().up(load_error="Cannot open file Numbers.txt.")
    q.show_page("Your Numbers")
    typed = {1: ("Jo's Club", ["3", "05", "17", "23", "38", "44"]), 7: ("The whole street", ["9", "", "", "", "", "49"])}
    for k, (name, numbers) in typed.items():
        q.set_edit(f"No{k}_Name", name)
        for p, n in enumerate(numbers, start=1):
            q.set_edit(f"No{k}_{p}", n)
    q.set_edit("No2_Name", "Eleven char")  # 11 typed, 10 kept
    q.menu("Exit")
    assert q.wait_exit(10) == 0

    q = quillora(workdir=q.workdir).up()
    q.show_page("Your Numbers")
    tree = q.accessible(everything=True)
    for k, (name, numbers) in typed.items():
        assert q.read(f"No{k}_Name", tree)["text"] == name
        assert [q.read(f"No{k}_{p}", tree)["text"] for p in range(1, 7)] == numbers
    assert q.read("No2_Name", tree)["text"] == "Eleven cha"
    names = [row[0] for row in totals_box(tree)]
    assert names == ["Jo's Club", "Eleven cha"] + ["Name Here"] * 4 + ["The whole street"] + ["Name Here"] * 3
    expected = list(DEFAULT_GROUPS)
    expected[0], expected[6] = typed[1], typed[7]
    expected[1] = ("Eleven cha", [""] * 6)
    check_program_form(q.close_and_read(), expected, 0)


def test_tab_order_of_your_numbers(quillora, desktop):
    """Tab walks "Your Numbers" in the layout's order: in groups 1 and 2 the
    six numbers and then the name, from group 3 on the name first."""
    q = quillora().up(load_error="Cannot open file Numbers.txt.")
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
    assert totals_box(q.accessible(everything=True))[0][1] == "Worked: not checked yet"
    q.menu("File", "Check Numbers")

    def checked():
        tree = q.accessible(everything=True)
        return tree if totals_box(tree)[0][1] != "Worked: not checked yet" else None

    tree = q.wait("the totals", checked, 20)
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


@pytest.mark.parametrize(
    "typed, box, text, saved",
    [
        pytest.param("6", "Number to small", "Number must be bigger than 6!", 6, id="6_refused"),
        pytest.param("abc", "Quillora", "'abc' is not a valid integer value.", 49, id="abc_not_a_number"),
        pytest.param("7", None, None, 7, id="7_rolls"),
    ],
)
def test_pick(quillora, typed, box, text, saved):
    """The highest number typed and the pick button clicked: a box or a roll,
    and the value the close saves."""
    q = quillora(file_text(PLAYED, 49)).up()
    before = displays(q)
    q.set_edit("MaxLottoEdit", typed)
    clicked = time.monotonic()
    q.click("SpeedButton1")
    if box:
        window = q.wait(f"a box titled {box!r}", lambda: q.find(title=box, not_main=True), 10)
        assert window.width < MAIN.size[0]
        assert q.message() == text
        q.dismiss(window)
        assert displays(q) == before, "the displays changed although no roll started"
        assert q.read("SpeedButton1")["name"] == "Make me a winner!!"
    else:
        # the roll ends about a second after the click and its last set stays
        time.sleep(max(0.0, clicked + 1.0 - time.monotonic()))

        def settled():
            first = displays(q)
            time.sleep(0.25)
            return first if displays(q) == first else None

        final = q.wait("the roll to end", settled, 5)
        assert q.find(not_main=True, title="Number to small") is None
        assert q.error_box() is None
        assert final != before, "the displays still show their start"
        assert q.read("SpeedButton1")["name"] == "Roll Again?"
    check_program_form(q.close_and_read(), PLAYED, saved)


def test_about_box_grows_and_enter_closes_it(quillora, desktop):
    """About > About Program: a window titled "About" grows to 310 x 180
    from its top-left corner; Enter closes it and the program goes on."""
    q = quillora(file_text(PLAYED, 49)).up()
    asked = time.monotonic()
    q.menu("About", "About Program")
    # a missing box fails the wait, and with it the test
    about = q.wait("the About box", lambda: q.find(title=ABOUT.title), 10, interval=0.01)
    full = (310, 180)
    desktop.events.wait(
        "the About box at its full size",
        lambda e: e.window == about.id and (e.width, e.height) == full,
        10,
        asked,
        q.alive,
    )
    seen = [e for e in desktop.events.since(asked) if e.window == about.id and e.kind in ("map", "configure")]
    shown = next(i for i, e in enumerate(seen) if e.kind == "map")
    # shown centred at its designed size, then 56 steps of 5 pixels, each
    # setting the width and then the height
    assert (seen[shown].width, seen[shown].height) == tuple(ABOUT.size)
    corners = {(e.x, e.y) for e in seen[shown:]}
    assert corners == {((SCREEN[0] - ABOUT.size[0]) // 2, (SCREEN[1] - ABOUT.size[1]) // 2)}, "the box moved"
    sizes = [(e.width, e.height) for e in seen[shown + 1 :]]
    steps = [(30 + 5 * k, min(30 + 5 * k, 180)) for k in range(1, 57)]
    halves = {(w, h) for (w, _), (_, h) in zip(steps, [(0, ABOUT.size[1])] + steps)}
    assert set(sizes) <= set(steps) | halves, f"sizes that no growing step gives: {sizes}"
    rest = iter(sizes)
    assert all(step in rest for step in steps), f"a growing step is missing: {sizes}"
    assert sizes[-1] == full
    # 55 ticks of 10 ms from the first step to the last
    assert 0.45 < seen[-1].time - seen[shown + 1].time < 5.0
    time.sleep(0.2)
    assert [(e.width, e.height) for e in desktop.events.since(asked) if e.window == about.id][-1] == full
    desktop.key("Return")
    q.wait_gone(about)
    assert q.main_window() is not None
    check_program_form(q.close_and_read(), PLAYED, 49)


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
    box = q.wait("the error box", q.error_box, 10)
    assert q.message() == "Cannot create file Numbers.txt."
    q.dismiss(box)
    assert q.main_window() is not None, "the main window went after a failed save"
    assert q.numbers() == original

    read_only.undo(q.workdir)
    groups = list(PLAYED)
    groups[0] = ("Changed", PLAYED[0][1])
    check_program_form(q.close_and_read(), groups, 49)
