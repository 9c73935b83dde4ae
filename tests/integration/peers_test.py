#!/usr/bin/env python3
"""The chain peers of tests/peers really work: a self-test of peers.py.

Usage: peers_test.py            (needs `npm install --no-audit --no-fund` in tests/peers)

Skips, with the reason, when the peers' packages are not installed. Prints
start-up and compile times on stderr at the end.
"""

import base64
import http.client
import json
import os
import random
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peers  # noqa: E402
from peers import (  # noqa: E402
    SPL_TOKEN_PROGRAM, TOKEN_2022_PROGRAM, EvmNode, LatencyProxy, PathModel, RpcError,
    SolanaNode)

TIMINGS = {}


def setUpModule():
    if not peers.npm_ready():
        raise unittest.SkipTest(peers.npm_missing_reason())


def tearDownModule():
    if peers.compile_seconds is not None:
        TIMINGS["contracts compile (incl. cache check)"] = peers.compile_seconds
    for name, seconds in TIMINGS.items():
        print(f"timing: {name}: {seconds:.2f} s", file=sys.stderr)


def group_members(pgid):
    """Pids of live processes whose process group is `pgid`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[0] != "Z" and int(fields[2]) == pgid:
            found.append(int(entry))
    return found


def shortvec(data, at):
    """Decodes Solana's compact-u16 at `at`: (value, next offset)."""
    value = shift = 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, at


def message_of(tx_base64):
    raw = base64.b64decode(tx_base64)
    count, at = shortvec(raw, 0)
    return raw[at + 64 * count:]


class EvmNodeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.node = EvmNode(chain_id=8453).__enter__()
        TIMINGS["evm node start-up (chain 8453)"] = cls.node.startup_seconds

    @classmethod
    def tearDownClass(cls):
        cls.node.__exit__(None, None, None)

    def test_chain_id_is_the_configured_one(self):
        self.assertEqual(self.node.rpc("eth_chainId"), "0x2105")
        self.assertEqual(self.node.rpc("net_version"), "8453")

    def test_fee_market_is_eip1559(self):
        block = self.node.rpc("eth_getBlockByNumber", ["latest", False])
        self.assertIn("baseFeePerGas", block)
        self.assertGreater(int(block["baseFeePerGas"], 16), 0)
        self.assertGreater(int(self.node.rpc("eth_maxPriorityFeePerGas"), 16), 0)
        sender, receiver = self.node.accounts[0], self.node.accounts[5]
        before = self.node.balance(receiver)
        tx_hash = self.node.rpc("eth_sendTransaction", [{
            "from": sender, "to": receiver, "value": hex(12345), "gas": hex(21000),
            "maxFeePerGas": hex(10 * 10**9), "maxPriorityFeePerGas": hex(10**9)}])
        receipt = self.node.rpc("eth_getTransactionReceipt", [tx_hash])
        self.assertEqual((receipt["status"], receipt["type"]), ("0x1", "0x2"))
        self.assertEqual(self.node.balance(receiver) - before, 12345)

    def test_minted_balance_is_exact(self):
        token = self.node.deploy_token("USD Coin", "USDC", 6)
        self.assertRegex(token, r"^0x[0-9a-f]{40}$")
        holder = self.node.accounts[1]
        self.assertEqual(self.node.token_balance(token, holder), 0)
        amount = 123_456_789_012_345
        self.node.mint(token, holder, amount)
        self.assertEqual(self.node.token_balance(token, holder), amount)
        decimals = self.node.call(token, EvmNode.selector("decimals()"))
        self.assertEqual(int.from_bytes(decimals, "big"), 6)
        symbol = self.node.call(token, EvmNode.selector("symbol()"))
        # A string return: offset, length, then the bytes.
        self.assertEqual(int.from_bytes(symbol[32:64], "big"), 4)
        self.assertEqual(symbol[64:68], b"USDC")

    def test_bytes32_symbol_token_returns_one_word(self):
        token = self.node.deploy_token("Maker", "MKR", 18, bytes32_symbol=True)
        symbol = self.node.call(token, EvmNode.selector("symbol()"))
        self.assertEqual(len(symbol), 32)
        self.assertEqual(symbol, b"MKR".ljust(32, b"\0"))
        self.node.mint(token, self.node.accounts[2], 7 * 10**18)
        self.assertEqual(self.node.token_balance(token, self.node.accounts[2]), 7 * 10**18)

    def test_set_balance(self):
        address = "0x" + os.urandom(20).hex()
        self.assertEqual(self.node.balance(address), 0)
        self.node.set_balance(address, 3 * 10**18 + 1)
        self.assertEqual(self.node.balance(address), 3 * 10**18 + 1)

    def test_stopping_leaves_no_process(self):
        with EvmNode(chain_id=11155111) as node:
            self.assertEqual(node.rpc("eth_chainId"), hex(11155111))
            pgid = node.pid
            members = group_members(pgid)
            self.assertGreaterEqual(len(members), 2, "launcher and hardhat expected")
            # SIGTERM to the launcher alone must take Hardhat down with it.
            os.kill(pgid, 15)
            deadline = time.monotonic() + 10
            while group_members(pgid) and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertEqual(group_members(pgid), [])
        self.assertEqual(group_members(pgid), [])


class OrphanTest(unittest.TestCase):
    def test_peers_stop_when_the_test_process_is_killed(self):
        script = ("import sys; sys.path.insert(0, %r); import peers, time\n"
                  "e = peers.EvmNode(1).__enter__(); s = peers.SolanaNode().__enter__()\n"
                  "print(e.pid, s.pid, e.log_path, s.log_path, flush=True); time.sleep(120)\n"
                  % os.path.dirname(os.path.abspath(__file__)))
        with subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE,
                              text=True) as child:
            try:
                line = child.stdout.readline().split()
                groups, logs = [int(p) for p in line[:2]], line[2:]
                self.addCleanup(lambda: [os.unlink(p) for p in logs if os.path.exists(p)])
                self.assertEqual(len(groups), 2)
                self.assertTrue(all(group_members(g) for g in groups))
            finally:
                child.kill()  # SIGKILL: no atexit, no __exit__; only the stdin pipe closes
                child.wait()
        deadline = time.monotonic() + 15
        while any(group_members(g) for g in groups) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual([group_members(g) for g in groups], [[], []])


class SolanaNodeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.node = SolanaNode("mainnet-beta").__enter__()
        TIMINGS["solana server start-up"] = cls.node.startup_seconds

    @classmethod
    def tearDownClass(cls):
        cls.node.__exit__(None, None, None)

    def test_genesis_hashes(self):
        self.assertEqual(self.node.rpc("getGenesisHash"),
                         "5eykt4UsFv8P8NJdTREpY1vzqKqZKvdpKuc147dw2N9d")
        with SolanaNode("devnet") as devnet:
            self.assertEqual(devnet.rpc("getGenesisHash"),
                             "EtWTRABZaYq6iMfeYKouRu166VU2xqa1wcaWoxPkrZBG")

    def test_reply_envelope(self):
        reply = self.node.rpc_reply({"jsonrpc": "2.0", "id": "x", "method": "getLatestBlockhash",
                                     "params": [{"commitment": "confirmed"}]})
        self.assertEqual(set(reply), {"jsonrpc", "result", "id"})
        self.assertEqual((reply["jsonrpc"], reply["id"]), ("2.0", "x"))
        self.assertEqual(set(reply["result"]["context"]), {"slot", "apiVersion"})
        value = reply["result"]["value"]
        self.assertEqual(set(value), {"blockhash", "lastValidBlockHeight"})
        unknown = self.node.rpc_reply({"jsonrpc": "2.0", "id": 1, "method": "noSuchMethod"})
        self.assertEqual(unknown["error"], {"code": -32601, "message": "Method not found"})
        bad = self.node.rpc_reply({"jsonrpc": "2.0", "id": 2, "method": "getBalance",
                                   "params": ["not-an-address!"]})
        self.assertEqual(bad["error"]["code"], -32602)

    def test_airdrop_changes_balance(self):
        address = SolanaNode.new_address()
        self.assertEqual(self.node.balance(address), 0)
        signature = self.node.airdrop(address, 2_500_000_000)
        self.assertEqual(self.node.balance(address), 2_500_000_000)
        status = self.node.rpc("getSignatureStatuses", [[signature]])["value"][0]
        self.assertEqual((status["err"], status["status"]), (None, {"Ok": None}))
        self.node.airdrop(address, 1_000_000_000)
        self.assertEqual(self.node.balance(address), 3_500_000_000)

    def test_token_accounts_are_listed_jsonparsed(self):
        owner = SolanaNode.new_address()
        spl_mint, t22_mint = SolanaNode.new_mint(), SolanaNode.new_mint()
        spl_account = self.node.set_token_account(owner, spl_mint, 123_456_789_012, 6)
        t22_account = self.node.set_token_account(owner, t22_mint, 5, 0, program="token-2022")
        # Another owner's holding of the same mint stays out of the answer.
        self.node.set_token_account(SolanaNode.new_address(), spl_mint, 1, 6)
        for program, account, mint, amount, decimals, ui, name in [
                (SPL_TOKEN_PROGRAM, spl_account, spl_mint, "123456789012", 6, "123456.789012",
                 "spl-token"),
                (TOKEN_2022_PROGRAM, t22_account, t22_mint, "5", 0, "5", "spl-token-2022")]:
            result = self.node.rpc("getTokenAccountsByOwner", [
                owner, {"programId": program},
                {"encoding": "jsonParsed", "commitment": "confirmed"}])
            self.assertEqual(len(result["value"]), 1, result)
            entry = result["value"][0]
            self.assertEqual(entry["pubkey"], account)
            acc = entry["account"]
            self.assertEqual((acc["owner"], acc["space"], acc["executable"], acc["lamports"]),
                             (program, 165, False, 2039280))
            self.assertEqual(acc["data"]["program"], name)
            self.assertEqual(acc["data"]["space"], 165)
            self.assertEqual(acc["data"]["parsed"]["type"], "account")
            info = acc["data"]["parsed"]["info"]
            self.assertEqual((info["mint"], info["owner"], info["state"], info["isNative"]),
                             (mint, owner, "initialized", False))
            self.assertEqual(info["tokenAmount"]["amount"], amount)
            self.assertEqual(info["tokenAmount"]["decimals"], decimals)
            self.assertEqual(info["tokenAmount"]["uiAmountString"], ui)
        # The bytes behind it are a genuine 165-byte SPL token account.
        raw = self.node.rpc("getAccountInfo", [spl_account, {"encoding": "base64"}])["value"]
        data = base64.b64decode(raw["data"][0])
        self.assertEqual(len(data), 165)
        self.assertEqual(int.from_bytes(data[64:72], "little"), 123_456_789_012)
        self.assertEqual(data[108], 1)
        mint = self.node.rpc("getAccountInfo", [spl_mint, {"encoding": "base64"}])["value"]
        mint_data = base64.b64decode(mint["data"][0])
        self.assertEqual((len(mint_data), mint_data[44], mint_data[45]), (82, 6, 1))
        self.assertEqual(int.from_bytes(mint_data[36:44], "little"), 123_456_789_013)

    def test_placed_token_accounts_work_with_the_real_token_programs(self):
        for program in ("spl", "token-2022"):
            owner, secret = SolanaNode.keypair()
            self.node.airdrop(owner, 10**9)
            receiver = SolanaNode.new_address()
            mint = SolanaNode.new_mint()
            source = self.node.set_token_account(owner, mint, 1_000_000, 6, program=program)
            destination = self.node.set_token_account(receiver, mint, 0, 6, program=program)
            built = self.node.token_transfer_tx(secret, source, mint, destination, 250_000, 6,
                                                program)
            self.node.send_transaction(built["tx"])
            self.assertEqual(self.node.token_accounts(owner, program)[source]["tokenAmount"]
                             ["amount"], "750000", program)
            received = self.node.token_accounts(receiver, program)[destination]["tokenAmount"]
            self.assertEqual((received["amount"], received["uiAmountString"]),
                             ("250000", "0.25"), program)
            # More than the balance: the token program itself refuses (error 0x1).
            too_much = self.node.token_transfer_tx(secret, source, mint, destination, 750_001, 6,
                                                   program)
            with self.assertRaises(RpcError) as caught:
                self.node.send_transaction(too_much["tx"])
            self.assertEqual(caught.exception.data["err"], {"InstructionError": [0, {"Custom": 1}]})
            self.assertEqual(caught.exception.message, "Transaction simulation failed: Error "
                             "processing Instruction 0: custom program error: 0x1")

    def test_missing_account_is_null(self):
        reply = self.node.rpc("getAccountInfo", [SolanaNode.new_address(), {"encoding": "base64"}])
        self.assertIsNone(reply["value"])
        self.assertIn("slot", reply["context"])

    def test_garbage_transaction_is_refused_and_the_server_goes_on(self):
        for garbage in ["AAAA", base64.b64encode(b"\x01" + os.urandom(100)).decode(),
                        "not base64 at all!", ""]:
            with self.assertRaises(RpcError) as caught:
                self.node.send_transaction(garbage)
            self.assertEqual(caught.exception.code, -32602, garbage)
        # Random bytes and mutations of a real transaction: refused, never a crash.
        address, secret = SolanaNode.keypair()
        self.node.airdrop(address, 10**9)
        good = base64.b64decode(self.node.transfer_tx(secret, SolanaNode.new_address(),
                                                      1_000_000)["tx"])
        rng = random.Random(7)
        codes = set()
        for i in range(300):
            if i % 3 == 0:
                raw = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 400)))
            else:
                raw = bytearray(good)
                for _ in range(rng.randrange(1, 4)):
                    raw[rng.randrange(len(raw))] = rng.randrange(256)
                raw = bytes(raw[:rng.randrange(len(raw) - 20, len(raw) + 1)])
            try:
                self.node.send_transaction(base64.b64encode(raw).decode())
            except RpcError as e:
                codes.add(e.code)
        self.assertTrue(codes <= {-32602, -32003, -32002}, codes)
        self.assertIn(-32602, codes)
        self.assertEqual(self.node.rpc("getGenesisHash"),
                         "5eykt4UsFv8P8NJdTREpY1vzqKqZKvdpKuc147dw2N9d")

    def test_real_transfer_lands_and_moves_lamports(self):
        sender, secret = SolanaNode.keypair()
        self.node.airdrop(sender, 2_000_000_000)
        receiver = SolanaNode.new_address()
        before = self.node.rpc("getLatestBlockhash")["value"]["blockhash"]
        built = self.node.transfer_tx(secret, receiver, 250_000_000)
        self.assertEqual(built["blockhash"], before)
        fee = self.node.rpc("getFeeForMessage",
                            [base64.b64encode(message_of(built["tx"])).decode()])["value"]
        self.assertEqual(fee, 5000)
        signature = self.node.send_transaction(built["tx"])
        self.assertEqual(signature, built["signature"])
        self.assertEqual(self.node.balance(receiver), 250_000_000)
        self.assertEqual(self.node.balance(sender), 2_000_000_000 - 250_000_000 - 5000)
        status = self.node.rpc("getSignatureStatuses", [[signature, peers.base58(b"\7" * 64)]])
        landed, unknown = status["value"]
        self.assertIsNone(unknown)
        self.assertEqual((landed["err"], landed["confirmationStatus"]), (None, "finalized"))
        self.assertNotEqual(self.node.rpc("getLatestBlockhash")["value"]["blockhash"], before)
        # The previous blockhash is still recent: a second transfer built on it lands.
        again = self.node.transfer_tx(secret, receiver, 1_000, blockhash=before)
        self.node.send_transaction(again["tx"])
        self.assertEqual(self.node.balance(receiver), 250_001_000)
        # Sent again, it is a duplicate.
        with self.assertRaises(RpcError) as caught:
            self.node.send_transaction(again["tx"])
        self.assertEqual(caught.exception.code, -32002)
        self.assertIn("already been processed", caught.exception.message)

    def test_fee_for_unknown_blockhash_is_null(self):
        _, secret = SolanaNode.keypair()
        built = self.node.transfer_tx(secret, SolanaNode.new_address(), 1,
                                      blockhash=peers.base58(b"\3" * 32))
        message = base64.b64encode(message_of(built["tx"])).decode()
        self.assertIsNone(self.node.rpc("getFeeForMessage", [message])["value"])

    def test_rent_rule_refuses_one_lamport_to_a_new_account(self):
        sender, secret = SolanaNode.keypair()
        self.node.airdrop(sender, 1_000_000_000)
        receiver = SolanaNode.new_address()
        built = self.node.transfer_tx(secret, receiver, 1)
        with self.assertRaises(RpcError) as caught:
            self.node.send_transaction(built["tx"])
        e = caught.exception
        self.assertEqual(e.code, -32002)
        self.assertEqual(e.message, "Transaction simulation failed: Transaction results in an "
                                    "account (1) with insufficient funds for rent")
        self.assertEqual(e.data["err"], {"InsufficientFundsForRent": {"account_index": 1}})
        # Refused in preflight: nothing moved, no fee taken.
        self.assertEqual(self.node.balance(receiver), 0)
        self.assertEqual(self.node.balance(sender), 1_000_000_000)
        # The rent-exempt minimum itself is fine.
        minimum = self.node.rpc("getMinimumBalanceForRentExemption", [0])
        self.assertEqual(minimum, 890880)
        self.node.send_transaction(self.node.transfer_tx(secret, receiver, minimum)["tx"])
        self.assertEqual(self.node.balance(receiver), minimum)

    def test_bad_signature_is_refused(self):
        sender, secret = SolanaNode.keypair()
        self.node.airdrop(sender, 1_000_000_000)
        raw = bytearray(base64.b64decode(
            self.node.transfer_tx(secret, SolanaNode.new_address(), 1_000_000)["tx"]))
        raw[5] ^= 1  # inside the signature
        with self.assertRaises(RpcError) as caught:
            self.node.send_transaction(base64.b64encode(bytes(raw)).decode())
        self.assertEqual((caught.exception.code, caught.exception.message),
                         (-32003, "Transaction signature verification failure"))


HOOK = "ComputeBudget111111111111111111111111111111"  # a builtin that accepts any instruction
MEMO = "MemoSq4gqABAXKb96qnH8TysNcWxMyWCqXgDLGmfcHr"
ATA = "ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL"
SYSTEM = "11111111111111111111111111111111"


def token_error(code):
    return {"InstructionError": [0, {"Custom": code}]}


class SolanaTokenExtensionTest(unittest.TestCase):
    """Token-2022 mints with extensions and their accounts, under the real programs."""

    @classmethod
    def setUpClass(cls):
        cls.node = SolanaNode("mainnet-beta").__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.node.__exit__(None, None, None)

    def funded_owner(self):
        owner, secret = SolanaNode.keypair()
        self.node.airdrop(owner, 10**9)
        return owner, secret

    def withheld(self, owner, account):
        info = self.node.token_accounts(owner, "token-2022")[account]
        return [e["state"]["withheldAmount"] for e in info.get("extensions", [])
                if e["extension"] == "transferFeeAmount"]

    def test_transfers_meet_the_programs_rules(self):
        fee_mint = {"transfer_fee": (150, 40_000)}
        cases = [
            # label, create_mint arguments, source state, transfer arguments,
            # error (None: lands), destination amount, fee withheld there
            ("fee", fee_mint, None, {"fee": 15_000}, None, 985_000, [15_000]),
            ("fee capped at the maximum", {"transfer_fee": (150, 10_000)}, None, {"fee": 10_000},
             None, 990_000, [10_000]),
            ("fee not the mint's", fee_mint, None, {"fee": 14_999}, token_error(0x20), 0, [0]),
            ("non-transferable", {"non_transferable": True}, None, {}, token_error(0x25), 0, []),
            ("hook with its program", {"transfer_hook": HOOK}, None, {"extra_accounts": (HOOK,)},
             None, 1_000_000, []),
            ("hook without its program", {"transfer_hook": HOOK}, None, {},
             {"InstructionError": [0, "MissingAccount"]}, 0, []),
            ("frozen spl account", {"program": "spl"}, "frozen", {}, token_error(0x11), 0, None),
            ("frozen fee account", fee_mint, "frozen", {"fee": 15_000}, token_error(0x11), 0, [0]),
            ("frozen by the mint's default", {"default_state": "frozen"}, None, {},
             token_error(0x11), 0, []),
        ]
        for label, mint_args, state, transfer_args, error, received, withheld in cases:
            with self.subTest(label):
                program = mint_args.get("program", "token-2022")
                owner, secret = self.funded_owner()
                receiver = SolanaNode.new_address()
                mint = self.node.create_mint(6, **mint_args)
                source = self.node.set_token_account(owner, mint, 3_000_000, state=state)
                destination = self.node.set_token_account(receiver, mint, 0)
                built = self.node.token_transfer_tx(secret, source, mint, destination, 1_000_000, 6,
                                                    program, **transfer_args)
                if error is None:
                    self.node.send_transaction(built["tx"])
                else:
                    with self.assertRaises(RpcError) as caught:
                        self.node.send_transaction(built["tx"])
                    self.assertEqual(caught.exception.data["err"], error)
                sent = 1_000_000 if error is None else 0
                self.assertEqual(self.node.token_amount(source), 3_000_000 - sent)
                self.assertEqual(self.node.token_amount(destination), received)
                if withheld is not None:
                    self.assertEqual(self.withheld(receiver, destination), withheld)

    def test_accounts_carry_the_extensions_their_mint_requires(self):
        cases = [
            # create_mint arguments, the mint's extension as jsonParsed, the extensions
            # of the associated account and of another one, their state
            ({"transfer_fee": (150, 40_000)},
             {"extension": "transferFeeConfig", "newerTransferFee": {
                 "epoch": 0, "maximumFee": 40_000, "transferFeeBasisPoints": 150}},
             ["immutableOwner", "transferFeeAmount"], ["transferFeeAmount"], "initialized"),
            ({"non_transferable": True}, {"extension": "nonTransferable"},
             ["immutableOwner", "nonTransferableAccount"],
             ["immutableOwner", "nonTransferableAccount"], "initialized"),
            ({"transfer_hook": HOOK}, {"extension": "transferHook", "programId": HOOK},
             ["immutableOwner", "transferHookAccount"], ["transferHookAccount"], "initialized"),
            ({"default_state": "frozen"},
             {"extension": "defaultAccountState", "accountState": "frozen"},
             ["immutableOwner"], [], "frozen"),
        ]
        for mint_args, mint_extension, associated_extensions, other_extensions, state in cases:
            with self.subTest(mint_args):
                owner = SolanaNode.new_address()
                mint = self.node.create_mint(2, **mint_args)
                parsed = self.node.rpc("getAccountInfo", [mint, {"encoding": "jsonParsed"}])
                info = parsed["value"]["data"]["parsed"]["info"]
                (extension,) = info["extensions"]
                flat = {"extension": extension["extension"], **extension.get("state", {})}
                self.assertEqual({k: flat.get(k) for k in mint_extension}, mint_extension)
                if state == "frozen":
                    self.assertIsNotNone(info["freezeAuthority"])

                address = self.node.set_token_account(owner, mint, 500)
                self.assertEqual(address, SolanaNode.associated_address(owner, mint, "token-2022"))
                other = self.node.set_token_account(owner, mint, 250,
                                                    address=SolanaNode.new_address())
                listed = self.node.token_accounts(owner, "token-2022")
                self.assertEqual(set(listed), {address, other})
                for account, names in [(address, associated_extensions),
                                       (other, other_extensions)]:
                    self.assertEqual([e["extension"] for e in listed[account].get("extensions", [])],
                                     names)
                    self.assertEqual(listed[account]["state"], state)
                    raw = self.node.account(account)
                    self.assertEqual(raw["owner"], TOKEN_2022_PROGRAM)
                    self.assertEqual(raw["lamports"], self.node.rent_exempt_minimum(len(raw["data"])))

                # Set again, the account keeps its layout; the supply follows every change.
                before = self.node.account(address)["data"]
                self.node.set_token_account(owner, mint, 100, state="initialized")
                after = self.node.account(address)["data"]
                self.assertEqual(len(after), len(before))
                self.assertEqual(after[165:], before[165:])
                self.assertEqual((after[64:72], after[108]), ((100).to_bytes(8, "little"), 1))
                mint_now = self.node.rpc("getAccountInfo", [mint, {"encoding": "jsonParsed"}])
                self.assertEqual(mint_now["value"]["data"]["parsed"]["info"]["supply"], "350")

    def test_idempotent_associated_account_create_lands_and_is_listed(self):
        for program, mint_args, fee, size in [("spl", {"program": "spl"}, None, 165),
                                              ("token-2022", {"transfer_fee": (100, 5_000)}, 2_000,
                                               182)]:
            with self.subTest(program):
                owner, secret = self.funded_owner()
                receiver = SolanaNode.new_address()
                mint = self.node.create_mint(6, **mint_args)
                source = self.node.set_token_account(owner, mint, 1_000_000)
                destination = SolanaNode.associated_address(receiver, mint, program)
                self.assertIsNone(self.node.account(destination))
                for _ in range(2):  # the second create finds the account and does nothing
                    built = self.node.token_transfer_tx(
                        secret, source, mint, destination, 200_000, 6, program, fee=fee,
                        create_destination_for=receiver)
                    self.node.send_transaction(built["tx"])
                listed = self.node.token_accounts(receiver, program)
                self.assertEqual(list(listed), [destination])
                credited = 2 * (200_000 - (fee or 0))
                self.assertEqual((listed[destination]["mint"], listed[destination]["owner"],
                                  listed[destination]["tokenAmount"]["amount"]),
                                 (mint, receiver, str(credited)))
                by_mint = self.node.rpc("getTokenAccountsByOwner", [receiver, {"mint": mint},
                                                                    {"encoding": "base64"}])
                self.assertEqual([a["pubkey"] for a in by_mint["value"]], [destination])
                raw = self.node.account(destination)
                self.assertEqual(len(raw["data"]), size)
                self.assertEqual(raw["lamports"], self.node.rent_exempt_minimum(size))
                self.assertEqual(self.node.token_amount(source), 600_000)

    def test_parse_solana_tx_decodes_token_instructions(self):
        owner, secret = SolanaNode.keypair()
        receiver, source, destination = (SolanaNode.new_address() for _ in range(3))
        mint = SolanaNode.new_mint()
        with_fee, plain = peers.parse_solana_tx(
            self.node.token_transfer_tx(secret, source, mint, destination, 2**64 - 1, 9,
                                        "token-2022", fee=123, create_destination_for=receiver,
                                        extra_accounts=(HOOK,), memo="hi")["tx"],
            self.node.token_transfer_tx(secret, source, mint, destination, 5, 0, "spl")["tx"])

        def keys(*rows):
            return [{"pubkey": k, "isSigner": s, "isWritable": w} for k, s, w in rows]

        create, transfer, memo = with_fee["instructions"]
        self.assertEqual(create, {
            "programId": ATA, "type": "createAssociatedTokenAccountIdempotent", "payer": owner,
            "associatedAccount": destination, "owner": receiver, "mint": mint,
            "systemProgram": SYSTEM, "tokenProgram": TOKEN_2022_PROGRAM,
            "keys": keys((owner, True, True), (destination, False, True), (receiver, False, False),
                         (mint, False, False), (SYSTEM, False, False),
                         (TOKEN_2022_PROGRAM, False, False))})
        self.assertEqual(transfer, {
            "programId": TOKEN_2022_PROGRAM, "type": "transferCheckedWithFee", "source": source,
            "mint": mint, "destination": destination, "authority": owner,
            "amount": "18446744073709551615", "decimals": 9, "fee": "123",
            # On the wire an account's flags are the message's: the owner pays, so writable.
            "keys": keys((source, False, True), (mint, False, False), (destination, False, True),
                         (owner, True, True), (HOOK, False, False))})
        self.assertEqual(memo, {"programId": MEMO, "data": base64.b64encode(b"hi").decode(),
                                "keys": []})
        # Message order: writable signers, then writable, then read-only keys.
        self.assertEqual(with_fee["accounts"][0], {"pubkey": owner, "signer": True,
                                                   "writable": True})
        flags = {a["pubkey"]: (a["signer"], a["writable"]) for a in with_fee["accounts"]}
        self.assertEqual(flags, {owner: (True, True), source: (False, True),
                                 destination: (False, True), receiver: (False, False),
                                 mint: (False, False), SYSTEM: (False, False),
                                 TOKEN_2022_PROGRAM: (False, False), ATA: (False, False),
                                 HOOK: (False, False), MEMO: (False, False)})
        writable = [a["writable"] for a in with_fee["accounts"]]
        self.assertEqual(writable, sorted(writable, reverse=True))

        (checked,) = plain["instructions"]
        self.assertEqual({k: v for k, v in checked.items() if k != "keys"}, {
            "programId": SPL_TOKEN_PROGRAM, "type": "transferChecked", "source": source,
            "mint": mint, "destination": destination, "owner": owner, "amount": "5",
            "decimals": 0})
        self.assertEqual(plain["accounts"][0]["pubkey"], owner)
        self.assertEqual({a["pubkey"] for a in plain["accounts"]},
                         {owner, source, destination, mint, SPL_TOKEN_PROGRAM})
        self.assertTrue(plain["signaturesValid"])


class LatencyProxyTest(unittest.TestCase):
    def test_adds_the_delay_and_forwards_unchanged(self):
        with SolanaNode("devnet") as node, LatencyProxy(node.url, 120) as proxy:
            request = {"jsonrpc": "2.0", "id": 9, "method": "getGenesisHash"}
            direct = peers.post_json(node.url, request)
            started = time.monotonic()
            through = peers.post_json(proxy.url, request)
            elapsed = time.monotonic() - started
            self.assertEqual(through, direct)
            self.assertGreaterEqual(elapsed, 0.12)
            self.assertLess(elapsed, 2.0)
            TIMINGS["latency proxy start-up"] = proxy.startup_seconds


class PathModelTest(unittest.TestCase):
    def test_new_connections_cost_three_round_trips_kept_ones_one(self):
        rtt = 0.1
        with SolanaNode("devnet") as node, PathModel(node.url, rtt * 1000) as far:
            host, port = far.url.removeprefix("http://").split(":")
            body = json.dumps({"jsonrpc": "2.0", "id": 9, "method": "getGenesisHash"})
            conn = http.client.HTTPConnection(host, int(port), timeout=30)
            took = []
            for _ in range(2):
                started = time.monotonic()
                conn.request("POST", "/", body, {"content-type": "application/json"})
                reply = json.loads(conn.getresponse().read())
                took.append(time.monotonic() - started)
                self.assertEqual(reply["result"], "EtWTRABZaYq6iMfeYKouRu166VU2xqa1wcaWoxPkrZBG")
            conn.close()
            self.assertGreaterEqual(took[0], 3 * rtt)
            self.assertGreaterEqual(took[1], rtt)
            self.assertLess(took[1], took[0])
            self.assertEqual(far.connections(), 1)
            peers.post_json(far.url, json.loads(body))
            self.assertEqual(far.connections(), 2)


if __name__ == "__main__":
    unittest.main()
