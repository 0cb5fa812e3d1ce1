"""Orca, a real screen reader, on a desktop's own session and accessibility
buses with a home of its own: never the user's buses, and never an end to
the user's Orca (orca_run.py). What it sends to speech is read from its
debug file a line at a time, as it writes them."""

import os
import subprocess
import threading

from .processes import HarnessError, kill_group, need, spawn

RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "orca_run.py")
SPEECH = "SPEECH OUTPUT: "


class Orca:
    def __init__(self, env, folder):
        need("orca")
        folder = str(folder)
        home = os.path.join(folder, "orca-home")
        os.makedirs(home, exist_ok=True)
        self.env = dict(env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
                        XDG_STATE_HOME=os.path.join(home, ".local/state"))
        self.log_path = os.path.join(folder, "orca-debug.out")
        self._out = open(os.path.join(folder, "orca.out"), "wb")
        self._lock = threading.Lock()
        self._said = []
        self._offset, self._partial = 0, b""
        # the launcher's own interpreter: Debian's, with Orca's bindings
        self.proc = spawn(["/usr/bin/python3", RUN, f"--debug-file={self.log_path}"], env=self.env,
                          stdin=subprocess.DEVNULL, stdout=self._out, stderr=subprocess.STDOUT)

    def spoken(self, prefix=""):
        """What it has sent to speech so far that starts with prefix, in order."""
        with self._lock:
            try:
                with open(self.log_path, "rb") as f:
                    f.seek(self._offset)
                    data = f.read()
            except OSError:
                data = b""
            self._offset += len(data)
            *lines, self._partial = (self._partial + data).split(b"\n")
            for line in lines:
                text = line.decode(errors="replace")
                if SPEECH in text:
                    self._said.append(text.split(SPEECH, 1)[1])
            return [s for s in self._said if s.startswith(prefix)]

    def alive(self):
        """Fails at once when Orca has ended, with what it printed."""
        if self.proc.poll() is not None:
            self._out.flush()
            with open(self._out.name, errors="replace") as f:
                said = f.read()[-3000:]
            raise HarnessError(f"Orca ended with exit code {self.proc.returncode}: {said}")

    def close(self):
        kill_group(self.proc, grace=2.0)
        self._out.close()
