"""Two copies of the program on one folder: each keeps what its user typed,
in Numbers.txt or in a side copy of its own, also when both end together
and one's rename is held back. The real program under Xvfb."""

import os
import re
import signal
import time

from harness import read, saved_in, side_copies, stopped_threads, wait_for, write
from numbers_file import PLAYED, check_program_form, file_text, typed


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
    first.answer_box(close_texts["question_changed"])
    first.answer_box()
    assert first.wait_exit() == 0
    assert first.numbers() == saved
    (copy,) = side_copies(first.workdir)
    check_program_form(read(copy), PLAYED, 49)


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
        second.wait("the typing to reach the second copy", lambda: second.read("No1_Name")["text"], until="Second")
        write(os.path.join(first.workdir, "Numbers.txt"), other)
        # early in a second, so both copies name their side copies in it
        time.sleep(1.05 - time.time() % 1)
        os.kill(first.pid, signal.SIGTERM)
        os.kill(second.pid, signal.SIGTERM)
        assert first.wait_exit() == 0 and second.wait_exit() == 0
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
    first = quillora(file_text(PLAYED, 49)).up()
    first.show_page("Your Numbers")
    first.set_edit("No1_Name", "First")
    second = up_beside(quillora, first)
    second.show_page("Your Numbers")
    second.set_edit("No1_Name", "Second")
    second.wait("the typing to reach the second copy", lambda: second.read("No1_Name")["text"], until="Second")
    first.wait("the typing to reach the first copy", lambda: first.read("No1_Name")["text"], until="First")
    held = "rename,renameat,renameat2"
    strace(first.pid, "-f", "-e", f"trace={held}", "-e", f"inject={held}:delay_enter=1500000")
    os.kill(first.pid, signal.SIGTERM)
    wait_for("the first copy's rename to be held", lambda: stopped_threads(first.pid, *held.split(",")))
    os.kill(second.pid, signal.SIGTERM)
    assert first.wait_exit() == 0 and second.wait_exit() == 0
    found = groups_found(first.workdir)
    assert sorted(found) == ["First", "Second"], f"Numbers.txt and the side copies hold {found}"
    for q, name in [(first, "First"), (second, "Second")]:
        if check_program_form(first.numbers())[2] != f"Name1={name}":
            (path,) = saved_in(close_texts)[1].findall(q.output())
            check_program_form(read(path), typed(PLAYED, name), 49)
