"""A hostile clipboard: held by a program that never answers, or holding 50
MB; every way to paste gives up within 2 s or at 16 MB, says so in a box,
pastes nothing, and the window goes on. On the built program through the X
server's real clipboard."""

import pytest

from test_clipboard import choose, draw


NO_ANSWER = "The program that holds the clipboard did not answer within 2 seconds; nothing was pasted."


TOO_LARGE = "The clipboard holds more than 16 MB of text; nothing was pasted."


@pytest.fixture
def hostile_clipboard(request, clipboard):
    """The clipboard held by a program that never answers, or holding 50 MB."""
    if request.param == "no answer":
        request.getfixturevalue("silent_owner")("CLIPBOARD")
        yield NO_ANSWER
        return
    # before the program starts: xclip serves one large text at a time
    clipboard.put("7 " * (25 << 20))
    yield TOO_LARGE


@pytest.mark.parametrize("hostile_clipboard", ["no answer", "50 MB"], indirect=True)
@pytest.mark.parametrize("how", ["Paste Draw", "Paste", "Ctrl+V"])
def test_a_clipboard_read_is_bounded(quillora, desktop, hostile_clipboard, how):
    """The menus open without a look at the clipboard; a paste waits for it
    at most 2 s and takes at most 16 MB, and says so in a box when it gives
    up: nothing is pasted, and the window goes on."""
    q = quillora().up(load_error="Cannot open file Numbers.txt.")
    q.show_page("Check Lotto Numbers")
    if how == "Ctrl+V":
        q.click("L3")
        desktop.key("ctrl+v")
    else:
        choose(q, desktop, "right button", "L3", "d" if how == "Paste Draw" else "p")
    box = q.wait("the box about the clipboard", q.error_box, 10)
    assert q.message() == hostile_clipboard
    q.dismiss(box)
    assert draw(q) == ["00"] * 7
    q.set_edit("L1", "12")
    q.wait("the window to take typing again", lambda: draw(q)[0] == "12", 10)
