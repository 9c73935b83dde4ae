#!/usr/bin/env python3
"""Balances, custom tokens and the network list through tollvane-cli, against
a real EVM development node, a LiteSVM-backed Solana node and a server that
answers what real nodes never do.

Usage: chain_test.py <path to tollvane-cli>
"""

import fcntl
import json
import os
import re
import subprocess
import sys
import time
import unittest

import cli_driver
import peers
from cli_driver import PASSWORD, Wallet

USDC = "0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48"
USDT = "0xdac17f958d2ee523a2206206994597c13d831ec7"


def rows(balances):
    return [(a["symbol"], a["address"], a["decimals"], a["raw"], a["amount"], a["error"])
            for a in balances["assets"]]


@unittest.skipUnless(peers.npm_ready(), "test peers not installed (npm install in tests/peers)")
class EvmBalancesAndTokens(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.node = peers.EvmNode(chain_id=1)
        cls.node.__enter__()
        cls.addClassCleanup(cls.node.__exit__, None, None, None)
        cls.six = cls.node.deploy_token("Test Dollar", "TUSD", 6)
        cls.old = cls.node.deploy_token("Old Maker", "MKR", 18, bytes32_symbol=True)

    def setUp(self):
        self.wallet = Wallet({"KEELBOX_RPC_ETHEREUM": self.node.url})
        self.addCleanup(self.wallet.close)

    def test_native_builtin_and_custom_rows_with_exact_amounts(self):
        w = self.wallet
        self.node.set_balance(w.evm, 1_500_000_000_000_000_001)
        self.node.mint(self.six, w.evm, 1_234_567)
        self.node.mint(self.old, w.evm, 10**18 * 250 + 1)
        added = w.ok("add_token", network="ethereum", address=self.six.upper().replace("0X", "0x"))
        self.assertEqual(added, {"network": "ethereum", "address": self.six, "symbol": "TUSD",
                                 "decimals": 6})
        self.assertEqual(w.ok("add_token", network="ethereum", address=self.old)["symbol"], "MKR")

        balances = w.ok("get_balances", network="ethereum", account=0)
        self.assertEqual((balances["network"], balances["address"]), ("ethereum", w.evm))
        # The well-known stablecoin contracts do not exist on a fresh node: those rows carry
        # the decoder's message while every other row is filled.
        self.assertEqual(rows(balances), [
            ("ETH", None, 18, "1500000000000000001", "1.500000000000000001", None),
            ("USDC", USDC, 6, "0", "?", "short ABI word"),
            ("USDT", USDT, 6, "0", "?", "short ABI word"),
            ("TUSD", self.six, 6, "1234567", "1.234567", None),
            ("MKR", self.old, 18, "250000000000000000001", "250.000000000000000001", None),
        ])

    def test_adding_again_moves_the_token_to_the_end(self):
        w = self.wallet
        w.ok("add_token", network="ethereum", address=self.six)
        w.ok("add_token", network="ethereum", address=self.old)
        w.ok("add_token", network="ethereum", address=self.six)
        tokens = json.loads(w.settings())["tokens"]
        self.assertEqual([t["address"] for t in tokens], [self.old, self.six])
        self.assertTrue(w.settings().startswith('{\n  "tokens": [\n    {\n      "network": '))

    def test_removing_a_custom_token(self):
        w = self.wallet
        w.ok("add_token", network="ethereum", address=self.six)
        w.ok("add_token", network="ethereum", address=self.old)
        self.assertEqual([t["symbol"] for t in w.ok("get_settings")["tokens"]], ["TUSD", "MKR"])
        self.assertEqual(w.ok("remove_token", network="ethereum", address=self.six.upper()
                              .replace("0X", "0x")),
                         {"network": "ethereum", "address": self.six, "symbol": "TUSD",
                          "decimals": 6})
        assets = w.ok("get_balances", network="ethereum", account=0)["assets"]
        self.assertEqual([a["symbol"] for a in assets], ["ETH", "USDC", "USDT", "MKR"])
        self.assertEqual([t["symbol"] for t in w.ok("get_settings")["tokens"]], ["MKR"])
        self.assertEqual(w.error("remove_token", network="ethereum", address=self.six),
                         "no custom token at that address on Ethereum")

    def test_add_token_refusals(self):
        w = self.wallet
        no_code = "0x" + "12" * 20
        cases = [
            ({"network": "ethereum", "address": no_code}, "no contract at that address on Ethereum"),
            ({"network": "solana", "address": self.six},
             "custom tokens are only for EVM networks (Solana tokens are detected automatically)"),
            ({"network": "nowhere", "address": self.six}, "unknown network 'nowhere'"),
        ]
        for args, message in cases:
            self.assertEqual(w.error("add_token", **args), message)
        # An account has no symbol(): the token reads fail and nothing is recorded.
        self.assertEqual(w.error("add_token", network="ethereum", address=self.node.accounts[1]),
                         "no contract at that address on Ethereum")
        self.assertFalse(os.path.exists(os.path.join(w.home, "settings.json")))

    def test_command_errors(self):
        w = self.wallet
        self.assertEqual(w.error("get_balances", network="ethereum", account=7),
                         "no account with index 7")
        self.assertEqual(w.error("get_balances", network="Ethereum", account=0),
                         "unknown network 'Ethereum'")

    def test_unreadable_settings_count_as_empty(self):
        w = self.wallet
        os.makedirs(w.home, exist_ok=True)
        with open(os.path.join(w.home, "settings.json"), "w") as f:
            f.write('{"tokens": [ oops')
        balances = w.ok("get_balances", network="ethereum", account=0)
        self.assertEqual([a["symbol"] for a in balances["assets"]], ["ETH", "USDC", "USDT"])

    def test_adding_a_token_keeps_an_unreadable_settings_file(self):
        w = self.wallet
        os.makedirs(w.home, exist_ok=True)
        broken = '{"tokens": [{"network": "ethereum", "address": "0xab", "symbol": "HAND"'
        with open(os.path.join(w.home, "settings.json"), "w") as f:
            f.write(broken)
        w.ok("add_token", network="ethereum", address=self.six)
        self.assertEqual([t["symbol"] for t in json.loads(w.settings())["tokens"]], ["TUSD"])
        kept = [n for n in os.listdir(w.home) if n.startswith("settings.unreadable-")]
        self.assertEqual(len(kept), 1, os.listdir(w.home))
        with open(os.path.join(w.home, kept[0]), encoding="utf-8") as f:
            self.assertEqual(f.read(), broken)

    def test_another_program_writing_settings_meanwhile_keeps_its_token(self):
        # Another program holds the data directory's lock through its own
        # read-change-write of settings.json. A second tollvane-cli adding a
        # token waits for it, then changes what that program wrote.
        w = self.wallet
        w.ok("add_token", network="ethereum", address=self.old)
        folder = os.open(w.home, os.O_RDONLY | os.O_DIRECTORY)
        try:
            fcntl.flock(folder, fcntl.LOCK_EX)
            adding = subprocess.Popen(
                [cli_driver.CLI, "add_token",
                 json.dumps({"network": "ethereum", "address": self.six})],
                env=w.env, cwd=w.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            time.sleep(1.5)  # long enough for the token reads; the write must wait
            self.assertIsNone(adding.poll(), "add_token did not wait for the lock")
            tokens = json.loads(w.settings())["tokens"]
            tokens.append({"network": "ethereum", "address": "0x" + "ab" * 20,
                           "symbol": "OTHER", "decimals": 0})
            with open(os.path.join(w.home, "settings.json"), "w") as f:
                json.dump({"tokens": tokens}, f)
        finally:
            os.close(folder)
        out, err = adding.communicate(timeout=60)
        self.assertEqual(adding.returncode, 0, err)
        self.assertEqual([t["symbol"] for t in json.loads(w.settings())["tokens"]],
                         ["MKR", "OTHER", "TUSD"])

    def test_network_without_builtin_tokens_on_another_chain_id(self):
        with peers.EvmNode(chain_id=11155111) as sepolia:
            w = Wallet({"KEELBOX_RPC_SEPOLIA": sepolia.url})
            self.addCleanup(w.close)
            sepolia.set_balance(w.evm, 7)
            token = sepolia.deploy_token("Six", "SIX", 6)
            w.ok("add_token", network="sepolia", address=token)
            sepolia.mint(token, w.evm, 5)
            self.assertEqual(rows(w.ok("get_balances", network="sepolia", account=0)), [
                ("ETH", None, 18, "7", "0.000000000000000007", None),
                ("SIX", token, 6, "5", "0.000005", None),
            ])


@unittest.skipUnless(peers.npm_ready(), "test peers not installed (npm install in tests/peers)")
class SolanaBalances(unittest.TestCase):
    def test_native_and_token_accounts_of_both_programs(self):
        with peers.SolanaNode(cluster="mainnet-beta") as node:
            w = Wallet({"KEELBOX_RPC_SOLANA": node.url})
            self.addCleanup(w.close)
            self.assertEqual(w.ok("get_balances", network="solana", account=0)["assets"], [
                {"symbol": "SOL", "address": None, "decimals": 9, "raw": "0", "amount": "0",
                 "error": None}])

            node.airdrop(w.sol, 2_500_000_001)
            mint_a, mint_b, mint_empty = node.new_mint(), node.new_mint(), node.new_mint()
            node.set_token_account(w.sol, mint_a, 1_500_000, 6)
            node.set_token_account(w.sol, mint_empty, 0, 2)
            node.set_token_account(w.sol, mint_b, 42, 0, program="token-2022")
            balances = w.ok("get_balances", network="solana", account=0)
            self.assertEqual(balances["address"], w.sol)
            short = lambda m: m[:4] + "\u2026" + m[-4:]
            self.assertEqual(rows(balances), [
                ("SOL", None, 9, "2500000001", "2.500000001", None),
                (short(mint_a), mint_a, 6, "1500000", "1.5", None),
                (short(mint_b), mint_b, 0, "42", "42", None),
            ])

    def test_solana_rpc_url_is_used_when_no_own_override(self):
        with peers.SolanaNode(cluster="devnet") as node:
            w = Wallet({"SOLANA_RPC_URL": node.url})
            self.addCleanup(w.close)
            node.airdrop(w.sol, 900_000_001)
            self.assertEqual(w.ok("get_balances", network="solana", account=0)["assets"][0]["raw"],
                             "900000001")


@unittest.skipUnless(peers.npm_ready(), "test peers not installed (npm install in tests/peers)")
class Portfolio(unittest.TestCase):
    """Every network at once: funded ones list what they hold, broken ones their error."""

    def test_every_network_in_order_with_holdings_or_its_error(self):
        refused = "http://127.0.0.1:9/"
        with peers.EvmNode(chain_id=1) as evm, peers.SolanaNode(cluster="mainnet-beta") as sol, \
                peers.MisbehavingServer() as bad:
            env = {f"KEELBOX_RPC_{n}": refused for n in (
                "ARBITRUM", "OPTIMISM", "POLYGON", "BSC", "AVALANCHE", "SEPOLIA", "BASE_SEPOLIA")}
            env.update(KEELBOX_RPC_ETHEREUM=evm.url, KEELBOX_RPC_BASE=bad.url + "/http-429-text",
                       KEELBOX_RPC_SOLANA=sol.url,
                       KEELBOX_RPC_SOLANA_DEVNET=bad.url + "/null-result")
            w = Wallet(env)
            self.addCleanup(w.close)
            held, empty = evm.deploy_token("Held", "HLD", 6), evm.deploy_token("Empty", "EMT", 0)
            w.ok("add_token", network="ethereum", address=held)
            w.ok("add_token", network="ethereum", address=empty)
            evm.set_balance(w.evm, 3 * 10**18)
            evm.mint(held, w.evm, 2_500_000)
            sol.airdrop(w.sol, 1_000_000_001)
            mint = sol.new_mint()
            sol.set_token_account(w.sol, mint, 7, 0)
            w.ok("unlock", password=PASSWORD)
            second = w.ok("add_account", name="Second")["accounts"][1]
            networks = [n["id"] for n in w.ok("get_networks")]

            portfolio = w.ok("get_portfolio", account=0)
            self.assertEqual([p["network"] for p in portfolio], networks)
            by_id = {p["network"]: p for p in portfolio}
            self.assertEqual([by_id[n]["address"] for n in ("ethereum", "solana", "bsc")],
                             [w.evm, w.sol, w.evm])
            # Zero rows go (the empty custom token); rows that could not be read stay, since
            # the contracts of the built-in stablecoins do not exist on a fresh node.
            self.assertEqual(rows(by_id["ethereum"]), [
                ("ETH", None, 18, "3000000000000000000", "3", None),
                ("USDC", USDC, 6, "0", "?", "short ABI word"),
                ("USDT", USDT, 6, "0", "?", "short ABI word"),
                ("HLD", held, 6, "2500000", "2.5", None),
            ])
            self.assertIsNone(by_id["ethereum"]["error"])
            self.assertEqual(rows(by_id["solana"]), [
                ("SOL", None, 9, "1000000001", "1.000000001", None),
                (mint[:4] + "\u2026" + mint[-4:], mint, 0, "7", "7", None),
            ])
            # Each broken endpoint fails its own network with the message get_balances gives
            # (but for how long the refused connection took).
            timeless = lambda message: re.sub(r"after \d+ ms", "after _ ms", message)
            for network in networks:
                if network in ("ethereum", "solana"):
                    continue
                with self.subTest(network=network):
                    self.assertEqual(by_id[network]["assets"], [])
                    self.assertEqual(timeless(by_id[network]["error"]), timeless(
                        w.error("get_balances", network=network, account=0)))
            self.assertTrue(by_id["base"]["error"].startswith("eth_getBalance: HTTP 429"))
            self.assertTrue(by_id["solana-devnet"]["error"].startswith("bad getBalance response"))

            other = {p["network"]: p for p in w.ok("get_portfolio", account=1)}
            self.assertEqual(other["solana"], {"network": "solana", "address": second["sol"],
                                               "assets": [], "error": None})
            self.assertEqual([a["symbol"] for a in other["ethereum"]["assets"]], ["USDC", "USDT"])
            self.assertEqual(w.error("get_portfolio", account=2), "no account with index 2")


class Misbehaving(unittest.TestCase):
    """Whole-command failures carry the transport's messages unchanged."""

    @classmethod
    def setUpClass(cls):
        cls.server = peers.MisbehavingServer()
        cls.server.__enter__()
        cls.addClassCleanup(cls.server.__exit__, None, None, None)

    def balances_error(self, network, path):
        variable = "KEELBOX_RPC_SOLANA" if network == "solana" else "KEELBOX_RPC_ETHEREUM"
        w = Wallet({variable: self.server.url + path})
        self.addCleanup(w.close)
        return w.error("get_balances", network=network, account=0)

    def test_messages(self):
        cases = [
            ("ethereum", "/http-429-text", "eth_getBalance: HTTP 429"),
            ("solana", "/http-500-rpc-error", "getBalance: "),
            ("ethereum", "/error-null", "eth_getBalance: null"),
            ("ethereum", "/error-string", 'eth_getBalance: "'),
            ("ethereum", "/html-200", "Failed to read JSON: "),
            ("solana", "/null-result", "bad getBalance response"),
            ("ethereum", "/oversized", "eth_getBalance: reply larger than 16 MiB"),
        ]
        for network, path, message in cases:
            with self.subTest(path=path):
                self.assertTrue(self.balances_error(network, path).startswith(message))

    def test_a_reply_that_never_ends_fails_at_the_time_limit(self):
        started = time.monotonic()
        message = self.balances_error("ethereum", "/never-ends")
        elapsed = time.monotonic() - started
        self.assertTrue(message.startswith("eth_getBalance: network error ("), message)
        self.assertIn("timed out", message)
        self.assertLess(elapsed, 25)


class NetworkList(unittest.TestCase):
    def test_eleven_networks_without_endpoints(self):
        env = dict(os.environ, KEELBOX_RPC_ETHEREUM="http://secret-endpoint.invalid")
        proc = subprocess.run([cli_driver.CLI, "get_networks"], capture_output=True, text=True,
                              env=env, timeout=30)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        networks = json.loads(proc.stdout)
        self.assertEqual([n["id"] for n in networks][::10], ["ethereum", "solana-devnet"])
        self.assertEqual(len(networks), 11)
        self.assertNotIn("secret-endpoint", proc.stdout)
        self.assertEqual(list(networks[7]),
                         ["id", "name", "kind", "chain_id", "symbol", "decimals", "explorer",
                          "testnet"])


if __name__ == "__main__":
    cli_driver.CLI = sys.argv.pop(1)
    unittest.main()
