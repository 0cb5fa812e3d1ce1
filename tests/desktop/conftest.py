"""Fixtures of the real-desktop tests: one X desktop for the session, and the
program started in fresh working directories and always stopped."""

import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Desktop, Quillora, missing_tools  # noqa: E402


def pytest_addoption(parser):
    parser.addoption(
        "--binary",
        default=os.environ.get("QUILLORA_BINARY"),
        help="the program to test (default: $QUILLORA_BINARY)",
    )


@pytest.fixture(scope="session")
def binary(request):
    path = request.config.getoption("--binary")
    if not path:
        raise pytest.UsageError("give the program with --binary or QUILLORA_BINARY")
    path = os.path.abspath(path)
    if not os.access(path, os.X_OK):
        raise pytest.UsageError(f"no program at {path}")
    return path


def need(*tools):
    """Skips the test when a tool it needs is not installed, naming the tool."""
    missing = missing_tools(tools)
    if missing:
        pytest.skip("missing " + ", ".join(missing) + ": scripts/setup.sh with QUILLORA_TEST_DEPS=1 installs it")


@pytest.fixture(scope="session")
def desktop():
    """Xvfb, a session bus with the accessibility bus, and the window events."""
    need("Xvfb", "xdotool", "xwininfo", "import", "dbus-daemon")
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
            print(f"--- the program's output ({q.workdir}):\n{q.output()}")


@pytest.fixture
def read_only():
    """read_only(folder) makes a folder read-only with a bind mount of itself
    (root writes through permissions); read_only.undo(folder) makes it
    writable again. Every mount is undone at the end, whatever happened."""
    need("mount", "umount")
    mounted = []

    class ReadOnly:
        def __call__(self, folder):
            subprocess.run(["mount", "--bind", folder, folder], check=True, capture_output=True)
            mounted.append(folder)
            subprocess.run(["mount", "-o", "remount,bind,ro", folder, folder], check=True, capture_output=True)

        def undo(self, folder):
            subprocess.run(["mount", "-o", "remount,bind,rw", folder, folder], check=True, capture_output=True)

    yield ReadOnly()
    for folder in reversed(mounted):
        subprocess.run(["umount", "-l", folder], capture_output=True)
