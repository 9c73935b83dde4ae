#!/usr/bin/env python3
"""Start-up cost of the window against a bare WebKitGTK window with the
engine's default settings loading the same page: the time from launch to the
page's first bridge call, and the proportional memory (PSS) of all the
program's processes 8 s after start, with no wallet, with a locked wallet and
with an unlocked wallet showing balances read from an EVM development node.
The bare window is also measured with each of the window's engine trims alone
and with all of them, which gives each trim's saving. Needs a display (run
under xvfb-run), xdotool, ImageMagick and the test peers (tests/peers).

Limits: memory of the window with no wallet and unlocked <= 0.85 x the bare
window's; first bridge call <= 1.0 x the bare window's.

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
from proctree import descendants, proportional_kib, stop
from window_keyboard import unlock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "integration"))
import peers  # noqa: E402  (the test peers' helpers)

AFTER_START_SECONDS = 8.0
MEMORY_LIMIT = 0.85
START_LIMIT = 1.0
TRIMS = ("software-painting", "document-viewer-cache", "no-page-cache", "no-jit")
OWNER = "0x9858EfFD232B4033E47d90003D41EC34EcaEda94"  # account 0 of the bench wallet
IN_OPEN = 0x20
libc = ctypes.CDLL("libc.so.6", use_errno=True)


def memory_at(start_ns, pids):
    """PSS of `pids` (a function giving them) AFTER_START_SECONDS after start."""
    left = AFTER_START_SECONDS - (time.monotonic_ns() - start_ns) / 1e9
    if left < 0:
        raise RuntimeError(f"the state was reached {-left:.1f} s too late to be measured")
    time.sleep(left)
    return proportional_kib(pids())


def run_tollvane(binary, env, vault=None, password=None):
    """First bridge call (the page's get_status opens vault.json) and memory;
    with a password, unlocked by typing it as the user would."""
    fd = None
    if vault:
        fd = libc.inotify_init1(os.O_CLOEXEC)
        libc.inotify_add_watch(fd, vault.encode(), IN_OPEN)
    start = time.monotonic_ns()
    proc = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    first = None
    try:
        if fd is not None:
            ready, _, _ = select.select([fd], [], [], 30)
            if not ready:
                raise RuntimeError("tollvane made no bridge call within 30 s")
            first = (time.monotonic_ns() - start) / 1e6
        if password is not None:
            time.sleep(1.5)  # the page renders what get_status said, its rows in tab order
            unlock(password)
        return first, memory_at(start, lambda: descendants(proc.pid))
    finally:
        if fd is not None:
            os.close(fd)
        stop(proc)


def run_bare(binary, page, env, trims=()):
    args = [binary, page]
    for trim in trims:
        args += ["--trim", trim]
    start = time.monotonic_ns()
    proc = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
    try:
        ready, _, _ = select.select([proc.stdout], [], [], 30)
        line = proc.stdout.readline() if ready else ""
        if not line.startswith("first-call "):
            raise RuntimeError("the bare window made no bridge call within 30 s")
        first = (int(line.split()[1]) - start) / 1e6
        return first, memory_at(start, lambda: descendants(proc.pid))
    finally:
        stop(proc)


def main():
    tollvane, cli, bare, page = (os.path.abspath(a) for a in sys.argv[1:5])
    runs = int(sys.argv[5]) if len(sys.argv) > 5 else 5
    if not peers.npm_ready():
        print(peers.npm_missing_reason())
        return 1
    root = tempfile.mkdtemp(prefix="tollvane-startup-")
    try:
        env, stick = wallet_env(os.path.join(root, "wallet"))
        vault = create_wallet(cli, env, os.path.join(root, "wallet"), stick)
        empty, _ = wallet_env(os.path.join(root, "empty"))
        with peers.EvmNode(chain_id=1) as node:
            node.set_balance(OWNER, 1_500_000_000_000_000_000)
            # Only Ethereum answers; every other network fails at once.
            unlocked = dict(env, KEELBOX_RPC_ETHEREUM=node.url)
            for name in ("BASE", "ARBITRUM", "OPTIMISM", "POLYGON", "BSC", "AVALANCHE", "SOLANA",
                         "SEPOLIA", "BASE_SEPOLIA", "SOLANA_DEVNET"):
                unlocked["KEELBOX_RPC_" + name] = "http://127.0.0.1:9/"
            cases = {
                "tollvane, locked wallet": lambda: run_tollvane(tollvane, env, vault),
                "tollvane, no wallet": lambda: run_tollvane(tollvane, empty),
                "tollvane, unlocked wallet with balances": lambda: run_tollvane(
                    tollvane, unlocked, vault, "bench password"),
                "bare window, engine defaults": lambda: run_bare(bare, page, env),
                **{f"bare window + {t}": (lambda t=t: run_bare(bare, page, env, (t,)))
                   for t in TRIMS},
                "bare window + every trim": lambda: run_bare(bare, page, env, TRIMS),
            }
            results = {name: [] for name in cases}
            for _ in range(runs):  # interleaved, so drift hits every case alike
                for name, run in cases.items():
                    results[name].append(run())
    finally:
        shutil.rmtree(root, ignore_errors=True)

    def med(name, i):
        values = [r[i] for r in results[name] if r[i] is not None]
        return statistics.median(values) if values else None

    base_mem = med("bare window, engine defaults", 1)
    base_start = med("bare window, engine defaults", 0)
    print(f"runs: {runs} of each, interleaved; medians; memory is the PSS of all processes"
          f" {AFTER_START_SECONDS:.0f} s after start")
    print(f"{'case':<42} {'PSS MiB':>8} {'x bare':>7} {'saving MiB':>11} {'first call ms':>14}")
    for name in results:
        mem = med(name, 1)
        first = med(name, 0)
        first_text = f"{first:.0f}" if first is not None else "-"
        print(f"{name:<42} {mem / 1024:8.1f} {mem / base_mem:7.2f} {(base_mem - mem) / 1024:11.1f}"
              f" {first_text:>14}")
    ok = True
    for name in ("tollvane, no wallet", "tollvane, unlocked wallet with balances"):
        ratio = med(name, 1) / base_mem
        ok &= ratio <= MEMORY_LIMIT
        print(f"memory, {name}: {ratio:.2f} x bare (must be <= {MEMORY_LIMIT})")
    start_ratio = med("tollvane, locked wallet", 0) / base_start
    ok &= start_ratio <= START_LIMIT
    print(f"first bridge call: {start_ratio:.2f} x bare (must be <= {START_LIMIT})")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
