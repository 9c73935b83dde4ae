#!/usr/bin/env python3
"""Time from pulling the stick to the wallet being locked, through
`tollvane-cli --watch` whose stick is a real mount that the drive scan finds
as it finds a USB stick (tests/integration/usb_stick.py).

Each pull: the stick is mounted, the watcher has seen it, the wallet is
unlocked; after a random part of a second the stick is unmounted lazily
(umount2 with MNT_DETACH, called from here) and times are taken from that
call: to the wallet-state event, to the first get_status (sent back to back
from another thread) that reads "unlocked": false, and, for reference, to
umount2's own return. The same pulls run again with
KEELBOX_STICK_EVENTS=off, which leaves the watcher only its 1-second round.

Goal: with the events, the worst of both under 100 ms.
Root only; elsewhere it says why and exits 77.

usage: stick_pull_latency.py <tollvane-cli> [pulls]   (20 by default)
"""

import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "integration"))
import usb_stick  # noqa: E402
from watching_cli import WatchingCli  # noqa: E402

PHRASE = ("abandon abandon abandon abandon abandon abandon abandon abandon "
          "abandon abandon abandon about")
PASSWORD = "correct horse"
GOAL_S = 0.100
WAIT_S = 10.0


def pulls(cli, env, root, stick, count):
    """(to the event, to get_status locked, to umount2's return) in seconds,
    one triple per pull."""
    watcher = WatchingCli(cli, env, root, "wallet-state")
    times = []
    try:
        for _ in range(count):
            if not stick.plugged():
                stick.plug()
            watcher.next_event(WAIT_S)  # the watcher has seen the stick
            status, _ = watcher.call_timed("unlock", password=PASSWORD)
            if not status["unlocked"]:
                raise RuntimeError(f"unlock left the wallet locked: {status}")
            time.sleep(random.uniform(0, 1))
            watcher.drain()
            # The kernel tells mount-table watchers before umount2 returns, which
            # can take tens of milliseconds (it waits out an RCU grace period):
            # get_status is asked from a thread of its own, already running.
            locked = []
            poller = threading.Thread(target=poll_until_locked, args=(watcher, locked))
            poller.start()
            pulled_at = time.perf_counter()
            stick.pull()
            returned_at = time.perf_counter()
            poller.join(WAIT_S)
            if not locked:
                raise RuntimeError(f"get_status still reads unlocked after {WAIT_S:.0f} s")
            times.append((watcher.next_event(WAIT_S) - pulled_at, locked[0] - pulled_at,
                          returned_at - pulled_at))
    finally:
        watcher.close()
    return times


def poll_until_locked(watcher, locked):
    """get_status back to back until it reads locked; appends that reply's time."""
    while True:
        status, at = watcher.call_timed("get_status")
        if not status["unlocked"]:
            locked.append(at)
            return


def row(name, times):
    columns = [[t[i] * 1000 for t in times] for i in range(3)]
    cells = "".join(f" {statistics.median(c):8.1f} {max(c):8.1f}  " for c in columns)
    print(f"  {name:<32}{cells}".rstrip())
    return max(max(columns[0]), max(columns[1])) / 1000


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    cli = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    if reason := usb_stick.missing():
        print(f"stick_pull_latency: {reason}")
        return 77
    usb_stick.enter_private_mount_namespace()
    # Timestamps are taken by three threads; hand the interpreter over often.
    sys.setswitchinterval(0.0005)
    root = tempfile.mkdtemp(prefix="tollvane-bench-")
    stick = usb_stick.UsbStick(root)
    try:
        env = dict(os.environ, KEELBOX_HOME=os.path.join(root, "home"))
        for name in ("KEELBOX_TEST_MOUNT", "KEELBOX_STICK_EVENTS", "XDG_DATA_HOME"):
            env.pop(name, None)
        stick.plug()
        request = {"id": 1, "cmd": "create_wallet", "args": {
            "phrase": PHRASE, "password": PASSWORD, "mount": stick.folder, "recover": False}}
        reply = subprocess.run([cli], input=json.dumps(request) + "\n", env=env, cwd=root,
                               capture_output=True, text=True, check=True).stdout
        if '"ok"' not in reply:
            raise RuntimeError("cannot create the bench wallet: " + reply)
        with_events = pulls(cli, env, root, stick, count)
        backstop = pulls(cli, dict(env, KEELBOX_STICK_EVENTS="off"), root, stick, count)
    finally:
        stick.close()
        shutil.rmtree(root, ignore_errors=True)

    print(f"stick unmounted lazily -> wallet locked, tollvane-cli --watch, {count} pulls each, ms")
    print(f"  {'':<32} {'wallet-state event':>18}   {'get_status locked':>18}   "
          f"{'umount2 returned':>18}")
    print((f"  {'event sources':<32}" + f" {'median':>8} {'worst':>8}  " * 3).rstrip())
    worst = row("mount table and block devices", with_events)
    row("off (KEELBOX_STICK_EVENTS=off)", backstop)
    print(f"  goal: worst under {GOAL_S * 1000:.0f} ms with the events: "
          f"{'met' if worst < GOAL_S else 'MISSED'}")
    return 0 if worst < GOAL_S else 1


if __name__ == "__main__":
    sys.exit(main())
