#!/usr/bin/env python3
"""No secret stays in the memory of the running programs.

Usage: memory_secrets_test.py <path to tollvane-cli> [<path to tollvane>]

Drives tollvane-cli (and, when a display server and WebKitWebDriver are
installed, the window through its page's bridge) to a moment such as "after
lock", stops the process, and reads every readable mapping through
/proc/<pid>/maps and /proc/<pid>/mem: heap, thread stacks, anonymous
mappings, library data. None of the secrets may be there: the recovery phrase
as sent and as normalised, the 64-byte seed, the stick secret (raw and as the
key file spells it), the password, the private keys of the account and the
key of verified.json's records. While a wallet is unlocked its seed may be
found only in locked pages.

Reading another process's memory needs root; the program exits 77 (skipped)
otherwise. Prints a table: moment, secret, where it was found.
"""

import hashlib
import hmac
import json
import os
import re
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unicodedata
import unittest
import urllib.request
from pathlib import Path

import cli_driver
import peers
from cli_driver import Cli
from xvfb import start_xvfb

WINDOW = None
WORDS = (Path(__file__).resolve().parent.parent.parent / "data" / "bip39-english.txt"
         ).read_text().split()
ETH = 10**18
FINDINGS = []  # (program, moment, secret, where)


# --- The secrets, computed independently of the program -------------------

def random_phrase(words=24):
    entropy = secrets.token_bytes(words * 4 // 3)
    bits = int.from_bytes(entropy, "big") << (words // 3)
    bits |= hashlib.sha256(entropy).digest()[0] >> (8 - words // 3)
    return " ".join(WORDS[(bits >> (11 * (words - 1 - i))) & 2047] for i in range(words))


def seed_of(phrase):
    return hashlib.pbkdf2_hmac("sha512", unicodedata.normalize("NFKD", phrase).encode(),
                               b"mnemonic", 2048)


_P = 2**256 - 2**32 - 977
_N = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141
_G = (0x79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798,
      0x483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8)


def _add(a, b):
    if a is None:
        return b
    if b is None:
        return a
    if a[0] == b[0] and (a[1] + b[1]) % _P == 0:
        return None
    if a == b:
        m = 3 * a[0] * a[0] * pow(2 * a[1], -1, _P)
    else:
        m = (b[1] - a[1]) * pow(b[0] - a[0], -1, _P)
    x = (m * m - a[0] - b[0]) % _P
    return x, (m * (a[0] - x) - a[1]) % _P


def _compressed_public(k):
    point, acc = _G, None
    while k:
        if k & 1:
            acc = _add(acc, point)
        point, k = _add(point, point), k >> 1
    return bytes([2 + (acc[1] & 1)]) + acc[0].to_bytes(32, "big")


def evm_key(seed, index):
    """The secp256k1 key at m/44'/60'/0'/0/index (BIP-32)."""
    digest = hmac.digest(b"Bitcoin seed", seed, "sha512")
    key, chain = int.from_bytes(digest[:32], "big"), digest[32:]
    for i in (44 | 1 << 31, 60 | 1 << 31, 1 << 31, 0, index):
        data = (b"\0" + key.to_bytes(32, "big") if i >> 31 else _compressed_public(key))
        digest = hmac.digest(chain, data + i.to_bytes(4, "big"), "sha512")
        key, chain = (int.from_bytes(digest[:32], "big") + key) % _N, digest[32:]
    return key.to_bytes(32, "big")


def sol_key(seed, index):
    """The Ed25519 secret seed at m/44'/501'/index'/0' (SLIP-0010)."""
    digest = hmac.digest(b"ed25519 seed", seed, "sha512")
    for i in (44, 501, index, 0):
        digest = hmac.digest(digest[32:], b"\0" + digest[:32] + (i | 1 << 31).to_bytes(4, "big"),
                             "sha512")
    return digest[:32]


def verified_list_key(seed):
    """The key of verified.json's records: HKDF-SHA256 of the seed, without salt."""
    prk = hmac.digest(b"\0" * 32, seed, "sha256")
    return hmac.digest(prk, b"keelbox/v1/verified-accounts\x01", "sha256")


def needles(phrase_sent, password, stick_dir=None):
    """The byte strings that must not be in memory, by name."""
    normalised = " ".join(phrase_sent.split()).lower() if phrase_sent else None
    found = {}
    if phrase_sent:
        seed = seed_of(normalised)
        found["phrase as sent"] = phrase_sent.encode()
        found["phrase as sent, JSON"] = json.dumps(phrase_sent).encode()[1:-1]
        found["phrase normalised"] = normalised.encode()
        found["seed"] = seed
        found["EVM private key"] = evm_key(seed, 0)
        found["Solana private key"] = sol_key(seed, 0)
        found["verified-list key"] = verified_list_key(seed)
    if password:
        found["password"] = password.encode()
    if stick_dir:
        found.update(stick_needles(stick_dir))
    # Bytes equal to those of an earlier entry would only be reported twice.
    unique = {}
    for name, value in found.items():
        if value not in unique.values():
            unique[name] = value
    return unique


def stick_needles(stick_dir):
    folder = os.path.join(stick_dir, ".keelbox")
    (name,) = os.listdir(folder)
    with open(os.path.join(folder, name), encoding="utf-8") as f:
        spelled = json.load(f)["secret"]
    return {"stick secret": bytes.fromhex(spelled), "stick secret, key file text": spelled.encode(),
            "stick secret, hex upper": spelled.upper().encode()}


# --- Reading a stopped process --------------------------------------------

class Region:
    def __init__(self, line):
        fields = line.split(maxsplit=5)
        start, end = fields[0].split("-")
        self.start, self.end = int(start, 16), int(end, 16)
        self.perms = fields[1]
        self.path = fields[5].strip() if len(fields) > 5 else ""
        self.kib = {}
        self.label = ""
        self.is_stack = self.path == "[stack]"

    @property
    def locked(self):
        return self.kib.get("Locked", 0) > 0

    def may_hold_data(self):
        """False for pages that provably hold nothing the process wrote: never
        touched, or a file's pages never copied on write (exactly the file)."""
        if self.perms[0] != "r" or self.path in ("[vvar]", "[vsyscall]"):
            return False
        if self.kib.get("Rss", 0) == 0 and self.kib.get("Swap", 0) == 0:
            return False
        if self.path.startswith("/") and self.perms[3] == "p":
            return self.kib.get("Anonymous", 0) > 0
        return True


def regions_of(pid):
    regions = []
    with open(f"/proc/{pid}/smaps", encoding="utf-8", errors="replace") as f:
        for line in f:
            if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                regions.append(Region(line))
            elif line.endswith(" kB\n"):
                key, value = line.split(":", 1)
                regions[-1].kib[key] = int(value.split()[0])
    stacks = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/syscall", encoding="ascii") as f:
                fields = f.read().split()
            with open(f"/proc/{pid}/task/{tid}/comm", encoding="utf-8") as f:
                comm = f.read().strip()
        except OSError:
            continue
        if len(fields) >= 3:
            stacks[int(fields[-2], 16)] = f"stack of thread {tid} ({comm})"
    for r in regions:
        thread = [name for sp, name in stacks.items() if r.start <= sp < r.end]
        if thread:
            r.label = thread[0]
            r.is_stack = True
        elif r.path:
            r.label = os.path.basename(r.path) if r.path.startswith("/") else r.path
        else:
            r.label = "anonymous"
        r.label += f" {r.perms}" + (" locked" if r.locked else "")
    return regions


PAGE = os.sysconf("SC_PAGE_SIZE")
BLOCK_PAGES = 64
LARGE_REGION = 1 << 20


def populated_runs(pid, region):
    """(start, end) stretches of a region worth reading. A large reservation
    (the JavaScript engine keeps gigabytes) is mostly never touched: its
    page map says which blocks of pages hold anything."""
    if region.end - region.start <= LARGE_REGION:
        return [(region.start, region.end)]
    runs = []
    empty = bytes(8 * BLOCK_PAGES)
    with open(f"/proc/{pid}/pagemap", "rb", buffering=0) as pagemap:
        for chunk_start in range(region.start, region.end, LARGE_REGION):
            chunk_end = min(chunk_start + LARGE_REGION, region.end)
            pagemap.seek(chunk_start // PAGE * 8)
            entries = pagemap.read((chunk_end - chunk_start) // PAGE * 8)
            for at in range(0, len(entries), len(empty)):
                if entries[at:at + len(empty)] == empty[:len(entries) - at]:
                    continue
                start = chunk_start + at // 8 * PAGE
                end = min(start + BLOCK_PAGES * PAGE, region.end)
                if runs and runs[-1][1] == start:
                    runs[-1] = (runs[-1][0], end)
                else:
                    runs.append((start, end))
    return runs


def read_run(mem, start, end):
    try:
        return os.pread(mem, end - start, start)
    except OSError:
        pass
    pages = []  # a mapping past the end of its file: read what can be read
    for address in range(start, end, PAGE):
        try:
            pages.append(os.pread(mem, PAGE, address))
        except OSError:
            pages.append(bytes(PAGE))
    return b"".join(pages)


# Blocked in one of these, a thread is between two pieces of work, not in the
# middle of one: read, poll, select, pause, nanosleep, accept, recvfrom,
# recvmsg, wait4, sigtimedwait, sigsuspend, futex, restart, clock_nanosleep,
# epoll_wait, pselect, ppoll, epoll_pwait, epoll_pwait2 (x86-64 numbers).
IDLE_SYSCALLS = {0, 7, 23, 34, 35, 43, 45, 47, 61, 128, 130, 202, 219, 230, 232, 270, 271, 281,
                 441}


def stop_between_work(pid, timeout=10.0):
    """SIGSTOPs the process at a moment when every thread waits in a system call."""
    deadline = time.monotonic() + timeout
    while True:
        os.kill(pid, signal.SIGSTOP)
        waiting_for_stop = time.monotonic() + 2
        busy = None
        while time.monotonic() < waiting_for_stop:
            busy = None
            for tid in os.listdir(f"/proc/{pid}/task"):
                try:
                    with open(f"/proc/{pid}/task/{tid}/stat", encoding="utf-8") as f:
                        state = f.read().rsplit(")", 1)[1].split()[0]
                    with open(f"/proc/{pid}/task/{tid}/syscall", encoding="ascii") as f:
                        call = f.read().split()[0]
                except OSError:
                    continue
                if state != "t" and state != "T":
                    busy = "not stopped yet"
                    break
                if call == "running" or int(call) not in IDLE_SYSCALLS:
                    busy = f"thread {tid} in {call}"
            if busy != "not stopped yet":
                break
            time.sleep(0.005)
        if busy is None:
            return
        os.kill(pid, signal.SIGCONT)
        if time.monotonic() > deadline:
            raise AssertionError(f"process {pid} never came to rest: {busy}")
        time.sleep(0.02)


def pieces(value, stride=16, size=16):
    """(offset, bytes) windows of a secret: a copy whose start was overwritten
    (a freed block's list pointers, a shorter string written over it) still
    shows some of its windows."""
    if len(value) <= size:
        return [(0, value)]
    offsets = sorted(set(range(0, len(value) - size + 1, stride)) | {len(value) - size})
    return [(o, value[o:o + size]) for o in offsets]


def stack_pieces(value):
    # Stacks are small and hold short leftovers (a string's inline buffer of 15
    # bytes): every 12-byte window there.
    return pieces(value, stride=1, size=12)


class Copy:
    """Where one copy of a secret starts, and how many of its bytes are there."""

    def __init__(self, region, address, size):
        self.region, self.address, self.size = region, address, size
        self.covered = set()

    def __str__(self):
        extent = ("" if len(self.covered) == self.size
                  else f" ({len(self.covered)} of {self.size} bytes)")
        return f"{self.region.label} @ {self.address:#x}{extent}"


def scan(pid, wanted):
    """{secret name: [Copy]}: every whole or partial copy in the process's memory."""
    found = {name: {} for name in wanted}
    stop_between_work(pid)
    try:
        regions = regions_of(pid)
        mem = os.open(f"/proc/{pid}/mem", os.O_RDONLY)
        try:
            for region in regions:
                if not region.may_hold_data():
                    continue
                for run_start, run_end in populated_runs(pid, region):
                    data = read_run(mem, run_start, run_end)
                    cut = stack_pieces if region.is_stack else pieces
                    for name, value in wanted.items():
                        for offset, piece in cut(value):
                            at = data.find(piece)
                            while at >= 0:
                                start = run_start + at - offset
                                copy = found[name].setdefault(
                                    start, Copy(region, start, len(value)))
                                copy.covered.update(range(offset, offset + len(piece)))
                                at = data.find(piece, at + 1)
        finally:
            os.close(mem)
    finally:
        os.kill(pid, signal.SIGCONT)
    return {name: sorted(copies.values(), key=lambda c: c.address)
            for name, copies in found.items()}


def where(copies):
    return "; ".join(str(c) for c in copies) if copies else "not found"


class MemoryCase(unittest.TestCase):
    program = "tollvane-cli"

    # Secrets whose copies are reported but not held against the program.
    reported_only = ()

    def assert_clean(self, pid, moment, wanted, locked_only=()):
        """No secret in memory, except those in locked_only, which may sit in locked pages only."""
        started = time.monotonic()
        hits = scan(pid, wanted)
        print(f"{moment}: scanned in {time.monotonic() - started:.1f} s", file=sys.stderr)
        for name, found in hits.items():
            note = " (not asserted)" if found and name in self.reported_only else ""
            FINDINGS.append((self.program, moment, name, where(found) + note))
        for name, found in hits.items():
            if name in self.reported_only:
                continue
            with self.subTest(moment=moment, secret=name):
                if name in locked_only:
                    self.assertTrue(found, f"{name} is not in memory at all while unlocked")
                    stray = [c for c in found if not c.region.locked]
                    self.assertFalse(stray, f"{name} outside locked memory: {where(stray)}")
                elif found:
                    self.fail(f"{name} found: {where(found)}")


# --- tollvane-cli ---------------------------------------------------------

class CliMemory(MemoryCase):
    """The headless front end, with its stick watcher running as in the window."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="tollvane-memory-")
        self.stick = os.path.join(self.tmp.name, "stick")
        os.makedirs(self.stick)
        self.env = dict(os.environ, KEELBOX_HOME=os.path.join(self.tmp.name, "home"),
                        KEELBOX_TEST_MOUNT=self.stick)
        for name in list(self.env):
            if name.startswith("KEELBOX_RPC_") or name == "SOLANA_RPC_URL":
                del self.env[name]
        # Short enough for the standard library's inline string buffer.
        self.password = "pw-" + secrets.token_hex(5)
        self.phrase = random_phrase()

    def tearDown(self):
        self.tmp.cleanup()

    def cli(self):
        cli = Cli(self.env, "--watch", cwd=self.tmp.name)
        self.addCleanup(cli.close)
        return cli

    def ok(self, cli, cmd, **args):
        reply = cli.call(cmd, **args)
        self.assertIn("ok", reply, f"{cmd}: {reply}")
        return reply["ok"]

    def create(self, phrase=None):
        """A wallet made by a process of its own, not the one under test."""
        cli = Cli(self.env, cwd=self.tmp.name)
        try:
            return self.ok(cli, "create_wallet", phrase=phrase or self.phrase,
                           password=self.password, mount=self.stick, recover=True)
        finally:
            cli.close()

    def test_after_create_with_a_new_phrase(self):
        cli = self.cli()
        phrase = self.ok(cli, "generate_phrase", words=24)
        # A first attempt is refused, as when the user picks too short a password.
        short = "p" + secrets.token_hex(3)
        self.assertEqual(
            cli.call("create_wallet", phrase=phrase, password=short, mount=self.stick,
                     recover=False).get("error"), "password must be at least 8 characters")
        self.assert_clean(cli.proc.pid, "after a refused create_wallet (new phrase)",
                          needles(phrase, short))
        self.ok(cli, "create_wallet", phrase=phrase, password=self.password, mount=self.stick,
                recover=False)
        self.assert_clean(cli.proc.pid, "after create_wallet (new phrase)",
                          needles(phrase, self.password, self.stick))

    def test_after_create_with_a_recovered_phrase(self):
        # As a user might type it: mixed case and assorted white space.
        words = self.phrase.split()
        typed = "  " + "\u3000".join(w.upper() if i % 3 == 0 else w.capitalize()
                                     for i, w in enumerate(words[:12]))
        typed += " \t " + " ".join(words[12:]) + "\n"
        cli = self.cli()
        self.ok(cli, "create_wallet", phrase=typed, password=self.password, mount=self.stick,
                recover=True)
        wanted = needles(typed, self.password, self.stick)
        wanted["phrase as sent, trimmed"] = typed.strip().encode()
        self.assert_clean(cli.proc.pid, "after create_wallet (recovered phrase)", wanted)

    def test_while_unlocked_and_after_lock(self):
        self.create()
        cli = self.cli()
        self.assertTrue(self.ok(cli, "unlock", password=self.password)["unlocked"])
        wanted = needles(self.phrase, self.password, self.stick)
        self.assert_clean(cli.proc.pid, "while unlocked", wanted, locked_only={"seed"})
        self.assertFalse(self.ok(cli, "lock")["unlocked"])
        self.assert_clean(cli.proc.pid, "after lock", wanted)

    def test_after_a_request_that_came_in_two_reads(self):
        self.create()
        cli = self.cli()
        # A long line, then the start of an unlock in the same read; its end
        # arrives later, so the reader holds the start over between reads.
        padding = json.dumps({"id": 1, "cmd": "get_status", "args": {"pad": "x" * 300}})
        unlock = json.dumps({"id": 2, "cmd": "unlock", "args": {"password": self.password}})
        cut = unlock.index(self.password) + len(self.password)
        cli.proc.stdin.write(padding + "\n" + unlock[:cut])
        cli.proc.stdin.flush()
        time.sleep(0.3)
        cli.proc.stdin.write(unlock[cut:] + "\n")
        cli.proc.stdin.flush()
        self.assertTrue(cli.reply(2)["ok"]["unlocked"])
        self.ok(cli, "lock")
        self.assert_clean(cli.proc.pid, "after lock (unlock came in two reads)",
                          needles(self.phrase, self.password, self.stick))

    def test_after_a_failed_unlock(self):
        self.create()
        cli = self.cli()
        wrong = "pw-" + secrets.token_hex(5)
        self.assertEqual(cli.call("unlock", password=wrong).get("error"), "Wrong password")
        wanted = needles(self.phrase, self.password, self.stick)
        wanted["wrong password"] = wrong.encode()
        self.assert_clean(cli.proc.pid, "after a failed unlock", wanted)

    @unittest.skipUnless(peers.npm_ready(), peers.npm_missing_reason())
    def test_after_a_send_and_after_lock(self):
        with peers.EvmNode(chain_id=1) as evm, peers.SolanaNode("mainnet-beta") as sol:
            self.env.update(KEELBOX_RPC_ETHEREUM=evm.url, KEELBOX_RPC_SOLANA=sol.url)
            account = self.create()["accounts"][0]
            seed = seed_of(self.phrase)
            # The keys the test looks for are the keys that sign for these addresses.
            self.assertEqual(key_addresses(evm_key(seed, 0), sol_key(seed, 0)),
                             [account["evm"], account["sol"]])
            evm.set_balance(account["evm"], 10 * ETH)
            sol.airdrop(account["sol"], 3 * 10**9)
            cases = [
                ("ethereum", "0x" + secrets.token_hex(20),
                 lambda tx: evm.rpc("eth_getTransactionReceipt", [tx])["status"] == "0x1"),
                ("solana", sol.new_address(),
                 lambda tx: sol.rpc("getSignatureStatuses", [[tx]])["value"][0] is not None),
            ]
            wanted = needles(self.phrase, self.password, self.stick)
            for network, to, landed in cases:
                with self.subTest(network=network):
                    cli = self.cli()
                    self.ok(cli, "unlock", password=self.password)
                    prepared = self.ok(cli, "prepare_send", network=network, account=0, to=to,
                                       amount="1.5", token=None)
                    sent = self.ok(cli, "confirm_send", id=prepared["id"])
                    self.assertTrue(landed(sent["hash"]))
                    self.assert_clean(cli.proc.pid,
                                      f"after confirm_send on {network} (still unlocked)",
                                      wanted, locked_only={"seed"})
                    self.ok(cli, "lock")
                    self.assert_clean(cli.proc.pid, f"after confirm_send on {network} and lock",
                                      wanted)


def key_addresses(evm_private, sol_private):
    """The addresses of two private keys, as the chains' own libraries compute them."""
    script = ("const { Wallet } = require('ethers');"
              "const { Keypair } = require('@solana/web3.js');"
              "const [evm, sol] = process.argv.slice(1);"
              "console.log(JSON.stringify([new Wallet(evm).address,"
              " Keypair.fromSeed(Buffer.from(sol, 'hex')).publicKey.toBase58()]));")
    return json.loads(subprocess.run(
        ["node", "-e", script, "0x" + evm_private.hex(), sol_private.hex()], cwd=peers.PEERS_DIR,
        capture_output=True, text=True, check=True, timeout=60).stdout)


# --- The window, through its page's bridge --------------------------------

def window_missing():
    if WINDOW is None:
        return "no window program given"
    for tool in ("Xvfb", "WebKitWebDriver"):
        if shutil.which(tool) is None:
            return f"{tool} is not installed"
    return None


class WebDriver:
    """Just enough of the W3C WebDriver protocol to call the page's bridge."""

    def __init__(self, display):
        self.port = free_port()
        self.proc = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"],
                                     env=dict(os.environ, DISPLAY=display),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while True:
            try:
                self.request("GET", "/status")
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.session = None

    def request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data,
                                     method=method, headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=120) as res:
            return json.loads(res.read())["value"]

    def start(self, binary, env):
        args = [f"{k}={v}" for k, v in env.items()] + [binary, "--automation"]
        value = self.request("POST", "/session", {"capabilities": {"alwaysMatch": {
            "browserName": "Tollvane",
            "webkitgtk:browserOptions": {"binary": "/usr/bin/env", "args": args}}}})
        self.session = value["sessionId"]

    def program_pid(self, binary):
        """The window program the driver started (env execs into it)."""
        target = os.path.realpath(binary)
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat", encoding="utf-8") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                exe = os.path.realpath(f"/proc/{entry}/exe")
            except OSError:
                continue
            if ppid == self.proc.pid and exe == target:
                return int(entry)
        raise AssertionError("the window program is not running")

    def invoke(self, command, args, hidden=()):
        """Calls the bridge from the page. The values of `hidden` keys travel to the
        page scrambled and are restored there, so the automation channel, which
        passes through the window process, never carries them in the clear."""
        scrambled = {k: [c + 1 for c in v.encode()] for k, v in args.items() if k in hidden}
        plain = {k: v for k, v in args.items() if k not in hidden}
        script = """
            const [command, plain, scrambled, done] = arguments;
            const args = Object.assign({}, plain);
            for (const [k, codes] of Object.entries(scrambled))
              args[k] = new TextDecoder().decode(new Uint8Array(codes.map((c) => c - 1)));
            window.tollvane.invoke(command, args).then((ok) => done({ ok }),
                                                       (error) => done({ error }));"""
        return self.request("POST", f"/session/{self.session}/execute/async",
                            {"script": script, "args": [command, plain, scrambled]})

    def close(self):
        if self.session:
            try:
                self.request("DELETE", f"/session/{self.session}")
            except OSError:
                pass
        self.proc.terminate()
        self.proc.wait(timeout=30)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WindowMemory(CliMemory):
    """The window program (not its web page's process), commands through the bridge."""

    program = "tollvane"
    # The page's bridge message reaches this process through WebKit, whose
    # JavaScript engine keeps its own copies of the password (the message's
    # string, its JSON and UTF-8 forms) in an allocator of its own that offers
    # no way to wipe them. They are listed in the table; every secret that
    # never crosses the bridge (seed, phrase, stick secret, keys) is asserted.
    reported_only = ("password", "wrong password")

    @classmethod
    def setUpClass(cls):
        if window_missing():
            raise unittest.SkipTest(window_missing())

    def setUp(self):
        super().setUp()
        self.xvfb, display = start_xvfb()
        self.addCleanup(self.stop_xvfb)
        self.create()
        self.driver = WebDriver(display)
        self.addCleanup(self.driver.close)
        home = os.path.join(self.tmp.name, "window-home")
        os.makedirs(home)
        self.driver.start(WINDOW, {"HOME": home, "KEELBOX_HOME": self.env["KEELBOX_HOME"],
                                   "KEELBOX_TEST_MOUNT": self.stick})
        self.pid = self.driver.program_pid(WINDOW)

    def stop_xvfb(self):
        self.xvfb.terminate()
        self.xvfb.wait(timeout=10)

    def bridge(self, command, **args):
        return self.driver.invoke(command, args, hidden=("password", "phrase"))

    def test_while_unlocked_and_after_lock(self):
        self.assertTrue(self.bridge("unlock", password=self.password)["ok"]["unlocked"])
        wanted = needles(self.phrase, self.password, self.stick)
        self.assert_clean(self.pid, "while unlocked", wanted, locked_only={"seed"})
        self.assertFalse(self.bridge("lock")["ok"]["unlocked"])
        self.assert_clean(self.pid, "after lock", wanted)

    def test_after_a_failed_unlock(self):
        wrong = "pw-" + secrets.token_hex(5)
        self.assertEqual(self.bridge("unlock", password=wrong), {"error": "Wrong password"})
        wanted = needles(self.phrase, self.password, self.stick)
        wanted["wrong password"] = wrong.encode()
        self.assert_clean(self.pid, "after a failed unlock", wanted)

    # The other moments are the command table's, shared with tollvane-cli.
    test_after_create_with_a_new_phrase = None
    test_after_create_with_a_recovered_phrase = None
    test_after_a_send_and_after_lock = None
    test_after_a_request_that_came_in_two_reads = None


def print_table():
    if not FINDINGS:
        return
    rows = [("program", "moment", "secret", "found at")] + FINDINGS
    widths = [max(len(r[i]) for r in rows) for i in range(3)]
    for row in rows:
        print("  ".join(cell.ljust(widths[i]) for i, cell in enumerate(row[:3])) + "  " + row[3])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    cli_driver.CLI = sys.argv.pop(1)
    if len(sys.argv) > 1 and os.path.isfile(sys.argv[1]):
        WINDOW = os.path.abspath(sys.argv.pop(1))
    if os.geteuid() != 0:
        print("skipped: reading another process's memory needs root")
        sys.exit(77)
    program = unittest.main(exit=False)
    print_table()
    sys.exit(0 if program.result.wasSuccessful() else 1)
