"""Orca as the tests run it, beside any Orca of the user's: its own launcher
(the orca command) loaded without its start, and started with three
differences. It does not look for other Orcas of the same user, to end them
or to refuse to start (the launcher's own look, by process name, would find
a developer's screen reader or a parallel test's); it names its process
otherwise, so that theirs do not find it either; and its debug file is
written a line at a time (the launcher opens it block-buffered, so that a
reader waits for whole blocks). The arguments are the orca command's."""

import builtins
import importlib.machinery
import importlib.util
import os
import shutil
import sys


def main():
    # this folder is not Orca's: its modules must not stand in for Orca's own
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path[:] = [p for p in sys.path if os.path.abspath(p or ".") != here]
    path = shutil.which("orca")
    if path is None:
        raise SystemExit("orca is not installed")
    loader = importlib.machinery.SourceFileLoader("orca_launcher", path)
    launcher = importlib.util.module_from_spec(importlib.util.spec_from_loader("orca_launcher", loader))
    loader.exec_module(launcher)  # defines its functions; its start is for __main__ alone
    missing = [n for n in ("otherOrcas", "setProcessName", "main") if not callable(getattr(launcher, n, None))]
    if missing:
        raise SystemExit(f"{path} has no {', '.join(missing)}: this Orca starts otherwise, see harness/orca_run.py")
    named = launcher.setProcessName
    launcher.otherOrcas = lambda: []
    launcher.setProcessName = lambda name: named("orca-of-tests")
    # the launcher's own open() of the debug file, line-buffered
    launcher.open = lambda file, mode="r": builtins.open(file, mode, buffering=1)
    sys.argv = ["orca", *sys.argv[1:]]
    sys.exit(launcher.main())


if __name__ == "__main__":
    main()
