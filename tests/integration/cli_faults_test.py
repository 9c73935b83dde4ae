#!/usr/bin/env python3
"""tollvane-cli against a throw-away computer and stick: the stick watcher
locks within about a second of the stick going away, and SIGKILL in the
middle of vault writes never leaves a torn "vault.json"."""

import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import cli_driver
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
                              "sol": "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk"}]})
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
            self.assertTrue(cli.call("unlock", password="correct horse")["ok"]["unlocked"])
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


class KillDuringWrites(WalletFolders):
    def check_whole(self, path, known_ids):
        with open(path, "rb") as f:
            text = f.read()
        vault = json.loads(text)  # a torn file fails here
        self.assertIn(vault["wallet_id"], known_ids)
        self.assertEqual(vault["accounts"][0]["evm"], FIRST_EVM)
        for i, account in enumerate(vault["accounts"]):
            self.assertEqual(account["index"], i)
        self.assertFalse(text.endswith(b"\n"))
        return vault

    @staticmethod
    def feed(proc, blob):
        try:
            proc.stdin.write(blob)
            proc.stdin.close()
        except (BrokenPipeError, OSError):
            pass

    @staticmethod
    def drain(proc, recovery_done):
        for line in proc.stdout:
            if json.loads(line).get("id") == 3:
                recovery_done.set()

    def test_sigkill_never_tears_the_vault(self):
        cli = Cli(self.env, cwd=self.root)
        first = self.create_wallet(cli)
        cli.close()
        vault_path = os.path.join(self.home, "vault.json")
        with open(vault_path) as f:
            known_ids = {json.load(f)["wallet_id"]}
        most_accounts = 0
        recovered = 0
        first_id = next(iter(known_ids))

        rng = random.Random(20261213)
        long_name = "x" * 4000
        for round_no in range(25):
            proc = subprocess.Popen([cli_driver.CLI], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    env=self.env, cwd=self.root, text=True, bufsize=1)
            proc.stdin.write(json.dumps({"id": 0, "cmd": "unlock",
                                         "args": {"password": "correct horse"}}) + "\n")
            proc.stdin.flush()
            self.assertIn("ok", json.loads(proc.stdout.readline()))
            requests = []
            # Round 0 recovers alone and is let finish: writes racing a recovery
            # may legitimately win over it (the later whole file wins).
            for i in range(200 if round_no else 0):
                requests.append({"id": 1, "cmd": "rename_account",
                                 "args": {"index": 0, "name": f"{long_name}{round_no}-{i}"}})
                requests.append({"id": 2, "cmd": "add_account",
                                 "args": {"name": f"added {round_no}-{i}"}})
            if round_no % 5 == 0:
                requests.insert(min(50, len(requests)), {"id": 3, "cmd": "create_wallet", "args": {
                    "phrase": PHRASE, "password": "correct horse", "mount": self.stick,
                    "recover": True}})
            blob = "".join(json.dumps(r) + "\n" for r in requests)
            # Feed and drain from threads so the kill lands whenever it lands.
            recovery_done = threading.Event()
            threads = [threading.Thread(target=self.feed, args=(proc, blob)),
                       threading.Thread(target=self.drain, args=(proc, recovery_done))]
            for t in threads:
                t.start()
            if round_no == 0:
                self.assertTrue(recovery_done.wait(timeout=60))
            else:
                time.sleep(rng.uniform(0.02, 0.4))
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            for t in threads:
                t.join()
            proc.stdout.close()
            proc.stdin.close()
            # A recovery that got as far as its key file may own the vault now.
            for name in os.listdir(os.path.join(self.stick, ".keelbox")):
                known_ids.add(name[:-len(".json")])
            vault = self.check_whole(vault_path, known_ids)
            most_accounts = max(most_accounts, len(vault["accounts"]))
            recovered += vault["wallet_id"] != first_id
        self.assertTrue(first["has_vault"])
        self.assertGreater(most_accounts, 5, "the kills never landed among the writes")
        self.assertGreater(recovered, 0, "no recovery finished before its kill")


if __name__ == "__main__":
    cli_driver.CLI = sys.argv.pop(1)
    unittest.main()
