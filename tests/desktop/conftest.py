"""Fixtures of the real-desktop tests: one X desktop for the session, and the
program started in fresh working directories and always stopped."""

import json
import os
import subprocess
import sys
import time

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import DESKTOP_TOOLS, Clipboard, Desktop, Quillora, SelectionOwner, Strace, need  # noqa: E402
from numbers_file import PLAYED, file_text  # noqa: E402


def pytest_addoption(parser):
    parser.addoption(
        "--binary",
        default=os.environ.get("QUILLORA_BINARY"),
        help="the program to test (default: $QUILLORA_BINARY)",
    )
    parser.addoption("--faults-report", help="write the fault table as Markdown to this file")
    parser.addoption("--installed", help="a package unpacked into this folder (test_installed.py)")
    parser.addoption(
        "--keeper-texts",
        help="the build's keeper_texts (default: tests/keeper_texts in the build folder of --binary)",
    )


@pytest.fixture(scope="session")
def binary(request):
    path = request.config.getoption("--binary")
    if not path and request.config.getoption("--installed"):
        path = os.path.join(request.config.getoption("--installed"), "usr/bin/quillora")
    if not path:
        raise pytest.UsageError("give the program with --binary or QUILLORA_BINARY")
    path = os.path.abspath(path)
    if not os.access(path, os.X_OK):
        raise pytest.UsageError(f"no program at {path}")
    return path


@pytest.fixture(scope="session")
def close_texts(request, binary):
    """The close's sentences as the program makes them, printed by the test
    program keeper_texts of the build under test: question_changed,
    question_created, question_link (with {leadsTo} where the file a link
    leads to goes), kept_both_beside and saved_elsewhere, the last two with
    {copy} where the side copy's name or path goes."""
    path = request.config.getoption("--keeper-texts")
    if not path:
        path = os.path.join(os.path.dirname(os.path.dirname(binary)), "tests", "keeper_texts")
    if not os.access(path, os.X_OK):
        raise pytest.UsageError(f"no keeper_texts at {path}: build the tests, or give --keeper-texts")
    return json.loads(subprocess.run([path], check=True, capture_output=True).stdout)


@pytest.fixture(scope="session")
def desktop():
    """Xvfb, a session bus with the accessibility bus, and the window events."""
    need(*DESKTOP_TOOLS)
    with Desktop() as d:
        yield d


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    setattr(item, "rep_" + report.when, report)


@pytest.fixture
def quillora(request, desktop, binary, tmp_path):
    """Starts the program: quillora(numbers=b"...") in a fresh working
    directory (holding Numbers.txt with those bytes when given), or
    quillora(workdir=path) in a given one; with start=False it is made but
    not started (q.start() starts it). Every run is stopped at the end of
    the test, and a failed test shows what the program printed."""
    runs = []

    def start(numbers=None, *, workdir=None, start=True, **options):
        if workdir is None:
            workdir = str(tmp_path / f"work{len(runs) + 1}")
            os.mkdir(workdir)
            if numbers is not None:
                with open(os.path.join(workdir, "Numbers.txt"), "wb") as f:
                    f.write(numbers)
        q = Quillora(desktop, options.pop("program", binary), workdir, **options)
        runs.append(q)
        return q.start() if start else q

    yield start
    for q in runs:
        q.stop()
    failed = getattr(request.node, "rep_call", None)
    if failed is not None and failed.failed:
        for q in runs:
            print(f"--- the program's output ({q.workdir}):\n{q.output(noise=False)}")


@pytest.fixture
def read_only():
    """read_only(folder) makes a folder read-only with a bind mount of itself
    (root writes through permissions); read_only.undo(folder) makes it
    writable again. read_only.bind(folder) only mounts it, for
    read_only.set(folder) later. Every mount is undone at the end, whatever
    happened."""
    need("mount", "umount")
    mounted = []

    def mount(*args):
        subprocess.run(["mount", *args], check=True, capture_output=True)

    class ReadOnly:
        def __call__(self, folder):
            self.bind(folder)
            self.set(folder)

        def bind(self, folder):
            mount("--bind", folder, folder)
            mounted.append(folder)

        def set(self, folder):
            mount("-o", "remount,bind,ro", folder, folder)

        def undo(self, folder):
            mount("-o", "remount,bind,rw", folder, folder)

    yield ReadOnly()
    for folder in reversed(mounted):
        subprocess.run(["umount", "-l", folder], capture_output=True)


# ---- fixtures that change the system, each undone at the end whatever happened


@pytest.fixture
def tmpfs(tmp_path):
    """tmpfs(size) mounts a tmpfs of that size on a fresh folder and returns it."""
    need("mount", "umount")
    mounted = []

    def mount(size):
        folder = str(tmp_path / f"tmpfs{len(mounted) + 1}")
        os.mkdir(folder)
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", folder], check=True, capture_output=True)
        mounted.append(folder)
        return folder

    yield mount
    for folder in reversed(mounted):
        subprocess.run(["umount", "-l", folder], capture_output=True)


@pytest.fixture
def immutable():
    """immutable(path) sets the immutable flag (chattr +i), immutable.undo(path)
    clears it; every flag set is cleared at the end."""
    need("chattr")
    flagged = []

    class Immutable:
        def __call__(self, path):
            flagged.append(path)
            subprocess.run(["chattr", "+i", path], check=True, capture_output=True)

        def undo(self, path):
            subprocess.run(["chattr", "-i", path], check=True, capture_output=True)

    yield Immutable()
    for path in flagged:
        subprocess.run(["chattr", "-i", path], capture_output=True)


@pytest.fixture
def strace(tmp_path):
    """strace(pid, *options) attaches strace (e.g. with fault injection) to a
    running program; it is detached at the end whatever happened."""
    need("strace")
    attached = []

    def attach(pid, *options):
        s = Strace(pid, str(tmp_path / f"strace{len(attached) + 1}.log"), options)
        attached.append(s)
        return s

    yield attach
    for s in attached:
        if s.proc.poll() is None:
            s.proc.kill()
            s.proc.wait()


@pytest.fixture
def close_traced(quillora, strace):
    """close_traced(*options): the main window up on played groups, group 1's
    name typed over, then closed with strace holding the program, traced
    and failed as the options say. Returns the program, the tracer (a
    Strace) and its log; the tracer is ended with the test."""

    def close(*options):
        q = quillora(file_text(PLAYED, 49)).up()
        q.show_page("Your Numbers")
        q.set_edit("No1_Name", "Typed")
        tracer = strace(q.pid, *options)
        q.close()
        return q, tracer, tracer.log

    return close


@pytest.fixture
def clipboard(desktop):
    """clipboard.put(text) makes a program of the harness the clipboard's
    owner with that text (harness.SelectionOwner, returned); clipboard.get()
    reads it back as any program would. The owner ends with the test."""
    board = Clipboard(desktop)
    yield board
    board.close()


@pytest.fixture
def silent_owner(desktop):
    """silent_owner("CLIPBOARD"): a program that holds that selection and
    never answers who asks for it (as a hung one would); ended with the test."""
    owners = []

    def take(selection):
        owners.append(SelectionOwner(desktop, selection))
        return owners[-1]

    yield take
    for owner in owners:
        owner.close()


@pytest.fixture
def second_desktop():
    """A desktop of its own, for a test that ends its X server."""
    with Desktop() as d:
        yield d


# ---- the fault table's report


class FaultRow:
    """One row of the fault table: what was done, what a user should meet,
    and what was seen. saw() notes an observation; done() fails the test when
    any of them was not as expected."""

    def __init__(self, section, fault, expected):
        self.section, self.fault, self.expected = section, fault, expected
        self.observed = []
        self.wrong = []

    def saw(self, ok, good, bad=None):
        text = good if ok else (bad or good)
        self.observed.append(text)
        if not ok:
            self.wrong.append(text)
        return ok

    def note(self, text):
        self.observed.append(text)

    def done(self):
        assert not self.wrong, "; ".join(self.wrong)


@pytest.fixture
def fault_row(request):
    """fault_row(section, fault, expected): the row this test fills in."""

    def make(section, fault, expected):
        request.node.fault_row = FaultRow(section, fault, expected)
        return request.node.fault_row

    return make


def pytest_configure(config):
    config.fault_rows = []
    config.started = time.monotonic()


def pytest_runtest_teardown(item):
    row = getattr(item, "fault_row", None)
    if row is not None:
        item.config.fault_rows.append((item, row))


def pytest_sessionfinish(session):
    path = session.config.getoption("--faults-report")
    rows = session.config.fault_rows
    if not path or not rows:
        return
    lines = [
        "# Faults injected into the real program",
        "",
        f"Program: `{session.config.getoption('--binary')}`; {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; "
        f"{time.monotonic() - session.config.started:.0f} s.",
        "",
        "| Section | Fault | Expected | Observed | Result | Test |",
        "|---|---|---|---|---|---|",
    ]
    failed = 0
    for item, row in rows:
        reports = [getattr(item, "rep_" + when, None) for when in ("setup", "call", "teardown")]
        if any(r is not None and r.failed for r in reports):
            result = "FAIL"
            failed += 1
        elif any(r is not None and r.skipped for r in reports):
            result = "SKIP"
        else:
            result = "PASS"
        observed = ", ".join(row.observed) or "-"
        cells = [row.section, row.fault, row.expected, observed, result, f"`{item.name}`"]
        lines.append("| " + " | ".join(" ".join(c.split()).replace("|", "\\|") for c in cells) + " |")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    print(f"\nfaults: {len(rows)} rows, {failed} failed; table in {path}")
