"""The user's groups are never lost: Numbers.txt changed by someone else while
the window is open, a file that cannot be read, hostile sizes, leftovers of
a killed save, a folder that cannot be synced, the user's own files beside
it. The real program under Xvfb, each row as a user would meet it. (Two
copies on one folder: test_two_copies.py; the end of a session:
test_session_end.py and test_held.py; they share the helpers here.)"""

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

from harness import need, read, saved_in, side_copies, texts, wait_for, write
from numbers_file import DEFAULT_GROUPS, PLAYED, check_program_form, file_text, typed

LIMIT = 32767


# the writer's temporary file beside the file named {} (a regular expression)
TEMPORARY = r"\.{}\.quillora-save-[A-Za-z0-9]{{6}}"







def test_backup_restored_after_a_first_start(quillora, close_texts):
    """No file at the first start; the user types; a backup of Numbers.txt is
    put in the folder; the close asks, Enter keeps the backup and saves the
    window's groups beside it under a name the next box gives."""
    q = quillora().up(load_error=texts.MISSING_FILE)
    q.show_page("Your Numbers")
    q.set_edit("No1_Name", "Typed")
    backup = file_text(PLAYED, 49)
    write(os.path.join(q.workdir, "Numbers.txt"), backup)
    q.close()
    q.answer_box(close_texts["question_created"])
    # the box that tells of the copy comes once it is written
    told = q.answer_box()
    (copy,) = side_copies(q.workdir)
    assert told == close_texts["kept_both_beside"].replace("{copy}", os.path.basename(copy))
    assert q.wait_exit() == 0
    assert q.numbers() == backup
    check_program_form(read(copy), typed(DEFAULT_GROUPS), 0)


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
    q.wait("the typing to reach the program", lambda: q.read("No1_Name")["text"], until="Typed")
    if end == "close":
        q.close()
        ended = wait_for("the program to end, or a box", lambda: q.proc.poll() is not None or q.error_box())
        assert ended is True, f"a box at the close: {q.message()!r}"
        assert q.wait_exit() == 0
        check_program_form(q.numbers(), typed(PLAYED), 49)
        assert not side_copies(workdir)
    else:
        other = file_text(PLAYED, 7, notice="Someone else's")
        write(os.path.join(workdir, "Numbers.txt"), other)
        os.kill(q.pid, signal.SIGTERM)
        assert q.wait_exit() == 0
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
    q.wait("the typing to reach the program", lambda: q.read("No1_Name")["text"], until="Gone")
    above = [str(folder) for folder in pathlib.Path(q.workdir).parents]
    there = {folder: side_copies(folder) for folder in above}
    shutil.rmtree(q.workdir)
    os.kill(q.pid, signal.SIGTERM)
    assert q.wait_exit() == 0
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


# --- a signal while the window's thread is held -------------------------------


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
    first = q.wait("the main window or a box", lambda: q.error_box() or q.main_window())
    if box is None:
        assert q.is_main(first), q.message()
    else:
        assert not q.is_main(first)
        assert q.message() == box
        q.dismiss(first)
    q.main = q.wait_main(30)
    up = time.monotonic() - gone.time
    q.close()
    assert q.wait_exit() == 0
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


def test_a_killed_save_left_whole_is_a_side_copy_at_the_next_start(quillora, close_traced, tmp_path):
    """A kill at the writer's rename leaves the whole new file under the
    writer's temporary name; the next start makes it a side copy once it is
    a minute old (it holds groups Numbers.txt does not), and leaves a newer
    one (another copy's save) alone."""
    q, tracer, _ = close_traced(
        "-e", "trace=rename,renameat,renameat2", "-e", "inject=rename,renameat,renameat2:signal=KILL"
    )
    assert q.wait_exit() == -signal.SIGKILL
    tracer.wait(10)
    left = [n for n in os.listdir(q.workdir) if n != "Numbers.txt"]
    assert len(left) == 1 and re.fullmatch(TEMPORARY.format(re.escape("Numbers.txt")), left[0]), left
    old = os.path.join(q.workdir, left[0])
    minute_ago = time.time() - 61
    os.utime(old, (minute_ago, minute_ago))
    fresh = os.path.join(q.workdir, ".Numbers.txt.quillora-save-Fresh1")
    shutil.copy(old, fresh)

    with open(old, "rb") as f:
        killed = f.read()
    again = quillora(workdir=q.workdir, env={"XDG_STATE_HOME": str(tmp_path / "state")})
    again.close_splash()
    again.wait_main()
    (copy,) = side_copies(q.workdir)
    # and a box names it once the window is up
    assert f'"{os.path.basename(copy)}"' in again.answer_box()
    assert sorted(os.listdir(q.workdir)) == sorted(
        [".Numbers.txt.quillora-save-Fresh1", "Numbers.txt", os.path.basename(copy)]
    )
    with open(copy, "rb") as f:
        assert f.read() == killed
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
    assert q.wait_exit() == 0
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
    assert q.answer_box() == texts.WRITE_ERROR
    tracer.stop()
    injected = [line for line in open(log) if "(INJECTED)" in line]
    assert injected and all(os.path.realpath(q.workdir) + ">" in line for line in injected), injected
    assert q.main_window() is not None
    check_program_form(q.numbers(), typed(PLAYED), 49)
    q.show_page("Your Numbers")
    q.set_edit("No2_Name", "Again")
    q.close()
    assert q.wait_exit() == 0, "a box came up at the second close"
    groups = typed(PLAYED)
    groups[1] = ("Again", PLAYED[1][1])
    check_program_form(q.numbers(), groups, 49)


# --- saves that meet, links, read-only files, kills, the home folder -------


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
    q.answer_box(close_texts["question_link"].replace("{leadsTo}", str(thesis)))
    told = q.answer_box()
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
    q.wait("the typing to reach the program", lambda: q.read("No1_Name")["text"], until="Typed")
    if end == "close":
        q.close()
        assert q.answer_box() == texts.CANNOT_CREATE
        assert q.main_window() is not None
        assert not side_copies(q.workdir)
        # the box says what failed, standard error why as well
        assert "Cannot create file Numbers.txt (Permission denied)." in q.output(), q.output()
    else:
        os.kill(q.pid, signal.SIGTERM)
        assert q.wait_exit() == 0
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
    q.wait("the typing to reach the program", lambda: q.read("No1_Name")["text"], until="Typed")
    write(os.path.join(q.workdir, "Numbers.txt"), other)
    tracer = strace(q.pid, "-f", "-e", "trace=link,linkat", "-e", "inject=link,linkat:signal=KILL")
    os.kill(q.pid, signal.SIGTERM)
    assert q.wait_exit() == -signal.SIGKILL
    tracer.wait(10)
    assert not side_copies(q.workdir)
    left = [n for n in os.listdir(q.workdir) if n != "Numbers.txt"]
    assert left, "the killed side copy left nothing"
    for name in left:
        path = os.path.join(q.workdir, name)
        os.utime(path, (time.time() - 3600, time.time() - 3600))

    again = quillora(workdir=q.workdir, env={"XDG_STATE_HOME": str(tmp_path / "state")})
    again.close_splash()
    again.wait_main()
    (copy,) = side_copies(q.workdir)
    check_program_form(read(copy), typed(PLAYED), 49)
    # and standard error says where it went, and so does a box once the window is up
    assert os.path.basename(copy) in again.output(), again.output()
    assert f'"{os.path.basename(copy)}"' in again.answer_box()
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
    q.wait("the typing to reach the program", lambda: q.read("No1_Name")["text"], until="Typed")
    shutil.rmtree(q.workdir)
    os.kill(q.pid, signal.SIGTERM)
    assert q.wait_exit() == 0
    assert os.listdir(above) == [b"jos\xe9"], os.listdir(above)
    (copy,) = side_copies(os.fsdecode(os.path.join(home, b".local", b"state", b"quillora")))
    check_program_form(read(copy), typed(PLAYED), 49)
    printed = q.output()
    assert os.path.basename(copy) in printed and "/.local/state/quillora/" in printed, printed
