"""Processes the harness starts and waits for: every wait bounded and named,
everything started ended with the harness, a missing tool told by its name."""

import os
import platform
import shutil
import signal
import subprocess
import time

import pytest


class HarnessError(AssertionError):
    """Something the program should have shown did not show in time."""


# A wait's ceiling when the caller names none: what it waits for comes when
# it comes, and a loaded machine (the sanitizer build beside a busy CI run)
# may take many times as long as an idle one; the ceiling only ends a wait
# that would never end.
CEILING = 60.0


def wait_for(what, probe, timeout=CEILING, interval=0.05, alive=None, until=None):
    """Calls probe until it returns something true (or, when until is given,
    something until accepts: a predicate, or a value to equal); gives up
    after timeout seconds, naming what it waited for and the last value it
    saw. alive, when given, is checked too, so a program that has died
    fails the wait at once instead of at its end."""
    accept = until if callable(until) else (bool if until is None else (lambda v: v == until))
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if accept(value):
            return value
        if alive is not None:
            alive()
        if time.monotonic() >= deadline:
            raise HarnessError(f"timed out after {timeout:.1f} s waiting for {what}{last_seen(value)}")
        time.sleep(interval)


def last_seen(value):
    """The end of a wait's message: the last value it saw, when that says anything."""
    if value is None or value is False:
        return ""
    text = repr(value)
    return f"; it last saw {text[:600] + '...' if len(text) > 600 else text}"


def missing_tools(tools):
    return [t for t in tools if not shutil.which(t)]


def need(*tools):
    """Stops a test when a tool it needs is not installed, naming the tool.
    Under ctest (which sets CTEST_INTERACTIVE_DEBUG_MODE for every test it
    runs) or CI that is a failure: a check that did not run has not passed.
    Only a file run by hand skips, and pytest reports the skip (-ra)."""
    missing = missing_tools(tools)
    if not missing:
        return
    text = "missing " + ", ".join(missing) + ": scripts/setup.sh with QUILLORA_TEST_DEPS=1 installs it"
    if os.environ.get("CTEST_INTERACTIVE_DEBUG_MODE") or os.environ.get("CI"):
        pytest.fail(text, pytrace=False)
    pytest.skip(text + " (skipped: run by hand; under ctest or CI this fails)")


def spawn(args, **options):
    """Starts a process in a session of its own, so that it and what it starts
    can be ended together (kill_group), and bound to die with the harness
    (setpriv sets the parent-death signal, then runs it in its place), so that
    nothing outlives a harness that was itself killed."""
    return subprocess.Popen(["setpriv", "--pdeathsig", "KILL", "--", *args], start_new_session=True, **options)


def kill_group(proc, grace=2.0):
    """Ends a process started in a session of its own, and what it started."""
    if proc is None or proc.poll() is not None:
        return
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5.0)):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            return
        try:
            proc.wait(wait)
            return
        except subprocess.TimeoutExpired:
            continue



# the numbers of the calls the tests hold with a tracer, by machine
CALLS = {
    "x86_64": {"poll": 7, "ppoll": 271, "rename": 82, "renameat": 264, "renameat2": 316},
    "aarch64": {"ppoll": 73, "renameat": 38, "renameat2": 276},
}


def stopped_threads(pid, *calls):
    """The threads of a process that its tracer holds in one of these calls
    (by name), as it holds a call it delays: stopped (state "t") on entering
    it. A tracer stops a thread briefly at other calls too; those are left out."""
    numbers = {CALLS[platform.machine()][c] for c in calls if c in CALLS.get(platform.machine(), {})}
    found = []
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            with open(f"/proc/{pid}/task/{tid}/syscall") as f:
                call = f.read().split()[0]
        except OSError:
            continue  # ended meanwhile
        if state == "t" and call.lstrip("-").isdigit() and int(call) in numbers:
            found.append(int(tid))
    return found


class Strace:
    """strace attached to a running process, writing its trace to a file."""

    def __init__(self, pid, log, options):
        self.pid, self.log = pid, log
        self.proc = subprocess.Popen(
            ["strace", "-p", str(pid), "-y", "-o", log] + list(options),
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=open(log + ".err", "wb"),
        )
        wait_for("strace to attach", lambda: self._tracer() not in (None, 0) or self.proc.poll() is not None)
        if self.proc.poll() is not None:
            raise HarnessError(f"strace did not attach: {open(log + '.err').read()}")

    def _tracer(self):
        try:
            with open(f"/proc/{self.pid}/status") as f:
                return int(next(line for line in f if line.startswith("TracerPid:")).split()[1])
        except (OSError, StopIteration):
            return None

    def stop(self):
        """Detaches (the process goes on untraced)."""
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(CEILING)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        wait_for("strace to detach", lambda: self._tracer() in (None, 0))

    def wait(self, timeout=CEILING):
        """Waits for strace to end with its process."""
        return self.proc.wait(timeout)

    def text(self):
        with open(self.log, errors="replace") as f:
            return f.read()

