"""A hostile clipboard: held by a program that never answers, or holding 50
MB; every way to paste gives up within 2 s or at 16 MB, says so in a box,
pastes nothing, and the window goes on. On the built program through the X
server's real clipboard."""

import pytest

from harness import texts

LARGE = 50 << 20


@pytest.fixture
def hostile_clipboard(request, clipboard, silent_owner):
    """The clipboard held by a program that never answers, or holding 50 MB
    (served in increments as fast as the program takes them)."""
    if request.param == "no answer":
        return silent_owner("CLIPBOARD")
    return clipboard.put("7 " * (LARGE // 2))


def expected_box(owner):
    """What the box must say. A 50 MB text fully served well within the
    program's 2 s is too large; one its owner had not served in full by 2 s
    after the program asked (a machine too loaded to move 50 MB in time) is
    an owner that did not answer in time; in between, either."""
    if owner.silent:
        return {texts.CLIPBOARD_NO_ANSWER}
    served = owner.transfers()
    assert served, "the program never asked the clipboard's owner for its text"
    asked, done, size = served[0]
    if done is not None and done - asked < 1.5:
        assert size == LARGE, served
        return {texts.CLIPBOARD_TOO_LARGE}
    if done is None or done - asked > 2.0:
        return {texts.CLIPBOARD_NO_ANSWER}
    return {texts.CLIPBOARD_TOO_LARGE, texts.CLIPBOARD_NO_ANSWER}


@pytest.mark.parametrize("hostile_clipboard", ["no answer", "50 MB"], indirect=True)
@pytest.mark.parametrize("how", ["Paste Draw", "Paste", "Ctrl+V"])
def test_a_clipboard_read_is_bounded(quillora, desktop, hostile_clipboard, how):
    """The menus open without a look at the clipboard; a paste waits for it
    at most 2 s and takes at most 16 MB, and says so in a box when it gives
    up: nothing is pasted, and the window goes on."""
    q = quillora().up(load_error=texts.MISSING_FILE)
    q.show_page("Check Lotto Numbers")
    if how == "Ctrl+V":
        q.click("L3")
        desktop.key("ctrl+v")
    else:
        q.choose("L3", "right button", "d" if how == "Paste Draw" else "p")
    box = q.wait("the box about the clipboard", q.error_box)
    said = q.message()
    expected = expected_box(hostile_clipboard)
    print(f"the box: {said!r}; the owner's transfers (asked, served, bytes): {hostile_clipboard.transfers()}")
    assert said in expected, f"{said!r}, where {expected} was due"
    q.dismiss(box)
    assert q.draw() == ["00"] * 7
    q.set_edit("L1", "12")
    q.wait("the window to take typing again", lambda: q.draw()[0], until="12")
