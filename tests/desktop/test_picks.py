"""Separate starts of the real program pick different numbers: the random
source is seeded anew each run, and the first pick is where a fixed seed
shows, since a roll draws the same number of sets every time."""

import time

from harness import MAIN
from numbers_file import PLAYED, file_text

# Seven-segment digits: bit s lit for segment s (a top, b top right, c bottom
# right, d bottom, e bottom left, f top left, g middle).
DIGITS = {0x3F: "0", 0x06: "1", 0x5B: "2", 0x4F: "3", 0x66: "4", 0x6D: "5", 0x7D: "6", 0x07: "7", 0x7F: "8", 0x6F: "9"}
# The middle of each segment in a digit cell of 19 x 29 units.
SEGMENT_MIDDLES = [(9.5, 3), (16, 9), (16, 20), (9.5, 26), (3, 20), (3, 9), (9.5, 14.5)]
CELL_UNITS = 19


def read_displays(q):
    """The six displays as texts, read from the screen's pixels: a segment is
    lit when it is yellow (the teal it is otherwise has no red)."""
    panel = q.rect("Panel11")
    pixels = q.desktop.grab(*panel)
    texts = []
    for k in range(1, 7):
        display = MAIN[f"Edit{k}"].rect
        size = display.height / 29
        # the layout's places inside the panel are relative to the panel
        left, top = display.x - MAIN["Panel11"].rect.x, display.y - MAIN["Panel11"].rect.y
        text = ""
        for cell in range(2):
            lit = 0
            for s, (ux, uy) in enumerate(SEGMENT_MIDDLES):
                x = int(left + (cell * CELL_UNITS + ux) * size)
                y = int(top + uy * size)
                red = pixels[(y * panel.width + x) * 3]
                lit |= (red > 128) << s
            if lit and lit not in DIGITS:
                raise AssertionError(f"display {k}, cell {cell + 1}: segments {lit:#04x} are no digit")
            text += DIGITS.get(lit, "")
        texts.append(text)
    return texts


def first_pick(quillora):
    q = quillora(file_text(PLAYED, 49)).up()
    assert read_displays(q) == ["0"] * 6, "the displays do not start at 0"
    clicked = time.monotonic()
    q.click("SpeedButton1")
    time.sleep(max(0.0, clicked + 1.0 - time.monotonic()))

    def settled():
        first = read_displays(q)
        time.sleep(0.25)
        return first if read_displays(q) == first else None

    pick = q.wait("the roll to end", settled, 5)
    q.close_and_read()
    return pick


def test_each_start_picks_its_own_numbers(quillora):
    picks = [first_pick(quillora) for _ in range(5)]
    print("first picks of five starts:", picks)
    for pick in picks:
        numbers = [int(t) for t in pick]
        assert len(set(numbers)) == 6 and all(1 <= n <= 49 for n in numbers), pick
    # six ordered numbers out of 49: a repeat among five honest starts is
    # about one in a billion
    assert len({tuple(p) for p in picks}) == 5, picks
