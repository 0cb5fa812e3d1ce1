"""The end of a session while the program is up: a termination signal with
a box open, at every moment of the start, beside a huge file, and the
display lost with typing in the window; nothing typed is lost and the
program ends at once. The real program under Xvfb."""

import os
import signal
import time

import pytest

from harness import ABOUT, MAIN, Quillora, kill_group, need, read, saved_in, side_copies, write
from numbers_file import DEFAULT_GROUPS, PLAYED, check_program_form, file_text, typed


BOXES = ["start-up error", "failed save", "question", "About box", "pick refused", "splash screen"]


@pytest.mark.parametrize(
    "box, sig, again",
    [pytest.param(b, signal.SIGTERM, None, id=b.replace(" ", "_")) for b in BOXES]
    + [
        pytest.param("question", signal.SIGHUP, None, id="question_SIGHUP"),
        pytest.param("question", signal.SIGINT, None, id="question_SIGINT"),
        pytest.param("question", signal.SIGTERM, signal.SIGTERM, id="question_two_SIGTERM"),
        pytest.param("failed save", signal.SIGHUP, signal.SIGINT, id="failed_save_SIGHUP_then_SIGINT"),
    ],
)
def test_signal_with_a_box_open(quillora, desktop, read_only, close_texts, tmp_path, box, sig, again):
    """Whatever box is open, the program ends within 2 s with 0; the file is
    saved when it is as the program read it, never replaced when it was
    changed, and then the groups are in a side copy named on standard error."""
    state = tmp_path / "state"
    original = file_text(PLAYED, 49)
    q = quillora(None if box == "start-up error" else original, start=False, env={"XDG_STATE_HOME": str(state)})
    if box == "failed save":
        read_only(q.workdir)
    q.start()
    if box == "splash screen":
        q.splash_shown()
        q.end_within(sig, again)
        assert q.numbers() == original and not side_copies(q.workdir)
        return
    if box == "start-up error":
        q.close_splash()
        q.wait("the start-up box", q.error_box)
        assert q.main_window() is None
        q.end_within(sig, again)
        shown = [e for e in desktop.events.since(q.started) if e.kind == "map" and e.width == MAIN.size[0]]
        assert not shown, "the main window came on screen after the end"
        # the window never came up: a first start writes the form's defaults
        check_program_form(q.numbers(), DEFAULT_GROUPS, 0)
        return
    q.up()
    q.show_page("Your Numbers")
    q.set_edit("No1_Name", "Typed")
    expected = typed(PLAYED)
    other = file_text(PLAYED, 7, notice="Someone else's")
    if box == "failed save":
        q.close()
    elif box == "question":
        write(os.path.join(q.workdir, "Numbers.txt"), other)
        q.close()
    elif box == "About box":
        q.menu("About", "About Program")
    elif box == "pick refused":
        q.show_page("Pick Lotto Numbers")
        q.set_edit("MaxLottoEdit", "3")
        q.click("SpeedButton1")
    title = ABOUT.title if box == "About box" else ("Number to small" if box == "pick refused" else "Quillora")
    q.wait(f"the {box}", lambda: q.find(title=title, not_main=True))
    printed = q.end_within(sig, again)
    assert not any(q.is_main(w) or w.title in ("Quillora", ABOUT.title) for w in q.windows())

    if box in ("About box", "pick refused"):
        check_program_form(q.numbers(), expected, 3 if box == "pick refused" else 49)
        assert not side_copies(q.workdir)
        return
    if box == "question":
        assert q.numbers() == other
        (copy,) = side_copies(q.workdir)
    else:
        assert q.numbers() == original
        (copy,) = side_copies(str(state / "quillora"))
    check_program_form(read(copy), expected, 49)
    assert copy in printed, printed
    assert printed.count(saved_in(close_texts)[0]) == 1, printed


def catches(pid, sig=signal.SIGTERM):
    """The process has a handler for the signal (its main has begun)."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return bool(int(line.split()[1], 16) & (1 << (sig - 1)))
    except OSError:
        pass
    return False


@pytest.mark.parametrize(
    "moment", ["opening the display", "at once", "20 ms later", "50 ms later", "splash screen"]
)
def test_signal_at_start(quillora, desktop, tmp_path, moment):
    """SIGTERM before anything was read or typed ends the program with 0 and
    writes nothing: no Numbers.txt, no side copy, nothing in the folder. The
    first row gets it from strace on the program's first connect (the X
    connection, inside Qt's start-up); the timed rows count from the moment
    the program catches it, the first thing its main does (before that the
    system's loader runs, which no program can answer a signal in)."""
    state = tmp_path / "state"
    env = {"XDG_STATE_HOME": str(state)}
    if moment == "opening the display":
        need("strace")
        inject = ["-e", "trace=connect", "-e", "inject=connect:signal=TERM:when=1"]
        q = quillora(wrapper=["strace", "-o", "/dev/null", *inject], wrapper_forks=True, env=env)
        assert q.wait_exit() == 0
    else:
        q = quillora(env=env)
        if moment == "splash screen":
            q.splash_shown()
        else:
            caught = q.wait("SIGTERM to be caught", lambda: catches(q.proc.pid), interval=0.0005)
            assert caught
            time.sleep({"at once": 0, "20 ms later": 0.02, "50 ms later": 0.05}[moment])
        q.end_within()
    assert os.listdir(q.workdir) == []
    assert not state.exists()
    if moment == "opening the display":
        # ended before the main window was made: not even the splash screen
        # came up (a signal sent "at once" may land after the display is
        # open on a loaded machine; then only the rows above hold)
        end = desktop.events.fence()
        assert not [e for e in desktop.events.since(q.started) if e.kind == "map" and e.time < end]


def test_a_signals_side_copy_is_told_at_the_next_start(quillora, tmp_path):
    """Standard error names a signal's side copy where a user who started
    the program from the desktop never looks: the next start in that folder
    names it in a box once its window is up, and only until that box is seen."""
    env = {"XDG_STATE_HOME": str(tmp_path / "state")}
    q = quillora(file_text(PLAYED, 49), env=env).up()
    q.show_page("Your Numbers")
    q.set_edit("No1_Name", "Typed")
    q.wait("the typing to reach the program", lambda: q.read("No1_Name")["text"] == "Typed")
    write(os.path.join(q.workdir, "Numbers.txt"), file_text(PLAYED, 7, notice="Someone else's"))
    q.end_within()
    (copy,) = side_copies(q.workdir)
    note = tmp_path / "state" / "quillora" / ".quillora-untold-copies"
    assert note.exists()

    again = quillora(workdir=q.workdir, env=env)
    again.close_splash()
    again.wait_main()
    box = again.wait("the box that names the copy", again.error_box)
    assert again.message() == (
        f'When Quillora last ended, groups that could not go into Numbers.txt were saved in "{os.path.basename(copy)}"; '
        "put that file in place of Numbers.txt to use them."
    )
    again.dismiss(box)
    again.wait("the note to go", lambda: not note.exists())
    check_program_form(read(copy), typed(PLAYED), 49)
    again.close()
    assert again.wait_exit() == 0


def test_a_signal_where_every_lock_fails(quillora, strace, tmp_path):
    """A file system that refuses every lock (flock answers EIO) is no
    reason to lose the groups: at a signal Numbers.txt, which another
    program changed, is kept, and the groups go to a side copy all the same."""
    q = quillora(file_text(PLAYED, 49), env={"XDG_STATE_HOME": str(tmp_path / "state")}).up()
    q.show_page("Your Numbers")
    q.set_edit("No1_Name", "Typed")
    q.wait("the typing to reach the program", lambda: q.read("No1_Name")["text"] == "Typed")
    other = file_text(PLAYED, 7, notice="Someone else's")
    write(os.path.join(q.workdir, "Numbers.txt"), other)
    tracer = strace(q.pid, "-f", "-e", "trace=flock", "-e", "inject=flock:error=EIO")
    printed = q.end_within()
    (copy,) = side_copies(q.workdir)
    check_program_form(read(copy), typed(PLAYED), 49)
    assert os.path.basename(copy) in printed, printed
    assert read(os.path.join(q.workdir, "Numbers.txt")) == other
    assert "(INJECTED)" in tracer.text()


HUGE = 16 << 30


@pytest.mark.parametrize("when", ["at once", "after typing"])
def test_signal_beside_a_huge_sparse_file(quillora, desktop, tmp_path, when):
    """Numbers.txt of 16 GiB, a sparse tail after a NUL: the window comes up
    at once and refuses it by its size; a SIGTERM ends the program within 2 s
    and never replaces it; what was typed goes beside it."""
    q = quillora(start=False)
    path = os.path.join(q.workdir, "Numbers.txt")
    write(path, file_text(PLAYED, 49) + b"\0")
    os.truncate(path, HUGE)
    q.start()
    q.close_splash()
    if when == "at once":
        q.end_within()
        assert not side_copies(q.workdir)
    else:
        q.wait("the refusal", q.error_box)
        assert q.message() == (
            "Numbers.txt was not loaded: it is 17,179,869,184 bytes long, and it may hold at most 9,572,858 bytes."
        )
        q.dismiss(q.error_box())
        q.main = q.wait_main(10)
        q.show_page("Your Numbers")
        q.type_edit("No1_Name", "Typed")
        printed = q.end_within()
        (copy,) = side_copies(q.workdir)
        check_program_form(read(copy), typed(DEFAULT_GROUPS), 0)
        assert os.path.basename(copy) in printed, printed
    with open(path, "rb") as f:
        start = f.read(1000)
    assert os.path.getsize(path) == HUGE and start == (file_text(PLAYED, 49) + b"\0" * 1000)[:1000]


@pytest.mark.parametrize("changed", [False, True], ids=["file as read", "file changed by another program"])
def test_display_lost_with_typing_in_the_window(second_desktop, binary, tmp_path, changed):
    """The X server ends under the window: the typed groups are saved (or,
    the file changed since, put beside it) before the program ends with 1."""
    work = tmp_path / "work"
    work.mkdir()
    (work / "Numbers.txt").write_bytes(file_text(PLAYED, 49))
    other = file_text(PLAYED, 7, notice="Someone else's")
    q = Quillora(second_desktop, binary, str(work)).start()
    try:
        q.up()
        q.show_page("Your Numbers")
        q.type_edit("No1_Name", "Typed")
        if changed:
            write(str(work / "Numbers.txt"), other)
        second_desktop.stop_x_clients()
        kill_group(second_desktop.xvfb)
        assert q.wait_exit() == 1
    finally:
        q.stop()
    if changed:
        assert q.numbers() == other
        (copy,) = side_copies(str(work))
        check_program_form(read(copy), typed(PLAYED), 49)
        assert copy in q.output(), q.output()
    else:
        check_program_form(q.numbers(), typed(PLAYED), 49)
        assert not side_copies(str(work))
