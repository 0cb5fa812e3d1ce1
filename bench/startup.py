#!/usr/bin/env python3
"""Start-up, memory and idle cost of the real program, watched from outside.

Runs the unchanged binary and three reference programs alternately under a
private Xvfb: the bare window; the text one, the same window with one QLabel
line, which pays the font start-up every text-drawing program pays; and the
floor, plain Qt building the main window from the program's own layout (its
classes replaced by the Qt classes they extend) and then showing the splash
screen from its layout with the banner, then the main window. Takes the times
at which their windows are mapped from the X server's own MapNotify and
UnmapNotify events, peak resident memory from the kernel (each program's own:
see Started), and wake-ups from the context-switch counters. Prints a
Markdown table of medians and ratios to the references. Measures; never fails
a build.

    bench/startup.py BUILD_DIR [--runs N] [--load]
"""
import argparse
import contextlib
import os
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "desktop"))
from harness import MAIN, SPLASH as SPLASH_FORM, Desktop, HarnessError  # noqa: E402

SPLASH = tuple(SPLASH_FORM.size)
MAIN_WIDTH = MAIN.size[0]


class Watcher:
    """Map and unmap events of top-level windows, with their sizes, from the
    desktop's event log (read as they come, so that waiting for one event
    never loses another), counted from the last start(). A window's size
    comes from its own create and configure events: the X server gives a
    new client the window ids of one that has ended."""

    def __init__(self, events):
        self.events = events
        self.started = 0.0

    def start(self):
        # events of the run before, read late, are not this run's
        self.started = self.events.fence()

    def wait_for(self, kind, size_ok, timeout, after=0.0):
        """The first event of kind ("map", "unmap") at or after after whose
        (width, height) size_ok accepts, or None when none comes in time."""
        try:
            return self.events.wait(
                kind, lambda e: e.kind == kind and size_ok((e.width, e.height)), timeout, max(self.started, after)
            )
        except HarnessError:
            return None


@contextlib.contextmanager
def private_desktop(load):
    """A private X server (the desktop tests' Desktop), the environment to
    start programs on it in (the caller's own, on that display) and a
    Watcher on its windows; with load, one core kept busy meanwhile."""
    with Desktop() as desktop:
        env = dict(os.environ, DISPLAY=desktop.display)
        env.pop("QT_QPA_PLATFORM", None)
        busy = subprocess.Popen([sys.executable, "-c", "while True: pass"]) if load else None
        try:
            yield env, Watcher(desktop.events)
        finally:
            if busy:
                busy.kill()


class Started:
    """A program started to be measured, through /usr/bin/time, whose report
    of its child's peak resident memory is the program's own. Started
    straight from here, a program's peak would be at least this process's
    own (the kernel carries a process's peak across exec), and this process
    is larger than the bare reference."""

    def __init__(self, command, env, cwd=None):
        fd, self.report = tempfile.mkstemp(prefix="quillora-bench-rss-")
        os.close(fd)
        self.runner = subprocess.Popen(["/usr/bin/time", "-q", "-f", "%M", "-o", self.report, *command],
                                       env=env, cwd=cwd, stderr=subprocess.DEVNULL)
        self._pid = None
        self._name = command[0]

    @property
    def pid(self):
        """The program's own process id."""
        deadline = time.monotonic() + 5
        while self._pid is None:
            with open(f"/proc/{self.runner.pid}/task/{self.runner.pid}/children") as f:
                children = f.read().split()
            if children:
                self._pid = int(children[0])
            elif time.monotonic() > deadline:
                raise RuntimeError(f"{self._name} did not start")
            else:
                time.sleep(0.001)
        return self._pid

    def wait(self):
        """The program's peak resident memory in KiB, and the processor time
        of the whole run in seconds (the runner's own, a millisecond or so,
        included)."""
        _, status, usage = os.wait4(self.runner.pid, 0)
        with open(self.report) as f:
            rss_kb = int(f.read().split()[-1])
        os.unlink(self.report)
        return rss_kb, usage.ru_utime + usage.ru_stime


def wakeups(pid):
    """Context switches of all the process's threads so far."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{tid}/status") as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                    total += int(line.split()[1])
    return total


def run_reference(command, env, w):
    w.start()
    t0 = time.monotonic()
    p = Started(command, env)
    mapped = w.wait_for("map", lambda s: s[0] == MAIN_WIDTH, 20)
    rss_kb, _ = p.wait()
    return {"first_frame": mapped.time - t0 if mapped else None, "rss_kb": rss_kb}


def run_floor(command, env, w):
    """The floor reference: its splash screen, then its main window (whose
    map is waited for: the splash screen's comes before it)."""
    w.start()
    t0 = time.monotonic()
    p = Started(command, env)
    main = w.wait_for("map", lambda s: s[0] == MAIN_WIDTH, 20)
    splash = w.wait_for("map", lambda s: s == SPLASH, 0)
    rss_kb, _ = p.wait()
    return {"splash_first_frame": splash.time - t0 if splash else None, "rss_kb": rss_kb}


def sample_file(path):
    lines = ["Copyright=", "Benchmark sample"]
    for k in range(1, 11):
        suffix = "" if k == 1 else chr(ord("a") + k - 2)
        lines.append(f"Name{k}=Player {k}")
        lines += [f"Number{p}{suffix}={k * 3 + p}" for p in range(1, 7)]
    lines.append("LottoNumber=49")
    with open(path, "wb") as f:
        f.write("\r\n".join(lines).encode())


def run_program(binary, env, w, idle_seconds):
    work = tempfile.mkdtemp(prefix="quillora-bench-")
    sample_file(os.path.join(work, "Numbers.txt"))
    w.start()
    t0 = time.monotonic()
    p = Started([binary], env, cwd=work)
    result = {}
    main = w.wait_for("map", lambda s: s[0] == MAIN_WIDTH, 20)
    splash = w.wait_for("map", lambda s: s == SPLASH, 0)
    gone = w.wait_for("unmap", lambda s: s == SPLASH, 0, after=splash.time) if splash else None
    result["splash_first_frame"] = splash.time - t0 if splash else None
    result["splash_on_screen"] = gone.time - splash.time if splash and gone else None
    result["splash_to_main"] = main.time - gone.time if main and gone else None
    result["main_first_frame"] = main.time - t0 if main else None
    if idle_seconds:
        time.sleep(2)
        before = wakeups(p.pid)
        time.sleep(idle_seconds)
        result["idle_wakeups_per_s"] = (wakeups(p.pid) - before) / idle_seconds
    else:
        time.sleep(0.5)
    os.kill(p.pid, signal.SIGTERM)
    result["rss_kb"], _ = p.wait()
    shutil.rmtree(work, ignore_errors=True)
    return result


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def fmt_ms(v):
    return "n/a" if v is None else f"{v * 1000:.0f} ms"


def arguments(runs):
    """BUILD_DIR [--runs N] [--load], the command line of every benchmark here."""
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=runs)
    ap.add_argument("--load", action="store_true", help="keep one core busy meanwhile")
    return ap.parse_args()


def main():
    args = arguments(runs=10)
    program = os.path.abspath(os.path.join(args.build, "src", "quillora"))
    reference = os.path.abspath(os.path.join(args.build, "bench", "bench_reference"))
    floor = os.path.abspath(os.path.join(args.build, "bench", "bench_floor"))

    with private_desktop(args.load) as (env, w):
        refs, texts, floors, progs = [], [], [], []
        for i in range(args.runs):
            refs.append(run_reference([reference], env, w))
            texts.append(run_reference([reference, "--text"], env, w))
            floors.append(run_floor([floor], env, w))
            progs.append(run_program(program, env, w, idle_seconds=10 if i == 0 else 0))

    ref_frame = median([r["first_frame"] for r in refs])
    ref_rss = median([r["rss_kb"] for r in refs])
    text_frame = median([r["first_frame"] for r in texts])
    text_rss = median([r["rss_kb"] for r in texts])
    floor_frame = median([f["splash_first_frame"] for f in floors])
    floor_rss = median([f["rss_kb"] for f in floors])
    splash_frame = median([p["splash_first_frame"] for p in progs])
    rss = median([p["rss_kb"] for p in progs])

    def ratio(a, b):
        return f"{a / b:.2f} x" if a and b else "n/a"

    rows = [
        ("bare reference: start to first frame", fmt_ms(ref_frame), "", ""),
        ("text reference: start to first frame", fmt_ms(text_frame), f"{ratio(text_frame, ref_frame)} bare", ""),
        ("floor reference: start to splash on screen", fmt_ms(floor_frame),
         f"{ratio(floor_frame, text_frame)} text, {ratio(floor_frame, ref_frame)} bare", ""),
        ("start to splash on screen", fmt_ms(splash_frame),
         f"{ratio(splash_frame, floor_frame)} floor, {ratio(splash_frame, text_frame)} text, "
         f"{ratio(splash_frame, ref_frame)} bare",
         "<= 1.05 x floor, <= 1.15 x text, <= 1.3 x bare"),
        ("start to main window on screen", fmt_ms(median([p["main_first_frame"] for p in progs])), "", ""),
        ("splash closed to main window on screen", fmt_ms(median([p["splash_to_main"] for p in progs])), "",
         "<= 10 ms"),
        ("splash on screen", fmt_ms(median([p["splash_on_screen"] for p in progs])), "", "3.0 s +- 0.1 s"),
        ("peak resident memory",
         f"{rss / 1024:.1f} MiB (bare {ref_rss / 1024:.1f} MiB, text {text_rss / 1024:.1f} MiB, "
         f"floor {floor_rss / 1024:.1f} MiB)",
         f"{ratio(rss, floor_rss)} floor, {ratio(rss, ref_rss)} bare, {ratio(rss, text_rss)} text",
         "<= 1.10 x floor, <= 1.25 x bare"),
        ("wake-ups per second when idle", f"{progs[0].get('idle_wakeups_per_s', 0):.1f}", "", "<= 1"),
    ]
    print(f"{time.strftime('%Y-%m-%d')}, {platform.node()}, {os.cpu_count()} cores, "
          f"{args.runs} alternating runs{', one core kept busy' if args.load else ''}\n")
    print("| measure | median | ratio | target |\n|---|---|---|---|")
    for r in rows:
        print("| " + " | ".join(r) + " |")


if __name__ == "__main__":
    main()
