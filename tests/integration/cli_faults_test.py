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
import time
import unittest

CLI = None  # set from the command line

PHRASE = ("abandon abandon abandon abandon abandon abandon abandon abandon "
          "abandon abandon abandon about")
FIRST_EVM = "0x9858EfFD232B4033E47d90003D41EC34EcaEda94"


class Cli:
    """One tollvane-cli process speaking JSON lines."""

    def __init__(self, env, *args):
        self.proc = subprocess.Popen([CLI, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     env=env, text=True, bufsize=1)
        self.next_id = 1
        self.events = 0

    def send(self, cmd, **args):
        line = json.dumps({"id": self.next_id, "cmd": cmd, "args": args})
        self.next_id += 1
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.next_id - 1

    def read(self):
        line = self.proc.stdout.readline()
        if not line:
            raise EOFError("tollvane-cli closed its output")
        return json.loads(line)

    def reply(self, want_id):
        while True:
            message = self.read()
            if message.get("event") == "wallet-state":
                self.events += 1
            elif message.get("id") == want_id:
                return message

    def call(self, cmd, **args):
        return self.reply(self.send(cmd, **args))

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.wait(timeout=30)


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


class StickWatcher(WalletFolders):
    def test_pulling_the_stick_locks_within_about_a_second(self):
        cli = Cli(self.env, "--watch")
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

    def test_sigkill_never_tears_the_vault(self):
        cli = Cli(self.env)
        first = self.create_wallet(cli)
        cli.close()
        vault_path = os.path.join(self.home, "vault.json")
        known_ids = {json.load(open(vault_path))["wallet_id"]}

        rng = random.Random(20261213)
        long_name = "x" * 4000
        for round_no in range(25):
            cli = Cli(self.env)
            cli.send("unlock", password="correct horse")
            for i in range(60):
                cli.send("rename_account", index=0, name=f"{long_name}{round_no}-{i}")
                cli.send("add_account", name=f"added {round_no}-{i}")
            if round_no % 5 == 0:
                cli.send("create_wallet", phrase=PHRASE, password="correct horse",
                         mount=self.stick, recover=True)
            time.sleep(rng.uniform(0.05, 0.4))
            cli.proc.send_signal(signal.SIGKILL)
            cli.proc.wait()
            # A recovery that got as far as its key file may own the vault now.
            for name in os.listdir(os.path.join(self.stick, ".keelbox")):
                known_ids.add(name[:-len(".json")])
            self.check_whole(vault_path, known_ids)
        self.assertTrue(first["has_vault"])


if __name__ == "__main__":
    CLI = sys.argv.pop(1)
    unittest.main()
