#!/usr/bin/env python3
"""Reads through a model of a real network path, in round trips.

A local EVM node (and a local Solana node) sit behind tests/peers/path_model.py:
each new connection costs two round trips before its first byte (TCP and
TLS 1.3), every chunk half a round trip each way. The table gives each
command's median time as a multiple of that round trip:

  get_balances "ethereum", 11 rows (native, 2 built-in and 8 custom tokens):
      the first call of a fresh tollvane-cli (limit 3.5) and a repeated call
      (limit 1.5), and the connections the model accepted per repeated call
      (limit 0)
  get_balances "solana" (native and both token programs), repeated (limit 1.5)
  prepare_send native and custom token on "ethereum", native on "solana",
      repeated (limit 3 each)
  get_portfolio over all eleven networks, each behind a model of its own, from
      a fresh tollvane-cli (limit 4), and the connections it opened

Two calibration rows show what the model charges one request on a new and on
an open connection (3 and 1 round trips, plus the node's own time).

usage: balances_bench.py <tollvane-cli> [runs] [--rtt-ms 100]
"""

import argparse
import contextlib
import http.client
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "integration"))
import cli_driver  # noqa: E402
import peers  # noqa: E402
from cli_driver import PASSWORD, PHRASE, Cli  # noqa: E402

CUSTOM_TOKENS = 8
RECIPIENT = "0x" + "11" * 20


class Table:
    def __init__(self, rtt_s):
        self.rtt_s = rtt_s
        self.rows = []
        self.missed = []

    def times(self, label, samples, limit=None):
        took = statistics.median(samples)
        ratio = took / self.rtt_s
        self.add(label, f"{took * 1000:.0f} ms", f"{ratio:.2f} RTT", limit, ratio)

    def count(self, label, value, limit):
        self.add(label, "", f"{value:g}", limit, value)

    def add(self, label, raw, figure, limit, value):
        verdict = ""
        if limit is not None:
            verdict = f"<= {limit:g}  " + ("ok" if value <= limit else "MISSED")
            if value > limit:
                self.missed.append(label)
        self.rows.append((label, raw, figure, verdict))

    def print(self, title):
        head = ("", "median", "figure", "limit")
        widths = [max(len(r[i]) for r in [head, *self.rows]) for i in range(4)]
        print(title)
        for r in [head, *self.rows]:
            print("  " + "  ".join(c.ljust(w) if i == 0 else c.rjust(w)
                                   for i, (c, w) in enumerate(zip(r, widths))).rstrip())


def request_time(url, reuse, runs):
    """Median time of one eth_blockNumber through the model on a new connection
    each (reuse False) or on one kept connection (reuse True, after a first one)."""
    parts = urllib.parse.urlsplit(url)
    body = json.dumps({"id": 1, "jsonrpc": "2.0", "method": "eth_blockNumber", "params": []})
    headers = {"Content-Type": "application/json"}
    times = []
    conn = None
    for i in range(runs + (1 if reuse else 0)):
        if conn is None or not reuse:
            conn = http.client.HTTPConnection(parts.hostname, parts.port, timeout=60)
        started = time.perf_counter()
        conn.request("POST", "/", body, headers)
        conn.getresponse().read()
        if not reuse or i > 0:
            times.append(time.perf_counter() - started)
        if not reuse:
            conn.close()
    conn.close()
    return times


def round_trip(url, runs):
    """Median time of one request on a new connection (bench/activity_latency.py
    measures its proxy with it)."""
    return statistics.median(request_time(url, False, runs))


def timed(cli, command, **args):
    started = time.perf_counter()
    reply = cli.call(command, **args)
    took = time.perf_counter() - started
    if "ok" not in reply:
        raise RuntimeError(f"{command} {args}: {reply}")
    return took, reply["ok"]


def evm_setup(node, root, env):
    """A wallet with eight custom tokens and the two built-in ones backed by
    real contract code on the node, the owner funded; returns its address and
    the first custom token."""
    cli = Cli(dict(env, KEELBOX_RPC_ETHEREUM=node.url), cwd=root)
    try:
        created = cli.call("create_wallet", phrase=PHRASE, password=PASSWORD,
                           mount=env["KEELBOX_TEST_MOUNT"], recover=True)
        owner = created["ok"]["accounts"][0]["evm"]
        node.set_balance(owner, 10**20)
        tokens = []
        for i in range(CUSTOM_TOKENS):
            token = node.deploy_token(f"Token {i}", f"TK{i}", 6)
            node.mint(token, owner, 10**9 * (i + 1))
            added = cli.call("add_token", network="ethereum", address=token)
            assert "ok" in added, added
            tokens.append(token)
        code = node.rpc("eth_getCode", [tokens[0], "latest"])
        rows = cli.call("get_balances", network="ethereum", account=0)["ok"]["assets"]
        for row in rows[1:3]:
            node.rpc("hardhat_setCode", [row["address"], code])
        rows = cli.call("get_balances", network="ethereum", account=0)["ok"]["assets"]
        assert len(rows) == 3 + CUSTOM_TOKENS and not any(r["error"] for r in rows), rows
        return owner, tokens[0]
    finally:
        cli.close()


def measure_evm(cli_path, runs, rtt_ms, table):
    root = tempfile.mkdtemp(prefix="tollvane-bench-")
    try:
        with peers.EvmNode(chain_id=1) as node, peers.PathModel(node.url, rtt_ms) as far:
            stick = os.path.join(root, "stick")
            os.makedirs(stick)
            env = dict(os.environ, KEELBOX_HOME=os.path.join(root, "home"),
                       KEELBOX_TEST_MOUNT=stick)
            _, token = evm_setup(node, root, env)
            env["KEELBOX_RPC_ETHEREUM"] = far.url
            balances = {"network": "ethereum", "account": 0}

            first = []
            for _ in range(runs):
                cli = Cli(env, cwd=root)
                try:
                    assert "ok" in cli.call("get_status")
                    first.append(timed(cli, "get_balances", **balances)[0])
                finally:
                    cli.close()

            cli = Cli(env, cwd=root)
            try:
                timed(cli, "get_balances", **balances)
                repeated, opened = [], []
                for _ in range(runs):
                    before = far.connections()
                    took, result = timed(cli, "get_balances", **balances)
                    opened.append(far.connections() - before)
                    repeated.append(took)
                    assert len(result["assets"]) == 3 + CUSTOM_TOKENS, result
                sends = {}
                for label, extra in (("native", {}), ("token", {"token": token})):
                    args = dict(network="ethereum", account=0, to=RECIPIENT, amount="0.001",
                                **extra)
                    timed(cli, "prepare_send", **args)
                    sends[label] = [timed(cli, "prepare_send", **args)[0] for _ in range(runs)]
            finally:
                cli.close()
            calibration = (request_time(far.url, False, runs), request_time(far.url, True, runs))
    finally:
        shutil.rmtree(root, ignore_errors=True)

    table.times("one request, new connection (model)", calibration[0])
    table.times("one request, open connection (model)", calibration[1])
    table.times("get_balances ethereum, 11 rows, first call", first, 3.5)
    table.times("get_balances ethereum, 11 rows, repeated", repeated, 1.5)
    table.count("connections opened per repeated get_balances", statistics.mean(opened), 0)
    table.times("prepare_send ethereum native, repeated", sends["native"], 3)
    table.times("prepare_send ethereum custom token, repeated", sends["token"], 3)


def measure_solana(cli_path, runs, rtt_ms, table):
    root = tempfile.mkdtemp(prefix="tollvane-bench-")
    try:
        with peers.SolanaNode("mainnet-beta") as node, peers.PathModel(node.url, rtt_ms) as far:
            stick = os.path.join(root, "stick")
            os.makedirs(stick)
            env = dict(os.environ, KEELBOX_HOME=os.path.join(root, "home"),
                       KEELBOX_TEST_MOUNT=stick, KEELBOX_RPC_SOLANA=far.url)
            cli = Cli(env, cwd=root)
            try:
                created = cli.call("create_wallet", phrase=PHRASE, password=PASSWORD,
                                   mount=stick, recover=True)
                owner = created["ok"]["accounts"][0]["sol"]
                node.airdrop(owner, 5 * 10**9)
                node.set_token_account(owner, node.new_mint(), 1_500_000, 6)
                node.set_token_account(owner, node.new_mint(), 7, 0, program="token-2022")
                args = {"network": "solana", "account": 0}
                _, result = timed(cli, "get_balances", **args)
                assert len(result["assets"]) == 3, result
                repeated = [timed(cli, "get_balances", **args)[0] for _ in range(runs)]
                send = dict(network="solana", account=0, to=peers.random_address(), amount="0.001")
                timed(cli, "prepare_send", **send)
                sends = [timed(cli, "prepare_send", **send)[0] for _ in range(runs)]
            finally:
                cli.close()
    finally:
        shutil.rmtree(root, ignore_errors=True)
    table.times("get_balances solana, 3 reads, repeated", repeated, 1.5)
    table.times("prepare_send solana native, repeated", sends, 3)


def measure_portfolio(cli_path, runs, rtt_ms, table):
    """get_portfolio from a fresh tollvane-cli, each of the eleven networks
    behind a path model of its own (EVM ones to one node, Solana ones to
    another); ethereum holds the eleven-row wallet of measure_evm."""
    root = tempfile.mkdtemp(prefix="tollvane-bench-")
    try:
        with contextlib.ExitStack() as stack:
            node = stack.enter_context(peers.EvmNode(chain_id=1))
            sol = stack.enter_context(peers.SolanaNode("mainnet-beta"))
            stick = os.path.join(root, "stick")
            os.makedirs(stick)
            env = dict(os.environ, KEELBOX_HOME=os.path.join(root, "home"),
                       KEELBOX_TEST_MOUNT=stick)
            evm_setup(node, root, env)
            networks = json.loads(subprocess.run([cli_path, "get_networks"], env=env,
                                                 capture_output=True, check=True).stdout)
            paths = []
            for n in networks:
                far = stack.enter_context(
                    peers.PathModel(node.url if n["kind"] == "evm" else sol.url, rtt_ms))
                env["KEELBOX_RPC_" + n["id"].upper().replace("-", "_")] = far.url
                paths.append(far)
            cold, opened = [], []
            for _ in range(runs):
                cli = Cli(env, cwd=root)
                try:
                    assert "ok" in cli.call("get_status")
                    before = sum(p.connections() for p in paths)
                    took, result = timed(cli, "get_portfolio", account=0)
                    opened.append(sum(p.connections() for p in paths) - before)
                    cold.append(took)
                    assert [r["network"] for r in result] == [n["id"] for n in networks], result
                    assert not any(r["error"] for r in result), result
                finally:
                    cli.close()
    finally:
        shutil.rmtree(root, ignore_errors=True)
    table.times("get_portfolio, 11 networks, first call", cold, 4)
    table.count("connections opened by it", statistics.median(opened), None)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("runs", nargs="?", type=int, default=10)
    parser.add_argument("--rtt-ms", type=float, default=100.0)
    opts = parser.parse_args()
    cli_driver.CLI = opts.cli
    table = Table(opts.rtt_ms / 1000)
    measure_evm(opts.cli, opts.runs, opts.rtt_ms, table)
    measure_solana(opts.cli, opts.runs, opts.rtt_ms, table)
    measure_portfolio(opts.cli, opts.runs, opts.rtt_ms, table)
    table.print(f"reads through the path model, round trip {opts.rtt_ms:g} ms, "
                f"median of {opts.runs} runs")
    if table.missed:
        print("missed: " + ", ".join(table.missed))
    return 1 if table.missed else 0


if __name__ == "__main__":
    sys.exit(main())
