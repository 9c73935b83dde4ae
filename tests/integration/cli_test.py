#!/usr/bin/env python3
"""tollvane-cli as a process: JSON-line requests in, replies out.

Usage: cli_test.py <path to tollvane-cli>
Each test runs the program with an empty temporary KEELBOX_HOME, from a
working directory of its own, so no .env file of the machine leaks in.
"""

import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

import peers

CLI = None


class CliTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.home = os.path.join(self.tmp.name, "data")
        self.env = dict(os.environ, KEELBOX_HOME=self.home)

    def tearDown(self):
        self.tmp.cleanup()

    def run_cli(self, args=(), stdin=""):
        return subprocess.run([CLI, *args], input=stdin, capture_output=True, text=True,
                              env=self.env, cwd=self.tmp.name, timeout=60)

    def serve(self, requests):
        lines = [r if isinstance(r, str) else json.dumps(r) for r in requests]
        proc = self.run_cli(stdin="\n".join(lines) + "\n")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return [json.loads(line) for line in proc.stdout.splitlines()]

    def test_replies_carry_ids_and_results(self):
        replies = self.serve([
            {"id": 1, "cmd": "cancel_send", "args": {}},
            {"id": "two", "cmd": "generate_phrase", "args": {"words": 24}},
            {"id": [3], "cmd": "generate_phrase", "args": {"words": 15}},
            {"id": {"n": 4}, "cmd": "generate_phrase", "args": {"words": -1}},
            {"id": 5, "cmd": "lock"},
            {"id": 6, "cmd": "no_such_thing", "args": {}},
        ])
        by_id = {json.dumps(r["id"]): r for r in replies}
        self.assertEqual(len(replies), 6)
        self.assertEqual(by_id["1"], {"id": 1, "ok": None})
        self.assertEqual(len(by_id['"two"']["ok"].split(" ")), 24)
        self.assertEqual(by_id["[3]"], {"id": [3], "error": "word count must be 12 or 24"})
        self.assertEqual(by_id['{"n": 4}']["error"],
                         'generate_phrase: argument "words" must be an unsigned 64-bit integer')
        self.assertIn("ok", by_id["5"])
        self.assertEqual(by_id["6"]["error"], 'unknown command "no_such_thing"')

    def test_activity_lists_an_accounts_transfers_newest_first(self):
        def transfer(network, account, tx_id, time, state):
            return {"network": network, "account": account, "from": "a", "to": "b",
                    "asset": "ETH", "asset_address": None, "amount": "1", "fee": "up to 0.1",
                    "fee_symbol": "ETH", "nonce": "1", "blockhash": None, "id": tx_id,
                    "explorer_url": "https://basescan.org/tx/" + tx_id, "time": time,
                    "state": state, "block": None, "fee_paid": None}
        empty = self.serve([{"id": 1, "cmd": "get_activity",
                             "args": {"network": "base", "account": 0}}])
        self.assertEqual(empty, [{"id": 1, "ok": []}])
        os.makedirs(self.home)
        with open(os.path.join(self.home, "activity.json"), "w") as f:
            json.dump({"version": 1, "transfers": [
                transfer("base", 0, "0x1", 10, "confirmed"),
                transfer("base", 1, "0x2", 20, "pending"),
                transfer("base", 0, "0x3", 30, "unknown")]}, f)
        proc = self.run_cli(["get_activity", '{"network": "base", "account": 0}'])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        listed = json.loads(proc.stdout)
        self.assertEqual([(t["hash"], t["state"]) for t in listed],
                         [("0x3", "unknown"), ("0x1", "confirmed")])
        self.assertEqual(list(listed[0]), [
            "network", "account", "from", "to", "asset", "asset_address", "amount", "fee",
            "fee_symbol", "nonce", "blockhash", "hash", "explorer_url", "time", "state",
            "block", "fee_paid", "final", "error", "replaces", "replaced_by"])

    def test_open_explorer_hands_only_a_checked_address_to_the_desktop(self):
        # A stand-in for the desktop's opener: records its arguments and
        # writes to its standard output, which must not reach ours.
        bin_dir = os.path.join(self.tmp.name, "bin")
        record = os.path.join(self.tmp.name, "opened.txt")
        os.makedirs(bin_dir)
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w") as f:
            f.write('#!/bin/sh\necho "opener noise"\nprintf "%s\\n" "$@" >> "$RECORD"\n')
        os.chmod(opener, 0o755)
        self.env.update(PATH=bin_dir + os.pathsep + self.env["PATH"], RECORD=record)

        evm_hash = "0x" + "AB" * 32
        signature = peers.base58(bytes(range(1, 65)))
        opened = self.serve([
            {"id": 1, "cmd": "open_explorer", "args": {"network": "base", "hash": evm_hash}},
            {"id": 2, "cmd": "open_explorer",
             "args": {"network": "solana-devnet", "hash": signature}},
        ])
        self.assertEqual(opened, [{"id": 1, "ok": None}, {"id": 2, "ok": None}])
        want = ["https://basescan.org/tx/0x" + "ab" * 32,
                "https://explorer.solana.com/tx/" + signature + "?cluster=devnet"]
        def recorded():
            if not os.path.exists(record):
                return []
            with open(record) as f:
                return f.read().splitlines()
        deadline = time.monotonic() + 10
        while len(recorded()) < 2 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(sorted(recorded()), sorted(want))

        os.remove(record)
        refused = [
            ("base", "0x" + "ab" * 31, "invalid transaction id"),
            ("base", "0x" + "ab" * 32 + "/../evil", "invalid transaction id"),
            ("base", "https://evil.example/", "invalid transaction id"),
            ("solana", "1" * 88, "invalid transaction id"),
            ("solana", "Q" * 43, "invalid transaction id"),
            ("solana", signature + "?x=1", "invalid transaction id"),
            ("nowhere", evm_hash, "unknown network 'nowhere'"),
        ]
        replies = self.serve([{"id": i, "cmd": "open_explorer",
                               "args": {"network": network, "hash": tx}}
                              for i, (network, tx, _) in enumerate(refused)])
        self.assertEqual([r.get("error") for r in replies], [e for _, _, e in refused])
        time.sleep(0.3)
        self.assertFalse(os.path.exists(record))

        self.env["PATH"] = os.path.join(self.tmp.name, "empty")
        proc = self.run_cli(["open_explorer", json.dumps({"network": "base", "hash": evm_hash})])
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stderr.strip(),
                         "could not open the browser: xdg-open: No such file or directory")

    def test_direct_commands_reply_in_order(self):
        requests = [{"id": i, "cmd": "cancel_send"} for i in range(50)]
        self.assertEqual([r["id"] for r in self.serve(requests)], list(range(50)))

    def test_bad_lines_get_a_null_id_and_the_stream_goes_on(self):
        replies = self.serve([
            "not json",
            '{"id": 7, "args": {}}',
            '["cmd"]',
            "",
            '{"id": 8, "cmd": "cancel_send"}',
        ])
        self.assertEqual([r["id"] for r in replies], [None, None, None, 8])
        for r in replies[:3]:
            self.assertIn("error", r)
        self.assertEqual(replies[3], {"id": 8, "ok": None})

    def test_worker_replies_arrive_before_exit(self):
        # Both go to the worker pool; the program must wait for them at end of input.
        replies = self.serve([
            {"id": 1, "cmd": "unlock", "args": {"password": "correct horse"}},
            {"id": 2, "cmd": "confirm_send", "args": {"id": 1}},
            {"id": 3, "cmd": "unlock", "args": {}},
        ])
        self.assertEqual(sorted(r["id"] for r in replies), [1, 2, 3])
        for r in replies:
            self.assertIn("error", r)
        self.assertEqual([r for r in replies if r["id"] == 3][0]["error"],
                         'unlock: missing argument "password"')

    def test_one_shot_prints_result_or_error(self):
        proc = self.run_cli(["cancel_send"])
        self.assertEqual((proc.returncode, proc.stdout, proc.stderr), (0, "null\n", ""))
        proc = self.run_cli(["generate_phrase", '{"words": 12}'])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(len(json.loads(proc.stdout).split(" ")), 12)
        proc = self.run_cli(["generate_phrase", '{"words": 12.5}'])
        self.assertEqual((proc.returncode, proc.stdout), (1, ""))
        self.assertEqual(proc.stderr.strip(),
                         'generate_phrase: argument "words" must be an unsigned 64-bit integer')

    def test_one_shot_refuses_commands_that_carry_secrets(self):
        for command, args in [("unlock", '{"password": "hunter2"}'),
                              ("create_wallet", '{"phrase": "a", "password": "b"}'),
                              ("unlock", None)]:
            proc = self.run_cli([command] + ([args] if args else []))
            self.assertEqual((proc.returncode, proc.stdout), (1, ""), command)
            self.assertIn("standard input", proc.stderr)
            self.assertNotIn("hunter2", proc.stderr)

    def test_dotenv_in_working_directory_sets_data_directory(self):
        moved = os.path.join(self.tmp.name, "moved")
        with open(os.path.join(self.tmp.name, ".env"), "w") as f:
            f.write(f"KEELBOX_HOME={moved}\n")
        del self.env["KEELBOX_HOME"]
        # Nothing is created on disk at start-up, wherever the data directory is.
        proc = self.run_cli(["get_status"])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertFalse(os.path.exists(moved))

    def test_help(self):
        proc = self.run_cli(["--help"])
        self.assertEqual(proc.returncode, 0)
        listing = proc.stdout.split("Commands and their arguments")[1].splitlines()[1:]
        lines = {line.split()[0]: line for line in listing if line.strip()}
        # Every command, with its arguments read from the command table.
        self.assertIn("get_status", lines)
        self.assertIn("password: secret string", lines["unlock"])
        self.assertIn("phrase: secret string", lines["create_wallet"])
        self.assertIn("token: string or null", lines["prepare_send"])
        self.assertIn("id: unsigned 64-bit integer", lines["confirm_send"])


if __name__ == "__main__":
    CLI = os.path.abspath(sys.argv.pop(1))
    unittest.main()
