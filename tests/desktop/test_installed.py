"""The installed program as the desktop menu starts it: through its launcher,
which keeps Numbers.txt in the user's data folder.

    pytest tests/desktop/test_installed.py --installed ROOT

ROOT is a package unpacked into a folder (tests/install/test_package.sh).
"""

import os
import signal

import pytest
from harness import texts
from numbers_file import check_program_form


@pytest.fixture
def root(request):
    path = request.config.getoption("--installed")
    if not path:
        raise pytest.UsageError("give the unpacked package with --installed")
    return os.path.abspath(path)


def test_menu_launcher_starts_installed_program(root, quillora, tmp_path):
    # the launcher, as the menu starts it, with the installed binary in its place
    with open(os.path.join(root, "usr/libexec/quillora/quillora-start")) as f:
        script = f.read().replace("/usr/bin/quillora", os.path.join(root, "usr/bin/quillora"))
    launcher = tmp_path / "start"
    launcher.write_text(script)
    launcher.chmod(0o755)
    home = tmp_path / "home"
    home.mkdir()
    q = quillora(workdir="/", program=str(launcher), env={"HOME": str(home), "XDG_DATA_HOME": ""},
                 log_path=str(tmp_path / "program.log"))
    q.up(load_error=texts.MISSING_FILE)
    print(f"main window: {q.main.width} x {q.main.height} at {q.main.x}, {q.main.y}")
    q.proc.send_signal(signal.SIGTERM)
    assert q.wait_exit() == 0
    data = home / ".local/share/quillora/Numbers.txt"
    assert data.exists(), "no Numbers.txt in the user's data folder"
    check_program_form(data.read_bytes())
