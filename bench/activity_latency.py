#!/usr/bin/env python3
"""Time from a transfer's block being mined to the `activity` event that says
it is confirmed, through `tollvane-cli --watch` against a local EVM node behind
a proxy that adds DELAY_MS to every request.

Each sample sends a transfer while the node does not mine, waits a random
part of a poll period, mines one block and times the event. Transfers younger
than a minute are polled every 2 s, so a sample should take at most one poll
period plus one round trip, and half a period plus a round trip on average.
With --late, a few more samples wait until their transfer is a minute old,
when the period is 15 s.

usage: activity_latency.py <tollvane-cli> [samples] [--late N]
"""

import os
import random
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "integration"))
import peers  # noqa: E402
from balances_bench import round_trip  # noqa: E402
from watching_cli import WatchingCli  # noqa: E402

PHRASE = ("abandon abandon abandon abandon abandon abandon abandon abandon "
          "abandon abandon abandon about")
PASSWORD = "correct horse"
DELAY_MS = 50
EARLY_PERIOD_S = 2.0
LATE_PERIOD_S = 15.0


def state_of(watcher, tx_hash):
    for t in watcher.call("get_activity", network="ethereum", account=0):
        if t["hash"] == tx_hash:
            return t["state"]
    return None


def sample(watcher, node, period, wait_until_age=0.0):
    """Sends, mines after a random part of `period`, returns event - mined."""
    review = watcher.call("prepare_send", network="ethereum", account=0,
                          to="0x000000000000000000000000000000000000bEEF", amount="0.001")
    sent = watcher.call("confirm_send", id=review["id"])
    sent_at = time.perf_counter()
    while state_of(watcher, sent["hash"]) != "pending":
        time.sleep(0.05)
    time.sleep(max(0.0, sent_at + wait_until_age - time.perf_counter()))
    time.sleep(random.uniform(0, period))
    watcher.drain()
    mined_at = time.perf_counter()
    node.rpc("evm_mine")
    while True:
        event_at = watcher.next_event(period * 3)
        state = state_of(watcher, sent["hash"])
        if state == "confirmed":
            return event_at - mined_at
        if state != "pending":
            raise RuntimeError(f"{sent['hash']} went {state}, not confirmed")


def row(name, times, period, rtt):
    limit = period + rtt
    print(f"  {name:<22} {len(times):>3}  {statistics.mean(times) * 1000:8.0f} "
          f"{statistics.median(times) * 1000:8.0f} {max(times) * 1000:8.0f} "
          f"{limit * 1000:10.0f}")
    return max(times) <= limit * 1.25


def main():
    args = [a for a in sys.argv[1:] if a != "--late"]
    late = 0
    if "--late" in sys.argv:
        late = int(sys.argv[sys.argv.index("--late") + 1])
        args.remove(str(late))
    cli = os.path.abspath(args[0])
    samples = int(args[1]) if len(args) > 1 else 10
    root = tempfile.mkdtemp(prefix="tollvane-bench-")
    try:
        with peers.EvmNode(chain_id=1) as node, peers.LatencyProxy(node.url, DELAY_MS) as proxy:
            stick = os.path.join(root, "stick")
            os.makedirs(stick)
            env = dict(os.environ, KEELBOX_HOME=os.path.join(root, "home"),
                       KEELBOX_TEST_MOUNT=stick, KEELBOX_RPC_ETHEREUM=proxy.url)
            watcher = WatchingCli(cli, env, root, "activity")
            try:
                status = watcher.call("create_wallet", phrase=PHRASE, password=PASSWORD,
                                      mount=stick, recover=True)
                node.set_balance(status["accounts"][0]["evm"], 10**20)
                watcher.call("unlock", password=PASSWORD)
                node.rpc("evm_setAutomine", [False])
                early = [sample(watcher, node, EARLY_PERIOD_S) for _ in range(samples)]
                late_times = [sample(watcher, node, LATE_PERIOD_S, wait_until_age=61.0)
                              for _ in range(late)]
            finally:
                watcher.close()
            rtt = round_trip(proxy.url, 20)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"block mined -> activity event, tollvane-cli --watch, {DELAY_MS} ms added per request")
    print(f"  one round trip (new connection): {rtt * 1000:.0f} ms")
    print(f"  {'transfer age':<22} {'n':>3}  {'mean ms':>8} {'median':>8} {'max':>8} "
          f"{'period+rtt':>10}")
    ok = row("under a minute (2 s)", early, EARLY_PERIOD_S, rtt)
    if late_times:
        ok = row("over a minute (15 s)", late_times, LATE_PERIOD_S, rtt) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
