#!/usr/bin/env python3
"""The window left alone with a wallet and a stick present, the stick watcher
polling: its CPU use and the growth of its resident memory over a long idle
period, locked (night theme) or, with --unlocked, unlocked (paper theme; the
port's LED breathes for 20 s after the typing, then rests). Limits: CPU under 1 % for the window's processes
together (the program and its web-engine processes), and memory growth under
2 MB for the tollvane process. Needs a display (run under xvfb-run); with
--unlocked also xdotool and ImageMagick, which type the password as a user.

usage: idle_soak.py <tollvane> <tollvane-cli> [minutes] [sample seconds] [--unlocked]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from bench_wallet import create_wallet, wallet_env
from proctree import cpu_seconds, descendants, resident_kib, stop
from window_keyboard import unlock

WARM_UP_SECONDS = 30


def main():
    unlocked = "--unlocked" in sys.argv
    args = [a for a in sys.argv[1:] if a != "--unlocked"]
    tollvane, cli = (os.path.abspath(a) for a in args[0:2])
    minutes = float(args[2]) if len(args) > 2 else 30
    every = float(args[3]) if len(args) > 3 else 60
    root = tempfile.mkdtemp(prefix="tollvane-soak-")
    proc = None
    try:
        env, stick = wallet_env(root)
        # Every network on a closed loopback port: the page's balance reads fail
        # at once instead of waiting on the outside world.
        for name in ("ETHEREUM", "BASE", "ARBITRUM", "OPTIMISM", "POLYGON", "BSC", "AVALANCHE",
                     "SOLANA", "SEPOLIA", "BASE_SEPOLIA", "SOLANA_DEVNET"):
            env["KEELBOX_RPC_" + name] = "http://127.0.0.1:9/"
        create_wallet(cli, env, root, stick)
        if unlocked:
            # Left unlocked for the whole soak: no idle lock.
            with open(os.path.join(env["KEELBOX_HOME"], "settings.json"), "w") as f:
                f.write('{"auto_lock_minutes": 0}')
        proc = subprocess.Popen([tollvane], env=env, cwd=root, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        if unlocked:
            time.sleep(3)  # the page up, its rows in tab order
            unlock("bench password")
        time.sleep(WARM_UP_SECONDS)
        if proc.poll() is not None:
            raise RuntimeError(f"tollvane ended during warm-up with status {proc.returncode}")

        def sample():
            tree = descendants(proc.pid)
            return (time.monotonic(), cpu_seconds([proc.pid]), cpu_seconds(tree),
                    resident_kib([proc.pid]), resident_kib(tree))

        first = sample()
        print(f"{'minute':>7} {'cpu %':>7} {'rss MiB':>8} {'tree cpu %':>11} {'tree rss MiB':>13}")
        end = first[0] + minutes * 60
        last = first
        while time.monotonic() < end:
            time.sleep(min(every, max(0.0, end - time.monotonic())))
            if proc.poll() is not None:
                raise RuntimeError(f"tollvane ended with status {proc.returncode}")
            now = sample()
            wall = now[0] - last[0]
            print(f"{(now[0] - first[0]) / 60:7.1f} {100 * (now[1] - last[1]) / wall:7.2f}"
                  f" {now[3] / 1024:8.1f} {100 * (now[2] - last[2]) / wall:11.2f}"
                  f" {now[4] / 1024:13.1f}", flush=True)
            last = now
    finally:
        if proc is not None and proc.poll() is None:
            stop(proc)
        shutil.rmtree(root, ignore_errors=True)

    wall = last[0] - first[0]
    cpu = 100 * (last[1] - first[1]) / wall
    growth_mb = (last[3] - first[3]) * 1024 / 1e6
    tree_cpu = 100 * (last[2] - first[2]) / wall
    tree_growth_mb = (last[4] - first[4]) * 1024 / 1e6
    state = "unlocked (paper)" if unlocked else "locked (night)"
    print(f"idle {wall / 60:.1f} min, {state}, after {WARM_UP_SECONDS} s warm-up")
    print(f"tollvane: CPU {cpu:.2f} %, resident memory growth {growth_mb:+.2f} MB"
          f" (must be < 2 MB)")
    print(f"with its WebKit processes: CPU {tree_cpu:.2f} % (must be < 1 %), resident memory"
          f" growth {tree_growth_mb:+.2f} MB")
    return 0 if tree_cpu < 1 and growth_mb < 2 else 1


if __name__ == "__main__":
    sys.exit(main())
