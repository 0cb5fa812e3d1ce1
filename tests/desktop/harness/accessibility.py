"""What a screen reader gets: one client on the accessibility bus for the
whole desktop (atspi_client.py, a process of its own that stays running),
asked a line at a time, and the trees it reads."""

import json
import os
import subprocess
import sys
import threading
import time

from .processes import CEILING, HarnessError, kill_group, spawn, wait_for

CLIENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_client.py")


class NotYet(Exception):
    """The program is not on the bus yet, or its tree changed while it was read."""


class AccessibilityClient:
    """atspi_client.py on a desktop's buses. request() sends one request and
    waits for its answer; events the client hears go to their listener's
    callback. A client that dies or does not answer in time is ended and
    started afresh at the next request."""

    def __init__(self, env, log_path):
        self.env = env
        self.log_path = log_path
        self.proc = None
        self._lock = threading.Lock()  # one request at a time on the pipe
        self._answers = {}
        self._answered = threading.Condition()
        self._listeners = {}
        self._ids = 0

    def _start(self):
        # what it says of its own (GLib's warnings) goes to a file, for a failure's message
        self._log = open(self.log_path, "ab")
        self.proc = spawn(
            [sys.executable, CLIENT],
            env=self.env,
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=self._log,
            text=True,
        )
        ready = threading.Event()
        proc = self.proc
        threading.Thread(target=self._read, args=(proc, ready), daemon=True).start()
        if not ready.wait(CEILING):
            self._end()
            raise HarnessError(f"the accessibility client did not start within {CEILING:.0f} s: {self.said()}")

    def _read(self, proc, ready):
        for line in proc.stdout:
            message = json.loads(line)
            if message.get("ready"):
                ready.set()
            elif "event" in message:
                callback = self._listeners.get(message["event"])
                if callback is not None:
                    callback(message)
            else:
                with self._answered:
                    self._answers[message["id"]] = message
                    self._answered.notify_all()
        with self._answered:
            self._answered.notify_all()  # whoever waits learns that it ended

    def _end(self):
        if self.proc is not None:
            kill_group(self.proc, grace=1.0)
            for pipe in (self.proc.stdin, self.proc.stdout):
                pipe.close()
            self._log.close()
            self.proc = None
        self._listeners.clear()

    def request(self, op, timeout=2 * CEILING, **args):
        """The answer to one request; NotYet when the client says to ask again."""
        with self._lock:
            if self.proc is None or self.proc.poll() is not None:
                self._end()
                self._start()
            self._ids += 1
            key = self._ids
            proc = self.proc
            proc.stdin.write(json.dumps(dict(args, op=op, id=key)) + "\n")
            proc.stdin.flush()
            with self._answered:
                got = self._answered.wait_for(lambda: key in self._answers or proc.poll() is not None, timeout)
                answer = self._answers.pop(key, None)
            if answer is None:
                why = "ended" if got else f"gave no answer within {timeout} s"
                self._end()
                raise HarnessError(f"the accessibility client {why} ({op} {args}): {self.said()}")
        if "retry" in answer:
            raise NotYet(answer["retry"])
        if "error" in answer:
            raise HarnessError(f"reading the accessibility bus failed: {answer['error']}")
        return answer

    def said(self):
        """The end of what the client printed of its own."""
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()[-2000:].strip() or "nothing"
        except OSError:
            return "nothing"

    def listen(self, pid, kinds, callback):
        listener = self.request("listen", pid=pid, kinds=list(kinds))["listener"]
        self._listeners[listener] = callback
        return listener

    def unlisten(self, listener):
        # a listener of a client that has since been started afresh is gone
        # with it: its number may be another's now
        if self._listeners.pop(listener, None) is not None and self.proc is not None and self.proc.poll() is None:
            self.request("unlisten", listener=listener)

    def close(self):
        with self._lock:
            self._end()


class Reader:
    """Readings of one program's accessibility tree through the client; keeps
    why the last one came back empty, for the message of a wait that ran out."""

    def __init__(self, client, pid):
        self.client, self.pid = client, pid
        self.last = "not on the bus yet"

    def __call__(self, op, **args):
        """The answer, or None while the program is not on the bus or an
        object went away during the walk."""
        try:
            return self.client.request(op, pid=self.pid, **args)
        except NotYet as e:
            self.last = str(e)
            return None


def nodes(tree, role=None, name=None):
    """Every node of an accessibility tree, in order, that has the role and name."""
    out = []

    def walk(n):
        if (role is None or n["role"] == role) and (name is None or n["name"] == name):
            out.append(n)
        for c in n.get("children", []):
            walk(c)

    walk(tree)
    return out


def focused(tree):
    """The control that has the keyboard focus, as (role, name): the page tab
    when no control on the page has it (the current tab always says it has)."""
    found = [(n["role"], n["name"]) for n in nodes(tree) if n.get("focused") and n.get("showing")]
    controls = [f for f in found if f[0] not in ("filler", "frame", "dialog", "page tab list", "page tab")]
    tabs = [f for f in found if f[0] == "page tab"]
    return (controls or tabs or [None])[-1]


def message_text(tree):
    """The text of a message box in the tree, as a screen reader reads it."""
    for box in nodes(tree, role="alert") + nodes(tree, role="dialog"):
        labels = [n["name"] for n in nodes(box, role="label") if n["name"]]
        if labels:
            return labels[0]
    return None


class NameChanges:
    """The events the program tells a screen reader (by default its name
    changes), heard over the bus as they come, each with its time on the
    monotonic clock, type, detail, role, its parent's name and its name."""

    def __init__(self, q, *kinds):
        self.heard = []
        self.client = q.desktop.accessibility
        self.pid, self.kinds = q.pid, kinds
        self.listener = self.client.listen(q.pid, kinds, self.heard.append)

    def renew(self):
        """Listens afresh, the old listener ended only once the new one is
        there: the program learns of a listener from the bus when it
        registers, and a busy program may miss that."""
        old = self.listener
        self.listener = self.client.listen(self.pid, self.kinds, self.heard.append)
        if old is not None:
            self.client.unlisten(old)

    def until_heard(self, act, match, what, timeout=CEILING):
        """Does act() until an event that match accepts is heard after it;
        returns the time of the try that was heard. The program learns of a
        listener from the bus, and a busy one may miss that: after a miss
        the listener is renewed, and each try is waited on twice as long as
        the one before (from 3 s)."""
        deadline = time.monotonic() + timeout
        each, tries = 3.0, 0
        while True:
            start = time.monotonic()
            act()
            tries += 1
            try:
                wait_for(what, lambda: [e for e in self.since(start) if match(e)], min(each, CEILING))
                return start
            except HarnessError:
                if time.monotonic() >= deadline:
                    heard = [(e["type"], e["role"], e["name"]) for e in self.since(start)][-10:]
                    raise HarnessError(f"timed out after {timeout:.0f} s ({tries} tries) waiting for {what}; "
                                       f"heard after the last: {heard}") from None
            each *= 2
            self.renew()

    def quiet_for(self, seconds):
        """True once nothing has been heard for that long."""
        heard = list(self.heard)
        return not heard or time.monotonic() - heard[-1]["time"] >= seconds

    def since(self, start):
        return [e for e in list(self.heard) if e["time"] >= start]

    def settle(self, done=lambda: True, quiet=0.5, timeout=10):
        """Waits until done() holds and then nothing more is heard for quiet
        seconds: what is told at the end may still be on its way over the
        bus, and a change told twice comes right after the first. A wait
        that runs out returns all the same: the test's own assertions then
        say what was heard."""
        try:
            wait_for("the told names to settle", lambda: done() and self.quiet_for(quiet), timeout)
        except HarnessError:
            pass

    def close(self):
        if self.listener is not None:
            self.client.unlisten(self.listener)
            self.listener = None
