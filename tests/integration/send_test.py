#!/usr/bin/env python3
"""Sends through tollvane-cli (create, unlock, prepare, confirm in one
process) against a real EVM development node and the LiteSVM-backed Solana
node: what was reviewed is what lands on chain.

Usage: send_test.py <path to tollvane-cli>
"""

import json
import os
import secrets
import sys
import time
import unittest

import cli_driver
import peers
from cli_driver import PASSWORD, Wallet

ETH = 10**18
BURN = "0x000000000000000000000000000000000000dEaD"
LOCKED = "Signing is locked. Plug in your USB and unlock."


@unittest.skipUnless(peers.npm_ready(), "test peers not installed (npm install in tests/peers)")
class EvmSends(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.node = peers.EvmNode(chain_id=1)
        cls.node.__enter__()
        cls.addClassCleanup(cls.node.__exit__, None, None, None)

    def setUp(self):
        # The wallet is the same in every test; a fresh token keeps its balances apart.
        self.token = self.node.deploy_token("Test Dollar", "TUSD", 6)
        self.w = Wallet({"KEELBOX_RPC_ETHEREUM": self.node.url})
        self.addCleanup(self.w.close)
        self.node.set_balance(self.w.evm, 10 * ETH)

    def unlock(self):
        self.assertTrue(self.w.ok("unlock", password=PASSWORD)["unlocked"])

    def prepare(self, to, amount, token=None, network="ethereum"):
        return self.w.call("prepare_send", network=network, account=0, to=to, amount=amount,
                           token=token)

    def confirm(self, prepared):
        return self.w.call("confirm_send", id=prepared["ok"]["id"])

    def mined(self, tx_hash):
        tx = self.node.rpc("eth_getTransactionByHash", [tx_hash])
        receipt = self.node.rpc("eth_getTransactionReceipt", [tx_hash])
        return tx, receipt

    def test_native_send_lands_exactly_as_reviewed(self):
        self.unlock()
        to = fresh_address()
        nonce_before = int(self.node.rpc("eth_getTransactionCount", [self.w.evm, "pending"]), 16)
        prepared = self.prepare(to.lower(), " 1.25 ")
        review = prepared["ok"]["review"]
        self.assertEqual({k: review[k] for k in ("network", "network_name", "chain_id", "from",
                                                 "asset", "asset_address", "amount", "fee_symbol",
                                                 "warnings")},
                         {"network": "ethereum", "network_name": "Ethereum", "chain_id": 1,
                          "from": self.w.evm, "asset": "ETH", "asset_address": None,
                          "amount": "1.25", "fee_symbol": "ETH", "warnings": []})
        self.assertEqual(review["to"].lower(), to.lower())
        self.assertNotEqual(review["to"], to.lower())  # shown in mixed case
        self.assertLessEqual(prepared["ok"]["id"], 2**53 - 1)

        sent = self.confirm(prepared)["ok"]
        tx, receipt = self.mined(sent["hash"])
        self.assertEqual(receipt["status"], "0x1")
        self.assertEqual(tx["hash"], sent["hash"])
        self.assertEqual(sent["explorer_url"], "https://etherscan.io/tx/" + sent["hash"])
        self.assertEqual((tx["type"], int(tx["nonce"], 16), int(tx["value"], 16)),
                         ("0x2", nonce_before, 5 * ETH // 4))
        fee_cap = int(tx["gas"], 16) * int(tx["maxFeePerGas"], 16)
        self.assertEqual(review["fee"], "up to " + format_units(fee_cap, 18))
        self.assertEqual(self.node.balance(to), 5 * ETH // 4)
        self.assertEqual(self.w.error("confirm_send", id=prepared["ok"]["id"]),
                         "Nothing to confirm")

    def test_token_send_moves_exactly_the_amount(self):
        self.node.mint(self.token, self.w.evm, 5_000_000)
        self.unlock()
        to = fresh_address()
        prepared = self.prepare(to, "1.5", token=f"  {self.token.upper().replace('0X', '0x')} ")
        review = prepared["ok"]["review"]
        self.assertEqual((review["asset"], review["amount"], review["asset_address"].lower()),
                         ("TUSD", "1.5", self.token))
        sent = self.confirm(prepared)["ok"]
        tx, receipt = self.mined(sent["hash"])
        self.assertEqual((receipt["status"], tx["to"], int(tx["value"], 16)),
                         ("0x1", self.token, 0))
        self.assertEqual(self.node.token_balance(self.token, to), 1_500_000)
        self.assertEqual(self.node.token_balance(self.token, self.w.evm), 3_500_000)

    def test_custom_token_whose_saved_decimals_differ_from_the_chain_is_refused(self):
        self.node.mint(self.token, self.w.evm, 5_000_000)
        self.w.ok("add_token", network="ethereum", address=self.token)
        review = self.prepare(fresh_address(), "1.5", self.token)["ok"]["review"]
        self.assertEqual((review["asset"], review["amount"]), ("TUSD", "1.5"))
        # Saved as 2 decimals, "1.5" would move 150 base units instead of 1 500 000.
        settings = json.loads(self.w.settings())
        settings["tokens"][0]["decimals"] = 2
        with open(os.path.join(self.w.home, "settings.json"), "w", encoding="utf-8") as f:
            json.dump(settings, f)
        refused = ("TUSD: the token's decimals on chain (6) differ from the saved ones (2); "
                   "remove it and add it again")
        self.assertEqual(self.prepare(fresh_address(), "1.5", self.token).get("error"), refused)
        self.assertEqual(self.w.error("max_sendable", network="ethereum", account=0,
                                      token=self.token), refused)
        # Adding it again saves what the chain says.
        self.w.ok("add_token", network="ethereum", address=self.token)
        self.assertIn("ok", self.prepare(fresh_address(), "1.5", self.token))
        self.assertEqual(self.w.ok("max_sendable", network="ethereum", account=0,
                                   token=self.token)["amount"], "5")

    def test_warnings(self):
        self.node.mint(self.token, self.w.evm, 1_000_000)
        # A contract that accepts the coin: its whole code is STOP.
        accepting = fresh_address()
        self.node.rpc("hardhat_setCode", [accepting, "0x00"])
        cases = [
            ({"to": BURN.lower(), "amount": "0.1"},
             ["Recipient is a BURN address. Funds sent there are lost forever."]),
            ({"to": "0x" + "00" * 20, "amount": "0.1"},
             ["Recipient is a BURN address. Funds sent there are lost forever."]),
            ({"to": accepting, "amount": "0.1"},
             ["Recipient is a smart contract, not a regular wallet."]),
            ({"to": self.token, "amount": "0.1", "token": self.token},
             ["Recipient is the token contract itself. Tokens sent there are usually lost."]),
            ({"to": self.w.evm, "amount": "0.1"}, ["You are sending to yourself."]),
        ]
        for args, warnings in cases:
            with self.subTest(**args):
                prepared = self.prepare(args["to"], args["amount"], args.get("token"))
                self.assertIn("ok", prepared, prepared)
                self.assertEqual(prepared["ok"]["review"]["warnings"], warnings)
        # Sending to oneself is allowed.
        self.unlock()
        self.assertIn("ok", self.confirm(self.prepare(self.w.evm, "0.1")))

    def test_refusals_before_anything_is_signed(self):
        self.node.mint(self.token, self.w.evm, 5_000_000)
        balance = self.node.balance(self.w.evm)
        cases = [
            ((fresh_address(), "6", self.token), "insufficient TUSD: have 5, need 6"),
            ((fresh_address(), "0", self.token), "amount must be greater than zero"),
            ((fresh_address(), "0", None), "amount must be greater than zero"),
            ((fresh_address(), "1e3", None), "invalid amount: 1e3"),
            ((fresh_address(), "0.1234567", self.token), "too many decimal places (max 6)"),
            (("0x12", "1", None), None),  # the address parser's own message
        ]
        for (to, amount, token), message in cases:
            with self.subTest(amount=amount, token=token):
                error = self.prepare(to, amount, token).get("error")
                self.assertIsNotNone(error)
                if message:
                    self.assertEqual(error, message)
        # A token contract refuses the coin: the node's estimate says why.
        error = self.prepare(self.token, "0.1")["error"]
        self.assertTrue(error.startswith("eth_estimateGas: "), error)
        whole = format_units(balance, 18)
        error = self.prepare(fresh_address(), whole)["error"]
        self.assertTrue(error.startswith(f"insufficient ETH for amount + fee: have {whole}, "
                                         "need up to "), error)

    def test_confirm_needs_unlock_and_the_stick(self):
        nonce = self.node.rpc("eth_getTransactionCount", [self.w.evm, "pending"])
        prepared = self.prepare(fresh_address(), "0.5")
        self.assertEqual(self.confirm(prepared)["error"], LOCKED)
        self.assertEqual(self.confirm(prepared)["error"], "Nothing to confirm")

        self.unlock()
        prepared = self.prepare(fresh_address(), "0.5")
        hidden = os.path.join(self.w.root, "stick-away")
        os.rename(self.w.stick, hidden)  # the stick is pulled
        self.assertEqual(self.confirm(prepared)["error"], "Paired USB is not connected.")
        os.rename(hidden, self.w.stick)
        self.assertEqual(self.node.rpc("eth_getTransactionCount", [self.w.evm, "pending"]), nonce)

    def test_a_lost_answer_is_followed_until_the_node_settles_it(self):
        # The node gets the transfer, its answer never arrives. The wallet
        # names the id, records it, warns before paying twice, and a front
        # end that watches follows it to its outcome.
        with peers.LatencyProxy(self.node.url, 0, drop_answer_of="eth_sendRawTransaction") as proxy:
            self.w.cli.close()
            self.w.env["KEELBOX_RPC_ETHEREUM"] = proxy.url
            self.w.cli = cli_driver.Cli(self.w.env, "--watch", cwd=self.w.root)
            self.unlock()
            to = fresh_address()
            review = self.prepare(to, "0.5")
            # Held in the node's pool until the checks below are done.
            self.node.rpc("evm_setAutomine", [False])
            self.addCleanup(self.node.rpc, "evm_setAutomine", [True])
            error = self.confirm(review)["error"]
            listed = self.w.ok("get_activity", network="ethereum", account=0)
            self.assertEqual(listed[0]["state"], "unknown")
            tx_hash = listed[0]["hash"]
            self.assertRegex(error, r"^eth_sendRawTransaction: network error \(.*\) — it may "
                             r"have been sent as " + tx_hash + "; check https://etherscan.io/tx/"
                             + tx_hash + " before sending again$")
            again = self.prepare(to, "0.5")["ok"]["review"]["warnings"]
            self.assertEqual(len(again), 1)
            self.assertRegex(again[0], r"^An earlier transfer from this account \(0x[0-9a-f]{6}"
                             r"…[0-9a-f]{4}, \d+ s ago\) is not confirmed yet\. Sending again "
                             r"may pay twice\. Speed up, cancel or broadcast it again from "
                             r"Activity\.$")
            self.node.rpc("evm_mine")
            self.node.rpc("evm_setAutomine", [True])
            self.assertEqual(self.node.balance(to), ETH // 2)

            deadline = time.monotonic() + 30
            states = []
            while time.monotonic() < deadline:
                state = self.w.ok("get_activity", network="ethereum", account=0)[0]["state"]
                if not states or states[-1] != state:
                    states.append(state)
                if state == "confirmed":
                    break
                time.sleep(0.2)
            self.assertEqual(states[-1], "confirmed", states)
            self.assertEqual(self.prepare(to, "0.5")["ok"]["review"]["warnings"], [])

    def settled(self, want, timeout=30):
        """Polls the account's activity until every hash in `want` has its
        state; returns the last listing by hash."""
        deadline = time.monotonic() + timeout
        while True:
            listed = {t["hash"]: t for t in self.w.ok("get_activity", network="ethereum",
                                                      account=0)}
            if all(h in listed and listed[h]["state"] == s for h, s in want.items()):
                return listed
            if time.monotonic() > deadline:
                self.fail(f"not settled as {want}: {listed}")
            time.sleep(0.2)

    def test_a_stuck_transfer_is_sped_up_or_cancelled_and_only_one_lands(self):
        # Following settles both transfers of a nonce, so the process must watch.
        self.w.cli.close()
        self.w.cli = cli_driver.Cli(self.w.env, "--watch", cwd=self.w.root)
        self.node.mint(self.token, self.w.evm, 5_000_000)
        self.unlock()
        self.node.rpc("evm_setAutomine", [False])
        self.addCleanup(self.node.rpc, "evm_setAutomine", [True])
        for kind, token in [("speed_up", None), ("speed_up", "token"), ("cancel", None)]:
            with self.subTest(kind=kind, token=token):
                to = fresh_address()
                token_address = self.token if token else None
                stuck = self.confirm(self.prepare(to, "0.25", token_address))["ok"]["hash"]
                before = self.node.rpc("eth_getTransactionByHash", [stuck])
                prepared = self.w.call("prepare_" + kind, network="ethereum", hash=stuck.upper()
                                       .replace("0X", "0x"))
                self.assertIn("ok", prepared, prepared)
                review = prepared["ok"]["review"]
                if kind == "speed_up":
                    self.assertEqual(
                        (review["to"].lower(), review["amount"], review["asset"]),
                        (to.lower(), "0.25", "TUSD" if token else "ETH"))
                else:
                    self.assertEqual((review["to"], review["amount"], review["asset"]),
                                     (self.w.evm, "0", "ETH"))
                self.assertEqual(len(review["notes"]), 1)
                replacement = self.confirm(prepared)["ok"]["hash"]
                after = self.node.rpc("eth_getTransactionByHash", [replacement])
                self.assertEqual(after["nonce"], before["nonce"])
                for cap in ("maxFeePerGas", "maxPriorityFeePerGas"):
                    self.assertGreaterEqual(int(after[cap], 16) * 10, int(before[cap], 16) * 11)
                self.node.rpc("evm_mine")
                self.assertIsNone(self.node.rpc("eth_getTransactionReceipt", [stuck]))
                self.assertEqual(
                    self.node.rpc("eth_getTransactionReceipt", [replacement])["status"], "0x1")
                landed = 0.25 if kind == "speed_up" else 0
                if token:
                    self.assertEqual(self.node.token_balance(self.token, to), 250_000)
                else:
                    self.assertEqual(self.node.balance(to), int(landed * ETH))
                listed = self.settled({stuck: "replaced", replacement: "confirmed"})
                self.assertEqual((listed[stuck]["replaced_by"], listed[replacement]["replaces"]),
                                 (replacement, stuck))
                self.assertEqual(
                    self.w.error("prepare_" + kind, network="ethereum", hash=replacement),
                    "only a pending transfer, or one whose outcome is unknown, can be sped up "
                    "or cancelled")
        self.assertEqual(self.w.error("prepare_cancel", network="ethereum", hash="0x" + "ab" * 32),
                         "no transfer 0x" + "ab" * 32 + " on Ethereum")

    def test_an_unclear_transfer_is_broadcast_again_with_the_same_bytes(self):
        # A gateway passes the transfer on and answers 502; the node then loses
        # it. Broadcasting it again hands over the very same transaction.
        port = self.node.url.rsplit(":", 1)[1]
        with peers.MisbehavingServer() as front:
            self.w.cli.close()
            self.w.env["KEELBOX_RPC_ETHEREUM"] = (
                f"{front.url}/gateway-502?port={port}&method=eth_sendRawTransaction")
            self.w.cli = cli_driver.Cli(self.w.env, cwd=self.w.root)
            self.unlock()
            to = fresh_address()
            review = self.prepare(to, "0.25")
            self.node.rpc("evm_setAutomine", [False])
            self.addCleanup(self.node.rpc, "evm_setAutomine", [True])
            error = self.confirm(review)["error"]
            record = self.w.ok("get_activity", network="ethereum", account=0)[0]
            tx_hash = record["hash"]
            self.assertEqual(error, "eth_sendRawTransaction: upstream request timeout — it may "
                             f"have been sent as {tx_hash}; check https://etherscan.io/tx/"
                             f"{tx_hash} before sending again")
            self.assertEqual((record["state"], record["final"], record["error"]),
                             ("unknown", False, None))
            self.assertNotIn("raw", record)
            self.assertTrue(self.prepare(to, "0.25")["ok"]["review"]["warnings"][0].startswith(
                "An earlier transfer from this account"))
            self.node.rpc("hardhat_dropTransaction", [tx_hash])
            self.node.rpc("evm_setAutomine", [True])

        self.w.cli.close()
        self.w.env["KEELBOX_RPC_ETHEREUM"] = self.node.url
        self.w.cli = cli_driver.Cli(self.w.env, cwd=self.w.root)
        # Neither the password nor the stick is needed: the bytes are signed.
        os.rename(self.w.stick, self.w.stick + "-away")
        self.addCleanup(os.rename, self.w.stick + "-away", self.w.stick)
        again = self.w.ok("rebroadcast", network="ethereum", hash=tx_hash)
        self.assertEqual(again, {"hash": tx_hash,
                                 "explorer_url": "https://etherscan.io/tx/" + tx_hash})
        _, receipt = self.mined(tx_hash)
        self.assertEqual(receipt["status"], "0x1")
        self.assertEqual(self.node.balance(to), ETH // 4)
        # Once more changes nothing: the record is no longer unknown.
        self.assertEqual(self.w.error("rebroadcast", network="ethereum", hash=tx_hash),
                         "only a transfer whose outcome is unknown can be broadcast again")
        self.assertEqual(self.node.balance(to), ETH // 4)
        missing = "0x" + "ab" * 32
        self.assertEqual(self.w.error("rebroadcast", network="ethereum", hash=missing),
                         f"no transfer {missing} on Ethereum")

    def test_a_damaged_activity_record_is_said_and_its_transfers_still_followed(self):
        self.unlock()
        to = fresh_address()
        self.node.rpc("evm_setAutomine", [False])
        self.addCleanup(self.node.rpc, "evm_setAutomine", [True])
        sent = self.confirm(self.prepare(to, "0.5"))["ok"]
        path = os.path.join(self.w.home, "activity.json")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(text + "\n}{")  # no longer one JSON document
        warnings = self.prepare(to, "0.5")["ok"]["review"]["warnings"]
        self.assertEqual(len(warnings), 1)
        self.assertTrue(warnings[0].startswith("Could not check for unconfirmed transfers: "),
                        warnings)
        # The next record moves the file aside and carries its transfers over.
        self.node.rpc("evm_mine")
        self.confirm(self.prepare(to, "0.5"))
        listed = self.w.ok("get_activity", network="ethereum", account=0)
        self.assertEqual(len(listed), 2, listed)
        self.assertIn(sent["hash"], [t["hash"] for t in listed])

    def test_endpoint_of_another_chain_is_refused(self):
        w = Wallet({"KEELBOX_RPC_BASE": self.node.url})
        self.addCleanup(w.close)
        self.node.set_balance(w.evm, ETH)
        self.assertEqual(
            w.error("prepare_send", network="base", account=0, to=fresh_address(),
                    amount="0.1", token=None),
            "RPC node reports chain id 1, expected 8453 for Base. Refusing to continue.")


@unittest.skipUnless(peers.npm_ready(), "test peers not installed (npm install in tests/peers)")
class SolanaSends(unittest.TestCase):
    def setUp(self):
        # A node per test (it starts in under a second), so balances start afresh.
        self.node = peers.SolanaNode(cluster="mainnet-beta").__enter__()
        self.addCleanup(self.node.__exit__, None, None, None)
        self.w = Wallet({"KEELBOX_RPC_SOLANA": self.node.url})
        self.addCleanup(self.w.close)
        self.node.airdrop(self.w.sol, 3_000_000_000)

    def prepare(self, to, amount, token=None):
        return self.w.call("prepare_send", network="solana", account=0, to=to, amount=amount,
                           token=token)

    def test_sol_transfer_lands(self):
        self.assertTrue(self.w.ok("unlock", password=PASSWORD)["unlocked"])
        to = self.node.new_address()
        prepared = self.prepare(to, "1.5")
        review = prepared["ok"]["review"]
        self.assertEqual((review["asset"], review["amount"], review["fee"], review["fee_symbol"],
                          review["to"], review["chain_id"]),
                         ("SOL", "1.5", "0.000005", "SOL", to, 0))
        self.assertEqual(review["warnings"],
                         ["First transfer to this address (account does not exist on-chain yet)."])
        before = self.node.balance(self.w.sol)
        sent = self.w.call("confirm_send", id=prepared["ok"]["id"])["ok"]
        self.assertEqual(sent["explorer_url"], "https://explorer.solana.com/tx/" + sent["hash"])
        statuses = self.node.rpc("getSignatureStatuses", [[sent["hash"]]])["value"]
        self.assertIsNotNone(statuses[0])
        self.assertEqual(self.node.balance(to), 1_500_000_000)
        self.assertEqual(self.node.balance(self.w.sol), before - 1_500_000_000 - 5000)

    def test_refusals(self):
        cases = [
            ((self.w.sol, "1", None), "cannot send to the same account"),
            ((self.node.new_address(), "1", "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v"),
             "no token mint at that address on Solana"),
            ((self.node.new_address(), "0.0005", None), "new accounts need at least 0.00089088 SOL"),
            ((self.node.new_address(), "10", None), "insufficient SOL: have 3, need 10.000005"),
            ((self.node.new_address(), "0", None), "amount must be greater than zero"),
        ]
        for (to, amount, token), message in cases:
            with self.subTest(amount=amount):
                self.assertEqual(self.prepare(to, amount, token).get("error"), message)
        # Exactly the minimum passes and carries the warning.
        ok = self.prepare(self.node.new_address(), "0.00089088")["ok"]
        self.assertEqual(len(ok["review"]["warnings"]), 1)
        # A blank token means the native coin.
        self.assertIn("ok", self.prepare(self.node.new_address(), "1", "   "))

    def test_devnet_endpoint_behind_mainnet_is_refused(self):
        with peers.SolanaNode(cluster="devnet") as devnet:
            w = Wallet({"KEELBOX_RPC_SOLANA": devnet.url})
            self.addCleanup(w.close)
            self.assertEqual(
                w.error("prepare_send", network="solana", account=0,
                        to=devnet.new_address(), amount="1", token=None),
                "RPC node is on a different Solana cluster than Solana. Refusing to continue.")


def fresh_address():
    return "0x" + secrets.token_hex(20)


def format_units(value, decimals):
    whole, fraction = divmod(value, 10**decimals)
    text = str(fraction).rjust(decimals, "0").rstrip("0")
    return f"{whole}.{text}" if text else str(whole)


if __name__ == "__main__":
    cli_driver.CLI = sys.argv.pop(1)
    unittest.main()
