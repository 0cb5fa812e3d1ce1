"""The user's groups are never lost: Numbers.txt changed by someone else while
the window is open, a file that cannot be read, the end of a session with a
box open, hostile sizes, leftovers of a killed save, a folder that cannot be
synced. The real program under Xvfb, each row as a user would meet it."""

import glob
import os
import pathlib
import pwd
import re
import shutil
import signal
import subprocess
import tempfile
import time

import pytest
import sys

from harness import ABOUT, MAIN, Quillora, centre, kill_group, need, wait_for
from numbers_file import DEFAULT_GROUPS, PLAYED, check_program_form, file_text

LIMIT = 32767


# the writer's temporary file beside the file named {} (a regular expression)
TEMPORARY = r"\.{}\.quillora-save-[A-Za-z0-9]{{6}}"


def side_copies(folder):
    return sorted(glob.glob(os.path.join(folder, "Numbers (not saved *).txt")))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def typed(groups, name="Typed"):
    changed = list(groups)
    changed[0] = (name, groups[0][1])
    return changed


def answer_box(q, expected=None):
    """Waits for the box on top, checks its text, presses Enter (its
    default answer)."""
    box = q.wait("a box", q.error_box, 10)
    text = q.message()
    if expected is not None:
        assert text == expected
    q.dismiss(box)
    return text


def test_backup_restored_after_a_first_start(quillora, close_texts):
    """No file at the first start; the user types; a backup of Numbers.txt is
    put in the folder; the close asks, Enter keeps the backup and saves the
    window's groups beside it under a name the next box gives."""
    q = quillora().up(load_error="Cannot open file Numbers.txt.")
    q.show_page("Your Numbers")
    q.set_edit("No1_Name", "Typed")
    backup = file_text(PLAYED, 49)
    write(os.path.join(q.workdir, "Numbers.txt"), backup)
    q.close()
    answer_box(q, close_texts["question_created"])
    # the box that tells of the copy comes once it is written
    told = answer_box(q)
    (copy,) = side_copies(q.workdir)
    assert told == close_texts["kept_both_beside"].replace("{copy}", os.path.basename(copy))
    assert q.wait_exit() == 0
    assert q.numbers() == backup
    check_program_form(read(copy), typed(DEFAULT_GROUPS), 0)


def up_beside(quillora, first, **options):
    """A second copy of the program in the first one's folder, up to its main
    window (over the first one's); what it prints is kept apart."""
    second = quillora(workdir=first.workdir, log_path=first.log_path + ".second", **options)
    second.close_splash()
    second.main = second.wait(
        "the second main window",
        lambda: next((w for w in second.windows() if second.is_main(w) and w.id != first.main.id), None),
        20,
    )
    return second


def test_two_copies_on_one_folder(quillora, close_texts):
    """Both read the file; one changes group 1 and closes; the other, changed
    in nothing, closes after it: the first one's change stays."""
    first = quillora(file_text(PLAYED, 49)).up()
    second = up_beside(quillora, first)
    second.show_page("Your Numbers")
    second.set_edit("No1_Name", "Second")
    assert second.close_and_read() is not None
    saved = second.numbers()
    check_program_form(saved, typed(PLAYED, "Second"), 49)

    first.close()
    answer_box(first, close_texts["question_changed"])
    answer_box(first)
    assert first.wait_exit() == 0
    assert first.numbers() == saved
    (copy,) = side_copies(first.workdir)
    check_program_form(read(copy), PLAYED, 49)


@pytest.fixture
def plain_user():
    """A throw-away user without root's power over file permissions; removed
    at the end."""
    need("useradd", "userdel", "setpriv")
    name = f"qtest{os.getpid() % 100000}"
    subprocess.run(["useradd", "--no-create-home", "--shell", "/usr/sbin/nologin", name], check=True)
    try:
        yield pwd.getpwnam(name)
    finally:
        subprocess.run(["userdel", "--force", name], capture_output=True)


@pytest.fixture
def own_folder():
    folder = tempfile.mkdtemp(prefix="quillora-user-")
    os.chmod(folder, 0o755)
    yield pathlib.Path(folder)
    shutil.rmtree(folder, ignore_errors=True)
    # the harness keeps each run's output beside its folder
    if os.path.exists(folder + ".log"):
        os.remove(folder + ".log")


def test_unreadable_file_then_typing(plain_user, own_folder, quillora):
    """Numbers.txt that its user may not read (mode 000): a box at start;
    what is typed goes to a side copy, a box at the close, and the file is
    left as it was."""
    # a folder the user can reach: pytest's own are root's alone
    work = own_folder
    os.chown(work, plain_user.pw_uid, plain_user.pw_gid)
    numbers = work / "Numbers.txt"
    original = file_text(PLAYED, 49)
    numbers.write_bytes(original)
    os.chown(numbers, plain_user.pw_uid, plain_user.pw_gid)
    os.chmod(numbers, 0)
    as_user = ["setpriv", f"--reuid={plain_user.pw_uid}", f"--regid={plain_user.pw_gid}", "--clear-groups"]
    # Another user's program cannot reach this session's accessibility bus:
    # the places of pages and tabs come from a run as root (the window
    # stands at the same place), and the boxes are told by their windows
    # (their texts are the unit tests').
    probe = quillora(original).up()
    places = probe.places()
    probe.close()
    assert probe.wait_exit() == 0
    q = quillora(workdir=str(work), wrapper=as_user)
    q.close_splash()
    q.dismiss(q.wait("the start-up box", q.error_box, 10))
    q.wait_main()
    q._places = places
    q.show_page("Your Numbers")
    q.set_edit("No1_Name", "Typed")
    q.close()
    q.dismiss(q.wait("the box that names the side copy", q.error_box, 10))
    assert q.wait_exit() == 0
    (copy,) = side_copies(str(work))
    assert numbers.read_bytes() == original and os.stat(numbers).st_mode & 0o777 == 0
    assert os.stat(copy).st_uid == plain_user.pw_uid
    check_program_form(read(copy), typed(DEFAULT_GROUPS), 0)


# --- the end of a session with a box open ----------------------------------


def end_within(q, sig=signal.SIGTERM, again=None):
    """Sends the signal (and, when given, a second one at once); the program
    must end with 0 within 2 s. Returns what it printed."""
    sent = time.monotonic()
    os.kill(q.pid, sig)
    if again is not None:
        os.kill(q.pid, again)
    code = q.wait_exit(10)
    took = time.monotonic() - sent
    assert code == 0
    assert took < 2.0, f"it took {took:.2f} s to end"
    return q.output()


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
        end_within(q, sig, again)
        assert q.numbers() == original and not side_copies(q.workdir)
        return
    if box == "start-up error":
        q.close_splash()
        q.wait("the start-up box", q.error_box, 10)
        assert q.main_window() is None
        end_within(q, sig, again)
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
    q.wait(f"the {box}", lambda: q.find(title=title, not_main=True), 10)
    printed = end_within(q, sig, again)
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


def saved_in(close_texts):
    """The start of the sentence that names a side copy by its path, and a
    pattern of the whole sentence whose group is that path."""
    before, after = close_texts["saved_elsewhere"].strip().split("{copy}")
    return before, re.compile(re.escape(before) + "(.+?)" + re.escape(after))


SIDE_COPY = re.compile(r"Numbers \(not saved (\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d)( \d+)?\)\.txt")


def test_two_copies_ended_together_keep_their_own_side_copies(quillora, close_texts):
    """Two copies on one folder, each showing groups of its own; another
    program changes the file; the session ends both at the same moment. Each
    side copy is made under a name nobody holds (" 2" after one of the same
    second), so two files exist, each with one copy's groups, and each copy
    names on standard error the file that holds its groups. A few rounds:
    the two saves must overlap, and in the same second, to meet."""
    other = file_text(PLAYED, 7, notice="Someone else's")
    for round in range(3):
        first = quillora(file_text(PLAYED, 49)).up()
        first.show_page("Your Numbers")
        first.set_edit("No1_Name", "First")
        second = up_beside(quillora, first)
        second.show_page("Your Numbers")
        second.set_edit("No1_Name", "Second")
        second.wait("the typing to reach the second copy", lambda: second.read("No1_Name")["text"] == "Second")
        write(os.path.join(first.workdir, "Numbers.txt"), other)
        # early in a second, so both copies name their side copies in it
        time.sleep(1.05 - time.time() % 1)
        os.kill(first.pid, signal.SIGTERM)
        os.kill(second.pid, signal.SIGTERM)
        assert first.wait_exit(10) == 0 and second.wait_exit(10) == 0
        assert first.numbers() == other
        copies = side_copies(first.workdir)
        named = {}
        for q, name in [(first, "First"), (second, "Second")]:
            (named[name],) = saved_in(close_texts)[1].findall(q.output())
        assert named["First"] != named["Second"], f"round {round + 1}: both copies name one file, {named}"
        for name, path in named.items():
            check_program_form(read(path), typed(PLAYED, name), 49)
        assert sorted(named.values()) == copies
        times = [SIDE_COPY.fullmatch(os.path.basename(path)).groups() for path in copies]
        if times[0][0] == times[1][0]:
            assert sorted(n or "" for _, n in times) == ["", " 2"], copies
        for q in (first, second):
            q.stop()


@pytest.mark.parametrize("end", ["close", "SIGTERM after another program's change"])
def test_folder_named_in_another_encoding(quillora, close_texts, tmp_path, end):
    """A working folder whose name is not UTF-8 (made under a Latin-1
    locale) loads and saves like any other: a close writes Numbers.txt in
    it without a box, and the end of a session puts the side copy beside
    it. No folder is made beside the real one."""
    workdir = os.fsdecode(os.path.join(os.fsencode(tmp_path), b"caf\xe9"))
    os.mkdir(workdir)
    original = file_text(PLAYED, 49)
    write(os.path.join(workdir, "Numbers.txt"), original)
    q = quillora(workdir=workdir, start=False)
    beside = set(os.listdir(tmp_path)) | {os.path.basename(q.log_path)}
    q.start().up()
    q.show_page("Your Numbers")
    q.set_edit("No1_Name", "Typed")
    q.wait("the typing to reach the program", lambda: q.read("No1_Name")["text"] == "Typed")
    if end == "close":
        q.close()
        ended = wait_for("the program to end, or a box", lambda: q.proc.poll() is not None or q.error_box(), 15)
        assert ended is True, f"a box at the close: {q.message()!r}"
        assert q.wait_exit() == 0
        check_program_form(q.numbers(), typed(PLAYED), 49)
        assert not side_copies(workdir)
    else:
        other = file_text(PLAYED, 7, notice="Someone else's")
        write(os.path.join(workdir, "Numbers.txt"), other)
        os.kill(q.pid, signal.SIGTERM)
        assert q.wait_exit(10) == 0
        assert sorted(os.listdir(tmp_path)) == sorted(beside)
        assert q.numbers() == other
        assert len(saved_in(close_texts)[1].findall(q.output())) == 1, q.output()
        (copy,) = side_copies(workdir)
        check_program_form(read(copy), typed(PLAYED), 49)
    assert sorted(os.listdir(tmp_path)) == sorted(beside)


def test_side_copy_of_a_deleted_folder_goes_to_the_state_folder(quillora, tmp_path):
    """The working folder deleted while the program runs, then the session
    ends with a typed change: the side copy goes to $XDG_STATE_HOME/quillora,
    never to a folder above the one that is gone."""
    state = tmp_path / "state"
    q = quillora(file_text(PLAYED, 49), env={"XDG_STATE_HOME": str(state)}).up()
    q.show_page("Your Numbers")
    q.set_edit("No1_Name", "Gone")
    q.wait("the typing to reach the program", lambda: q.read("No1_Name")["text"] == "Gone")
    above = [str(folder) for folder in pathlib.Path(q.workdir).parents]
    there = {folder: side_copies(folder) for folder in above}
    shutil.rmtree(q.workdir)
    os.kill(q.pid, signal.SIGTERM)
    assert q.wait_exit(10) == 0
    mine = typed(PLAYED, "Gone")
    misplaced = []
    for folder in above:
        for path in set(side_copies(folder)) - set(there[folder]):
            if b"\r\nName1=Gone\r\n" in read(path):
                # this run's, where no copy belongs: not left behind
                os.remove(path)
                misplaced.append(path)
    assert not misplaced
    (copy,) = side_copies(str(state / "quillora"))
    check_program_form(read(copy), mine, 49)
    assert copy in q.output()


# --- a signal from the first instant ---------------------------------------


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
        # the sanitizer build's leak check cannot run under a tracer
        env["ASAN_OPTIONS"] = "detect_leaks=0"
        q = quillora(wrapper=["strace", "-o", "/dev/null", *inject], wrapper_forks=True, env=env)
        assert q.wait_exit(10) == 0
    else:
        q = quillora(env=env)
        if moment == "splash screen":
            q.splash_shown()
        else:
            caught = q.wait("SIGTERM to be caught", lambda: catches(q.proc.pid), 10, interval=0.0005)
            assert caught
            time.sleep({"at once": 0, "20 ms later": 0.02, "50 ms later": 0.05}[moment])
        end_within(q)
    assert os.listdir(q.workdir) == []
    assert not state.exists()
    if moment == "opening the display":
        # ended before the main window was made: not even the splash screen
        # came up (a signal sent "at once" may land after the display is
        # open on a loaded machine; then only the rows above hold)
        end = desktop.events.fence()
        assert not [e for e in desktop.events.since(q.started) if e.kind == "map" and e.time < end]


# --- a signal while the window's thread is held -------------------------------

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
        end_within(q)
        assert not side_copies(q.workdir)
    else:
        q.wait("the refusal", q.error_box, 10)
        assert q.message() == (
            "Numbers.txt was not loaded: it is 17,179,869,184 bytes long, and it may hold at most 9,572,858 bytes."
        )
        q.dismiss(q.error_box())
        q.main = q.wait_main(10)
        q.show_page("Your Numbers")
        q.type_edit("No1_Name", "Typed")
        printed = end_within(q)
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
        assert q.wait_exit(10) == 1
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


# --- hostile sizes -----------------------------------------------------------


def hostile(kind, path):
    """Writes a hostile Numbers.txt; a sparse tail makes it 1 GiB where the
    reader must stop before it."""
    lines = file_text(PLAYED, 49).split(b"\r\n")
    if kind == "all values at the limit":
        body = [b"Copyright=", b"Notice"]
        for line in lines[2:-1]:
            body.append(line.split(b"=")[0] + b"=" + b"v" * LIMIT)
        write(path, b"\r\n".join(body + [b"LottoNumber=49"]))
        return
    if kind == "one long value, 1 GiB":
        lines[2] = b"Name1=" + b"n" * (4 << 20)
    elif kind == "many long values":
        lines[2:-1] = [line.split(b"=")[0] + b"=" + b"v" * (4 << 20) for line in lines[2:-1]]
    elif kind == "one line without =, 1 GiB":
        lines[1] = b"x" * (4 << 20)
    write(path, b"\r\n".join(lines))
    if "1 GiB" in kind:
        os.truncate(path, 1 << 30)


# files of up to 1 GiB: minutes, not seconds; run with the safety checks
@pytest.mark.safety
@pytest.mark.parametrize(
    "kind, box",
    [
        ("all values at the limit", None),
        (
            "one long value, 1 GiB",
            "Numbers.txt was not loaded: the value of Name1 is longer than 32,767 characters, the most a value may hold.",
        ),
        (
            "many long values",
            "Numbers.txt was not loaded: the value of Name1 is longer than 32,767 characters, the most a value may hold.",
        ),
        (
            "one line without =, 1 GiB",
            "Numbers.txt was not loaded: line 2 is longer than 131,133 bytes, the most a line may hold.",
        ),
    ],
)
def test_hostile_sizes_are_bounded(quillora, tmp_path, kind, box):
    """A file at the limit loads and saves whole; any longer is refused as a
    whole with a sentence, in bounded time and memory, never replaced, and
    the close works."""
    need("/usr/bin/time")
    rss = tmp_path / "rss"
    q = quillora(start=False, wrapper=["/usr/bin/time", "-f", "%M", "-o", str(rss)], wrapper_forks=True)
    path = os.path.join(q.workdir, "Numbers.txt")
    hostile(kind, path)
    before = read(path)[: 8 << 20]
    size = os.path.getsize(path)
    q.start()
    shown, gone = q.close_splash()
    first = q.wait("the main window or a box", lambda: q.error_box() or q.main_window(), 30, 0.05)
    if box is None:
        assert q.is_main(first), q.message()
    else:
        assert not q.is_main(first)
        assert q.message() == box
        q.dismiss(first)
    q.main = q.wait_main(30)
    up = time.monotonic() - gone.time
    q.close()
    assert q.wait_exit(30) == 0
    peak_mb = int(rss.read_text().split()[-1]) / 1024
    print(f"{kind}: main window {up:.2f} s after the splash, peak {peak_mb:.0f} MB")
    # bounds for a loaded machine; the figures are the benchmark's
    assert up < 15 and peak_mb < 400
    if box is None:
        data = q.numbers()
        lines = check_program_form(data)
        assert all(len(line.split("=", 1)[1]) == LIMIT for line in lines[2:-1])
    else:
        assert os.path.getsize(path) == size and read(path)[: 8 << 20] == before
        assert not side_copies(q.workdir)


# --- a close with strace holding the program --------------------------------


# --- leftovers of a killed save ---------------------------------------------


def test_leftovers_of_a_killed_save_are_removed_at_the_next_start(quillora, close_traced):
    """A kill between the writer's link and its rename leaves the new file
    under the writer's temporary name; the next start removes it once it is
    a minute old, and leaves a newer one (another copy's save) alone."""
    q, tracer, _ = close_traced(
        "-e", "trace=rename,renameat,renameat2", "-e", "inject=rename,renameat,renameat2:signal=KILL"
    )
    assert q.wait_exit(15) == -signal.SIGKILL
    tracer.wait(10)
    left = [n for n in os.listdir(q.workdir) if n != "Numbers.txt"]
    assert len(left) == 1 and re.fullmatch(TEMPORARY.format(re.escape("Numbers.txt")), left[0]), left
    old = os.path.join(q.workdir, left[0])
    minute_ago = time.time() - 61
    os.utime(old, (minute_ago, minute_ago))
    fresh = os.path.join(q.workdir, ".Numbers.txt.quillora-save-Fresh1")
    shutil.copy(old, fresh)

    again = quillora(workdir=q.workdir).up()
    assert sorted(os.listdir(q.workdir)) == [".Numbers.txt.quillora-save-Fresh1", "Numbers.txt"]
    check_program_form(again.close_and_read(), PLAYED, 49)


# What a user may keep beside the file, under names near the writer's
# temporary ones ("{}" is the file's name): the old temporary pattern, five
# characters where the writer makes six, and a folder and a link named
# exactly like a temporary file.
USERS_OWN = ["{}.backup", "{}.old001", "{}.bak", "{}.AbC123", ".{}.quillora-save-abc12"]
USERS_FOLDER = ".{}.quillora-save-Dir123"
USERS_LINK = ".{}.quillora-save-Lnk123"


def keep_users_files(folder, name, age):
    """Puts the user's own files beside name in folder, all age seconds old."""
    for pattern in USERS_OWN:
        write(os.path.join(folder, pattern.format(name)), f"the user's {pattern.format(name)}\n".encode())
    inner = os.path.join(folder, USERS_FOLDER.format(name))
    os.mkdir(inner)
    write(os.path.join(inner, "inside"), b"the user's file in a folder\n")
    # a link to an old plain file: followed, it looks like a leftover
    os.symlink(USERS_OWN[0].format(name), os.path.join(folder, USERS_LINK.format(name)))
    then = time.time() - age
    for entry in [os.path.join(inner, "inside"), *(os.path.join(folder, p.format(name)) for p in USERS_OWN)]:
        os.utime(entry, (then, then))
    os.utime(inner, (then, then))
    os.utime(os.path.join(folder, USERS_LINK.format(name)), (then, then), follow_symlinks=False)


def folder_state(folder, skip):
    """Every entry of folder but skip: its kind, its bytes (a link's target, a
    folder's entries in the same form) and its time of change."""
    state = {}
    for name in os.listdir(folder):
        if name == skip:
            continue
        path = os.path.join(folder, name)
        st = os.lstat(path)
        if os.path.islink(path):
            what = ("link", os.readlink(path))
        elif os.path.isdir(path):
            what = ("folder", folder_state(path, None))
        else:
            what = ("file", read(path))
        state[name] = (*what, st.st_mtime_ns)
    return state


@pytest.mark.parametrize("linked", [False, True], ids=["file", "link_to_another_folder"])
def test_users_files_beside_numbers_are_kept(quillora, tmp_path, linked):
    """The start-up clean-up removes only the writer's own leftovers: hidden,
    named after the file, six letters or digits, plain files untouched for a
    minute, in the folder the writer uses (a link's target's). Everything
    else a user keeps beside the file stays as it was, byte for byte and
    with its time, through a start, a typed change and a close."""
    q = quillora(start=False)
    if linked:
        folder, name = str(tmp_path / "kept"), "Mine.txt"
        os.mkdir(folder)
        os.symlink(os.path.join(folder, name), os.path.join(q.workdir, "Numbers.txt"))
        keep_users_files(q.workdir, "Numbers.txt", 2 * 86400)
    else:
        folder, name = q.workdir, "Numbers.txt"
    write(os.path.join(folder, name), file_text(PLAYED, 49))
    keep_users_files(folder, name, 2 * 86400)
    leftover = os.path.join(folder, f".{name}.quillora-save-AbC123")
    fresh = os.path.join(folder, f".{name}.quillora-save-Fresh1")
    for path, age in [(leftover, 120), (fresh, 5)]:
        write(path, file_text(PLAYED, 49))
        os.utime(path, (time.time() - age, time.time() - age))
    beside_link = folder_state(q.workdir, "Numbers.txt") if linked else None
    before = folder_state(folder, name)
    del before[os.path.basename(leftover)]

    q.start().up()
    q.show_page("Your Numbers")
    q.set_edit("No1_Name", "Typed")
    q.close()
    assert q.wait_exit(15) == 0
    for where, kept, had in [(folder, name, before), (q.workdir, "Numbers.txt", beside_link)][: 1 + linked]:
        after = folder_state(where, kept)
        assert {entry: after.get(entry, "gone") for entry in had} == had
        assert sorted(after) == sorted(had), "the leftover is still there, or something new is"
    # the file written through the link, which stays
    assert os.path.islink(os.path.join(q.workdir, "Numbers.txt")) == linked
    check_program_form(read(os.path.join(folder, name)), typed(PLAYED), 49)


# --- the folder's sync ----------------------------------------------------


def test_folder_sync_failure_is_a_failed_save(close_traced):
    """An fsync of the folder that fails after the rename: the save is
    reported as failed ("Stream write error."), the window stays; the new
    file is in place (the old one may come back only after a power cut);
    the next close saves without a question."""
    q, tracer, log = close_traced("-e", "trace=fsync", "-e", "inject=fsync:error=EIO")
    assert answer_box(q) == "Stream write error."
    tracer.stop()
    injected = [line for line in open(log) if "(INJECTED)" in line]
    assert injected and all(os.path.realpath(q.workdir) + ">" in line for line in injected), injected
    assert q.main_window() is not None
    check_program_form(q.numbers(), typed(PLAYED), 49)
    q.show_page("Your Numbers")
    q.set_edit("No2_Name", "Again")
    q.close()
    assert q.wait_exit(15) == 0, "a box came up at the second close"
    groups = typed(PLAYED)
    groups[1] = ("Again", PLAYED[1][1])
    check_program_form(q.numbers(), groups, 49)


# --- saves that meet, links, read-only files, kills, the home folder -------


def groups_found(folder, *extra):
    """Every group-1 name found in Numbers.txt and the side copies of the
    folder (and of the extra folders)."""
    found = []
    for path in [os.path.join(folder, "Numbers.txt")] + side_copies(folder) + [
        c for f in extra for c in side_copies(f)
    ]:
        if os.path.exists(path):
            lines = check_program_form(read(path))
            found.append(lines[2].split("=", 1)[1])
    return found


def test_two_copies_ended_together_with_a_rename_held_back(quillora, strace, close_texts):
    """Two copies on one folder, each with its own name typed for group 1,
    ended by a logout 0.3 s apart while the first copy's rename (or
    exchange) is held back 1.5 s, as a descheduled process would hold it:
    neither copy's typing is lost. One copy's groups are in Numbers.txt, the
    other's in a side copy it names on standard error."""
    # it ends traced: the sanitizer build's leak check cannot run under a tracer
    first = quillora(file_text(PLAYED, 49), env={"ASAN_OPTIONS": "detect_leaks=0"}).up()
    first.show_page("Your Numbers")
    first.set_edit("No1_Name", "First")
    second = up_beside(quillora, first)
    second.show_page("Your Numbers")
    second.set_edit("No1_Name", "Second")
    second.wait("the typing to reach the second copy", lambda: second.read("No1_Name")["text"] == "Second")
    first.wait("the typing to reach the first copy", lambda: first.read("No1_Name")["text"] == "First")
    held = "rename,renameat,renameat2"
    strace(first.pid, "-f", "-e", f"trace={held}", "-e", f"inject={held}:delay_enter=1500000")
    os.kill(first.pid, signal.SIGTERM)
    time.sleep(0.3)
    os.kill(second.pid, signal.SIGTERM)
    assert first.wait_exit(15) == 0 and second.wait_exit(15) == 0
    found = groups_found(first.workdir)
    assert sorted(found) == ["First", "Second"], f"Numbers.txt and the side copies hold {found}"
    for q, name in [(first, "First"), (second, "Second")]:
        if check_program_form(first.numbers())[2] != f"Name1={name}":
            (path,) = saved_in(close_texts)[1].findall(q.output())
            check_program_form(read(path), typed(PLAYED, name), 49)


def test_link_made_after_show(quillora, close_texts, tmp_path):
    """Numbers.txt replaced by a link to another file (the user's thesis)
    after the window read it: the close's question names the file the link
    leads to; Enter keeps it, and the groups shown go beside Numbers.txt.
    The thesis is never written."""
    q = quillora(file_text(PLAYED, 49)).up()
    q.show_page("Your Numbers")
    q.set_edit("No1_Name", "Typed")
    thesis = tmp_path / "thesis.txt"
    thesis.write_bytes(b"Chapter 1\n")
    numbers = os.path.join(q.workdir, "Numbers.txt")
    os.remove(numbers)
    os.symlink(thesis, numbers)
    q.close()
    answer_box(q, close_texts["question_link"].replace("{leadsTo}", str(thesis)))
    told = answer_box(q)
    (copy,) = side_copies(q.workdir)
    assert told == close_texts["kept_both_beside"].replace("{copy}", os.path.basename(copy))
    assert q.wait_exit() == 0
    assert thesis.read_bytes() == b"Chapter 1\n" and os.readlink(numbers) == str(thesis)
    check_program_form(read(copy), typed(PLAYED), 49)


@pytest.mark.parametrize("end", ["close", "SIGTERM"])
def test_read_only_file_is_never_replaced(quillora, end):
    """A Numbers.txt its owner made read-only (0444; the program runs as
    root, who could write it): a close says "Cannot create file
    Numbers.txt." and the window stays; at a logout the typing goes to a
    side copy. The file keeps its bytes and its mode."""
    original = file_text(PLAYED, 49)
    q = quillora(original).up()
    numbers = os.path.join(q.workdir, "Numbers.txt")
    os.chmod(numbers, 0o444)
    q.show_page("Your Numbers")
    q.set_edit("No1_Name", "Typed")
    q.wait("the typing to reach the program", lambda: q.read("No1_Name")["text"] == "Typed")
    if end == "close":
        q.close()
        assert answer_box(q) == "Cannot create file Numbers.txt."
        assert q.main_window() is not None
        assert not side_copies(q.workdir)
    else:
        os.kill(q.pid, signal.SIGTERM)
        assert q.wait_exit(10) == 0
        (copy,) = side_copies(q.workdir)
        check_program_form(read(copy), typed(PLAYED), 49)
        # standard error says why
        assert "Cannot create file Numbers.txt (Permission denied)." in q.output(), q.output()
    assert read(numbers) == original and stat_mode(numbers) == 0o444


def stat_mode(path):
    return os.stat(path).st_mode & 0o777


def test_kill_at_the_side_copys_link_loses_nothing(quillora, strace, tmp_path):
    """Another program changes Numbers.txt; the logout's side copy is killed
    at its link, when the copy is complete but has no name of its own. The
    next start, however old the leftover (a clock may differ), makes it a
    side copy: the typing is there."""
    other = file_text(PLAYED, 7, notice="Someone else's")
    q = quillora(file_text(PLAYED, 49)).up()
    q.show_page("Your Numbers")
    q.set_edit("No1_Name", "Typed")
    q.wait("the typing to reach the program", lambda: q.read("No1_Name")["text"] == "Typed")
    write(os.path.join(q.workdir, "Numbers.txt"), other)
    tracer = strace(q.pid, "-f", "-e", "trace=link,linkat", "-e", "inject=link,linkat:signal=KILL")
    os.kill(q.pid, signal.SIGTERM)
    assert q.wait_exit(15) == -signal.SIGKILL
    tracer.wait(10)
    assert not side_copies(q.workdir)
    left = [n for n in os.listdir(q.workdir) if n != "Numbers.txt"]
    assert left, "the killed side copy left nothing"
    for name in left:
        path = os.path.join(q.workdir, name)
        os.utime(path, (time.time() - 3600, time.time() - 3600))

    again = quillora(workdir=q.workdir).up()
    (copy,) = side_copies(q.workdir)
    check_program_form(read(copy), typed(PLAYED), 49)
    # and standard error says where it went
    assert os.path.basename(copy) in again.output(), again.output()
    assert read(os.path.join(q.workdir, "Numbers.txt")) == other
    assert sorted(os.listdir(q.workdir)) == sorted(["Numbers.txt", os.path.basename(copy)])
    again.close()
    assert again.wait_exit() == 0


def test_home_folder_that_is_not_utf8(quillora, close_texts, tmp_path):
    """A home folder whose name is not UTF-8 (jos\\xe9), XDG_STATE_HOME
    unset, the working folder gone: the side copy goes to the real home's
    .local/state/quillora, and no folder of a look-alike name is made."""
    above = os.path.join(os.fsencode(tmp_path), b"homes")
    os.mkdir(above)
    home = os.path.join(above, b"jos\xe9")
    os.mkdir(home)
    q = quillora(file_text(PLAYED, 49), env={"HOME": os.fsdecode(home), "XDG_STATE_HOME": ""}).up()
    q.show_page("Your Numbers")
    q.set_edit("No1_Name", "Typed")
    q.wait("the typing to reach the program", lambda: q.read("No1_Name")["text"] == "Typed")
    shutil.rmtree(q.workdir)
    os.kill(q.pid, signal.SIGTERM)
    assert q.wait_exit(10) == 0
    assert os.listdir(above) == [b"jos\xe9"], os.listdir(above)
    (copy,) = side_copies(os.fsdecode(os.path.join(home, b".local", b"state", b"quillora")))
    check_program_form(read(copy), typed(PLAYED), 49)
    printed = q.output()
    assert os.path.basename(copy) in printed and "/.local/state/quillora/" in printed, printed
