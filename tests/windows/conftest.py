"""Fixtures of the Windows smoke suite: the real quillora.exe under Wine on
an X server of its own (harness.Desktop), driven by real input. Wine's
windows are X windows there; with no window manager Wine draws their frames
itself (the prefix's X11 driver is set to Managed=N by scripts/windows.sh)."""

import os
import shutil
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "desktop"))
from harness import DESKTOP_TOOLS, Desktop, need  # noqa: E402
from wine import WineQuillora  # noqa: E402


def pytest_addoption(parser):
    parser.addoption("--exe", help="the quillora.exe to test")
    parser.addoption("--setup", help="the installer to test (quillora-<version>-setup.exe)")
    parser.addoption(
        "--windows-faces",
        action="store_true",
        help="run in a prefix of its own (WINEPREFIX-windows-faces) with only the faces Windows has: "
        "Wine's own, in the prefix's Fonts folder, none of the machine's",
    )


@pytest.fixture(scope="session")
def exe(request):
    path = request.config.getoption("--exe")
    if not path or not os.path.isfile(path):
        raise pytest.UsageError("give the program with --exe")
    return os.path.abspath(path)


@pytest.fixture(scope="session")
def tool(exe):
    """tool("session_end"): a program the cross-build made for the suite,
    beside quillora.exe."""

    def path(name):
        found = os.path.join(os.path.dirname(exe), name + ".exe")
        if not os.path.isfile(found):
            raise pytest.UsageError(f"{found} is missing: scripts/windows.sh builds it with the tests")
        return found

    return path


WINE_FONTS = "/usr/share/wine/fonts"


def windows_faces_prefix(d, prefix):
    """A prefix whose Wine finds only the faces a stock Windows has (its own
    versions of them): fontconfig is given no folder, and Wine's faces are
    in the prefix's Fonts folder, where Windows keeps its own."""
    d.env["FONTCONFIG_FILE"] = os.path.join(HERE, "no-fonts.conf")
    d.env["WINEPREFIX"] = prefix
    if not os.path.isfile(os.path.join(prefix, "system.reg")):
        unmanaged = ["reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/d", "N", "/f"]
        for command in (["wineboot", "--init"], unmanaged):
            subprocess.run(["wine", *command], env=d.env, capture_output=True, timeout=300)
            subprocess.run(["wineserver", "-w"], env=d.env, timeout=300)
    fonts = os.path.join(prefix, "drive_c", "windows", "Fonts")
    for face in os.listdir(WINE_FONTS):
        if not os.path.exists(os.path.join(fonts, face)):
            shutil.copy(os.path.join(WINE_FONTS, face), fonts)


@pytest.fixture(scope="session")
def windows_faces(request):
    return request.config.getoption("--windows-faces")


@pytest.fixture(scope="session")
def desktop(windows_faces):
    need(*DESKTOP_TOOLS, "wine")
    if not os.environ.get("WINEPREFIX"):
        raise pytest.UsageError("WINEPREFIX: the Wine prefix scripts/windows.sh made")
    with Desktop() as d:
        d.env.update(WINEPREFIX=os.environ["WINEPREFIX"], WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        if windows_faces:
            windows_faces_prefix(d, os.environ["WINEPREFIX"].rstrip("/") + "-windows-faces")
        yield d


@pytest.fixture
def quillora(request, desktop, exe, tmp_path):
    """quillora(numbers=b"...") starts the program in a fresh folder (with
    Numbers.txt holding those bytes when given); every run is stopped at the
    end of the test, and a failed test shows what the program printed."""
    runs = []

    def start(numbers=None, workdir=None, start=True):
        folder = workdir or tmp_path / f"run{len(runs)}"
        os.makedirs(folder, exist_ok=True)
        if numbers is not None:
            (folder / "Numbers.txt").write_bytes(numbers)
        q = WineQuillora(desktop, exe, str(folder))
        runs.append(q)
        return q.start() if start else q

    yield start
    failed = getattr(request.node, "rep_call", None) is not None and request.node.rep_call.failed
    for q in runs:
        if q.proc is not None:
            q.stop()
            if failed:
                print(f"--- quillora.exe's output ({q.workdir}):\n{q.output(noise=False)}")


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    setattr(item, "rep_" + report.when, report)
