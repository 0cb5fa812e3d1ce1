"""The installed program as the desktop menu starts it: through its launcher,
which keeps Numbers.txt in the user's data folder and puts the window's
defaults there at a first start.

    pytest tests/desktop/test_installed.py --installed ROOT

ROOT is a package unpacked into a folder (tests/install/test_package.sh).
"""

import os
import signal

import pytest
from numbers_file import DEFAULT_GROUPS, PLAYED, check_program_form, file_text


@pytest.fixture
def root(request):
    path = request.config.getoption("--installed")
    if not path:
        raise pytest.UsageError("give the unpacked package with --installed")
    return os.path.abspath(path)


def launcher(root, tmp_path):
    """The launcher, as the menu starts it, with the unpacked package's paths."""
    with open(os.path.join(root, "usr/libexec/quillora/quillora-start")) as f:
        script = f.read()
    for installed in ("/usr/bin/quillora", "/usr/share/quillora/first-start-numbers"):
        assert installed in script, f"the launcher does not name {installed}"
        script = script.replace(installed, os.path.join(root, installed.lstrip("/")))
    path = tmp_path / "start"
    path.write_text(script)
    path.chmod(0o755)
    return str(path)


@pytest.mark.parametrize("kept", [None, file_text(PLAYED, 49)], ids=["first_start", "file_kept"])
def test_menu_launcher_starts_installed_program(root, quillora, tmp_path, kept):
    """A first start (a new home folder) opens on the main window, no error
    box, with the window's defaults in the data folder; a file there is
    left byte for byte."""
    home = tmp_path / "home"
    data = home / ".local/share/quillora/Numbers.txt"
    if kept is not None:
        data.parent.mkdir(parents=True)
        data.write_bytes(kept)
    q = quillora(workdir="/", program=launcher(root, tmp_path), env={"HOME": str(home), "XDG_DATA_HOME": ""},
                 log_path=str(tmp_path / "program.log"))
    q.up()
    print(f"main window: {q.main.width} x {q.main.height} at {q.main.x}, {q.main.y}")
    found = data.read_bytes()
    if kept is None:
        check_program_form(found, DEFAULT_GROUPS, 20)
        assert q.read("MaxLottoEdit")["text"] == "20"
    else:
        assert found == kept
    q.proc.send_signal(signal.SIGTERM)
    assert q.wait_exit() == 0
    if kept is None:
        assert data.read_bytes() == found, "the program wrote back other than the defaults it was given"
    assert sorted(os.listdir(data.parent)) == ["Numbers.txt"]
