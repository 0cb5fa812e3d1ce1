"""Quillora as a user meets it: the built program on a real X server. Here
start-up, the splash screen, the picker and the About box; the groups and
their file in test_groups.py.

Each test runs the program in an empty working directory of its own, drives
it with real mouse clicks and key presses at the places its layout gives,
and reads back what a user can see: windows, their titles and places, screen
pixels, the texts a screen reader gets, Numbers.txt and the exit code.
"""

import time

import pytest
from harness import ABOUT, MAIN, SCREEN, SPLASH, nodes, texts
from numbers_file import DEFAULT_GROUPS, PLAYED, check_program_form, file_text


def test_first_start_in_empty_folder(quillora):
    """Empty folder: the error box names the missing file before the main
    window shows; the window comes up at its place; closing writes the
    defaults in the program's form and ends with 0."""
    q = quillora().up(load_error=texts.MISSING_FILE)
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
    box = q.wait("the error box after the splash screen", q.error_box)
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
    box = q.wait("the error box after the splash screen", q.error_box)
    q.dismiss(box)
    q.wait_main()
    q.close()
    assert q.wait_exit() == 0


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
    q.wait_picked(["0"] * 6)
    q.set_edit("MaxLottoEdit", typed)
    clicked = time.monotonic()
    q.click("SpeedButton1")
    if box:
        window = q.wait(f"a box titled {box!r}", lambda: q.find(title=box, not_main=True))
        assert window.width < MAIN.size[0]
        assert q.message() == text
        q.dismiss(window)
        assert q.picked() == ["0"] * 6, "the displays changed although no roll started"
        assert q.read("SpeedButton1")["name"] == "Make me a winner!!"
    else:
        # the roll ends about a second after the click and its last set stays
        final = q.roll_end(clicked)
        assert q.find(not_main=True, title="Number to small") is None
        assert q.error_box() is None
        numbers = [int(n) for n in final]
        assert len(set(numbers)) == 6 and all(1 <= n <= 7 for n in numbers), final
        assert q.read("SpeedButton1")["name"] == "Roll Again?"
    check_program_form(q.close_and_read(), PLAYED, saved)


def test_about_box_grows_and_enter_closes_it(quillora, desktop):
    """About > About Program: a window titled "About" grows to 310 x 180
    from its top-left corner; Enter closes it and the program goes on."""
    q = quillora(file_text(PLAYED, 49)).up()
    asked = desktop.events.fence()
    q.menu("About", "About Program")
    # a missing box fails the wait, and with it the test
    about = q.wait("the About box", lambda: q.find(title=ABOUT.title), interval=0.01)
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
    # A slow program (the sanitizer build on a busy machine) lets the X
    # server see a width and a height of neighbouring steps together, so
    # each is checked on its own: widths only grow, by the steps' 5 pixels,
    # and every step's width is seen; heights are steps' heights.
    widths = [w for w, _ in sizes]
    assert widths == sorted(widths), f"the box narrowed while growing: {sizes}"
    assert set(widths) == {w for w, _ in steps}, f"widths that no growing step gives, or a step missing: {sizes}"
    assert {h for _, h in sizes} <= {h for _, h in steps} | {ABOUT.size[1]}, f"heights no step gives: {sizes}"
    assert sizes[-1] == full
    # 55 ticks of 10 ms from the first step to the last
    assert 0.45 < seen[-1].time - seen[shown + 1].time < 5.0
    # and it stays so: the program answers the bus from its event loop, past
    # any tick still due, and the fence has every X event made before it read
    q.accessible()
    end = desktop.events.fence()
    assert [(e.width, e.height) for e in desktop.events.since(asked) if e.window == about.id and e.time < end][-1] == full
    desktop.key("Return")
    q.wait_gone(about)
    assert q.main_window() is not None
    check_program_form(q.close_and_read(), PLAYED, 49)


def test_a_link_that_cannot_open_prints_nothing(quillora, desktop, tmp_path):
    """With no web browser installed, a click on the About box's link leaves
    the box open, reports nothing, and the desktop opener's complaints stay
    off the terminal."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    asked = tmp_path / "asked"
    # the desktop's own opener, which finds no browser here, noted when it runs
    opener = bin_dir / "xdg-open"
    done = tmp_path / "done"
    opener.write_text(f'#!/bin/sh\ntouch {asked}\n/usr/bin/xdg-open "$@"\nstatus=$?\ntouch {done}\nexit $status\n')
    opener.chmod(0o755)
    env = {"PATH": f"{bin_dir}:/usr/bin:/bin", "BROWSER": "", "XDG_CURRENT_DESKTOP": ""}
    q = quillora(file_text(PLAYED, 49), env=env).up()
    q.menu("About", "About Program")
    about = q.wait("the About box", lambda: q.find(title=ABOUT.title))
    q.wait("the About box at its full size", lambda: q.find(title=ABOUT.title, size=(310, 180)))
    link = ABOUT["Label1"].rect
    desktop.click(about.x + link.x + 10, about.y + link.y + link.height // 2)
    q.wait("the opener to be asked", asked.exists)
    q.wait("the opener to have had its say", done.exists)
    assert q.find(title=ABOUT.title) is not None
    assert q.output() == ""
    desktop.key("Return")
    q.wait_gone(about)
    check_program_form(q.close_and_read(), PLAYED, 49)


@pytest.mark.parametrize("scale", ["1", "2"])
def test_main_window_stands_whole_on_the_screen(quillora, scale):
    """The main window stands where it was designed to, unless that puts it
    partly off the screen (at scale factor 2 on 1280 x 1024): then it moves
    just enough to be whole on it."""
    factor = int(scale)
    q = quillora(file_text(PLAYED, 49), env={"QT_SCALE_FACTOR": scale})

    def main_window():
        return next((w for w in q.windows() if w.title == MAIN.title and "DIALOG" not in w.types and w.width == MAIN.size[0] * factor), None)

    # the splash screen goes by itself
    w = q.main = q.wait("the main window", main_window, interval=0.1)
    if factor == 1:
        assert (w.x, w.y) == (271, 169)
    else:
        # flush with the right and bottom edges, no further
        assert (w.x + w.width, w.y + w.height) == SCREEN, w
    check_program_form(q.close_and_read(), PLAYED, 49)
