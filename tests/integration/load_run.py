"""One load run against tollvane-cli: a funded wallet on the local chains, the
stick watcher on, 200 mixed requests written at once while the stick folder is
renamed away and back, every reply matched to its request and timed.

Shared by tests/integration/load_test.py (the CTest check) and
bench/load_bench.py (repeated runs, the 50 ms figure). Standard library only.
"""

from __future__ import annotations

import json
import os
import random
import secrets
import subprocess
import tempfile
import threading
import shutil
import time
from dataclasses import dataclass, field

import peers
from cli_driver import PASSWORD, PHRASE

# The commands the command table runs on the calling thread: their latency is
# what the front end waits for while the workers are busy.
DIRECT = frozenset({"get_status", "get_networks", "list_volumes", "cancel_send",
                    "rename_account", "lock"})

# How many of each request one run writes: 200 in all.
MIX = {
    "get_balances": 50, "prepare_send": 40, "unlock": 4,
    "get_status": 30, "get_networks": 15, "list_volumes": 15, "cancel_send": 20,
    "rename_account": 20, "lock": 6,
}

ETH_FUNDS = 10 * 10**18
SOL_FUNDS = 3 * 10**9
# Holding every RPC call this long keeps the four workers busy for seconds,
# long enough for the stick to go away and come back while they are.
RPC_DELAY_MS = 60
STICK_PHASE_S = 1.5
NO_STICK_UNLOCK = "Paired USB not found. Plug in the USB you paired with this wallet."
TSAN_MARK = "WARNING: ThreadSanitizer"


class LoadFailure(AssertionError):
    pass


@dataclass
class Chains:
    evm_url: str
    sol_url: str
    evm: peers.EvmNode
    sol: peers.SolanaNode


class LocalChains:
    """The Hardhat node and the LiteSVM server, each behind a latency proxy."""

    def __enter__(self) -> Chains:
        self._stack = []
        try:
            evm = self._enter(peers.EvmNode(chain_id=1))
            sol = self._enter(peers.SolanaNode("mainnet-beta"))
            slow_evm = self._enter(peers.LatencyProxy(evm.url, RPC_DELAY_MS))
            slow_sol = self._enter(peers.LatencyProxy(sol.url, RPC_DELAY_MS))
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return Chains(slow_evm.url, slow_sol.url, evm, sol)

    def _enter(self, peer):
        peer.__enter__()
        self._stack.append(peer)
        return peer

    def __exit__(self, *exc):
        while self._stack:
            self._stack.pop().__exit__(None, None, None)
        return False


def requests_for(seed: int) -> list[dict]:
    """The 200 requests in a shuffled order; ids 1..200. Each prepare_send has
    its own recipient and each rename its own name, so a reply can be checked
    against the request it answers."""
    rng = random.Random(seed)
    names = [name for name, count in MIX.items() for _ in range(count)]
    rng.shuffle(names)
    out = []
    for i, name in enumerate(names, start=1):
        args: dict = {}
        if name == "get_balances":
            args = {"network": rng.choice(["ethereum", "solana"]), "account": 0}
        elif name == "prepare_send":
            if rng.random() < 0.5:
                args = {"network": "ethereum", "account": 0,
                        "to": "0x" + secrets.token_hex(20), "amount": "0.001", "token": None}
            else:
                args = {"network": "solana", "account": 0, "to": peers.random_address(),
                        "amount": "0.01", "token": None}
        elif name == "unlock":
            args = {"password": PASSWORD}
        elif name == "rename_account":
            args = {"index": 0, "name": f"Load {i}"}
        out.append({"id": i, "cmd": name, "args": args})
    assert len(out) == 200
    return out


def _units(raw: int, decimals: int) -> str:
    whole, frac = divmod(raw, 10**decimals)
    frac_text = str(frac).rjust(decimals, "0").rstrip("0")
    return f"{whole}.{frac_text}" if frac_text else str(whole)


def check_reply(request: dict, reply: dict, evm_owner: str, sol_owner: str,
                funds: dict[str, str]) -> str | None:
    """What is wrong with `reply` as the answer to `request`, or None."""
    cmd, args = request["cmd"], request["args"]
    if cmd == "unlock":
        # The status it answers may already show the session ended again, by a
        # lock or by the watcher seeing the stick go.
        if reply.get("error") == NO_STICK_UNLOCK or reply.get("ok", {}).get("has_vault") is True:
            return None
        return "neither a status nor refused for the missing stick"
    if "ok" not in reply:
        return "failed"
    ok = reply["ok"]
    if cmd == "get_balances":
        native = ok["assets"][0]
        want = (("ETH", funds["ethereum"], evm_owner) if args["network"] == "ethereum"
                else ("SOL", funds["solana"], sol_owner))
        if (native["symbol"], native["amount"], ok["address"]) != want:
            return f"balance of another account or chain (want {want})"
    elif cmd == "prepare_send":
        review = ok["review"]
        if review["to"].lower() != args["to"].lower() or review["amount"] != args["amount"]:
            return "a review of another request"
    elif cmd == "rename_account":
        # Direct commands run one at a time, in order: the status is this rename's.
        if ok["accounts"][0]["name"] != args["name"]:
            return "status does not show this rename"
    elif cmd == "get_networks":
        if len(ok) != 11:
            return "not the eleven networks"
    elif cmd == "cancel_send":
        if ok is not None:
            return "cancel_send answers null"
    return None


@dataclass
class RunResult:
    seed: int
    # From the write of the burst to each reply, by command.
    burst_ms: dict[str, list[float]] = field(default_factory=dict)
    # A direct command's own time within the burst: from the reply of the
    # direct command before it (they run in order) to its own reply.
    own_ms: dict[str, list[float]] = field(default_factory=dict)
    # Direct commands sent one at a time while the workers are busy, each from
    # its own write.
    probe_ms: dict[str, list[float]] = field(default_factory=dict)
    events: int = 0
    stick_cycles: int = 0
    seconds: float = 0.0

    def worst_direct(self) -> tuple[str, str, float]:
        """(measure, command, ms) of the slowest direct command, by own time or probe."""
        return max(((measure, cmd, max(values)) for measure, table in
                    (("own", self.own_ms), ("probe", self.probe_ms))
                    for cmd, values in table.items()), key=lambda item: item[2])


PROBES = ["get_status", "list_volumes", "get_networks", "cancel_send", "rename_account", "lock"]
PROBE_PERIOD_S = 0.1
QUIET_PROBES = 66


class _Reader(threading.Thread):
    """Reads reply lines as they come and stamps each with its arrival time."""

    def __init__(self, stream):
        super().__init__(daemon=True)
        self.stream = stream
        self.lines: list[tuple[float, dict]] = []
        self.changed = threading.Condition()
        self.closed = False

    def run(self):
        for raw in iter(self.stream.readline, b""):
            stamp = time.perf_counter()
            message = json.loads(raw)
            with self.changed:
                self.lines.append((stamp, message))
                self.changed.notify_all()
        with self.changed:
            self.closed = True
            self.changed.notify_all()

    def wait_for(self, predicate, deadline: float) -> bool:
        with self.changed:
            while not predicate(self.lines):
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    return predicate(self.lines)
                self.changed.wait(min(left, 0.5))
            return True


def _replies(lines, ids=None):
    return [(t, m) for t, m in lines if "id" in m and (ids is None or m["id"] in ids)]


def _tsan_env(env: dict) -> dict:
    # Stop at the first report with a status of its own, so no race can pass
    # unseen behind a clean exit.
    options = env.get("TSAN_OPTIONS", "")
    env["TSAN_OPTIONS"] = ":".join(p for p in (options, "halt_on_error=1", "exitcode=66") if p)
    return env


def run_load(cli_path: str, chains: Chains, seed: int, deadline_s: float = 180.0,
             burst: bool = True) -> RunResult:
    """One run; raises LoadFailure naming what went wrong. Without `burst`, only
    the probes run, against idle workers and a stick that stays: the baseline."""
    root = tempfile.mkdtemp(prefix="tollvane-load-")
    home, stick = os.path.join(root, "home"), os.path.join(root, "stick")
    away = stick + ".away"
    os.makedirs(stick)
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("KEELBOX_RPC_") and k != "SOLANA_RPC_URL"}
    env.update(KEELBOX_HOME=home, KEELBOX_TEST_MOUNT=stick,
               KEELBOX_RPC_ETHEREUM=chains.evm_url, KEELBOX_RPC_SOLANA=chains.sol_url)
    stderr_file = tempfile.TemporaryFile()
    proc = subprocess.Popen([os.path.abspath(cli_path), "--watch"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=stderr_file, env=_tsan_env(env),
                            cwd=root)
    reader = _Reader(proc.stdout)
    reader.start()
    stop_toggling = threading.Event()
    toggler = None
    result = RunResult(seed)

    def stderr_text():
        stderr_file.seek(0)
        return stderr_file.read().decode(errors="replace")

    def fail(what):
        raise LoadFailure(f"seed {seed}: {what}\n--- tollvane-cli stderr\n{stderr_text()[-20000:]}")

    try:
        # The wallet of the well-known phrase, created in this process.
        proc.stdin.write((json.dumps({"id": 0, "cmd": "create_wallet", "args": {
            "phrase": PHRASE, "password": PASSWORD, "mount": stick, "recover": True}}) + "\n").encode())
        proc.stdin.flush()
        if not reader.wait_for(lambda ls: _replies(ls, {0}), time.monotonic() + 60):
            fail("no reply to create_wallet")
        created = _replies(reader.lines, {0})[0][1]
        if "ok" not in created:
            fail(f"create_wallet: {created}")
        evm_owner = created["ok"]["accounts"][0]["evm"]
        sol_owner = created["ok"]["accounts"][0]["sol"]
        chains.evm.set_balance(evm_owner, ETH_FUNDS)
        chains.sol.airdrop(sol_owner, SOL_FUNDS)
        # The chains may outlive one run: the wallet holds what they say it holds.
        funds = {"ethereum": _units(chains.evm.balance(evm_owner), 18),
                 "solana": _units(chains.sol.balance(sol_owner), 9)}

        # The watcher's first round reports the stick of the new wallet.
        reader.wait_for(lambda ls: any(m.get("event") == "wallet-state" for _, m in ls),
                        time.monotonic() + 5)
        requests = requests_for(seed) if burst else []
        by_id = {r["id"]: r for r in requests}
        sent_at: dict[int, float] = {}
        events_before = sum(1 for _, m in reader.lines if m.get("event") == "wallet-state")
        blob = "".join(json.dumps(r) + "\n" for r in requests).encode()
        burst_ids = set(by_id)
        worker_ids = {i for i, r in by_id.items() if r["cmd"] not in DIRECT}
        write_lock = threading.Lock()

        def answered(ids):
            return {m["id"] for _, m in _replies(reader.lines, ids)}

        def toggle():
            # Away and back, each phase longer than one watcher period, until
            # the replies are in and at least two cycles are done.
            while not stop_toggling.is_set() or result.stick_cycles < 2:
                time.sleep(STICK_PHASE_S / 3)
                os.rename(stick, away)
                time.sleep(STICK_PHASE_S)
                os.rename(away, stick)
                result.stick_cycles += 1
                time.sleep(STICK_PHASE_S)

        def probe():
            # One direct command at a time while worker replies are still owed,
            # once the burst's own direct commands have answered: they run in
            # order on the same thread, so a probe sent earlier would queue
            # behind them.
            direct_ids = burst_ids - worker_ids
            if not reader.wait_for(lambda ls: len(answered(direct_ids)) == len(direct_ids),
                                   time.monotonic() + deadline_s):
                return
            n = 0
            while not stop_probing.is_set() and (len(answered(worker_ids)) < len(worker_ids)
                                                 if burst else n < QUIET_PROBES):
                time.sleep(PROBE_PERIOD_S)
                cmd = PROBES[n % len(PROBES)]
                request = {"id": 1000 + n, "cmd": cmd,
                           "args": {"index": 0, "name": f"Probe {n}"} if cmd == "rename_account"
                           else {}}
                n += 1
                by_id[request["id"]] = request
                with write_lock:
                    sent_at[request["id"]] = time.perf_counter()
                    proc.stdin.write((json.dumps(request) + "\n").encode())
                    proc.stdin.flush()
                if not reader.wait_for(lambda ls: _replies(ls, {request["id"]}),
                                       time.monotonic() + deadline_s):
                    return

        stop_probing = threading.Event()
        with write_lock:
            started = time.perf_counter()
            for i in burst_ids:
                sent_at[i] = started
            proc.stdin.write(blob)
            proc.stdin.flush()
        if burst:
            toggler = threading.Thread(target=toggle, daemon=True)
            toggler.start()
        prober = threading.Thread(target=probe, daemon=True)
        prober.start()

        if not burst:
            prober.join(timeout=deadline_s)
        all_in = reader.wait_for(lambda ls: len(answered(burst_ids)) == len(burst_ids),
                                 time.monotonic() + deadline_s)
        result.seconds = time.perf_counter() - started
        if not all_in:
            missing = sorted(burst_ids - answered(burst_ids))
            state = "exited" if proc.poll() is not None else "still running (deadlock?)"
            fail(f"{len(missing)} of {len(burst_ids)} replies missing after {deadline_s:.0f} s, process "
                 f"{state}; missing ids {missing[:20]}")
        stop_probing.set()
        prober.join(timeout=deadline_s)
        if prober.is_alive():
            fail("a probe got no reply (deadlock?)")
        stray = [m for _, m in _replies(reader.lines) if m["id"] not in by_id and m["id"] != 0]
        if stray:
            fail(f"replies to no request: {stray[:5]}")

        stop_toggling.set()
        if toggler is not None:
            toggler.join(timeout=4 * STICK_PHASE_S + 5)
        # The stick is back: the watcher reports it within a period or two.
        if burst:
            reader.wait_for(
                lambda ls: sum(1 for _, m in ls if m.get("event") == "wallet-state") - events_before >= 2,
                time.monotonic() + 5)
        result.events = sum(1 for _, m in reader.lines if m.get("event") == "wallet-state") - events_before

        replies = _replies(reader.lines, set(by_id))
        seen = [m["id"] for _, m in replies]
        if len(seen) != len(set(seen)):
            fail("a request answered twice")
        previous_direct = started
        for stamp, reply in sorted(replies, key=lambda r: r[1]["id"]):
            request = by_id[reply["id"]]
            if (problem := check_reply(request, reply, evm_owner, sol_owner, funds)) is not None:
                fail(f"request {json.dumps(request)}: {problem}: {json.dumps(reply)[:400]}")
            cmd, ms = request["cmd"], (stamp - sent_at[reply["id"]]) * 1000
            if reply["id"] >= 1000:
                result.probe_ms.setdefault(cmd, []).append(ms)
                continue
            result.burst_ms.setdefault(cmd, []).append(ms)
            if cmd in DIRECT:
                result.own_ms.setdefault(cmd, []).append((stamp - previous_direct) * 1000)
                previous_direct = stamp

        proc.stdin.close()
        try:
            code = proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            fail("still running 60 s after the end of its input (deadlock?)")
        reader.join(timeout=5)
        if len(_replies(reader.lines)) != len(by_id) + 1:
            fail("more replies than requests")
        if TSAN_MARK in stderr_text():
            fail("ThreadSanitizer reported a race")
        if code != 0:
            fail(f"exit status {code}")
        return result
    finally:
        stop_toggling.set()
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        if toggler is not None:
            toggler.join(timeout=4 * STICK_PHASE_S + 5)
        for pipe in (proc.stdin, proc.stdout):
            try:
                pipe.close()
            except OSError:
                pass
        stderr_file.close()
        shutil.rmtree(root, ignore_errors=True)


def percentile(values: list[float], p: float) -> float:
    """Nearest-rank percentile."""
    ordered = sorted(values)
    rank = max(1, -(-len(ordered) * p // 100))
    return ordered[int(rank) - 1]


def table(latencies_ms: dict[str, list[float]], title: str) -> str:
    rows = [title, f"  {'command':<16}{'runs':<8}{'count':>6}{'p50 ms':>9}{'p95 ms':>9}{'max ms':>9}"]
    for cmd in sorted(latencies_ms, key=lambda c: (c not in DIRECT, c)):
        values = latencies_ms[cmd]
        rows.append(f"  {cmd:<16}{'direct' if cmd in DIRECT else 'worker':<8}{len(values):>6}"
                    f"{percentile(values, 50):>9.1f}{percentile(values, 95):>9.1f}"
                    f"{max(values):>9.1f}")
    return "\n".join(rows)


def report(result: RunResult, front_end: str) -> str:
    return "\n".join([
        f"{front_end}: seed {result.seed}, 200 requests in {result.seconds:.1f} s, "
        f"{result.stick_cycles} stick cycles, {result.events} wallet-state events",
        table(result.burst_ms, "burst, from the write of all 200 to each reply "
                               "(direct commands queue behind the direct ones before them)"),
        table(result.own_ms, "burst, direct commands' own time (from the previous direct reply)"),
        table(result.probe_ms, "direct commands sent one at a time while the workers are busy"),
    ])
