#!/usr/bin/env python3
"""Hostile JSON-RPC nodes against the real tollvane-cli: replies nested
100 000 deep, 1 GiB bodies (plain and gzip), bodies that drip a byte every few
seconds, symbols that are not UTF-8, and numbers beyond 2^128, from a real EVM
node and contracts where one can give them and from the misbehaving server
where none can.

Every case runs in its own tollvane-cli process. It must fail only its one
command (or its one balance row) with a clear message, within the 20 s limit of
a call, with bounded peak memory (VmHWM of the process, read before and after),
while a direct get_status sent during the call answers at once and a normal
call afterwards succeeds. The test prints a table of the figures.

Usage: hostile_node_test.py <path to tollvane-cli> [--slow | --all]
  without an option it runs the cases that end at once; --slow runs those that
  wait out the 20 s limit (side by side); --all runs both and the long cases,
  commands that make several calls to a node that never answers
  (bench/hostile_nodes.py runs it that way).
"""

import dataclasses
import json
import os
import shutil
import sys
import tempfile
import time
import unittest
from concurrent.futures import ThreadPoolExecutor
from typing import Callable

import cli_driver
import peers
from cli_driver import PASSWORD, Cli, Wallet

MIB = 1 << 20
# Set by CTest in AddressSanitizer builds, whose memory figures say nothing of the program's.
SANITIZED = os.environ.get("TOLLVANE_SANITIZED") == "1"
TOO_LARGE_NUMBER = "number too large to fit in target type"
CALL_LIMIT_S = 20.0
# Every call here makes one request; a little over the limit allows for start-up
# and a loaded machine.
CALL_MARGIN_S = 4.0
# get_status runs on the reading thread and touches only memory and the disk.
PROMPT_S = 1.0
# A reply refused at the 16 MiB cap costs at most its buffer grown to the cap
# (one doubling: 8 + 16 MiB) over the baseline.
REFUSED_REPLY_MEMORY = 32 * MIB
# A reply read in full is also parsed: the JSON reader's buffer for a long
# string grows by doubling past the cap (15 -> 30 MiB) next to the body, and
# the allocator keeps some of one call's freed blocks for the next (about
# 100 MiB measured over three such calls).
READ_REPLY_MEMORY = 128 * MIB
RECIPIENT = "0x" + "11" * 20
MODE = next((a for a in sys.argv[2:] if a in ("--slow", "--all")), "")


def vm_hwm(pid):
    """Peak resident memory of a process, in bytes."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise AssertionError(f"no VmHWM for {pid}")


def word(value):
    return value.to_bytes(32, "big")


def abi_bytes(raw):
    """ABI encoding of one dynamic `string` return value holding `raw`."""
    return word(32) + word(len(raw)) + raw.ljust((len(raw) + 31) // 32 * 32, b"\0")


def shown_symbol(raw):
    """What the wallet shows for symbol bytes: U+FFFD for each ill-formed part,
    no control characters, at most 16 characters."""
    text = raw.decode("utf-8", "replace")
    return "".join(c for c in text if not (ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F))[:16]


@dataclasses.dataclass
class Case:
    name: str
    command: str
    args: dict | Callable[["HostileNodes"], dict]
    # Endpoint of "ethereum" (or of "solana" for Solana commands) in this case.
    endpoint: Callable[["HostileNodes"], str]
    # Checks the reply; returns the text for the table.
    check: Callable[[unittest.TestCase, dict], str]
    setup: tuple = ()  # (command, args) pairs sent before the measurement
    slow: bool = False  # waits out the time limit
    memory: int = REFUSED_REPLY_MEMORY  # bound on the growth of peak memory
    limit_s: float = CALL_LIMIT_S + CALL_MARGIN_S


@dataclasses.dataclass
class Figures:
    case: Case
    message: str
    elapsed: float
    status_s: float
    in_flight: bool
    before: int  # VmHWM before the call
    after: int  # VmHWM after it

    @property
    def growth(self):
        return self.after - self.before


def error_is(expected, prefix=False):
    def check(test, reply):
        test.assertIn("error", reply, reply)
        if prefix:
            test.assertTrue(reply["error"].startswith(expected), reply["error"])
        else:
            test.assertEqual(reply["error"], expected)
        return reply["error"]
    return check


def timed_out(method):
    def check(test, reply):
        test.assertIn("error", reply, reply)
        message = reply["error"]
        test.assertTrue(message.startswith(f"{method}: network error (Operation timed out after "),
                        message)
        return message
    return check


def one_row_fails(symbol, message):
    """get_balances succeeds; the row of `symbol` carries `message`, every other
    row is filled."""
    def check(test, reply):
        test.assertIn("ok", reply, reply)
        rows = {a["symbol"]: a for a in reply["ok"]["assets"]}
        test.assertEqual((rows[symbol]["error"], rows[symbol]["amount"]), (message, "?"))
        test.assertIsNone(rows["ETH"]["error"])
        return f"row {symbol}: {message}"
    return check


def at_cap_rows(test, reply):
    """Every call is answered with 16 MiB whose result is "0x1": the native
    balance reads 1 wei, the token rows cannot read "0x1" as bytes."""
    test.assertIn("ok", reply, reply)
    rows = [(a["symbol"], a["raw"], a["error"]) for a in reply["ok"]["assets"]]
    test.assertEqual(rows, [("ETH", "1", None), ("USDC", "0", "Odd number of digits"),
                            ("USDT", "0", "Odd number of digits")])
    return "ETH 1 wei; token rows: Odd number of digits"


def token_added(symbol, decimals):
    def check(test, reply):
        test.assertIn("ok", reply, reply)
        test.assertEqual((reply["ok"]["symbol"], reply["ok"]["decimals"]), (symbol, decimals))
        return f"added {ascii(symbol)}"
    return check


def token_rows_time_out(test, reply):
    test.assertIn("ok", reply, reply)
    rows = reply["ok"]["assets"]
    test.assertIsNone(rows[0]["error"])
    for row in rows[1:]:
        test.assertTrue(row["error"].startswith("eth_call: network error (Operation timed out"), row)
    return f"ETH read; {len(rows) - 1} token rows: {rows[1]['error']}"


def review_prepared(test, reply):
    test.assertIn("ok", reply, reply)
    return f"review, fee {reply['ok']['review']['fee']}"


def send_args(token=None, account=0):
    return {"network": "ethereum", "account": account, "to": RECIPIENT, "amount": "0.001",
            "token": token}


def answers(**results):
    """A misbehaving-server path for an EVM node whose listed methods answer these results."""
    query = "&".join(f"{method}={value}" for method, value in results.items())
    return lambda t: f"{t.server.url}/evm-answers?{query}"


def misbehaving(path):
    return lambda t: t.server.url + path


def real_node(t):
    return t.node.url


def contract(name):
    """add_token's arguments for a contract deployed by the fixture."""
    return lambda t: {"network": "ethereum", "address": t.contracts[name]}


BAD_ABI_SYMBOL = b"\xffUS\xc3D\xed\xa0\x80x\xc0\xaf\x1b[2J"
BAD_BYTES32_SYMBOL = b"\xfe\xffMK\x80R"
GAS_2_64 = 1 << 64
# The fee cap of an estimate of 2^64 gas at a base fee and tip of 1 gwei each:
# gas limit 1.2 × 2^64, times 2 × base + tip.
GAS_2_64_NEED = (GAS_2_64 * 12 // 10) * 3 * 10**9 + 10**15


def wei(value):
    whole, frac = divmod(value, 10**18)
    return f"{whole}.{frac:018d}".rstrip("0").rstrip(".")


CASES = [
    # Transport: each the first call of its command.
    Case("nested 100000 deep", "get_balances", {"network": "ethereum", "account": 0},
         misbehaving("/deep"),
         error_is("Failed to read JSON: parse error at line 1, column 545: "
                  "nesting deeper than 512 levels")),
    Case("16 MiB replies (at the cap)", "get_balances", {"network": "ethereum", "account": 0},
         misbehaving("/at-cap"), at_cap_rows, memory=READ_REPLY_MEMORY),
    Case("1 GiB body", "get_balances", {"network": "ethereum", "account": 0},
         misbehaving("/gib"), error_is("eth_getBalance: reply larger than 16 MiB")),
    Case("1 GiB body, gzip", "add_token", {"network": "ethereum", "address": RECIPIENT},
         misbehaving("/gib-gzip"), error_is("eth_getCode: reply larger than 16 MiB")),
    Case("1 GiB body, gzip (Solana)", "get_balances", {"network": "solana", "account": 0},
         misbehaving("/gib-gzip"), error_is("getBalance: reply larger than 16 MiB")),
    Case("drips forever", "get_balances", {"network": "ethereum", "account": 0},
         misbehaving("/drip-forever"), timed_out("eth_getBalance"), slow=True),
    Case("drips, done at 25 s", "prepare_send", send_args(token="0x" + "22" * 20),
         misbehaving("/drip-25s"), timed_out("eth_call"), slow=True),
    Case("drips forever (add_token)", "add_token", {"network": "ethereum", "address": RECIPIENT},
         misbehaving("/drip-forever"), timed_out("eth_getCode"), slow=True),
    # Quantities from a node: the first one beyond 128 bits ends the command.
    Case("nonce 2^128", "prepare_send", send_args(),
         answers(eth_getTransactionCount=hex(1 << 128)), error_is(TOO_LARGE_NUMBER)),
    Case("gas 2^200", "prepare_send", send_args(),
         answers(eth_estimateGas=hex(1 << 200)), error_is(TOO_LARGE_NUMBER)),
    Case("base fee 2^128", "prepare_send", send_args(),
         answers(eth_getBlockByNumber='{"baseFeePerGas":"%s"}' % hex(1 << 128)),
         error_is(TOO_LARGE_NUMBER)),
    Case("gas price 2^129, no base fee", "prepare_send", send_args(),
         answers(eth_getBlockByNumber="{}", eth_gasPrice=hex(1 << 129)),
         error_is(TOO_LARGE_NUMBER)),
    # Within 128 bits the arithmetic is exact and saturating: the fee is shown as it is.
    Case("gas 2^64", "prepare_send", send_args(), answers(eth_estimateGas=hex(GAS_2_64)),
         error_is(f"insufficient ETH for amount + fee: have 1, need up to {wei(GAS_2_64_NEED)}")),
    # Quantities are 128-bit throughout: a nonce past 64 bits still gives a
    # review (a node refuses such a transaction when it is sent).
    Case("nonce 2^64", "prepare_send", send_args(),
         answers(eth_getTransactionCount=hex(1 << 64)), review_prepared),
    # A real node and real contracts.
    Case("native balance 2^200", "get_balances", {"network": "ethereum", "account": 1},
         real_node, error_is(TOO_LARGE_NUMBER)),
    Case("native balance 2^200 (send)", "prepare_send", send_args(account=1),
         real_node, error_is(TOO_LARGE_NUMBER)),
    Case("token balance 2^200", "get_balances", {"network": "ethereum", "account": 0},
         real_node, one_row_fails("HUGE", "value exceeds 128 bits"),
         setup=(("add_token", lambda t: {"network": "ethereum", "address": t.huge_token}),)),
    Case("decimals 256", "add_token", contract("decimals_256"), real_node,
         error_is("bad decimals")),
    Case("decimals 2^200", "add_token", contract("decimals_huge"), real_node,
         error_is("value exceeds 128 bits")),
    Case("symbol not UTF-8 (string)", "add_token", contract("bad_abi_symbol"), real_node,
         token_added(shown_symbol(BAD_ABI_SYMBOL), 6)),
    Case("symbol not UTF-8 (bytes32)", "add_token", contract("bad_bytes32_symbol"), real_node,
         token_added(shown_symbol(BAD_BYTES32_SYMBOL), 18)),
]
LONG = [
    # Several reads against a node that never answers, each within the limit
    # of one call since they go out together.
    # has_code's failure is only a warning; the chain id read, made in the same
    # batch, is the failure reported.
    Case("drips forever (native send)", "prepare_send", send_args(),
         misbehaving("/drip-forever"), timed_out("eth_chainId"), slow=True),
    # The node refuses batches, so each row is asked alone, side by side: a
    # node that answers the native balance but not eth_call costs the limit
    # once for all token rows.
    Case("eth_call drips (2 token rows)", "get_balances", {"network": "ethereum", "account": 0},
         answers(eth_call="drip"), token_rows_time_out, slow=True),
]

RESULTS: list[Figures] = []


def print_table(figures):
    head = ("case", "command", "message", "elapsed s", "get_status ms", "in flight",
            "VmHWM before / after MiB", "growth MiB")
    rows = [(f.case.name, f.case.command, f.message if len(f.message) <= 72 else
             f.message[:69] + "...", f"{f.elapsed:.2f}", f"{f.status_s * 1000:.1f}",
             "yes" if f.in_flight else "no", f"{f.before / MIB:.1f} / {f.after / MIB:.1f}",
             f"{f.growth / MIB:.1f}") for f in figures]
    widths = [max(len(str(r[i])) for r in [head, *rows]) for i in range(len(head))]
    print(file=sys.stderr)
    for r in [head, ["-" * w for w in widths], *rows]:
        print(" | ".join(str(c).ljust(w) for c, w in zip(r, widths)), file=sys.stderr)


@unittest.skipUnless(peers.npm_ready(), "test peers not installed (npm install in tests/peers)")
class HostileNodes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = peers.MisbehavingServer()
        cls.node = peers.EvmNode(chain_id=1)
        for peer in (cls.server, cls.node):
            peer.__enter__()
            cls.addClassCleanup(peer.__exit__, None, None, None)

        # One wallet with two accounts; each case works on its own copy.
        cls.wallet = Wallet({})
        cls.addClassCleanup(cls.wallet.close)
        cls.wallet.ok("unlock", password=PASSWORD)
        accounts = cls.wallet.ok("add_account", name="Second")["accounts"]
        cls.wallet.ok("lock")
        owner, second = accounts[0]["evm"], accounts[1]["evm"]

        node = cls.node
        node.set_balance(owner, 10**18)
        node.set_balance(second, 1 << 200)
        cls.huge_token = node.deploy_token("Huge", "HUGE", 18)
        node.mint(cls.huge_token, owner, 1 << 200)
        symbol, decimals = node.selector("symbol()"), node.selector("decimals()")
        balance_of = node.selector("balanceOf(address)")
        deployed = {
            "decimals_256": {symbol: abi_bytes(b"BIG"), decimals: word(256)},
            "decimals_huge": {symbol: abi_bytes(b"BIG"), decimals: word(1 << 200)},
            "bad_abi_symbol": {symbol: abi_bytes(BAD_ABI_SYMBOL), decimals: word(6),
                               balance_of: word(5)},
            "bad_bytes32_symbol": {symbol: BAD_BYTES32_SYMBOL.ljust(32, b"\0"),
                                   decimals: word(18), balance_of: word(5)},
        }
        cls.contracts = {name: node.deploy_raw_replies(replies)
                         for name, replies in deployed.items()}
        cls.root = tempfile.mkdtemp(prefix="tollvane-hostile-")
        cls.addClassCleanup(shutil.rmtree, cls.root, True)

    @classmethod
    def tearDownClass(cls):
        print_table(RESULTS)

    def args_of(self, case):
        return case.args(self) if callable(case.args) else case.args

    def run_case(self, case):
        """Runs one case in a fresh tollvane-cli; returns its Figures."""
        home = tempfile.mkdtemp(dir=self.root)
        shutil.copy(os.path.join(self.wallet.home, "vault.json"), home)
        args = self.args_of(case)
        variable = "KEELBOX_RPC_SOLANA" if args["network"] == "solana" else "KEELBOX_RPC_ETHEREUM"
        env = dict(self.wallet.env, KEELBOX_HOME=home, KEELBOX_RPC_BASE=self.node.url)
        env[variable] = case.endpoint(self)
        cli = Cli(env, cwd=home)
        try:
            # A normal call and a get_status first, so what any call and the
            # volume scan cost is in the baseline.
            self.assertIn("ok", cli.call("get_balances", network="base", account=0))
            self.assertIn("ok", cli.call("get_status"))
            for command, setup_args in case.setup:
                reply = cli.call(command, **setup_args(self))
                self.assertIn("ok", reply, reply)
            before = vm_hwm(cli.proc.pid)

            started = time.monotonic()
            hostile_id = cli.send(case.command, **args)
            if case.slow:
                time.sleep(1.0)  # well inside the call
            status_sent = time.monotonic()
            status_id = cli.send("get_status")
            replies, arrived = {}, {}
            while len(replies) < 2:
                message = cli.read()
                if message.get("id") in (hostile_id, status_id):
                    replies[message["id"]] = message
                    arrived[message["id"]] = time.monotonic()
            elapsed = arrived[hostile_id] - started
            after = vm_hwm(cli.proc.pid)

            self.assertIn("ok", replies[status_id], replies[status_id])
            message = case.check(self, replies[hostile_id])
            if case.command == "add_token" and "ok" in replies[hostile_id]:
                # What it answered is what it recorded, as UTF-8.
                with open(os.path.join(home, "settings.json"), "rb") as f:
                    recorded = json.loads(f.read().decode("utf-8"))["tokens"]
                self.assertEqual(recorded, [replies[hostile_id]["ok"]])
            normal = cli.call("get_balances", network="base", account=0)
            self.assertIn("ok", normal, normal)
            return Figures(case, message, elapsed, arrived[status_id] - status_sent,
                           arrived[status_id] < arrived[hostile_id], before, after)
        finally:
            cli.close()

    def attempt(self, case):
        """The case's Figures, or the failure that stopped it, so one case
        failing does not hide the others."""
        try:
            return self.run_case(case)
        except Exception as e:  # noqa: BLE001 - reported by the case's subtest
            return e

    def check_figures(self, case, f):
        with self.subTest(case=case.name):
            if isinstance(f, BaseException):
                raise f
            # Under the sanitizers decoding a 16 MiB reply alone takes seconds: the time
            # limit is judged by the plain build.
            if not SANITIZED:
                self.assertLess(f.elapsed, f.case.limit_s)
            if f.case.slow:
                self.assertGreater(f.elapsed, CALL_LIMIT_S - 1)
                self.assertTrue(f.in_flight, "get_status waited for the hostile call")
            self.assertLess(f.status_s, PROMPT_S)
            if not SANITIZED:  # the sanitizers' allocator keeps freed memory aside
                self.assertLess(f.growth, f.case.memory)

    def test_each_hostile_reply_fails_only_its_command(self):
        cases = {"": [c for c in CASES if not c.slow], "--slow": [c for c in CASES if c.slow],
                 "--all": CASES + LONG}[MODE]
        slow = [c for c in cases if c.slow]
        fast = [c for c in cases if not c.slow]
        # The cases that wait out the limit run side by side, each in its own process.
        with ThreadPoolExecutor(max_workers=max(1, len(slow))) as pool:
            waiting = [pool.submit(self.attempt, c) for c in slow]
            outcomes = [self.attempt(c) for c in fast]
            outcomes += [w.result() for w in waiting]
        RESULTS.extend(f for f in outcomes if isinstance(f, Figures))
        for case, f in zip(fast + slow, outcomes):
            self.check_figures(case, f)


if __name__ == "__main__":
    cli_driver.CLI = sys.argv.pop(1)
    if MODE:
        sys.argv.remove(MODE)
    unittest.main()
