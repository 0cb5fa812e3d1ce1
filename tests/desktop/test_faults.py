"""Faults injected into the real program, one row of a table each: a full
disk, failing system calls, kills at every step of the save and at random
moments, an unwritable file or folder, the end of a session, hostile files
at start-up. Every row checks what a user would meet: the message shown, the
old Numbers.txt byte for byte, what is left beside it, a later close that
saves. With --faults-report the table is written as Markdown.
Needs root: mounts, chattr, strace on a running program.
"""

import os
import random
import re
import shutil
import signal
import stat
import threading
import time

import pytest
from harness import HarnessError, Quillora, Strace, kill_group, need, texts, wait_for
from numbers_file import check_program_form, keys

TYPED = "Typed"  # group 1's new name; "Group 1" in the old file
WRITE_ERROR = texts.WRITE_ERROR
CREATE_ERROR = texts.CANNOT_CREATE
OPEN_ERROR = texts.MISSING_FILE
NOT_AN_INTEGER = "'' is not a valid integer value."


def old_file(notice, name6="Group 6", lotto="49"):
    """A file in the program's own form, so that a save with group 1 renamed
    changes only that line."""
    lines = ["Copyright=", notice]
    for k in range(1, 11):
        name_key, number_keys = keys(k)
        lines.append(f"{name_key}={name6 if k == 6 else f'Group {k}'}")
        lines += [f"{key}={p * 7 if k == 1 else k * 6 + p}" for p, key in enumerate(number_keys, start=1)]
    lines.append(f"LottoNumber={lotto}")
    return "\r\n".join(lines).encode()


def saved_typed(data):
    """The file is the program's, 73 lines, with the typed name in it."""
    try:
        lines = check_program_form(data)
    except AssertionError:
        return False
    return lines[2] == f"Name1={TYPED}"


# the writer's temporary names: one being written (a start removes it once
# its writer is gone), or a complete new file about to be swapped in (a start
# makes it a side copy)
TEMPORARY = re.compile(r"\.Numbers\.txt\.quillora-(save|swap)-[A-Za-z0-9]{6}")


def beside(folder, *ignore):
    return sorted(set(os.listdir(folder)) - {"Numbers.txt", *ignore})


@pytest.fixture(scope="session")
def notice(desktop, binary, tmp_path_factory):
    """The maker's notice line the program writes."""
    work = str(tmp_path_factory.mktemp("notice"))
    q = Quillora(desktop, binary, work).start()
    try:
        # whatever the box says: the rows check that
        q.close_splash()
        first = q.wait("the error box or the main window", lambda: q.error_box() or q.main_window())
        if not q.is_main(first):
            q.dismiss(first)
        q.wait_main()
        return check_program_form(q.close_and_read())[1]
    finally:
        q.stop()


def type_name(q):
    q.show_page("Your Numbers")
    q.set_edit("No1_Name", TYPED)


# ---- one failing save


def save_fault(q, row, message, fault_on, fault_off, ignore=(), hit=None):
    """The program is up in a folder holding Numbers.txt; group 1's name is
    typed, the fault set up, and the close must show the message and keep
    the window, the old file and nothing beside it (but ignore); hit, when
    given, must say the fault met the save; once the fault is off a close
    must save."""
    old = q.numbers()
    type_name(q)
    fault_on()
    q.close()
    try:
        box = q.wait("the error box", q.error_box)
    except HarnessError as e:
        box = None
        row.saw(False, "", f"NO BOX ({e})")
    row.saw(q.numbers() == old, "old file identical", "OLD FILE CHANGED")
    left = beside(q.workdir, *ignore)
    row.saw(not left, "nothing beside it", f"left beside it: {' '.join(left)}")
    # off before the box is read: a program whose writes fail cannot answer
    # the accessibility bus
    fault_off()
    if hit is not None:
        row.saw(hit(), "the fault met the save", "THE FAULT MISSED THE SAVE")
    if box is None:
        row.done()
    text = q.message()
    row.saw(text == message, f'box "{text}"')
    row.saw(q.proc.poll() is None and q.main_window() is not None, "window open", "WINDOW GONE")
    q.dismiss(box)
    q.close()
    code = q.wait_exit()
    row.saw(code == 0 and saved_typed(q.numbers()), f"then a close saved (exit {code})", f"then the close did not save (exit {code})")
    row.done()


SAVE_EXPECTED = 'box "{}"; old file kept; later close saves'


def up_noting(q, row, load_error=None, timeout=30):
    """q.up(), with what went wrong on the way in the row."""
    try:
        q.up(load_error=load_error, timeout=timeout)
    except HarnessError as e:
        row.saw(False, "", str(e))
        raise
    row.note(f'box "{load_error}"' if load_error else "no box")


def test_first_start(quillora, fault_row):
    row = fault_row("start-up", "no Numbers.txt (first start)", f'box "{OPEN_ERROR}"; written at close')
    q = quillora()
    up_noting(q, row, OPEN_ERROR)
    q.close()
    code = q.wait_exit()
    written = os.path.exists(os.path.join(q.workdir, "Numbers.txt"))
    row.saw(code == 0 and written and bool(check_program_form(q.numbers())), f"close wrote 73 lines (exit {code})")
    row.done()


# ---- a full disk
# tmpfs counts whole 4 KiB pages. The old file is sized so that the new one is
# 4096 k + 1 bytes: k pages free is then exactly one byte short of it.


def fill_to(folder, free):
    """A filler file takes all but free bytes of the tmpfs."""
    st = os.statvfs(folder)
    take = st.f_bavail * st.f_frsize - free
    assert take >= 0, f"only {st.f_bavail * st.f_frsize} bytes free"
    with open(os.path.join(folder, "filler"), "wb") as f:
        try:
            f.write(b"\0" * take)
        except OSError:
            pass  # the last part page
    st = os.statvfs(folder)
    assert st.f_bavail * st.f_frsize <= free


@pytest.mark.parametrize("case", ["0", "100", "short"])
def test_full_disk(tmpfs, quillora, fault_row, notice, case):
    base = len(old_file(notice))
    # the new file is the old one less two bytes ("Group 6" padded to grow it,
    # "Group 1" -> "Typed"): make it 1 more than a whole number of pages
    pad = ((10 - base) % 4096 + 4096) % 4096 + 8192
    size = base - 7 + pad - 2
    pages = (size - 1) // 4096
    label, free = {
        "0": ("0 bytes free", 0),
        "100": ("100 bytes free (less than a page: none to tmpfs)", 100),
        "short": (f"{size - 1} bytes free, one byte short of the {size}-byte new file", pages * 4096),
    }[case]
    row = fault_row("disk", label, SAVE_EXPECTED.format(WRITE_ERROR))
    folder = tmpfs("256k")
    with open(os.path.join(folder, "Numbers.txt"), "wb") as f:
        f.write(old_file(notice, name6="n" * pad))
    q = quillora(workdir=folder).up()
    save_fault(q, row, WRITE_ERROR, lambda: fill_to(folder, free), lambda: os.remove(os.path.join(folder, "filler")),
               ignore=("filler",))


# ---- failing system calls
# strace attaches to the running program for the close and makes every call
# of one kind fail from then on; the trace must show the injection on the
# new file.

SAVE_CALLS = ("openat", "write", "fdatasync", "renameat2")
ON_THE_FILE = re.compile(r"Numbers\.txt")


def a_look(line):
    # the save reads the file again before it writes, and once more before
    # the rename (O_RDONLY): not the writer's
    return bool(ON_THE_FILE.search(line)) and "O_RDONLY" in line


def on_the_file(line):
    return bool(ON_THE_FILE.search(line)) and not a_look(line)


def injected_on_save(trace):
    return any("(INJECTED)" in line and on_the_file(line) for line in trace.text().splitlines())


@pytest.fixture(scope="module")
def save_calls(desktop, binary, tmp_path_factory, notice):
    """A close traced without faults: the save's calls in order, each as
    (call, n) with n counting the calls of that name from the attach, and
    the first call after the file is in place as ("after", call, n) (the
    folder's open for its lock comes before, and is not the file's)."""
    need("strace")

    work = str(tmp_path_factory.mktemp("trace"))
    with open(os.path.join(work, "Numbers.txt"), "wb") as f:
        f.write(old_file(notice))
    q = Quillora(desktop, binary, work).start()
    try:
        q.up()
        type_name(q)
        s = Strace(q.pid, os.path.join(work, "..", "trace.log"), ["-e", "trace=" + ",".join(SAVE_CALLS + ("rename",))])
        q.close()
        q.wait_exit()
        s.wait()
        counts, steps, seen = {}, [], False
        for line in s.text().splitlines():
            m = re.match(r"([a-z0-9_]+)\(", line)
            if not m:
                continue
            call = m.group(1)
            counts[call] = counts.get(call, 0) + 1
            if a_look(line):
                continue
            if on_the_file(line):
                steps.append((call, counts[call]))
                seen = True
            elif seen and any(step[0] in ("rename", "renameat2") for step in steps):
                steps.append(("after", call, counts[call]))
                break
        return steps
    finally:
        q.stop()


@pytest.mark.parametrize("err", ["ENOSPC", "EIO", "EACCES"])
@pytest.mark.parametrize("call", SAVE_CALLS)
def test_syscall_fails(quillora, strace, fault_row, notice, save_calls, call, err):
    message = WRITE_ERROR if call in ("write", "fdatasync") else CREATE_ERROR
    row = fault_row("syscalls", f"{call} fails with {err} (every call from the close on)", SAVE_EXPECTED.format(message))
    if call not in [s[0] for s in save_calls]:
        row.saw(False, "", f"the save no longer calls {call}: {save_calls}")
        row.done()
    q = quillora(old_file(notice)).up()
    traced = []

    # the save opens the file once to look at it before it writes: the
    # injection starts at the writer's own open
    first = next((s[1] for s in save_calls if s[0] == call), 1) if call == "openat" else 1

    def on():
        traced.append(strace(q.pid, "-e", f"trace={call}", "-e", f"inject={call}:error={err}:when={first}+"))

    save_fault(q, row, message, on, lambda: traced[0].stop(), hit=lambda: injected_on_save(traced[0]))


def test_save_does_not_call_rename(fault_row, save_calls):
    """The writer puts the file in place with renameat2 (the complete new
    file under its swap name, then exchanged with the old one), on a file
    system that has it; were it to use the plain rename, that call would
    need rows of its own."""
    row = fault_row("syscalls", "rename fails", "not called by the save (it uses renameat2)")
    calls = [s[0] for s in save_calls if s[0] != "after"]
    row.saw("rename" not in calls and calls.count("renameat2") == 2, "the save calls " + ", ".join(calls))
    row.done()


# ---- a kill at each step of the save, and at random moments

# renameat2: to the swap name, then the exchange
KILL_STEPS = ["openat", "write", "fdatasync", "renameat2", "renameat2", "after"]


@pytest.mark.parametrize("index", range(len(KILL_STEPS)), ids=[f"{i}-{s}" for i, s in enumerate(KILL_STEPS)])
def test_kill_during_save(quillora, strace, fault_row, notice, save_calls, index):
    names = [s[0] for s in save_calls]
    if names != KILL_STEPS:
        row = fault_row("kill", f"SIGKILL at step {index + 1} of the save ({KILL_STEPS[index]})", "-")
        row.saw(False, "", f"the save's calls changed ({save_calls}): review these rows")
        row.done()
    step = save_calls[index]
    call, n = (step[1], step[2]) if step[0] == "after" else step
    # once the new file is made under its temporary name, a kill leaves it
    # (hidden: removed by a later start while it may be torn, made a side
    # copy once it is complete)
    left_beside = "old, the new file left beside it under a temporary name"
    expected = {"write": left_beside, "fdatasync": left_beside, "renameat2": left_beside, "after": "new"}.get(
        step[0], "old"
    )
    where = f"the first {call} after the save" if step[0] == "after" else f"{call} (call {n})"
    row = fault_row("kill", f"SIGKILL on entering {where}", expected)
    q = quillora(old_file(notice)).up()
    old = q.numbers()
    type_name(q)
    trace = strace(q.pid, "-e", f"trace={call}", "-e", f"inject={call}:signal=KILL:when={n}")
    q.close()
    code = q.wait_exit()
    trace.wait()
    row.saw(code == -signal.SIGKILL, f"killed (exit {code})", f"NOT KILLED (exit {code})")
    data = q.numbers()
    got = "old" if data == old else "new" if saved_typed(data) else "torn"
    left = beside(q.workdir)
    row.note({"old": "old file", "new": "new file", "torn": "FILE NEITHER OLD NOR NEW"}[got])
    if left:
        row.note("beside it: " + " ".join(left))
    if expected == "new":
        row.saw(got == "new" and not left, "as expected", "NOT AS EXPECTED")
    elif expected == "old":
        row.saw(got == "old" and not left, "as expected", "NOT AS EXPECTED")
    else:
        row.saw(got == "old" and all(TEMPORARY.fullmatch(name) for name in left), "as expected", "NOT AS EXPECTED")
    row.done()


def test_random_kills(desktop, binary, tmp_path, notice, fault_row):
    """Many programs at once, each in its own folder, each killed at a random
    moment of its close: from the request to twice the time the save takes
    to begin (the new file's time tells when it was written)."""
    kills = int(os.environ.get("QUILLORA_FAULT_KILLS", "300"))
    row = fault_row("kill", f"{kills} kill -9 at random moments of a close", "always the old or the new file, each 73 lines")
    # a long name (under the value limit) makes the save long enough to hit
    old = old_file(notice, name6="n" * 30000, lotto=" 049")
    calibrate = tmp_path / "calibrate"
    calibrate.mkdir()
    (calibrate / "Numbers.txt").write_bytes(old)
    q = Quillora(desktop, binary, str(calibrate)).start()
    try:
        q.up()
        asked = time.time()
        q.close()
        q.wait_exit()
    finally:
        q.stop()
    new = (calibrate / "Numbers.txt").read_bytes()
    assert new != old and check_program_form(new), "the calibrating close did not write the new file"
    saved_at = os.stat(calibrate / "Numbers.txt").st_mtime - asked
    spread = max(saved_at, 0.0) * 2 + 0.01
    row.note(f"a close writes its file {saved_at * 1000:.0f} ms after the request; kills 0..{spread * 1000:.0f} ms after it")

    outcomes = {"old": 0, "new": 0, "neither": 0, "left": 0, "no window": 0}
    started = time.monotonic()
    parallel = 16
    for first in range(0, kills, parallel):
        runs = []
        for i in range(first, min(first + parallel, kills)):
            work = tmp_path / f"kill{i}"
            work.mkdir()
            (work / "Numbers.txt").write_bytes(old)
            runs.append(Quillora(desktop, binary, str(work)).start())
        try:
            mains = main_windows(desktop, runs, 60)
            threads = []
            for r in runs:
                if r.proc.pid not in mains:
                    continue
                r.main = mains[r.proc.pid]
                t = threading.Thread(target=close_and_kill, args=(r, random.uniform(0, spread)))
                t.start()
                threads.append(t)
            for t in threads:
                t.join(30)
        finally:
            for r in runs:
                r.stop()
        for r in runs:
            if r.main is None:
                outcomes["no window"] += 1
                continue
            data = r.numbers()
            outcomes["old" if data == old else "new" if data == new else "neither"] += 1
            left = beside(r.workdir)
            outcomes["left"] += bool(left)
            outcomes["neither"] += not all(TEMPORARY.fullmatch(name) for name in left)
    row.saw(
        outcomes["neither"] == 0 and outcomes["no window"] == 0 and outcomes["old"] + outcomes["new"] == kills,
        f"old {outcomes['old']}, new {outcomes['new']}, neither {outcomes['neither']}; a temporary file left beside it "
        f"{outcomes['left']} times ({time.monotonic() - started:.0f} s)",
    )
    if outcomes["no window"]:
        row.saw(False, "", f"{outcomes['no window']} runs showed no main window")
    row.done()


def main_windows(desktop, runs, timeout):
    """The main window of each run, by its process id, once all are up."""
    pids = {r.proc.pid for r in runs}
    found = {}

    def all_up():
        for w in desktop.windows():
            if Quillora.is_main(w):
                pid = desktop.window_pid(w)
                if pid in pids:
                    found[pid] = w
        return len(found) == len(pids) or all(r.proc.poll() is not None for r in runs if r.proc.pid not in found)

    try:
        wait_for("the main windows", all_up, timeout, interval=0.3)
    except HarnessError:
        pass  # the runs without a window are counted
    return found


def close_and_kill(run, delay):
    run.close()
    time.sleep(delay)
    try:
        os.kill(run.proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    run.proc.wait(15)


# ---- an unwritable file or folder


def test_read_only_bind_mount(quillora, read_only, fault_row, notice):
    row = fault_row("unwritable", "folder on a read-only bind mount", SAVE_EXPECTED.format(CREATE_ERROR))
    q = quillora(old_file(notice), start=False)
    # mounted before the start: a mount over a running program's working
    # directory is not where the program works
    read_only.bind(q.workdir)
    q.start().up()
    save_fault(q, row, CREATE_ERROR, lambda: read_only.set(q.workdir), lambda: read_only.undo(q.workdir))


def test_immutable_file(quillora, immutable, fault_row, notice):
    row = fault_row("unwritable", "chattr +i Numbers.txt", SAVE_EXPECTED.format(CREATE_ERROR))
    q = quillora(old_file(notice)).up()
    path = os.path.join(q.workdir, "Numbers.txt")
    save_fault(q, row, CREATE_ERROR, lambda: immutable(path), lambda: immutable.undo(path))


def test_immutable_folder(quillora, immutable, fault_row, notice, tmp_path):
    """A folder that takes no new file, holding a Numbers.txt that can be
    written: saved in place, after a copy in the fallback folder that goes
    once the file is synced."""
    row = fault_row("unwritable", "chattr +i on the folder", "saved in place, no box; nothing left in the fallback")
    state = tmp_path / "state"
    q = quillora(old_file(notice), env={"XDG_STATE_HOME": str(state)}).up()
    before = os.stat(os.path.join(q.workdir, "Numbers.txt")).st_ino
    type_name(q)
    immutable(q.workdir)
    q.close()
    code = q.wait_exit()
    immutable.undo(q.workdir)
    row.saw(code == 0, f"closed without a box (exit {code})", f"NOT CLOSED (exit {code})")
    row.saw(saved_typed(q.numbers()), "new file", "NOT SAVED")
    row.saw(os.stat(os.path.join(q.workdir, "Numbers.txt")).st_ino == before, "the same file, written in place")
    left = beside(q.workdir) + sorted(os.listdir(state / "quillora") if (state / "quillora").exists() else [])
    row.saw(not left, "nothing left beside it or in the fallback", f"left: {' '.join(left)}")
    row.done()


# ---- the end of a session


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP, signal.SIGINT], ids=["TERM", "HUP", "INT"])
@pytest.mark.parametrize("during", ["normal use", "a roll"])
def test_session_end(quillora, fault_row, notice, sig, during):
    row = fault_row("session", f"{sig.name} during {during}", "closes as by its close box: saved, exit 0")
    q = quillora(old_file(notice)).up()
    old = q.numbers()
    type_name(q)
    if during == "a roll":
        q.show_page("Pick Lotto Numbers")
        # the displays change many times a second while it rolls, for a
        # second: a loaded machine may show the start late, and then a
        # roll is over before the signal, and another is made
        for _ in range(5):
            still = q.picked()
            clicked = time.monotonic()
            q.click("SpeedButton1")
            q.wait("the roll to start", lambda: q.picked() != still, interval=0.01)
            if time.monotonic() - clicked < 0.7:
                break
            q.roll_end(clicked)
        else:
            pytest.fail("five rolls were each seen to start too late to be signalled during the roll")
    q.proc.send_signal(sig)
    if during == "a roll":
        assert time.monotonic() - clicked < 0.9, "the signal came after the roll"
    code = q.wait_exit()
    data = q.numbers()
    if saved_typed(data):
        row.saw(code == 0, f"exit {code}, typed change saved", f"EXIT {code}, typed change saved")
    else:
        row.saw(False, "", f"exit {code}, " + ("change lost, old file whole" if data == old else "FILE DAMAGED"))
    left = beside(q.workdir)
    row.saw(not left, "nothing beside it", f"beside it: {' '.join(left)}")
    row.done()


def test_x_server_goes_away(second_desktop, binary, tmp_path, fault_row, notice):
    row = fault_row(
        "session",
        "the X server goes away",
        "saved from the groups kept as typed when Qt says the display connection broke; exit 1",
    )
    work = tmp_path / "work"
    work.mkdir()
    (work / "Numbers.txt").write_bytes(old_file(notice))
    q = Quillora(second_desktop, binary, str(work)).start()
    try:
        q.up()
        type_name(q)
        second_desktop.stop_x_clients()
        kill_group(second_desktop.xvfb)
        code = q.wait_exit()
        row.saw(code == 1, f"exit {code}", f"EXIT {code}")
        data = q.numbers()
        row.saw(saved_typed(data), "typed change saved",
                "CHANGE LOST, old file whole" if data == old_file(notice) else "FILE DAMAGED")
    finally:
        q.stop()
    row.done()


# ---- hostile files at start-up


def with_line(data, key, value):
    """The file with that key's line replaced."""
    lines = data.split(b"\r\n")
    i = next(i for i, line in enumerate(lines) if line.startswith(key + b"="))
    lines[i] = key + b"=" + value
    return b"\r\n".join(lines)


def _sparse(folder, notice, binary):
    with open(os.path.join(folder, "Numbers.txt"), "wb") as f:
        f.truncate(1 << 30)


def _write(content):
    def make(folder, notice, binary):
        with open(os.path.join(folder, "Numbers.txt"), "wb") as f:
            f.write(content(notice) if callable(content) else content)

    return make


def _binary(folder, notice, binary):
    # within the size a file may have; the whole program may be larger
    with open(binary, "rb") as program, open(os.path.join(folder, "Numbers.txt"), "wb") as f:
        f.write(program.read(4 << 20))


def _random_bytes(notice):
    return os.urandom(1 << 20).replace(b"\0", b"")


def _folder(folder, notice, binary):
    os.mkdir(os.path.join(folder, "Numbers.txt"))


def _dev_zero(folder, notice, binary):
    # the device /dev/zero is, made here, so that a fault cannot harm the real one
    os.mknod(os.path.join(folder, "zero"), 0o666 | stat.S_IFCHR, os.makedev(1, 5))
    os.symlink("zero", os.path.join(folder, "Numbers.txt"))


def _fifo(folder, notice, binary):
    os.mkfifo(os.path.join(folder, "Numbers.txt"))


TOO_LONG = "Numbers.txt was not loaded: the value of {} is longer than 32,767 characters, the most a value may hold."
TOO_LARGE = "Numbers.txt was not loaded: it is {} bytes long, and it may hold at most 9,572,858 bytes."

# name, how the folder is made, the box expected (or None), what must hold after the close
HOSTILE = [
    ("empty", _write(b""), NOT_AN_INTEGER, "written"),
    # longer than 73 lines can be: refused by its size, never replaced
    ("1 GiB sparse (all NUL)", _sparse, TOO_LARGE.format("1,073,741,824"), "kept"),
    ("binary (the program's first 4 MiB)", _binary, NOT_AN_INTEGER, "written"),
    ("1 MiB of random bytes, no NUL", _write(lambda n: _random_bytes(n)), NOT_AN_INTEGER, "written"),
    (
        "NUL at byte 10",
        _write(lambda n: old_file(n)[:10] + b"\0" + old_file(n)[11:]),
        NOT_AN_INTEGER,
        ("the text after the NUL ignored: groups saved empty", lambda d: b"\r\nName2=\r\n" in d),
    ),
    (
        "invalid UTF-8 (a Windows-1252 name)",
        _write(lambda n: with_line(old_file(n), b"Name1", b"J\xf6rg \x80")),
        None,
        ('read as Windows-1252, saved back in it "Jörg €"', lambda d: b"\r\nName1=J\xf6rg \x80\r\n" in d),
    ),
    (
        "a BOM, no header lines",
        _write(lambda n: b"\xef\xbb\xbf" + old_file(n).split(b"\r\n", 2)[2]),
        None,
        ("the first line read past the mark", lambda d: b"\r\nName1=Group 1\r\n" in d),
    ),
    (
        "10,000 lines",
        _write(lambda n: old_file(n) + b"\r\n" + b"".join(b"Line %d of no interest\r\n" % i for i in range(1, 10001))),
        None,
        "written",
    ),
    # past the longest value a file may hold: refused as a whole, never replaced
    (
        "one 1 MiB line (a name)",
        _write(lambda n: with_line(old_file(n), b"Name6", b"n" * (1 << 20))),
        TOO_LONG.format("Name6"),
        "kept",
    ),
    (
        "one 1 MiB line (LottoNumber)",
        _write(lambda n: with_line(old_file(n), b"LottoNumber", b"7" * (1 << 20))),
        TOO_LONG.format("LottoNumber"),
        "kept",
    ),
    ("a folder named Numbers.txt", _folder, OPEN_ERROR, "kept"),
    ("a link to /dev/zero (a node 1,5 made here)", _dev_zero, OPEN_ERROR, "kept"),
    ("a named pipe", _fifo, OPEN_ERROR, "kept"),
]


def listing(folder):
    """The folder's entries and its own times: a file made and removed in it
    shows too."""
    own = os.lstat(folder)
    return [(own.st_mtime_ns, own.st_ctime_ns)] + sorted(
        (name, st.st_mode, st.st_size, st.st_mtime_ns)
        for name in os.listdir(folder)
        for st in [os.lstat(os.path.join(folder, name))]
    )


@pytest.mark.parametrize("name, make, box, after", HOSTILE, ids=[h[0] for h in HOSTILE])
def test_hostile_file(quillora, fault_row, notice, binary, tmp_path, name, make, box, after):
    need("time")
    if after == "written":
        expected = "73 lines written at close"
    elif after == "kept":
        expected = "left alone at close"
    else:
        expected = after[0]
    row = fault_row("start-up", name, (f'box "{box}"' if box else "no box") + "; " + expected)
    q = quillora(start=False, wrapper=["/usr/bin/time", "-f", "%M", "-o", str(tmp_path / "time.out")], wrapper_forks=True)
    make(q.workdir, notice, binary)
    before = listing(q.workdir)
    t0 = time.monotonic()
    q.start()
    up_noting(q, row, box)
    up = time.monotonic() - t0
    q.close()
    code = q.wait_exit()
    rss = int(open(tmp_path / "time.out").read().split()[-1]) // 1024
    row.saw(code == 0 and up < 20 and rss < 400, f"up in {up:.1f} s, peak {rss} MB, exit {code}",
            f"UP IN {up:.1f} s, PEAK {rss} MB, EXIT {code}")
    if after == "written":
        row.saw(bool(saved_lines(q)), "73 lines written", "NOT WRITTEN")
    elif after == "kept":
        row.saw(listing(q.workdir) == before, "left alone", "CHANGED")
    else:
        row.saw(after[1](q.numbers()), "as expected", "NOT AS EXPECTED")
    row.done()


def saved_lines(q):
    try:
        return check_program_form(q.numbers())
    except (AssertionError, OSError):
        return None
