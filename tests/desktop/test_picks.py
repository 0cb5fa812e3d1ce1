"""Separate starts of the real program pick different numbers: the random
source is seeded anew each run, and the first pick is where a fixed seed
shows, since a roll draws the same number of sets every time."""

import time

from numbers_file import PLAYED, file_text


def first_pick(quillora):
    q = quillora(file_text(PLAYED, 49)).up()
    q.wait_picked(["0"] * 6)
    clicked = time.monotonic()
    q.click("SpeedButton1")
    pick = q.roll_end(clicked)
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
