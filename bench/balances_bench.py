#!/usr/bin/env python3
"""Cost of get_balances against a local EVM node behind a proxy that adds
50 ms to every request: "ethereum" with its two built-in tokens and three
custom ones makes 6 JSON-RPC calls, so it should take no more than
1.1 x (6 x one round trip). The round trip is measured the way the wallet
makes calls: one new connection per JSON-RPC request, through the same proxy.

usage: balances_bench.py <tollvane-cli> [runs]
"""

import http.client
import json
import os
import shutil
import statistics
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "integration"))
import cli_driver  # noqa: E402
import peers  # noqa: E402
from cli_driver import Cli  # noqa: E402

PHRASE = ("abandon abandon abandon abandon abandon abandon abandon abandon "
          "abandon abandon abandon about")
DELAY_MS = 50
CALLS = 1 + 2 + 3  # native balance, two built-in tokens, three custom tokens


def round_trip(url, runs):
    """Median time of one eth_getBalance on a fresh connection."""
    parts = urllib.parse.urlsplit(url)
    body = json.dumps({"id": 1, "jsonrpc": "2.0", "method": "eth_getBalance",
                       "params": ["0x" + "00" * 20, "latest"]}, separators=(",", ":"))
    times = []
    for _ in range(runs):
        started = time.perf_counter()
        conn = http.client.HTTPConnection(parts.hostname, parts.port, timeout=30)
        conn.request("POST", parts.path or "/", body, {"Content-Type": "application/json",
                                                      "accept-encoding": "gzip"})
        conn.getresponse().read()
        conn.close()
        times.append(time.perf_counter() - started)
    return statistics.median(times)


def main():
    cli_driver.CLI = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    root = tempfile.mkdtemp(prefix="tollvane-bench-")
    try:
        with peers.EvmNode(chain_id=1) as node, peers.LatencyProxy(node.url, DELAY_MS) as proxy:
            stick = os.path.join(root, "stick")
            os.makedirs(stick)
            env = dict(os.environ, KEELBOX_HOME=os.path.join(root, "home"),
                       KEELBOX_TEST_MOUNT=stick, KEELBOX_RPC_ETHEREUM=proxy.url)
            cli = Cli(env, cwd=root)
            try:
                created = cli.call("create_wallet", phrase=PHRASE, password="correct horse",
                                   mount=stick, recover=True)
                owner = created["ok"]["accounts"][0]["evm"]
                for i in range(3):
                    token = node.deploy_token(f"Token {i}", f"TK{i}", 6)
                    node.mint(token, owner, 10**6 * (i + 1))
                    assert "ok" in cli.call("add_token", network="ethereum", address=token)
                reply = cli.call("get_balances", network="ethereum", account=0)
                assert len(reply["ok"]["assets"]) == CALLS, reply
                times = []
                for _ in range(runs):
                    started = time.perf_counter()
                    reply = cli.call("get_balances", network="ethereum", account=0)
                    times.append(time.perf_counter() - started)
                    assert "ok" in reply, reply
            finally:
                cli.close()
            rtt = round_trip(proxy.url, runs * 3)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    took = statistics.median(times)
    ratio = took / (CALLS * rtt)
    print(f"get_balances ethereum, {CALLS} calls, {DELAY_MS} ms added per request, {runs} runs")
    print(f"  one round trip (new connection)  {rtt * 1000:8.1f} ms")
    print(f"  get_balances (median)            {took * 1000:8.1f} ms")
    print(f"  ratio to {CALLS} x round trip          {ratio:8.3f}  (limit 1.1)")
    return 0 if ratio <= 1.1 else 1


if __name__ == "__main__":
    sys.exit(main())
