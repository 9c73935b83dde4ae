"""Deterministic faults in the middle of tollvane-cli's file writes.

A command runs in a live tollvane-cli while strace, attached just before the
command is sent, acts at the N-th call of one system call: SIGKILL (the call
never runs), SIGSTOP (the call has run; the test pulls the stick, then
continues the process) or an injected error. strace counts calls per thread;
after the attach only the thread running the command touches files, so N
names one point of the command's own sequence. N runs 1, 2, ... until the
command completes untouched.

After every kill each file is compared with its bytes before the command and
after an undisturbed run of it: it must be whole-old, whole-new or absent where
it was absent before; a fresh tollvane-cli must then read what is there.

Run as a script it prints the full tables (kill points; as root also the
stick pulls):
    python3 tests/integration/kill_points.py build/app/tollvane-cli [--stride K]
"""

from __future__ import annotations

import argparse
import contextlib
import glob
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field

PHRASE = ("abandon abandon abandon abandon abandon abandon abandon abandon "
          "abandon abandon abandon about")
PASSWORD = "correct horse"
FIRST_EVM = "0x9858EfFD232B4033E47d90003D41EC34EcaEda94"

# Every call through which a program changes a file or a folder entry.
WRITE_CALLS = ("openat", "mkdir", "mkdirat", "write", "pwrite64", "ftruncate", "fsync",
               "fdatasync", "copy_file_range", "sendfile", "close", "rename", "renameat",
               "renameat2", "unlink", "unlinkat")

REPLY_TIMEOUT_S = 60.0


def strace_missing(cli: str | None = None) -> str | None:
    """Why strace cannot be used (on `cli`, when given) here, or None."""
    if shutil.which("strace") is None:
        return "strace is not installed (scripts/install-deps.sh installs it)"
    if cli is None:
        return None
    # tollvane-cli makes itself non-dumpable: only a tracer with CAP_SYS_PTRACE
    # (root, as in CI) may attach to it.
    home = tempfile.mkdtemp(prefix="tollvane-probe-")
    live = LiveCli(cli, dict(os.environ, KEELBOX_HOME=home), home)
    try:
        live.call("get_status", {})
        live.attach(["-e", "trace=write"])
        return None
    except Fault as e:
        return f"strace cannot attach to tollvane-cli here (needs root): {e}"
    finally:
        live.finish()
        shutil.rmtree(home, ignore_errors=True)


class Fault(AssertionError):
    pass


# ------------------------------------------------------------------ processes

class LiveCli:
    """One tollvane-cli speaking JSON lines, to which strace is attached later."""

    def __init__(self, cli: str, env: dict, cwd: str):
        self.proc = subprocess.Popen([os.path.abspath(cli)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     env=env, cwd=cwd, text=True, bufsize=1)
        self.tracer: subprocess.Popen | None = None
        self.next_id = 1

    def send(self, cmd: str, args: dict) -> int:
        request_id = self.next_id
        self.next_id += 1
        self.proc.stdin.write(json.dumps({"id": request_id, "cmd": cmd, "args": args}) + "\n")
        self.proc.stdin.flush()
        return request_id

    def reply(self, request_id: int, on_wait=None) -> dict | None:
        """The reply to `request_id`, or None when the process ended first. `on_wait`
        runs between polls and may return True once it has handled a pause."""
        deadline = time.monotonic() + REPLY_TIMEOUT_S
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.proc.stdout], [], [], 0.02)
            if ready:
                line = self.proc.stdout.readline()
                if not line:
                    return None
                message = json.loads(line)
                if message.get("id") == request_id:
                    return message
            elif on_wait is not None:
                on_wait(self)
        raise Fault(f"no reply to request {request_id} within {REPLY_TIMEOUT_S} s")

    def call(self, cmd: str, args: dict) -> dict:
        reply = self.reply(self.send(cmd, args))
        if reply is None or "ok" not in reply:
            raise Fault(f"{cmd} before the fault failed: {reply}")
        return reply["ok"]

    def attach(self, strace_args: list[str]) -> None:
        """Attaches strace to every thread and returns once all are traced."""
        output = [] if "-o" in strace_args else ["-o", "/dev/null"]
        self.tracer = subprocess.Popen(
            ["strace", "-f", "-qq", *output, *strace_args, "-p", str(self.proc.pid)],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            tracers = set()
            for status in glob.glob(f"/proc/{self.proc.pid}/task/*/status"):
                with contextlib.suppress(OSError), open(status) as f:
                    for line in f:
                        if line.startswith("TracerPid:"):
                            tracers.add(int(line.split()[1]))
            if tracers == {self.tracer.pid}:
                return
            if self.tracer.poll() is not None:
                raise Fault(f"strace failed: {self.tracer.stderr.read().decode().strip()}")
            time.sleep(0.01)
        raise Fault("strace did not attach to every thread")

    def all_stopped(self) -> bool:
        states = []
        for stat in glob.glob(f"/proc/{self.proc.pid}/task/*/stat"):
            with contextlib.suppress(OSError), open(stat) as f:
                states.append(f.read().rsplit(")", 1)[1].split()[0])
        return bool(states) and all(s in ("t", "T") for s in states)

    def finish(self) -> int:
        # A stop that landed on the reply's own write is never handled: continue.
        with contextlib.suppress(OSError):
            os.kill(self.proc.pid, signal.SIGCONT)
        with contextlib.suppress(OSError):
            self.proc.stdin.close()
        try:
            code = self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = self.proc.wait()
        self.proc.stdout.close()
        if self.tracer is not None:
            self.tracer.wait(timeout=30)
            self.tracer.stderr.close()
        return code


def run_once(cli: str, env: dict, cwd: str, pre: list, command: tuple,
             strace_args: list[str] | None, on_wait=None) -> tuple[dict | None, int]:
    """Runs the `pre` requests, attaches strace (when given), sends `command`.
    Returns its reply (None when the process died first) and the exit status."""
    live = LiveCli(cli, env, cwd)
    try:
        # get_status first: a reply means start-up (library loading) is over.
        for cmd, args in [("get_status", {}), *pre]:
            live.call(cmd, args)
        if strace_args is not None:
            live.attach(strace_args)
        reply = live.reply(live.send(*command), on_wait)
    finally:
        code = live.finish()
    return reply, code


def traced_counts(cli: str, env: dict, cwd: str, pre: list, command: tuple,
                  filter_args: list[str]) -> tuple[dict | None, dict]:
    """An undisturbed traced run: its reply and how often the busiest thread made
    each call of WRITE_CALLS after the attach."""
    fd, log = tempfile.mkstemp(prefix="tollvane-strace-")
    os.close(fd)
    try:
        reply, _ = run_once(cli, env, cwd, pre, command,
                            ["-o", log, *filter_args, "-e", "trace=" + ",".join(WRITE_CALLS)])
        per_thread: dict[tuple[str, str], int] = {}
        with open(log) as f:
            for line in f:
                tid, _, rest = line.partition(" ")
                rest = rest.lstrip()
                if rest.startswith("<..."):
                    continue  # the second half of a call already counted
                name = rest.split("(", 1)[0]
                if name in WRITE_CALLS:
                    per_thread[(tid, name)] = per_thread.get((tid, name), 0) + 1
        counts: dict[str, int] = {}
        for (_, name), n in per_thread.items():
            counts[name] = max(counts.get(name, 0), n)
        return reply, counts
    finally:
        os.unlink(log)


# ------------------------------------------------------------------ file states

def snapshot(folder: str) -> dict[str, bytes]:
    """Every regular file under `folder`, by path relative to it."""
    files = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


def is_whole_key_file(name: str, content: bytes) -> bool:
    try:
        record = json.loads(content)
    except ValueError:
        return False
    return (name == f".keelbox/{record.get('wallet_id')}.json"
            and len(bytes.fromhex(record.get("secret", ""))) == 32)


def is_whole_verified(content: bytes) -> bool:
    """verified.json as the program writes it: wallet ids to 64-hex digests."""
    try:
        record = json.loads(content)
    except ValueError:
        return False
    wallets = record.get("wallets") if isinstance(record, dict) else None
    return isinstance(wallets, dict) and all(
        isinstance(v, str) and len(v) == 64 for v in wallets.values())


def is_whole_vault(content: bytes) -> bool:
    try:
        vault = json.loads(content)
    except ValueError:
        return False
    if not isinstance(vault, dict) or content.endswith(b"\n"):
        return False
    accounts = vault.get("accounts") or [{}]
    return (accounts[0].get("evm") == FIRST_EVM
            and [a.get("index") for a in accounts] == list(range(len(accounts))))


def classify(name: str, before: bytes | None, after: bytes | None, new: bytes | None,
             whole) -> str:
    """old / new / absent / stale temp, or a fault: torn, missing."""
    if after is None:
        return "absent" if before is None else "MISSING"
    if after == before:
        return "old"
    if new is not None and after == new:
        return "new"
    if name.endswith(".tmp"):
        return "stale temp"
    if new is None and whole(name, after):
        return "new"
    return "TORN"


# ------------------------------------------------------------------ scenarios

@dataclass
class Scenario:
    """One command over a prepared computer and stick. `command(ws)` gives the
    request; `prepare(ws)` fills the folders once; `paths` (relative to the data
    directory) restricts strace with -P where every touched file has a known
    name, and is empty where the names are random (the key file)."""
    name: str
    command: object
    pre: list = field(default_factory=list)
    prepare: object = None
    paths: tuple = ()
    extra_env: dict = field(default_factory=dict)
    random_content: bool = False


class Workspace:
    """A throw-away computer (data directory) and stick folder, reset to the
    prepared state before every run."""

    def __init__(self, cli: str, scenario: Scenario):
        self.cli = os.path.abspath(cli)
        self.scenario = scenario
        self.root = tempfile.mkdtemp(prefix="tollvane-kill-")
        self.home = os.path.join(self.root, "home")
        self.stick = os.path.join(self.root, "stick")
        self.spare = os.path.join(self.root, "spare")  # files a scenario keeps aside
        self.template = os.path.join(self.root, "template")
        self.env = dict(os.environ, KEELBOX_HOME=self.home, KEELBOX_TEST_MOUNT=self.stick)
        self.env.pop("XDG_DATA_HOME", None)
        for name in list(self.env):
            if name.startswith("KEELBOX_RPC_") or name == "SOLANA_RPC_URL":
                del self.env[name]
        self.env.update(scenario.extra_env)
        for name in ("home", "stick", "spare"):
            os.makedirs(os.path.join(self.root, name))
        if scenario.prepare is not None:
            scenario.prepare(self)
        for name in ("home", "stick"):
            if os.path.isdir(os.path.join(self.root, name)):
                shutil.copytree(os.path.join(self.root, name),
                                os.path.join(self.template, name), symlinks=True)
        self.before = self.files()

    def call(self, cmd: str, args: dict) -> dict | None:
        """One request in a fresh tollvane-cli."""
        reply, _ = run_once(self.cli, self.env, self.root, [], (cmd, args), None)
        return reply

    def ok(self, cmd: str, args: dict) -> dict:
        reply = self.call(cmd, args)
        if reply is None or "ok" not in reply:
            raise Fault(f"{cmd} failed: {reply}")
        return reply["ok"]

    def reset(self) -> None:
        for name in ("home", "stick"):
            shutil.rmtree(os.path.join(self.root, name), ignore_errors=True)
            if os.path.isdir(os.path.join(self.template, name)):
                shutil.copytree(os.path.join(self.template, name),
                                os.path.join(self.root, name), symlinks=True)

    def files(self) -> dict[str, bytes]:
        found = snapshot(self.home) if os.path.isdir(self.home) else {}
        found.update({"stick/" + k: v for k, v in snapshot(self.stick).items()})
        return found

    def filter_args(self) -> list[str]:
        return [a for name in self.scenario.paths
                for a in ("-P", os.path.normpath(os.path.join(self.home, name)))]

    def close(self) -> None:
        shutil.rmtree(self.root, ignore_errors=True)


def judge(ws: Workspace, new: dict[str, bytes] | None) -> dict[str, str]:
    """Every file's state against its bytes before the command and after an
    undisturbed run (`new` is None when the command writes random content)."""
    after = ws.files()
    verdicts = {}
    # A time-stamped copy made by the undisturbed run has a name of its own.
    made_by_reference = {n for n in (new or {}) if copied_from(n) and n not in after}
    for name in sorted((set(ws.before) | set(after) | set(new or {})) - made_by_reference):
        if name.startswith("stick/"):
            short, whole = name[len("stick/"):], is_whole_key_file
        elif name == "verified.json":
            short, whole = name, (lambda _, content: is_whole_verified(content))
        else:
            short, whole = name, (lambda _, content: is_whole_vault(content))
        expected = (new or {}).get(name)
        if source := copied_from(name):
            expected = ws.before.get(source)
        verdicts[name] = classify(short, ws.before.get(name), after.get(name), expected, whole)
    return verdicts


def copied_from(name: str) -> str | None:
    """The file whose old bytes a time-stamped copy must hold."""
    for prefix, source in (("vault.replaced-", "vault.json"),
                           ("settings.unreadable-", "settings.json")):
        if name.startswith(prefix) and name.endswith(".json"):
            return source
    return None


def check_restart(ws: Workspace) -> str | None:
    """A fresh tollvane-cli reads what is on disk: None when it does, else the trouble."""
    vault_path = os.path.join(ws.home, "vault.json")
    status = ws.call("get_status", {})
    if status is None or "ok" not in status:
        return f"get_status failed: {status}"
    has_vault = os.path.exists(vault_path)
    if status["ok"]["has_vault"] != has_vault:
        return f"get_status says has_vault={status['ok']['has_vault']}"
    if not has_vault:
        return None
    with open(vault_path, "rb") as f:
        vault = json.loads(f.read())
    if [a["name"] for a in status["ok"]["accounts"]] != [a["name"] for a in vault["accounts"]]:
        return "get_status shows other accounts than the vault holds"
    unlocked = ws.call("unlock", {"password": PASSWORD})
    if unlocked is None or "ok" not in unlocked:
        return f"unlock failed: {unlocked}"
    return None


def file_label(name: str, existed: bool = False) -> str:
    # Every write has a temporary file of its own: "<stem>.<16 hex>.tmp".
    name = re.sub(r"\.[0-9a-f]{16}\.tmp$", ".tmp", name)
    if name.startswith("stick/.keelbox/"):
        if existed:
            return "stick key file (existing)"
        return "stick key file" + (" (temp)" if name.endswith(".tmp") else "")
    if name.startswith("vault.replaced-"):
        return "vault.replaced-<t>.json" + (" (temp)" if name.endswith(".tmp") else "")
    if name.startswith("settings.unreadable-"):
        return "settings.unreadable-<t>.json" + (" (temp)" if name.endswith(".tmp") else "")
    return name


@dataclass
class KillReport:
    scenario: str
    points: int = 0
    outcomes: dict = field(default_factory=dict)   # file label -> {verdict: count}
    faults: list = field(default_factory=list)


def kill_points(cli: str, scenario: Scenario, stride: int = 1, restart_every: int = 1,
                log=None) -> KillReport:
    """SIGKILL at every `stride`-th call of each kind in WRITE_CALLS that the
    command makes, each on a fresh copy of the prepared folders."""
    ws = Workspace(cli, scenario)
    report = KillReport(scenario.name)
    try:
        command = scenario.command(ws)
        reply, counts = traced_counts(ws.cli, ws.env, ws.root, scenario.pre, command,
                                      ws.filter_args())
        if reply is None or "ok" not in reply:
            raise Fault(f"{scenario.name}: the undisturbed command failed: {reply}")
        new = None
        if not scenario.random_content:
            new = {k: v for k, v in ws.files().items() if ws.before.get(k) != v}
        for position, call in enumerate(WRITE_CALLS):
            if counts.get(call, 0) == 0:
                continue
            n = 1 + position % stride
            while True:
                ws.reset()
                args = ws.filter_args() + ["-e", f"trace={call}",
                                           "-e", f"inject={call}:signal=KILL:when={n}"]
                reply, code = run_once(ws.cli, ws.env, ws.root, scenario.pre, command, args)
                where = f"{scenario.name}: SIGKILL at {call} #{n}"
                if reply is not None:
                    if n <= counts[call]:
                        report.faults.append(f"{where} of {counts[call]} was never reached")
                    break
                if code != -signal.SIGKILL:
                    report.faults.append(f"{where}: exit status {code}")
                report.points += 1
                verdicts = judge(ws, new)
                for name, verdict in verdicts.items():
                    per_file = report.outcomes.setdefault(file_label(name, name in ws.before),
                                                          {})
                    per_file[verdict] = per_file.get(verdict, 0) + 1
                    if verdict in ("TORN", "MISSING"):
                        report.faults.append(f"{where}: {name} is {verdict.lower()}")
                if report.points % restart_every == 0:
                    if trouble := check_restart(ws):
                        report.faults.append(f"{where}: next start: {trouble}")
                if log is not None:
                    log(f"{where}: {verdicts}")
                n += stride
        for outcomes in report.outcomes.values():
            if (absent := report.points - sum(outcomes.values())) > 0:
                outcomes["absent"] = outcomes.get("absent", 0) + absent
    finally:
        ws.close()
    return report


def _create(ws: Workspace) -> None:
    ws.ok("create_wallet", {"phrase": PHRASE, "password": PASSWORD, "mount": ws.stick,
                            "recover": False})


def _vault_aside(ws: Workspace) -> None:
    """A wallet whose vault file has been carried to another computer."""
    _create(ws)
    os.rename(os.path.join(ws.home, "vault.json"), os.path.join(ws.spare, "vault.json"))
    shutil.rmtree(ws.home)  # the other computer has nothing of it


def _create_args(ws: Workspace, recover: bool) -> tuple:
    return ("create_wallet", {"phrase": PHRASE, "password": PASSWORD, "mount": ws.stick,
                              "recover": recover})


def _import_args(ws: Workspace) -> tuple:
    with open(os.path.join(ws.spare, "vault.json")) as f:
        return ("import_vault", {"json": f.read()})


def vault_scenarios() -> list[Scenario]:
    return [
        Scenario("create_wallet", lambda ws: _create_args(ws, False), random_content=True),
        Scenario("create_wallet (recover)", lambda ws: _create_args(ws, True),
                 prepare=_create, random_content=True),
        Scenario("import_vault", _import_args, prepare=_vault_aside),
        Scenario("add_account", lambda ws: ("add_account", {"name": "Savings"}),
                 pre=[("unlock", {"password": PASSWORD})], prepare=_create),
        Scenario("rename_account", lambda ws: ("rename_account", {"index": 0, "name": "Daily"}),
                 prepare=_create),
    ]


def settings_scenarios(evm_url: str, first_token: str, second_token: str) -> list[Scenario]:
    """add_token against a real EVM node: once over a settings.json holding one
    token, once over an unreadable settings.json (kept aside, then replaced)."""
    env = {"KEELBOX_RPC_ETHEREUM": evm_url}

    def one_token(ws: Workspace) -> None:
        ws.ok("add_token", {"network": "ethereum", "address": first_token})

    def unreadable(ws: Workspace) -> None:
        with open(os.path.join(ws.home, "settings.json"), "w") as f:
            f.write('{"tokens": [')

    add = lambda ws: ("add_token", {"network": "ethereum", "address": second_token})
    return [
        Scenario("add_token", add, prepare=one_token, extra_env=env),
        Scenario("add_token (unreadable settings)", add, prepare=unreadable, extra_env=env,
                 random_content=False),
    ]


def print_table(reports: list[KillReport], out=sys.stdout) -> None:
    rows = [("file", "command", "kill points", "outcomes")]
    for report in reports:
        for label, outcomes in sorted(report.outcomes.items()):
            rows.append((label, report.scenario, str(report.points),
                         ", ".join(f"{k} {v}" for k, v in sorted(outcomes.items()))))
    widths = [max(len(r[i]) for r in rows) for i in range(3)]
    for r in rows:
        print("  ".join(r[i].ljust(widths[i]) for i in range(3)) + "  " + r[3], file=out)




# ------------------------------------------------------------------ a stick pulled

class LoopStick:
    """A small ext4 image on a loop device, mounted at a folder that stays behind
    when the stick is pulled, as a fixed mount point does. Root only."""

    def __init__(self, folder: str, image: str):
        self.folder, self.image = folder, image
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["truncate", "-s", "8M", image], check=True)
        # No journal: the detached file system's last flush then takes
        # milliseconds, not a journal commit.
        subprocess.run(["mkfs.ext4", "-q", "-F", "-O", "^has_journal", image], check=True,
                       capture_output=True)

    def plug(self) -> None:
        # The last user of a pulled stick may still hold it for a moment.
        deadline = time.monotonic() + 10
        while subprocess.run(["losetup", "-j", self.image], capture_output=True,
                             text=True).stdout.strip():
            if time.monotonic() > deadline:
                raise Fault("the pulled stick's loop device was never released")
            time.sleep(0.02)
        subprocess.run(["mount", "-o", "loop", self.image, self.folder], check=True)

    def pull(self) -> None:
        """Gone from the folder at once; open files die with the last user."""
        subprocess.run(["umount", "-l", self.folder], check=True)

    def plugged(self) -> bool:
        return os.path.ismount(self.folder)

    def close(self) -> None:
        while self.plugged():
            subprocess.run(["umount", "-l", self.folder], check=False)


PULL_CALLS = ("getrandom", "mkdir", "openat", "write", "fsync", "renameat", "rename", "close",
              "unlinkat", "unlink")


@dataclass
class PullReport:
    points: int = 0
    outcomes: dict = field(default_factory=dict)   # "failed: <message>" / "created" -> count
    faults: list = field(default_factory=list)


# One point in each phase of create_wallet: key derivation, key folder made,
# temporary key file created, written, flushed, renamed; data directory made,
# vault renamed into place.
PHASE_POINTS = (("getrandom", 1), ("mkdir", 1), ("openat", 3), ("write", 1), ("fsync", 1),
                ("renameat", 1), ("mkdir", 2), ("renameat", 2))


def pull_points(cli: str, root: str, stride: int = 1, create_again_every: int = 1,
                recover: bool = False, log=None, points=None) -> PullReport:
    """create_wallet with the stick pulled right after the N-th call of each kind
    in PULL_CALLS (every `stride`-th N until the command completes untouched), or
    at the given (call, N) `points`. A failure must leave no vault (or the old
    one, when recovering) and let create_wallet succeed once the stick is back;
    a success must leave a vault that the stick, plugged back, opens."""
    report = PullReport()
    home, stick = os.path.join(root, "home"), os.path.join(root, "stick")
    loop = LoopStick(stick, os.path.join(root, "stick.img"))
    env = dict(os.environ, KEELBOX_HOME=home, KEELBOX_TEST_MOUNT=stick)
    env.pop("XDG_DATA_HOME", None)
    create = ("create_wallet", {"phrase": PHRASE, "password": PASSWORD, "mount": stick,
                                "recover": recover})

    def call(cmd, args):
        return run_once(cli, env, root, [], (cmd, args), None)[0]

    old_vault = None
    try:
        plan = [(c, None) for c in PULL_CALLS] if points is None else list(points)
        for call_name, only in plan:
            n = only or 1 + PULL_CALLS.index(call_name) % stride
            while only is None or n == only:
                shutil.rmtree(home, ignore_errors=True)
                # What an earlier point left on the folder under the stick.
                shutil.rmtree(os.path.join(stick, ".keelbox"), ignore_errors=True)
                loop.plug()
                shutil.rmtree(os.path.join(stick, ".keelbox"), ignore_errors=True)
                if recover:
                    if (r := call(*create[:1], dict(create[1], recover=False))) is None or \
                            "ok" not in r:
                        raise Fault(f"preparing the old wallet failed: {r}")
                    with open(os.path.join(home, "vault.json"), "rb") as f:
                        old_vault = f.read()
                pulled = []

                def on_wait(live: LiveCli) -> None:
                    if not pulled and live.all_stopped():
                        time.sleep(0.05)
                        if live.all_stopped():
                            loop.pull()
                            pulled.append(True)
                            os.kill(live.proc.pid, signal.SIGCONT)

                args = ["-e", f"trace={call_name}",
                        "-e", f"inject={call_name}:signal=STOP:when={n}"]
                reply, _ = run_once(cli, env, root, [], create, args, on_wait)
                where = f"stick pulled after {call_name} #{n}"
                if not pulled:
                    if loop.plugged():
                        loop.pull()
                    break
                report.points += 1
                if reply is None:
                    report.faults.append(f"{where}: tollvane-cli died")
                    n += stride
                    continue
                # The folder the stick left behind is the computer's own disk.
                if behind := sorted(snapshot(stick)):
                    report.faults.append(f"{where}: left {behind} on the computer's disk")
                left = sorted(os.listdir(home)) if os.path.isdir(home) else []
                if "error" in reply:
                    outcome = "failed: " + reply["error"].replace(stick, "<stick>")
                    if recover:
                        vault_now = _read(os.path.join(home, "vault.json"))
                        if vault_now != old_vault:
                            report.faults.append(f"{where}: the old vault changed")
                        # The old wallet's own files.
                        left = [x for x in left if x not in ("vault.json", "verified.json")]
                    if left:
                        report.faults.append(f"{where}: failed but left {left} behind")
                    if not reply["error"].strip():
                        report.faults.append(f"{where}: an empty error")
                else:
                    outcome = "created"
                loop.plug()  # the stick comes back
                if "ok" in reply:
                    if (r := call("unlock", {"password": PASSWORD})) is None or "ok" not in r:
                        report.faults.append(f"{where}: created a vault the stick does not "
                                             f"open: {r}")
                elif recover:
                    if (r := call("unlock", {"password": PASSWORD})) is None or "ok" not in r:
                        report.faults.append(f"{where}: the old vault no longer opens: {r}")
                elif report.points % create_again_every == 0:
                    again = call(*create)
                    if again is None or "ok" not in again:
                        report.faults.append(f"{where}: create_wallet with the stick back "
                                             f"failed: {again}")
                    elif (r := call("unlock", {"password": PASSWORD})) is None or "ok" not in r:
                        report.faults.append(f"{where}: unlock after creating again: {r}")
                loop.pull()
                report.outcomes[outcome] = report.outcomes.get(outcome, 0) + 1
                if log is not None:
                    log(f"{where}: {outcome}")
                n += stride
    finally:
        loop.close()
    return report


def _read(path: str) -> bytes | None:
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


# ------------------------------------------------------------------ device errors

def located_calls(cli: str, env: dict, cwd: str, pre: list, command: tuple,
                  calls=WRITE_CALLS) -> list[tuple[str, int, str]]:
    """An undisturbed traced run: (call, N, strace line with paths) for every call
    of `calls` after the attach, N counted per thread as injection counts."""
    fd, log = tempfile.mkstemp(prefix="tollvane-strace-")
    os.close(fd)
    try:
        run_once(cli, env, cwd, pre, command,
                 ["-o", log, "-y", "-e", "trace=" + ",".join(calls)])
        found, seen = [], {}
        with open(log) as f:
            for line in f:
                tid, _, rest = line.partition(" ")
                rest = rest.lstrip()
                name = rest.split("(", 1)[0]
                if name in calls:
                    seen[(tid, name)] = seen.get((tid, name), 0) + 1
                    found.append((name, seen[(tid, name)], rest))
        return found
    finally:
        os.unlink(log)


def error_at(cli: str, env: dict, cwd: str, command: tuple, call: str, n: int,
             error: str) -> dict | None:
    """`command` with the N-th `call` failing with `error` instead of running."""
    reply, _ = run_once(cli, env, cwd, [], command,
                        ["-e", f"trace={call}", "-e", f"inject={call}:error={error}:when={n}"])
    return reply


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cli")
    parser.add_argument("--stride", type=int, default=1)
    parser.add_argument("--only", help="run the scenarios whose name contains this")
    parser.add_argument("--verbose", action="store_true")
    options = parser.parse_args()
    if reason := strace_missing(options.cli):
        print(reason)
        return 77
    chosen = vault_scenarios()
    node = None
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import peers
    if peers.npm_ready():
        node = peers.EvmNode(chain_id=1)
        node.start()
        first = node.deploy_token("Test Dollar", "TUSD", 6)
        second = node.deploy_token("Other Coin", "OTH", 18)
        chosen += settings_scenarios(node.url, first, second)
    else:
        print(f"add_token left out: {peers.npm_missing_reason()}")
    if options.only:
        chosen = [s for s in chosen if options.only in s.name]
    reports, started = [], time.monotonic()
    try:
        for scenario in chosen:
            reports.append(kill_points(options.cli, scenario, options.stride,
                                       log=print if options.verbose else None))
    finally:
        if node is not None:
            node.stop()
    print_table(reports)
    faults = [f for r in reports for f in r.faults]
    print(f"{sum(r.points for r in reports)} kill points in {time.monotonic() - started:.0f} s")
    if os.geteuid() != 0:
        print("stick pulls left out: they need root to mount a loop device")
    elif not options.only or "pull" in options.only:
        for recover in (False, True):
            started = time.monotonic()
            root = tempfile.mkdtemp(prefix="tollvane-pull-")
            try:
                pulls = pull_points(os.path.abspath(options.cli), root, options.stride,
                                    recover=recover, log=print if options.verbose else None)
            finally:
                shutil.rmtree(root, ignore_errors=True)
            print(f"\ncreate_wallet{' (recover)' if recover else ''}, stick pulled: "
                  f"{pulls.points} pull points in {time.monotonic() - started:.0f} s")
            for outcome, count in sorted(pulls.outcomes.items()):
                print(f"  {count:3d}  {outcome}")
            faults += pulls.faults
    for fault in faults:
        print("FAULT:", fault)
    print(f"{len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
