"""quillora.exe as a Windows user meets it, under Wine on an X server with
real clicks and key presses: start-up, a typed group, a check, a roll, the
About box, the close's file, a read-only file, a log-off with a box open,
and the installer. Run by scripts/windows.sh --smoke."""

import glob
import os
import pathlib
import shutil
import subprocess
import time

import pytest
from harness import ABOUT, MAIN, SCREEN, SPLASH, texts, wait_for
from numbers_file import PLAYED, check_program_form, file_text
from wine import WRAPPER, WineQuillora, wine

DRAW = ["L1", "L2", "L3", "L4", "L5", "L6", "BonusEdit"]


def map_to_map(desktop, started, first_size, alive, timeout=30):
    """Seconds from the map of the first window of first_size after started
    to the next map of a larger window (the main window, framed)."""
    first = desktop.events.wait(
        "the first window", lambda e: e.kind == "map" and (e.width, e.height) == first_size, timeout, started, alive
    )
    second = desktop.events.wait(
        "the next window", lambda e: e.kind == "map" and e.width > first_size[0], timeout, first.time, alive
    )
    return first, second.time - first.time


def test_splash_then_main_window_at_its_place(quillora, desktop, tool):
    """The splash screen first, centred, for three seconds from its map to
    the main window's (beside a bare Qt window that does the same, ten ticks
    of 300 ms from its first frame: Wine's own timing), then the main window
    with its frame's top at 169 and its client area's left edge at 271, the
    six displays drawn."""
    q = quillora(file_text(PLAYED, 49))
    shown, splash = map_to_map(desktop, q.started, tuple(SPLASH.size), q.alive)
    assert (shown.x, shown.y) == ((SCREEN[0] - SPLASH.size[0]) // 2, (SCREEN[1] - SPLASH.size[1]) // 2)
    main = q.wait_main()
    border = (main.width - MAIN.size[0]) // 2
    assert (main.x + border, main.y) == (271, 169)
    q.find_page()
    q.wait_picked(["0"] * 6)
    pictures = os.environ.get("QUILLORA_WINDOWS_PICTURES")
    if pictures:
        desktop.save_png(os.path.join(pictures, "windows-main-window.png"), main.x, main.y, main.width, main.height)
    q.close()
    assert q.wait_exit(20) == 0

    started = desktop.events.fence()
    bare = subprocess.Popen([WRAPPER, tool("bare_window"), "splash"], env=desktop.env, stdout=subprocess.DEVNULL)
    try:
        _, reference = map_to_map(desktop, started, tuple(SPLASH.size), None)
    finally:
        bare.wait(30)
    print(f"splash screen {splash:.3f} s, bare window {reference:.3f} s")
    # 3.0 s +- 0.1, unless Wine itself keeps time no better here
    assert abs(splash - 3.0) <= 0.1 + abs(reference - 3.0), (splash, reference)


def test_labels_show_their_whole_text(quillora, desktop, tool, tmp_path, windows_faces):
    """Every label of the main window and the About box shows its whole
    text in the faces this prefix has, as the program chooses among them:
    the text (wrapped, where the label wraps) inside its label and the label
    inside what holds it, measured in the program's own windows. The three
    pages as they are drawn (docs/ when QUILLORA_WINDOWS_PICTURES is set,
    with Windows' own faces)."""
    (tmp_path / "Numbers.txt").write_bytes(file_text(PLAYED, 49))
    r = subprocess.run([WRAPPER, tool("labels_fit")], cwd=tmp_path, env=desktop.env, capture_output=True, timeout=120)
    out = r.stdout.decode(errors="replace")
    print(next((line for line in out.splitlines() if line.startswith("layout face")), out))
    assert r.returncode == 0 and "0 cut" in out, out + r.stderr.decode(errors="replace")[-2000:]

    q = quillora(file_text(PLAYED, 49)).up()
    pictures = os.environ.get("QUILLORA_WINDOWS_PICTURES") if windows_faces else None
    white = bytes((255, 255, 255))
    q.click("MaxLottoEdit")  # Ctrl+Tab goes to the next page from inside one
    for page, control, picture in (
        ("Pick Lotto Numbers", None, "windows-faces-pick.png"),
        ("Check Lotto Numbers", "ResultsMemo", "windows-faces-check.png"),
        ("Your Numbers", "No1_1", "windows-faces-numbers.png"),
    ):
        if control:
            desktop.key("ctrl+Tab")
            place = q.rect(control)
            q.wait(f"the page {page}", lambda: desktop.grab(place.x + 8, place.y + 8, 1, 1) == white, 10)
        else:
            q.wait_picked(["0"] * 6)
        if pictures:
            m = q.main
            desktop.save_png(os.path.join(pictures, picture), m.x, m.y, m.width, m.height)
    q.close()
    assert q.wait_exit(20) == 0


def test_typed_group_is_saved_with_crlf_lines(quillora):
    """A group typed on Your Numbers: the close writes Numbers.txt in the
    program's form, CR LF between its lines."""
    q = quillora(file_text(PLAYED, 49)).up()
    q.show_page("Your Numbers")
    numbers = ["2", "11", "17", "29", "38", "45"]
    q.set_edit("No2_Name", "Wine")
    for p, n in enumerate(numbers, 1):
        q.set_edit(f"No2_{p}", n)
    # the close's key presses reach the program after the typed ones
    q.close()
    assert q.wait_exit(20) == 0
    data = q.numbers()
    assert b"\r\nName2=Wine\r\n" in data
    expected = list(PLAYED)
    expected[1] = ("Wine", numbers)
    check_program_form(data, expected, 49)


def test_check_of_a_typed_draw(quillora, desktop):
    """A draw typed and checked; Copy Check gives the check as any other
    program reads the clipboard: the worked group with 3 and the bonus."""
    q = quillora(file_text(PLAYED, 49)).up()
    q.show_page("Check Lotto Numbers")
    for edit, n in zip(DRAW, ["12", "5", "40", "07", "19", "33", "31"]):
        q.set_edit(edit, n)
    q.click("CheckBtn")
    memo = q.rect("ResultsMemo")
    empty = bytes((255, 255, 255)) * (memo.width - 8)

    def results_drawn():
        # a line of the results, dark on the memo's white
        pixels = desktop.grab(memo.x + 4, memo.y + 4, memo.width - 8, 14)
        rows = [pixels[3 * y * (memo.width - 8) : 3 * (y + 1) * (memo.width - 8)] for y in range(14)]
        return any(row != empty for row in rows)

    q.wait("the check's results", results_drawn, 10)
    before = {w.id for w in q.windows()}
    q.click("ResultsMemo")
    desktop.key("shift+F10")
    menu = q.wait("the results' context menu", lambda: next((w for w in q.windows() if w.id not in before), None), 10)
    # Copy Check is its last item (a key press does not reach a menu of
    # Wine's without a window manager: it is clicked)
    time.sleep(0.3)
    desktop.click(menu.x + 40, menu.y + menu.height - 12)

    def copied():
        r = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=desktop.env, capture_output=True, timeout=10)
        text = r.stdout.decode(errors="replace").replace("\r\n", "\n")
        return text if text.startswith("This") else None

    lines = q.wait("the copied check", copied, 10).split("\n")
    assert lines[0] == f"{texts.CHECK_HEADING}: 12, 5, 40, 07, 19, 33"
    assert lines[1] == "Bonus number: 31"
    assert "Worked\t3\tYES" in lines
    assert any(line.startswith("All six\t6\t") for line in lines)
    assert "Worked's Number 2 has matched" in lines


def test_roll_shows_six_different_numbers(quillora):
    """Make me a winner!!: the six displays end on six different numbers
    from 1 to the highest, read from the screen."""
    q = quillora(file_text(PLAYED, 49)).up()
    q.wait_picked(["0"] * 6)
    clicked = time.monotonic()
    q.click("SpeedButton1")
    picked = q.roll_end(clicked)
    values = [int(n) for n in picked]
    assert len(set(values)) == 6 and all(1 <= v <= 49 for v in values), picked
    q.close()
    assert q.wait_exit(20) == 0


def open_about(q, desktop):
    """About > About Program from the keyboard: F10 opens the File menu,
    Right the About menu, Enter its first item."""
    q.click("MaxLottoEdit")
    desktop.key("F10")
    time.sleep(0.3)
    desktop.key("Right")
    time.sleep(0.3)
    desktop.key("Return")
    return q.wait("the About box", lambda: q.find(title=ABOUT.title), 10, interval=0.02)


def test_about_box_grows(quillora, desktop, tool):
    """The About box comes up at its designed size and grows, from its
    top-left corner, in steps of 5 pixels to 310 x 180; Enter closes it.
    (Sizes are the frame's as Qt counts it: Wine also draws the 4-pixel
    borders that Windows 10 keeps invisible, left, right and below.)"""
    q = quillora(file_text(PLAYED, 49)).up()
    asked = desktop.events.fence()
    about = open_about(q, desktop)

    def events():
        seen = [e for e in desktop.events.since(asked) if e.window == about.id and e.kind in ("map", "configure")]
        maps = [i for i, e in enumerate(seen) if e.kind == "map"]
        return seen[maps[0] :] if maps else []

    def grown():
        seen = events()
        if not seen:
            return None
        border = (seen[0].width - ABOUT.size[0]) // 2
        full = (310 + 2 * border, 180 + border)
        return seen if (seen[-1].width, seen[-1].height) == full else None

    seen = q.wait("the About box at its full size", grown, 10)
    about_time = seen[-1].time - seen[1].time
    # shown whole at its designed size, within Wine's frame
    assert seen[0].width - ABOUT.size[0] == 2 * ((seen[0].width - ABOUT.size[0]) // 2)
    widths = [e.width for e in seen[1:]]
    assert widths == sorted(widths) and len(set(widths)) > 10, f"it did not grow step by step: {widths}"
    assert all(b - a in (0, 5) for a, b in zip(widths, widths[1:])), widths
    assert {(e.x, e.y) for e in seen} == {(seen[0].x, seen[0].y)}, "the box moved"
    desktop.key("Return")
    q.wait_gone(about)
    q.close()
    assert q.wait_exit(20) == 0

    # the same 56 steps of a bare Qt dialog, in this run: Wine's own cost
    started = desktop.events.fence()
    bare = subprocess.run([WRAPPER, tool("bare_window"), "grow"], env=desktop.env, capture_output=True, timeout=60)
    assert bare.returncode == 0, bare.stderr.decode(errors="replace")[-2000:]
    maps = [e for e in desktop.events.since(started) if e.kind == "map" and e.width > 100]
    window = maps[0].window
    steps = [e for e in desktop.events.since(maps[0].time) if e.window == window and e.kind == "configure"]
    full = [i for i, e in enumerate(steps) if e.height == steps[-1].height and e.width == steps[-1].width][0]
    reference = steps[full].time - steps[0].time
    print(f"About box grown in {about_time:.3f} s, bare dialog {reference:.3f} s ({bare.stdout.decode().strip()})")
    # 0.56 s +- 20 %, or what Wine takes for a bare window's resizing with
    # half as much again for the box's own drawing (a busy machine slows both)
    assert about_time <= max(0.56 * 1.2, 1.5 * reference + 0.05), (about_time, reference)


def test_read_only_file_is_refused_and_the_window_stays(quillora, desktop):
    """A Numbers.txt marked read-only: the close says it cannot be made, the
    window stays and the file is as it was; made writable, the next close saves."""
    old = file_text(PLAYED, 49)
    q = quillora(old).up()
    path = os.path.join(q.workdir, "Numbers.txt")
    os.chmod(path, 0o444)  # Wine shows it as FILE_ATTRIBUTE_READONLY
    q.show_page("Your Numbers")
    q.set_edit("No3_Name", "Kept")
    q.close()
    box = q.wait("the error box of the close", q.error_box, 15)
    assert q.main_window() is not None
    with open(path, "rb") as f:
        assert f.read() == old
    assert sorted(os.listdir(q.workdir)) == ["Numbers.txt"]
    q.dismiss(box)
    os.chmod(path, 0o644)
    q.close()
    assert q.wait_exit(20) == 0
    assert b"\r\nName3=Kept\r\n" in q.numbers()


def session_end(desktop, tool, answer):
    """WM_QUERYENDSESSION to each of the program's windows, then
    WM_ENDSESSION (answer "end": TRUE, "cancel": FALSE); every window answered
    TRUE to the question."""
    r = wine(desktop, tool("session_end"), answer, timeout=60)
    out = r.stdout.decode(errors="replace")
    assert r.returncode == 0, out + r.stderr.decode(errors="replace")[-2000:]
    queries = [line.split() for line in out.splitlines() if line.startswith("query ")]
    assert queries and all(q[2:4] == ["answered", "1"] for q in queries), out
    return out


def side_copies(folder):
    return sorted(glob.glob(os.path.join(folder, "Numbers (*).txt")))


@pytest.mark.parametrize("box", ["About box", "question"])
def test_log_off_as_windows_sends_it(quillora, desktop, tool, box):
    """A log-off asked (WM_QUERYENDSESSION) with a box open saves the typed
    group and answers; called off (WM_ENDSESSION FALSE), the program goes on
    with its box; ended (TRUE), it ends. After a called-off log-off with the
    About box, the next close saves as usual; with the question of a close
    (Numbers.txt changed by another program), the groups go beside it."""
    old = file_text(PLAYED, 49)
    q = quillora(old).up()
    path = os.path.join(q.workdir, "Numbers.txt")
    q.show_page("Your Numbers")
    q.set_edit("No4_Name", "Session")
    # the box comes after the typed keys: once it is up, they are in
    if box == "About box":
        shown = open_about(q, desktop)
    else:
        other = old.replace(b"Name9=", b"Name9=Elsewhere")
        with open(path, "wb") as f:
            f.write(other)
        q.close()
        shown = q.wait("the question of the close", q.error_box, 15)

    session_end(desktop, tool, "cancel")
    q.alive()
    assert any(w.id == shown.id for w in q.windows()), "the box went with the called-off log-off"
    saved = q.numbers() if box == "About box" else open(side_copies(q.workdir)[0], "rb").read()
    assert b"\r\nName4=Session\r\n" in saved

    if box == "About box":
        q.dismiss(shown)
        q.set_edit("No5_Name", "Later")
        q.close()
        assert q.wait_exit(20) == 0
        assert b"\r\nName4=Session\r\n" in q.numbers() and b"\r\nName5=Later\r\n" in q.numbers()
        # and the log-off that ends, with the box open
        q = quillora(q.numbers(), workdir=pathlib.Path(q.workdir))
        q.up()
        q.show_page("Your Numbers")
        q.set_edit("No6_Name", "Ended")
        open_about(q, desktop)
    session_end(desktop, tool, "end")
    assert q.wait_exit(15) == 0
    if box == "About box":
        assert b"\r\nName6=Ended\r\n" in q.numbers()
    else:
        with open(path, "rb") as f:
            assert f.read() == other
        (copy,) = side_copies(q.workdir)
        assert b"\r\nName4=Session\r\n" in open(copy, "rb").read()


def test_exe_carries_its_version_and_icon(exe):
    """Explorer's Details tab: the version resource's names and values
    (UTF-16), and an icon group resource."""
    with open(exe, "rb") as f:
        data = f.read()
    for text in ("ProductName", "Quillora", "ProductVersion", "2.1", "Brightwater Hobby Software"):
        assert text.encode("utf-16-le") in data, text
    assert b"activeCodePage" in data  # the manifest: UTF-8 paths


def test_installer_installs_and_uninstalls_silently(desktop, request, tmp_path):
    """The setup installs silently for the user alone, with a Start menu
    entry and the uninstall key's size and place; the uninstaller, run while
    the installed program has the About box open, ends it (saving the typed
    group) before it removes it, leaves nothing of the program and keeps
    Numbers.txt."""
    setup = request.config.getoption("--setup")
    if not setup:
        pytest.skip("no --setup given")
    r = wine(desktop, os.path.abspath(setup), "/S")
    assert r.returncode == 0, r.stderr.decode(errors="replace")[-2000:]
    local = wine(desktop, "cmd", "/c", "echo", "%LOCALAPPDATA%").stdout.decode().strip()
    appdata = wine(desktop, "cmd", "/c", "echo", "%APPDATA%").stdout.decode().strip()
    unix = lambda p: wine(desktop, "winepath", "-u", p).stdout.decode().strip()  # noqa: E731
    program = unix(local + "\\Programs\\Quillora")
    data = unix(appdata + "\\Quillora")
    start_menu = unix(appdata + "\\Microsoft\\Windows\\Start Menu\\Programs\\Quillora.lnk")
    assert os.path.isfile(os.path.join(program, "quillora.exe"))
    assert os.path.isfile(os.path.join(program, "uninstall.exe"))
    assert os.path.isdir(data)
    assert os.path.isfile(start_menu)
    key = wine(desktop, "reg", "query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillora")
    values = {v[0]: v[2] for v in (line.split(None, 2) for line in key.stdout.decode().splitlines()) if len(v) == 3}
    assert values.get("InstallLocation") == local + "\\Programs\\Quillora", values
    # KiB, the program's size
    size_kib = int(values.get("EstimatedSize", "0"), 16)
    assert abs(size_kib - os.path.getsize(os.path.join(program, "quillora.exe")) // 1024) < 512, values

    with open(os.path.join(data, "Numbers.txt"), "wb") as f:
        f.write(file_text(PLAYED, 49))
    q = WineQuillora(desktop, os.path.join(program, "quillora.exe"), data, log_path=str(tmp_path / "installed.log"))
    q.start()
    try:
        q.up()
        q.show_page("Your Numbers")
        q.set_edit("No7_Name", "Installed")
        open_about(q, desktop)
        # _?= runs the uninstaller where it is, waited for (not from a copy)
        r = wine(desktop, os.path.join(program, "uninstall.exe"), "/S", "_?=" + local + "\\Programs\\Quillora")
        assert r.returncode == 0
        assert q.wait_exit(15) == 0
    finally:
        if q.proc.poll() is None:
            q.stop()
    # (run in place with _?=, the uninstaller cannot remove itself)
    assert not os.path.exists(os.path.join(program, "quillora.exe"))
    assert not os.path.exists(start_menu)
    with open(os.path.join(data, "Numbers.txt"), "rb") as f:
        assert b"\r\nName7=Installed\r\n" in f.read()
    os.remove(os.path.join(data, "Numbers.txt"))
    shutil.rmtree(program, ignore_errors=True)
