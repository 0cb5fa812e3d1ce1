"""A termination signal while the program is held: by a clipboard owner that
never answers, or with the window's thread stopped; what was typed is saved
and the program ends at once. The real program under Xvfb."""

import os
import signal
import subprocess
import time

import pytest

from harness import centre, need, wait_for
from numbers_file import PLAYED, check_program_form, file_text
from test_numbers_kept import end_within, side_copies, typed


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
    silent_owner({"middle button": "PRIMARY", "copied check": "CLIPBOARD_MANAGER"}.get(how, "CLIPBOARD"))
    if how == "copied check":
        need("xclip")
        q.click("CheckBtn")
        q.wait("the check", lambda: "not checked yet" not in q.read("Group1Label")["name"], 10)
        desktop.click(*centre(q.rect("ResultsMemo")), button=3)
        time.sleep(0.5)
        desktop.key("h")

        def copied():
            r = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=desktop.env, capture_output=True,
                               timeout=10)
            return r.stdout.startswith(b"This weeks") or None

        q.wait("the check on the clipboard", copied, 10)
    elif how == "context menu":
        desktop.click(*centre(q.rect("L1")), button=3)
    elif how == "middle button":
        desktop.click(*centre(q.rect("L1")), button=2)
    else:
        desktop.key("ctrl+v")
    time.sleep(0.5)
    end_within(q)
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
    time.sleep(0.5)
    sent = time.monotonic()
    os.kill(q.pid, signal.SIGTERM)
    wait_for("the typed group in Numbers.txt", lambda: b"\r\nName1=Typed\r\n" in q.numbers() or None, 2)
    print(f"saved {time.monotonic() - sent:.2f} s after the signal")
    assert q.wait_exit(15) == 0
    check_program_form(q.numbers(), typed(PLAYED), 49)
