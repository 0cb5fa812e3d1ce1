"""A termination signal while the program is held: by a clipboard owner that
never answers, or with the window's thread stopped; what was typed is saved
and the program ends at once. The real program under Xvfb."""

import os
import signal
import time

import pytest

from harness import centre, read_selection, side_copies, stopped_threads, texts, wait_for
from numbers_file import PLAYED, check_program_form, file_text, typed


@pytest.mark.parametrize("how", ["context menu", "Ctrl+V", "middle button", "copied check"])
def test_signal_while_a_clipboard_owner_does_not_answer(quillora, desktop, silent_owner, how):
    """The window may wait on the clipboard, whose owner never answers (the
    selection's, for the middle button's paste, is read by Qt itself, which
    holds the window's thread for seconds), or the end on a clipboard
    manager that never answers (a check was copied): a SIGTERM still ends
    the program with 0 within 2 s, the typed group saved."""
    q = quillora(file_text(PLAYED, 49)).up()
    q.show_page("Your Numbers")
    q.type_edit("No1_Name", "Typed")
    q.show_page("Check Lotto Numbers")
    q.click("L1")
    # after the typing, whose selection the program took
    owner = silent_owner({"middle button": "PRIMARY", "copied check": "CLIPBOARD_MANAGER"}.get(how, "CLIPBOARD"))
    if how == "copied check":
        # the end then asks the clipboard manager to keep the check
        q.click("CheckBtn")
        q.wait("the check", lambda: q.read("Group1Label")["name"], until=lambda n: texts.NOT_CHECKED not in n)
        q.choose("ResultsMemo", "right button", "h")
        q.wait("the check on the clipboard", lambda: read_selection(desktop.display),
               until=lambda t: t and t.startswith(texts.CHECK_HEADING))
    elif how == "context menu":
        q.open_menu("L1", "right button")
    else:
        desktop.click(*centre(q.rect("L1")), button=2) if how == "middle button" else desktop.key("ctrl+v")
        q.wait("the program to ask the selection's owner", owner.asked)
    q.end_within()
    check_program_form(q.numbers(), typed(PLAYED), 49)
    assert not side_copies(q.workdir)


def test_signal_while_the_windows_thread_is_held(quillora, strace):
    """The window's thread held in its event loop (a tracer on it alone makes
    each of its waits 5 s longer, as a stuck call would): a SIGTERM still
    saves the typed group within 2 s, without it, and the program ends with
    0. (The end itself is the tracer's to let through, so it is not timed.)"""
    q = quillora(file_text(PLAYED, 49)).up()
    q.show_page("Your Numbers")
    q.type_edit("No1_Name", "Typed")
    strace(q.pid, "-e", "trace=poll,ppoll", "-e", "inject=poll,ppoll:delay_enter=5000000")
    wait_for("the window's thread to be held by the tracer", lambda: q.pid in stopped_threads(q.pid, "poll", "ppoll"))
    sent = time.monotonic()
    os.kill(q.pid, signal.SIGTERM)
    wait_for("the typed group in Numbers.txt", lambda: b"\r\nName1=Typed\r\n" in q.numbers())
    took = time.monotonic() - sent
    assert took < 2.0, f"saved {took:.2f} s after the signal"
    assert q.wait_exit() == 0
    check_program_form(q.numbers(), typed(PLAYED), 49)

