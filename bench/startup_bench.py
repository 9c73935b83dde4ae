#!/usr/bin/env python3
"""Start-up cost of the window against a bare WebKitGTK window loading the
same page: time from launch to the page's first bridge call, and the resident
memory of all the program's processes a few seconds later. Both ratios must
stay <= 1.2. Needs a display (run under xvfb-run).

usage: startup_bench.py <tollvane> <tollvane-cli> <bare_webview> <ui/index.html> [runs]
"""

import ctypes
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from bench_wallet import create_wallet, wallet_env
from proctree import descendants, resident_kib, stop

SETTLE_SECONDS = 3.0
IN_OPEN = 0x20
libc = ctypes.CDLL("libc.so.6", use_errno=True)


def run_tollvane(binary, env, vault):
    """The first bridge call is the page's get_status, which opens vault.json."""
    fd = libc.inotify_init1(os.O_CLOEXEC)
    libc.inotify_add_watch(fd, vault.encode(), IN_OPEN)
    start = time.monotonic_ns()
    proc = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ready, _, _ = select.select([fd], [], [], 30)
    first = time.monotonic_ns()
    os.close(fd)
    if not ready:
        stop(proc)
        raise RuntimeError("tollvane made no bridge call within 30 s")
    time.sleep(SETTLE_SECONDS)
    memory = resident_kib(descendants(proc.pid))
    stop(proc)
    return (first - start) / 1e6, memory


def run_bare(binary, page, env):
    start = time.monotonic_ns()
    proc = subprocess.Popen([binary, page], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    ready, _, _ = select.select([proc.stdout], [], [], 30)
    line = proc.stdout.readline() if ready else ""
    if not line.startswith("first-call "):
        stop(proc)
        raise RuntimeError("the bare window made no bridge call within 30 s")
    first = int(line.split()[1])
    time.sleep(SETTLE_SECONDS)
    memory = resident_kib(descendants(proc.pid))
    stop(proc)
    return (first - start) / 1e6, memory


def main():
    tollvane, cli, bare, page = (os.path.abspath(a) for a in sys.argv[1:5])
    runs = int(sys.argv[5]) if len(sys.argv) > 5 else 5
    root = tempfile.mkdtemp(prefix="tollvane-startup-")
    try:
        env, stick = wallet_env(root)
        vault = create_wallet(cli, env, root, stick)

        ours, theirs = [], []
        for _ in range(runs):  # interleaved, so drift hits both alike
            ours.append(run_tollvane(tollvane, env, vault))
            theirs.append(run_bare(bare, page, env))
    finally:
        shutil.rmtree(root, ignore_errors=True)

    def med(rows, i):
        return statistics.median(r[i] for r in rows)

    start_ratio = med(ours, 0) / med(theirs, 0)
    memory_ratio = med(ours, 1) / med(theirs, 1)
    print(f"runs: {runs} each, medians")
    print(f"first bridge call: tollvane {med(ours, 0):.0f} ms, bare window {med(theirs, 0):.0f} ms,"
          f" ratio {start_ratio:.2f} (must be <= 1.2)")
    print(f"resident memory, all processes: tollvane {med(ours, 1) / 1024:.0f} MiB, bare window"
          f" {med(theirs, 1) / 1024:.0f} MiB, ratio {memory_ratio:.2f} (must be <= 1.2)")
    return 0 if start_ratio <= 1.2 and memory_ratio <= 1.2 else 1


if __name__ == "__main__":
    sys.exit(main())
