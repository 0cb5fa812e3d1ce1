#!/usr/bin/env python3
"""Numbers.txt at and past the value limit, watched from outside.

Runs the unchanged binary under a private Xvfb with hostile files: all 70
values at the limit (loaded), and files refused for a value or a line past
it, up to 1 GiB (a sparse tail the reader must stop before). Takes from the
X server's own map and unmap events the time from the splash screen's close
to the next window (the main window, or the box that refuses the file) and,
for a refused file, from the box's answer to the main window; peak resident
memory and processor time from the kernel, over the whole run (the close
included; a file of short values gives the run's own cost, as the times are
only as good as the machine is idle). Prints a Markdown table of medians.
Measures; never fails a build.

    bench/hostile.py BUILD_DIR [--runs N] [--load]
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from startup import MAIN_WIDTH, SPLASH, Started, arguments, fmt_ms, median, private_desktop  # noqa: E402

LIMIT = 32767


def keys():
    out = []
    for k in range(1, 11):
        suffix = "" if k == 1 else chr(ord("a") + k - 2)
        out.append(f"Name{k}")
        out += [f"Number{p}{suffix}" for p in range(1, 7)]
    return out


def write_file(kind, path):
    """Written in pieces, never whole in memory here."""
    values = {key: (b"v%d" % i, 1) for i, key in enumerate(keys())}
    notice = (b"Benchmark sample", 1)
    if kind == "all 70 values at the limit":
        values = {key: (b"v", LIMIT) for key in values}
    elif kind == "one value past the limit, 1 GiB":
        values["Name1"] = (b"n", 4 << 20)
    elif kind == "70 values of 4 MiB":
        values = {key: (b"v", 4 << 20) for key in values}
    elif kind == "one line without =, 1 GiB":
        notice = (b"x", 4 << 20)
    with open(path, "wb") as f:
        f.write(b"Copyright=\r\n" + notice[0] * notice[1])
        for key, (piece, times) in values.items():
            f.write(b"\r\n" + key.encode() + b"=" + piece * times)
        f.write(b"\r\nLottoNumber=49")
    if "1 GiB" in kind:
        os.truncate(path, 1 << 30)


def run(binary, env, w, kind):
    work = tempfile.mkdtemp(prefix="quillora-bench-")
    write_file(kind, os.path.join(work, "Numbers.txt"))
    w.start()
    p = Started([binary], env, cwd=work)
    result = {}
    splash = w.wait_for("map", lambda s: s == SPLASH, 20)
    gone = w.wait_for("unmap", lambda s: s == SPLASH, 20, after=splash.time) if splash else None
    if gone:
        after = w.wait_for("map", lambda s: s != SPLASH and s[0] > 3, 30, after=gone.time)
        result["to_next"] = after.time - gone.time if after else None
        if after and after.width != MAIN_WIDTH:
            answered = time.monotonic()
            subprocess.run(["xdotool", "key", "Return"], env=env, check=False)
            main = w.wait_for("map", lambda s: s[0] == MAIN_WIDTH, 30, after=after.time)
            result["box_to_main"] = main.time - answered if main else None
    time.sleep(0.3)
    os.kill(p.pid, signal.SIGTERM)
    result["rss_kb"], result["cpu_s"] = p.wait()
    shutil.rmtree(work, ignore_errors=True)
    return result


def main():
    args = arguments(runs=5)
    program = os.path.abspath(os.path.join(args.build, "src", "quillora"))
    kinds = [
        "a file of short values (for comparison)",
        "all 70 values at the limit",
        "one value past the limit, 1 GiB",
        "70 values of 4 MiB",
        "one line without =, 1 GiB",
    ]
    results = {k: [] for k in kinds}
    with private_desktop(args.load) as (env, w):
        for _ in range(args.runs):
            for kind in kinds:
                results[kind].append(run(program, env, w, kind))

    print(f"{time.strftime('%Y-%m-%d')}, {os.cpu_count()} cores, {args.runs} runs each"
          f"{', one core kept busy' if args.load else ''}\n")
    print("| file | splash closed to next window | box answered to main window | peak resident memory "
          "| processor time, whole run |")
    print("|---|---|---|---|---|")
    for kind in kinds:
        r = results[kind]
        rss = median([x["rss_kb"] for x in r])
        print(f"| {kind} | {fmt_ms(median([x.get('to_next') for x in r]))} | "
              f"{fmt_ms(median([x.get('box_to_main') for x in r]))} | {rss / 1024:.1f} MiB | "
              f"{fmt_ms(median([x['cpu_s'] for x in r]))} |")


if __name__ == "__main__":
    main()
