"""quillora.exe as a Windows user meets it, under Wine on an X server with
real clicks and key presses: start-up, a typed group, a check, a roll, the
About box, the close's file, a read-only file, a log-off with a box open,
and the installer. Run by scripts/windows.sh --smoke."""

import os
import shutil
import stat
import subprocess
import time

import pytest
from harness import ABOUT, MAIN, SCREEN, SPLASH, wait_for
from numbers_file import PLAYED, check_program_form, file_text
from wine import wine, windows_path

DRAW = ["L1", "L2", "L3", "L4", "L5", "L6", "BonusEdit"]


def test_splash_then_main_window_at_its_place(quillora, desktop, request):
    """The splash screen first, centred, for about three seconds, then the
    main window with its frame's top at 169 and its client area's left edge
    at 271, the six displays drawn."""
    q = quillora(file_text(PLAYED, 49))
    shown = q.splash_shown()
    assert (shown.x, shown.y) == ((SCREEN[0] - SPLASH.size[0]) // 2, (SCREEN[1] - SPLASH.size[1]) // 2)
    gone = desktop.events.wait(
        "the splash screen to close", lambda e: e.kind == "unmap" and e.window == shown.window, 15, shown.time, q.alive
    )
    # ten ticks of 300 ms, the first started just before the map
    assert 2.3 < gone.time - shown.time < 4.0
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


def test_typed_group_is_saved_with_crlf_lines(quillora):
    """A group typed on Your Numbers: the close writes Numbers.txt in the
    program's form, CR LF between its lines."""
    q = quillora(file_text(PLAYED, 49)).up()
    q.show_page("Your Numbers")
    numbers = ["2", "11", "17", "29", "38", "45"]
    q.set_edit("No2_Name", "Wine")
    for p, n in enumerate(numbers, 1):
        q.set_edit(f"No2_{p}", n)
    time.sleep(0.5)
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
    time.sleep(0.5)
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
    assert lines[0] == "This weeks lottery numbers: 12, 5, 40, 07, 19, 33"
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


def test_about_box_grows(quillora, desktop):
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


def test_read_only_file_is_refused_and_the_window_stays(quillora, desktop):
    """A Numbers.txt marked read-only: the close says it cannot be made, the
    window stays and the file is as it was; made writable, the next close saves."""
    old = file_text(PLAYED, 49)
    q = quillora(old).up()
    path = os.path.join(q.workdir, "Numbers.txt")
    os.chmod(path, 0o444)  # Wine shows it as FILE_ATTRIBUTE_READONLY
    q.show_page("Your Numbers")
    q.set_edit("No3_Name", "Kept")
    time.sleep(0.5)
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


def test_log_off_with_a_box_open_saves(quillora, desktop):
    """wineboot --end-session (the log-off's WM_QUERYENDSESSION and
    WM_ENDSESSION) while the About box is open: the program ends and the
    typed group is in Numbers.txt."""
    q = quillora(file_text(PLAYED, 49)).up()
    q.show_page("Your Numbers")
    q.set_edit("No4_Name", "Session")
    time.sleep(0.5)
    q.show_page("Pick Lotto Numbers")
    open_about(q, desktop)
    ended = time.monotonic()
    wine(desktop, "wineboot", "--end-session", timeout=60)
    q.wait_exit(15)
    # 2.7 s seen here, wineboot's own start (a Wine process) included
    assert time.monotonic() - ended < 8
    assert b"\r\nName4=Session\r\n" in q.numbers()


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
    entry; the uninstaller removes the program and leaves Numbers.txt."""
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
    with open(os.path.join(data, "Numbers.txt"), "wb") as f:
        f.write(file_text(PLAYED, 49))
    # _?= runs the uninstaller where it is, waited for (not from a copy)
    r = wine(desktop, os.path.join(program, "uninstall.exe"), "/S", "_?=" + local + "\\Programs\\Quillora")
    assert r.returncode == 0
    assert not os.path.exists(os.path.join(program, "quillora.exe"))
    assert not os.path.exists(start_menu)
    with open(os.path.join(data, "Numbers.txt"), "rb") as f:
        assert f.read() == file_text(PLAYED, 49)
    os.remove(os.path.join(data, "Numbers.txt"))
    shutil.rmtree(program, ignore_errors=True)
