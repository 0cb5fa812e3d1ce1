"""The command line, before any window: --help and --version answer and end
at once, with or without a display, and touch no file; without a display the
program says so in one sentence and ends with 1. Needs no X server."""

import os
import subprocess

import pytest

# Where an answer would come from if the program went on to open a window:
# none (it must fail), one that cannot be reached (it must fail), and Qt's
# offscreen platform (it would start and never end by itself).
PLACES = {
    "no_display": {},
    "unreachable_display": {"DISPLAY": ":59999"},
    "offscreen": {"QT_QPA_PLATFORM": "offscreen"},
}


def run(binary, args, place, tmp_path, timeout=10):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env.update(place)
    env["HOME"] = str(tmp_path / "home")
    workdir = tmp_path / "work"
    workdir.mkdir()
    result = subprocess.run([binary, *args], cwd=workdir, env=env, capture_output=True, timeout=timeout)
    return result, sorted(p.name for p in workdir.iterdir())


@pytest.mark.parametrize("place", PLACES.values(), ids=PLACES.keys())
@pytest.mark.parametrize("args", [["--help"], ["-h"], ["-platform", "offscreen", "--help"]], ids=" ".join)
def test_help(binary, tmp_path, args, place):
    result, left = run(binary, args, place, tmp_path)
    assert (result.returncode, result.stderr) == (0, b"")
    text = result.stdout.decode()
    assert text.startswith("Usage: quillora [--help | --version]\n")
    for said in ("--version", "Numbers.txt", "~/.local/share/quillora"):
        assert said in text
    assert left == []


@pytest.mark.parametrize("place", PLACES.values(), ids=PLACES.keys())
def test_version(binary, tmp_path, place):
    result, left = run(binary, ["--version"], place, tmp_path)
    assert (result.returncode, result.stdout, result.stderr) == (0, b"Quillora 2.1\n", b"")
    assert left == []


@pytest.mark.parametrize(
    "place, named",
    [
        pytest.param({}, "DISPLAY and WAYLAND_DISPLAY are not set", id="none_set"),
        pytest.param({"DISPLAY": ":59999"}, "DISPLAY is :59999", id="unreachable"),
        pytest.param({"QT_QPA_PLATFORM": "no-such-platform"}, "QT_QPA_PLATFORM is no-such-platform", id="bad_platform"),
    ],
)
@pytest.mark.parametrize("args", [[], ["--bogus"]], ids=["no_arguments", "unknown_argument"])
def test_no_display_is_one_sentence_and_exit_1(binary, tmp_path, args, place, named):
    result, left = run(binary, args, place, tmp_path)
    assert result.returncode == 1, result.stderr
    assert result.stdout == b""
    lines = result.stderr.decode().splitlines()
    assert len(lines) == 1, lines
    assert lines[0].startswith("quillora: ") and lines[0].endswith(".")
    assert named in lines[0]
    assert left == []
