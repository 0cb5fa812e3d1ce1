"""The real program through start-up with its splash screen, a check, a roll,
the About box and the close, watched for memory errors: under valgrind's
memcheck (any error, a definite leak included, outside the libraries that
tests/valgrind.supp names), or a build with AddressSanitizer and
UndefinedBehaviorSanitizer (any report).

    pytest tests/desktop/test_memory.py -k memcheck --binary build-test/src/quillora
    pytest tests/desktop/test_memory.py -k sanitizers --binary build-asan/src/quillora
"""

import glob
import os

from harness import ABOUT, HERE, need

SUPPRESSIONS = os.path.join(HERE, "..", "valgrind.supp")
LSAN_SUPPRESSIONS = os.path.join(HERE, "..", "lsan.supp")
FILE = b"Copyright=\r\nmemcheck\r\nName1=Ann\r\nNumber1=5\r\nNumber2=12\r\nLottoNumber=49"
ERRORS = 99  # the exit code the checkers are told to give when they found something


def changed(q, name, before, timeout):
    """Waits until the pixels of a control differ from before."""
    return q.wait(f"{name} to change", lambda: q.desktop.grab(*q.rect(name)) != before, timeout, interval=0.5)


def session(q, slow):
    """The user's session, every wait bounded by slow times the usual."""
    q.wait_main(60 * slow)
    q.show_page("Check Lotto Numbers")
    q.set_edit("L1", "5")  # group 1's first number: one result line
    memo = q.desktop.grab(*q.rect("ResultsMemo"))
    q.click("CheckBtn")
    changed(q, "ResultsMemo", memo, 10 * slow)

    q.show_page("Pick Lotto Numbers")
    q.wait_picked(["0"] * 6, 10 * slow)
    q.click("SpeedButton1")
    q.wait("the roll to start", lambda: q.picked() != ["0"] * 6, 10 * slow, interval=0.5)
    last = [q.picked()]

    def settled():
        now = q.picked()
        same, last[0] = now == last[0], now
        return same

    q.wait("the roll to end", settled, 10 * slow, interval=1.0)

    # the About menu's one item, from the keyboard: no reading of the tree,
    # which is slow under memcheck
    q.menu("About")
    q.wait("the About menu", lambda: len(q.windows()) > 1, 10 * slow)
    q.desktop.key("Down", "Return")
    about = q.wait("the About box", lambda: q.find(title=ABOUT.title), 10 * slow)
    q.wait("the About box to grow", lambda: q.find(title=ABOUT.title, size=(310, 180)), 10 * slow)
    q.desktop.request_close(about)
    q.wait_gone(about, 10 * slow)

    q.close()
    return q.wait_exit(60 * slow)


def learn_places(quillora):
    """One ordinary run first, so that the watched run needs no reading of
    the accessibility tree to find its pages."""
    q = quillora(FILE).up()
    q.places()
    q.close_and_read()


def test_memcheck(quillora, tmp_path):
    need("valgrind")
    learn_places(quillora)
    log = str(tmp_path / "memcheck.log")
    q = quillora(
        FILE,
        wrapper=[
            "valgrind", "--tool=memcheck", f"--error-exitcode={ERRORS}", "--leak-check=full",
            "--show-leak-kinds=definite", "--errors-for-leak-kinds=definite", "--num-callers=40",
            "--gen-suppressions=all", "--child-silent-after-fork=yes", f"--suppressions={SUPPRESSIONS}",
            f"--log-file={log}",
        ],
    )
    code = session(q, slow=6)
    report = open(log).read()
    summary = [line.split("== ", 1)[-1] for line in report.splitlines() if "ERROR SUMMARY" in line or "definitely lost" in line]
    print("\n".join(summary))
    assert code == 0, f"memcheck found errors (exit {code}): {summary}; the report is {log}:\n{report[-6000:]}"
    assert b"\r\nName1=Ann\r\n" in q.numbers(), "the close did not save"


def test_sanitizers(quillora, tmp_path):
    learn_places(quillora)
    log = str(tmp_path / "sanitizers")
    q = quillora(
        FILE,
        env={
            # whole stacks, so that the known leaks of the libraries match lsan.supp
            "ASAN_OPTIONS": f"detect_leaks=1:abort_on_error=0:fast_unwind_on_malloc=0:exitcode={ERRORS}:log_path={log}",
            "LSAN_OPTIONS": f"suppressions={LSAN_SUPPRESSIONS}:print_suppressions=0",
            "UBSAN_OPTIONS": f"print_stacktrace=1:halt_on_error=1:log_path={log}",
        },
    )
    code = session(q, slow=2)
    # the sanitizers write to <log>.<pid>, and only when they report
    reports = "".join(open(f).read() for f in glob.glob(log + ".*"))
    assert not reports, f"the sanitizers reported (exit {code}):\n{reports[-6000:]}"
    assert code == 0
    assert b"\r\nName1=Ann\r\n" in q.numbers(), "the close did not save"
