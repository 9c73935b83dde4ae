#!/usr/bin/env python3
"""tollvane-cli against a throw-away computer and stick: the stick watcher
locks within about a second of the stick going away; an address swapped in
vault.json while unlocked ends the session and says so; SIGKILL in the middle of
any file write leaves every file whole; a stick pulled in the middle of
create_wallet leaves no vault it cannot open; a full disk or stick fails
cleanly and loses nothing."""

import errno
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import cli_driver
import kill_points
import peers
from cli_driver import Cli


PHRASE = ("abandon abandon abandon abandon abandon abandon abandon abandon "
          "abandon abandon abandon about")
FIRST_EVM = "0x9858EfFD232B4033E47d90003D41EC34EcaEda94"


class WalletFolders(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tollvane-cli-")
        self.home = os.path.join(self.root, "home")
        self.stick = os.path.join(self.root, "stick")
        os.makedirs(self.stick)
        self.env = dict(os.environ, KEELBOX_HOME=self.home, KEELBOX_TEST_MOUNT=self.stick)
        # Keep .env files of the machine out of the test.
        self.env.pop("XDG_DATA_HOME", None)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def create_wallet(self, cli, password="correct horse"):
        reply = cli.call("create_wallet", phrase=PHRASE, password=password, mount=self.stick,
                         recover=False)
        self.assertIn("ok", reply, reply)
        return reply["ok"]


class Lifecycle(WalletFolders):
    """The wallet commands as a front end sends them, through the command table."""

    def test_create_unlock_accounts_lock_and_import_elsewhere(self):
        cli = Cli(self.env, cwd=self.root)
        try:
            status = self.create_wallet(cli)
            self.assertEqual(status, {
                "has_vault": True, "unlocked": False, "usb_present": True,
                "usb_mount": self.stick,
                "accounts": [{"index": 0, "name": "Account 1", "evm": FIRST_EVM,
                              "sol": "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk"}],
                "addresses_verified": True})
            self.assertEqual(cli.call("add_account", name="x"), {"id": 2, "error":
                                                                 "Unlock the wallet first"})
            self.assertEqual(cli.call("unlock", password="wrong password")["error"],
                             "Wrong password")
            self.assertTrue(cli.call("unlock", password="correct horse")["ok"]["unlocked"])
            accounts = cli.call("add_account", name="  ")["ok"]["accounts"]
            self.assertEqual([a["name"] for a in accounts], ["Account 1", "Account 2"])
            renamed = cli.call("rename_account", index=1, name=" Savings ")["ok"]
            self.assertEqual(renamed["accounts"][1]["name"], "Savings")
            self.assertFalse(cli.call("lock")["ok"]["unlocked"])
            self.assertEqual(cli.call("create_wallet", phrase=PHRASE, password="correct horse",
                                      mount=self.stick, recover=False)["error"],
                             "a wallet already exists on this computer (use recover to replace it)")
        finally:
            cli.close()

        # The same vault file on a second computer, opened with the same stick.
        with open(os.path.join(self.home, "vault.json")) as f:
            vault_text = f.read()
        other = dict(self.env, KEELBOX_HOME=os.path.join(self.root, "second"))
        cli = Cli(other, cwd=self.root)
        try:
            imported = cli.call("import_vault", json=vault_text)["ok"]
            self.assertEqual(len(imported["accounts"]), 2)
            self.assertFalse(imported["unlocked"])
            # Nobody has derived these addresses on this computer yet.
            self.assertFalse(imported["addresses_verified"])
            unlocked = cli.call("unlock", password="correct horse")["ok"]
            self.assertTrue(unlocked["unlocked"])
            self.assertTrue(unlocked["addresses_verified"])
        finally:
            cli.close()


class StickWatcher(WalletFolders):
    def test_pulling_the_stick_locks_within_about_a_second(self):
        cli = Cli(self.env, "--watch", cwd=self.root)
        try:
            self.create_wallet(cli)
            self.assertTrue(cli.call("unlock", password="correct horse")["ok"]["unlocked"])
            # The watcher's first round sees the stick arrive: one event.
            deadline = time.monotonic() + 3
            while cli.events == 0 and time.monotonic() < deadline:
                cli.call("cancel_send")
                time.sleep(0.1)
            self.assertEqual(cli.events, 1)

            os.rename(self.stick, self.stick + ".pulled")
            pulled_at = time.monotonic()
            event = cli.read()
            waited = time.monotonic() - pulled_at
            self.assertEqual(event, {"event": "wallet-state"})
            self.assertLess(waited, 1.5)
            status = cli.call("get_status")["ok"]
            self.assertFalse(status["unlocked"])
            self.assertFalse(status["usb_present"])

            # Still absent and nothing to wipe: the next rounds stay quiet.
            time.sleep(2.2)
            os.rename(self.stick + ".pulled", self.stick)
            self.assertEqual(cli.read(), {"event": "wallet-state"})  # it came back
        finally:
            cli.close()


def replace_json(path, change):
    """Rewrites a JSON file whole, as another program with write access would."""
    with open(path, encoding="utf-8") as f:
        record = json.load(f)
    change(record)
    with open(path + ".swap", "w", encoding="utf-8") as f:
        json.dump(record, f, indent=2)
    os.replace(path + ".swap", path)


def plain_list_digest(accounts):
    """The unkeyed digest verified.json used to hold for an account list."""
    digest = hashlib.sha256()
    for account in accounts:
        for field in (str(account["index"]), account["evm"], account["sol"]):
            digest.update(field.encode() + b"\0")
    return digest.hexdigest()


class SwappedVault(WalletFolders):
    """Someone who can write the data directory swaps a receive address while
    the wallet is unlocked and rewrites verified.json to vouch for it."""

    STRANGER_EVM = "0x000000000000000000000000000000000000dEaD"

    def test_a_swapped_address_ends_the_session_and_says_why(self):
        cli = Cli(self.env, "--watch", cwd=self.root)
        try:
            self.create_wallet(cli)
            self.assertTrue(cli.call("unlock", password="correct horse")["ok"]["unlocked"])
            self.assertEqual(len(cli.call("add_account", name="Savings")["ok"]["accounts"]), 2)
            # The watcher's first round sees the stick arrive.
            deadline = time.monotonic() + 5
            while cli.events == 0 and time.monotonic() < deadline:
                cli.call("cancel_send")
                time.sleep(0.1)
            self.assertEqual(cli.events, 1)

            # Renaming, by the program or in the file, is no change of address.
            vault = os.path.join(self.home, "vault.json")
            self.assertTrue(cli.call("rename_account", index=1, name="Rent")["ok"]["unlocked"])
            replace_json(vault, lambda v: v["accounts"][0].update(name="Daily"))
            status = cli.call("get_status")["ok"]
            self.assertTrue(status["unlocked"])
            self.assertTrue(status["addresses_verified"])

            replace_json(vault, lambda v: v["accounts"][1].update(evm=self.STRANGER_EVM))
            with open(vault, encoding="utf-8") as f:
                swapped = json.load(f)
            replace_json(os.path.join(self.home, "verified.json"), lambda r: r.update(
                version=1, wallets={swapped["wallet_id"]: plain_list_digest(swapped["accounts"])}))

            self.assertEqual(cli.call("get_status"), {
                "id": cli.next_id - 1,
                "error": "vault.json changed while the wallet was unlocked (account 1)"})
            status = cli.call("get_status")["ok"]
            self.assertFalse(status["unlocked"])
            self.assertFalse(status["addresses_verified"])
            self.assertEqual(status["accounts"][1]["evm"], self.STRANGER_EVM)

            # Whoever met the change first, the watcher tells whoever watches.
            deadline = time.monotonic() + 5
            while cli.events == 1 and time.monotonic() < deadline:
                cli.call("cancel_send")
                time.sleep(0.1)
            self.assertEqual(cli.events, 2)
        finally:
            cli.close()


def mount_missing(loop=False) -> str | None:
    """Why a tmpfs (or, with `loop`, an ext4 image on a loop device) cannot be
    mounted here, or None when it can."""
    if os.geteuid() != 0:
        return "needs root to mount a tmpfs or a loop device"
    folder = tempfile.mkdtemp(prefix="tollvane-mount-probe-")
    try:
        if loop:
            if shutil.which("mkfs.ext4") is None or shutil.which("losetup") is None:
                return "needs mkfs.ext4 and losetup (e2fsprogs, mount)"
            image = folder + ".img"
            subprocess.run(["truncate", "-s", "8M", image], check=True)
            subprocess.run(["mkfs.ext4", "-q", "-F", image], capture_output=True, check=True)
            command = ["mount", "-o", "loop", image, folder]
        else:
            command = ["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", folder]
        probe = subprocess.run(command, capture_output=True, text=True)
        if probe.returncode != 0:
            return f"cannot mount here: {probe.stderr.strip()}"
        subprocess.run(["umount", folder], check=True)
        return None
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        if loop and os.path.exists(folder + ".img"):
            os.unlink(folder + ".img")


class KillDuringWrites(unittest.TestCase):
    """SIGKILL at the N-th call of each file-writing system call of every command
    that writes a file: each file stays whole-old, whole-new or absent, and the
    next start reads it. Every point is tried except for create_wallet, where
    every fourth is (the full table comes from
    `python3 tests/integration/kill_points.py <tollvane-cli>`)."""

    STRIDE_CREATE = 4

    @classmethod
    def setUpClass(cls):
        cls.node = None
        if reason := kill_points.strace_missing(cli_driver.CLI):
            raise unittest.SkipTest(reason)
        cls.reports = []

    @classmethod
    def tearDownClass(cls):
        if cls.reports:
            print()
            kill_points.print_table(cls.reports)

    def run_scenarios(self, scenarios):
        for scenario in scenarios:
            with self.subTest(scenario.name):
                # create_wallet is the slow one (two key derivations per point).
                stride = self.STRIDE_CREATE if scenario.random_content else 1
                report = kill_points.kill_points(cli_driver.CLI, scenario, stride)
                self.reports.append(report)
                self.assertEqual(report.faults, [])
                # The kills landed on both sides of the replacement, or between
                # the temporary file and the rename.
                main = "settings" if "add_token" in scenario.name else "vault"
                seen = {k for k, n in report.outcomes.get(main + ".json", {}).items() if n}
                if report.outcomes.get(main + ".tmp", {}).get("stale temp"):
                    seen.add("stale temp")
                self.assertGreaterEqual(len(seen), 2, report.outcomes)

    def test_vault_writes(self):
        self.run_scenarios(kill_points.vault_scenarios())

    def test_settings_writes(self):
        if not peers.npm_ready():
            self.skipTest(peers.npm_missing_reason())
        with peers.EvmNode(chain_id=1) as node:
            first = node.deploy_token("Test Dollar", "TUSD", 6)
            second = node.deploy_token("Other Coin", "OTH", 18)
            self.run_scenarios(kill_points.settings_scenarios(node.url, first, second))


class StickPulledDuringCreate(unittest.TestCase):
    """An ext4 stick on a loop device, lazily unmounted right after one call in
    each phase of create_wallet, its mount folder left behind (the full
    enumeration is in `kill_points.py`).
    Either the command fails clearly and leaves no vault (the old one, when
    recovering), and create_wallet works once the stick is back; or it
    succeeds and the stick, back, opens the vault."""


    def setUp(self):
        for reason in (kill_points.strace_missing(cli_driver.CLI), mount_missing(loop=True)):
            if reason:
                self.skipTest(reason)
        self.root = tempfile.mkdtemp(prefix="tollvane-pull-")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def check(self, recover, expected):
        report = kill_points.pull_points(cli_driver.CLI, self.root, recover=recover,
                                         points=kill_points.PHASE_POINTS)
        print(f"\n{'recover' if recover else 'create'}: {report.points} pull points: "
              f"{report.outcomes}")
        self.assertEqual(report.faults, [])
        self.assertEqual(report.outcomes, expected)

    def test_new_wallet(self):
        self.check(False, {
            "failed: the USB stick at <stick> was removed while the key was being written": 1,
            "failed: cannot write to <stick>: No such file or directory": 1,
            "failed: could not verify the key written to the USB": 4,
            "created": 2,
        })

    def test_recovery_keeps_the_old_wallet(self):
        # The key folder and the data directory exist already: no mkdir points.
        self.check(True, {
            "failed: the USB stick at <stick> was removed while the key was being written": 1,
            "failed: could not verify the key written to the USB": 4,
            "created": 1,
        })


class DeviceErrorsDuringCreate(WalletFolders):
    """Each call that writes the key file or the vault fails once, as a dying
    stick or disk makes it fail: create_wallet reports the system's error (the
    flush of the key folder too; only the stick's root folder flush is let
    pass), leaves no vault and no temporary file, and works on the next try."""

    KEY = r"\.keelbox/[0-9a-f]{32}\.[0-9a-f]{16}\.tmp>"
    CASES = [
        # call, pattern of its strace line, errno, the error shown (None: success)
        ("mkdir", r'\.keelbox"', "EIO", "cannot write to <stick>: Input/output error"),
        ("openat", r'\.keelbox", O_RDONLY', "EIO",
         "cannot write to <stick>: Input/output error"),
        ("openat", r'"[0-9a-f]{32}\.[0-9a-f]{16}\.tmp"', "ENODEV",
         "cannot create <stick>/.keelbox/<id>.json: No such device"),
        ("write", KEY, "EIO", "Input/output error"),
        ("write", KEY, "ENOSPC", "No space left on device"),
        ("fsync", KEY, "EIO", "Input/output error"),
        ("renameat", r'[0-9a-f]{32}\.[0-9a-f]{16}\.tmp"', "EIO",
         "cannot create <stick>/.keelbox/<id>.json: Input/output error"),
        ("fsync", r"\.keelbox>\)", "EIO", "Input/output error"),
        ("fsync", r"stick>\)", "EIO", None),
        ("mkdir", r'home"', "EACCES", "Permission denied"),
        ("openat", r'vault\.[0-9a-f]{16}\.tmp"', "EROFS", "Read-only file system"),
        ("write", r"vault\.[0-9a-f]{16}\.tmp>", "ENOSPC", "No space left on device"),
        ("fsync", r"vault\.[0-9a-f]{16}\.tmp>", "EIO", "Input/output error"),
        ("close", r"vault\.[0-9a-f]{16}\.tmp>", "EIO", "Input/output error"),
        ("renameat", r'vault\.[0-9a-f]{16}\.tmp"', "EIO", "Input/output error"),
    ]

    def setUp(self):
        if reason := kill_points.strace_missing(cli_driver.CLI):
            self.skipTest(reason)
        super().setUp()

    def test_every_write_error_is_reported_and_leaves_nothing(self):
        create = ("create_wallet", {"phrase": PHRASE, "password": "correct horse",
                                    "mount": self.stick, "recover": False})
        calls = kill_points.located_calls(cli_driver.CLI, self.env, self.root, [], create)
        for call, pattern, error, expected in self.CASES:
            with self.subTest(call=call, pattern=pattern, error=error):
                shutil.rmtree(self.home, ignore_errors=True)
                shutil.rmtree(self.stick)
                os.makedirs(self.stick)
                n = next(n for c, n, line in calls if c == call and re.search(pattern, line))
                reply = kill_points.error_at(cli_driver.CLI, self.env, self.root, create, call,
                                             n, error)
                stick_files = folder_files(self.stick)
                if expected is None:
                    self.assertIn("ok", reply, reply)
                    continue
                shown = re.sub(r"[0-9a-f]{32}", "<id>", reply.get("error", "")
                               .replace(self.stick, "<stick>"))
                self.assertEqual(shown, expected, reply)
                self.assertFalse(os.path.exists(self.home) and os.listdir(self.home))
                # Nothing half-written on the stick: whole key files or nothing.
                for name, content in stick_files.items():
                    self.assertTrue(kill_points.is_whole_key_file(name, content), name)
                again = Cli(self.env, cwd=self.root)
                try:
                    self.create_wallet(again)
                finally:
                    again.close()


class Tmpfs:
    """A tmpfs of `size` mounted at `folder`, which can be filled to the brim."""

    def __init__(self, folder, size="512k"):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0700", "tmpfs",
                        folder], check=True)
        self.filler = None

    def fill(self):
        self.filler = os.path.join(self.folder, "filler")
        with open(self.filler, "wb", buffering=0) as f:
            try:
                while True:
                    f.write(b"\0" * 4096)
            except OSError as e:
                if e.errno != errno.ENOSPC:
                    raise

    def free(self):
        os.unlink(self.filler)
        self.filler = None

    def close(self):
        subprocess.run(["umount", "-l", self.folder], check=False)


def folder_files(folder):
    found = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            if name != "filler":
                with open(path, "rb") as f:
                    found[os.path.relpath(path, folder)] = f.read()
    return found


class FullDisk(WalletFolders):
    """The data directory, and separately the stick, on a full tmpfs: each
    writing command fails with the system's message, changes and leaves nothing,
    and succeeds once there is room again."""

    def setUp(self):
        if reason := mount_missing():
            self.skipTest(reason)
        super().setUp()
        self.mounts = []

    def tearDown(self):
        for mount in self.mounts:
            mount.close()
        super().tearDown()

    def tmpfs(self, folder):
        mount = Tmpfs(folder)
        self.mounts.append(mount)
        return mount

    def run_full(self, disk, folder, cmd, args, pre=(), after_failure=None):
        """`cmd` on a full `disk`: fails, leaves `folder` as it was; then, with
        room again, succeeds."""
        before = folder_files(folder)
        disk.fill()
        cli = Cli(self.env, cwd=self.root)
        try:
            for pre_cmd, pre_args in pre:
                self.assertIn("ok", cli.call(pre_cmd, **pre_args))
            reply = cli.call(cmd, **args)
        finally:
            cli.close()
        self.assertIn("error", reply, reply)
        self.assertIn("No space left on device", reply["error"])
        self.assertEqual(folder_files(folder), before)
        if after_failure is not None:
            after_failure()
        disk.free()
        cli = Cli(self.env, cwd=self.root)
        try:
            for pre_cmd, pre_args in pre:
                self.assertIn("ok", cli.call(pre_cmd, **pre_args))
            again = cli.call(cmd, **args)
        finally:
            cli.close()
        self.assertIn("ok", again, again)
        return reply["error"]

    def test_data_directory_full(self):
        disk = self.tmpfs(self.home)
        create = {"phrase": PHRASE, "password": "correct horse", "mount": self.stick,
                  "recover": False}
        cases = [
            ("create_wallet", create, ()),
            ("rename_account", {"index": 0, "name": "Daily"}, ()),
            ("add_account", {"name": "Savings"}, [("unlock", {"password": "correct horse"})]),
            ("create_wallet", dict(create, recover=True), ()),
        ]
        for cmd, args, pre in cases:
            with self.subTest(cmd, recover=args.get("recover")):
                message = self.run_full(disk, self.home, cmd, args, pre)
                print(f"\n{cmd} on a full data directory: {message}")

    def test_settings_full(self):
        if not peers.npm_ready():
            self.skipTest(peers.npm_missing_reason())
        disk = self.tmpfs(self.home)
        cli = Cli(self.env, cwd=self.root)
        self.create_wallet(cli)
        cli.close()
        with peers.EvmNode(chain_id=1) as node:
            self.env["KEELBOX_RPC_ETHEREUM"] = node.url
            first = node.deploy_token("Test Dollar", "TUSD", 6)
            second = node.deploy_token("Other Coin", "OTH", 18)
            for address in (first, second):  # absent before, then holding one token
                with self.subTest(address=address):
                    message = self.run_full(disk, self.home, "add_token",
                                            {"network": "ethereum", "address": address})
                    print(f"\nadd_token on a full data directory: {message}")

    def test_stick_full(self):
        # A key file of another wallet already on the stick must survive.
        other_home = os.path.join(self.root, "other")
        disk = self.tmpfs(self.stick)
        cli = Cli(dict(self.env, KEELBOX_HOME=other_home), cwd=self.root)
        self.create_wallet(cli)
        cli.close()
        no_vault = lambda: self.assertEqual(folder_files(self.home), {})
        message = self.run_full(disk, self.stick, "create_wallet", {
            "phrase": PHRASE, "password": "correct horse", "mount": self.stick,
            "recover": False}, after_failure=no_vault)
        print(f"\ncreate_wallet on a full stick: {message}")


if __name__ == "__main__":
    cli_driver.CLI = sys.argv.pop(1)
    unittest.main()
