#!/usr/bin/env python3
"""Solana token sends through tollvane-cli on LiteSVM with the real SPL Token,
Token-2022 and associated token account programs: exact balances after each
send, the refusals made before anything is signed, and every landed
transaction decoded again with @solana/web3.js and @solana/spl-token.

Usage: solana_token_send_test.py <path to tollvane-cli>
"""

import sys
import unittest

import cli_driver
import peers
from cli_driver import PASSWORD, Wallet

SPL_TOKEN = "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA"
TOKEN_2022 = "TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb"
ATA_PROGRAM = "ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL"
SYSTEM = "11111111111111111111111111111111"
FEE = 5000  # one signature


def short(mint):
    return mint[:4] + "\u2026" + mint[-4:]


def sol(lamports):
    """Lamports as the wallet writes SOL: no trailing zeros."""
    whole, fraction = divmod(lamports, 10**9)
    fraction = str(fraction).rjust(9, "0").rstrip("0")
    return f"{whole}.{fraction}" if fraction else str(whole)


@unittest.skipUnless(peers.npm_ready(), "test peers not installed (npm install in tests/peers)")
class SolanaTokenSends(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.node = peers.SolanaNode(cluster="mainnet-beta")
        cls.node.__enter__()
        cls.addClassCleanup(cls.node.__exit__, None, None, None)
        cls.w = Wallet({"KEELBOX_RPC_SOLANA": cls.node.url})
        cls.addClassCleanup(cls.w.close)
        cls.node.airdrop(cls.w.sol, 3_000_000_000)
        assert cls.w.ok("unlock", password=PASSWORD)["unlocked"]

    def prepare(self, to, amount, mint):
        return self.w.call("prepare_send", network="solana", account=0, to=to, amount=amount,
                           token=mint)

    def send(self, to, amount, mint):
        """Prepares and confirms; returns the review, the landed transaction as web3.js
        decodes it, and the SOL the sender paid."""
        prepared = self.prepare(to, amount, mint)
        self.assertIn("ok", prepared, prepared)
        before = self.node.balance(self.w.sol)
        sent = self.w.ok("confirm_send", id=prepared["ok"]["id"])
        wire = self.node.transaction(sent["hash"])
        self.assertIsNotNone(wire, "the transaction did not land")
        [decoded] = peers.parse_solana_tx(wire)
        self.assertTrue(decoded["signaturesValid"])
        self.assertEqual(decoded["signatures"], [sent["hash"]])
        return prepared["ok"]["review"], decoded, before - self.node.balance(self.w.sol)

    def funded_mint(self, decimals, amount, state=None, **extensions):
        mint = self.node.create_mint(decimals, **extensions)
        source = self.node.set_token_account(self.w.sol, mint, amount, state=state)
        return mint, source

    def test_to_a_wallet_without_and_with_its_token_account(self):
        mint, source = self.funded_mint(6, 5_000_000)
        to = self.node.new_address()
        ata = self.node.associated_address(to, mint)
        rent = self.node.rent_exempt_minimum(165)

        review, tx, paid = self.send(to, "1.25", mint)
        self.assertEqual((review["asset"], review["asset_address"], review["amount"],
                          review["fee"], review["fee_symbol"], review["to"]),
                         (short(mint), mint, "1.25", "0.000005", "SOL", to))
        self.assertEqual(review["token"], {"mint": short(mint), "program": "SPL Token",
                                           "decimals": 6})
        self.assertEqual(review["notes"], [f"Creates the recipient's token account: {sol(rent)} SOL"])
        self.assertEqual(self.node.token_amount(ata), 1_250_000)
        self.assertEqual(self.node.token_amount(source), 3_750_000)
        self.assertEqual(paid, FEE + rent)
        # The create first, then TransferChecked signed by the sender alone.
        create, transfer = tx["instructions"]
        self.assertEqual(create["type"], "createAssociatedTokenAccountIdempotent")
        self.assertEqual((create["payer"], create["associatedAccount"], create["owner"],
                          create["mint"], create["systemProgram"], create["tokenProgram"]),
                         (self.w.sol, ata, to, mint, SYSTEM, SPL_TOKEN))
        self.assertEqual([(k["isSigner"], k["isWritable"]) for k in create["keys"]],
                         [(True, True), (False, True), (False, False), (False, False),
                          (False, False), (False, False)])
        self.assertEqual(transfer["type"], "transferChecked")
        self.assertEqual(transfer["programId"], SPL_TOKEN)
        self.assertEqual((transfer["source"], transfer["mint"], transfer["destination"],
                          transfer["owner"], transfer["amount"], transfer["decimals"]),
                         (source, mint, ata, self.w.sol, "1250000", 6))
        # Flags as the message grants them: the owner also pays, so it is writable.
        self.assertEqual([(k["isSigner"], k["isWritable"]) for k in transfer["keys"]],
                         [(False, True), (False, False), (False, True), (True, True)])
        self.assertEqual([a["pubkey"] for a in tx["accounts"] if a["signer"]], [self.w.sol])

        # Now the account exists: no create, no rent, only the fee.
        review, tx, paid = self.send(to, "0.000001", mint)
        self.assertEqual(review["notes"], [])
        self.assertEqual([i["type"] for i in tx["instructions"]], ["transferChecked"])
        self.assertEqual(self.node.token_amount(ata), 1_250_001)
        self.assertEqual(paid, FEE)

    def test_a_token_2022_transfer_fee_is_shown_and_named(self):
        # 1.5 % capped at 40 base units; the newer schedule from epoch 0 on.
        mint, source = self.funded_mint(2, 100_000, transfer_fee=(150, 40))
        to = self.node.new_address()
        ata = self.node.associated_address(to, mint, "token-2022")
        review, tx, paid = self.send(to, "10", mint)  # 1000 units: 15 fee
        self.assertEqual(review["token"]["program"], "Token-2022")
        # The new account carries ImmutableOwner and TransferFeeAmount: 182 bytes of rent.
        rent = self.node.rent_exempt_minimum(182)
        self.assertEqual(review["notes"], [f"Creates the recipient's token account: {sol(rent)} SOL",
                                           f"Recipient gets 9.85 {short(mint)}"])
        self.assertEqual(paid, FEE + rent)
        [create, transfer] = tx["instructions"]
        self.assertEqual(transfer["type"], "transferCheckedWithFee")
        self.assertEqual((transfer["amount"], transfer["decimals"], transfer["fee"]),
                         ("1000", 2, "15"))
        self.assertEqual(create["tokenProgram"], TOKEN_2022)
        self.assertEqual(self.node.token_amount(ata), 985)
        self.assertEqual(self.node.token_amount(source), 99_000)

        review, tx, _ = self.send(to, "100", mint)  # 10 000 units: 150, capped at 40
        self.assertEqual(review["notes"], [f"Recipient gets 99.6 {short(mint)}"])
        self.assertEqual(tx["instructions"][0]["fee"], "40")
        self.assertEqual(self.node.token_amount(ata), 985 + 9_960)

    def test_a_token_account_as_recipient(self):
        mint, _ = self.funded_mint(0, 10)
        holder = self.node.new_address()
        account = self.node.set_token_account(holder, mint, 0)
        review, tx, paid = self.send(account, "3", mint)
        # Earlier sends of this class are not followed here, hence the pay-twice warning.
        self.assertEqual([w for w in review["warnings"] if not w.startswith("An earlier transfer")],
                         ["This is a token account, not a wallet address."])
        self.assertEqual(review["notes"], [])
        self.assertEqual(tx["instructions"][0]["destination"], account)
        self.assertEqual(self.node.token_amount(account), 3)
        self.assertEqual(paid, FEE)

    def warnings(self, to, amount, mint):
        """The review's warnings, less the pay-twice one earlier sends of this class cause."""
        prepared = self.prepare(to, amount, mint)
        self.assertIn("ok", prepared, prepared)
        return [w for w in prepared["ok"]["review"]["warnings"]
                if not w.startswith("An earlier transfer")]

    def test_sol_to_a_token_account_or_a_mint_is_a_hard_warning(self):
        mint, source = self.funded_mint(6, 1_000)
        # Hard: the page asks for an acknowledgement of "lost forever".
        cases = [
            ("token account", source,
             "Recipient is a token account, not a wallet. SOL sent there is lost forever."),
            ("mint", mint, "Recipient is a token mint, not a wallet. SOL sent there is lost forever."),
            ("program", SPL_TOKEN,
             "Recipient is owned by a program, not a wallet. SOL sent there may be lost forever."),
        ]
        for name, to, warning in cases:
            with self.subTest(name):
                self.assertEqual(self.warnings(to, "0.01", None), [warning])

    def test_a_wallet_never_used_on_the_network_is_named(self):
        mint, _ = self.funded_mint(6, 1_000_000)
        used = self.node.new_address()
        self.node.airdrop(used, 1_000_000_000)
        self.assertEqual(self.warnings(self.node.new_address(), "1", mint),
                         ["The recipient has never been used on Solana."])
        self.assertEqual(self.warnings(used, "1", mint), [])
        # SOL to a new address keeps its own first-transfer warning.
        self.assertEqual(self.warnings(self.node.new_address(), "0.01", None),
                         ["First transfer to this address (account does not exist on-chain yet)."])

    def test_refusals_before_anything_is_signed(self):
        mint, _ = self.funded_mint(6, 2_000_000)
        other, _ = self.funded_mint(6, 1)
        frozen_mint, _ = self.funded_mint(0, 5, freeze_authority=self.node.new_address())
        self.node.set_token_account(self.w.sol, frozen_mint, 5, state="frozen")
        locked_mint, _ = self.funded_mint(0, 5, non_transferable=True)
        hooked_mint, _ = self.funded_mint(
            0, 5, transfer_hook="ComputeBudget111111111111111111111111111111")
        cold_mint, _ = self.funded_mint(0, 5, state="initialized", default_state="frozen")
        holder = self.node.new_address()
        frozen_destination = self.node.set_token_account(holder, mint, 0, state="frozen")
        other_account = self.node.set_token_account(self.node.new_address(), other, 0)
        cases = [
            ("more than held", self.node.new_address(), "2.000001", mint,
             f"insufficient {short(mint)}: have 2, need 2.000001"),
            ("no such mint", self.node.new_address(), "1", self.node.new_address(),
             "no token mint at that address on Solana"),
            ("more decimals than the mint", self.node.new_address(), "0.0000001", mint,
             "too many decimal places (max 6)"),
            ("frozen source", self.node.new_address(), "1", frozen_mint,
             "Your token account for this token is frozen; it cannot send."),
            ("frozen destination", frozen_destination, "1", mint,
             "The recipient's token account for this token is frozen; it cannot receive."),
            ("frozen destination by wallet", holder, "1", mint,
             "The recipient's token account for this token is frozen; it cannot receive."),
            ("another token's account", other_account, "1", mint,
             "The recipient is a token account for another token."),
            ("a mint", other, "1", mint, "The recipient is a token mint, not a wallet address."),
            ("a program", SPL_TOKEN, "1", mint,
             "The recipient is an account of a program, not a wallet address."),
            ("non-transferable", self.node.new_address(), "1", locked_mint,
             "This token cannot be transferred: its mint makes it non-transferable."),
            ("transfer hook", self.node.new_address(), "1", hooked_mint,
             "This token runs a program of its issuer on every transfer (a transfer hook), which "
             "Tollvane cannot send yet."),
            ("new accounts start frozen", self.node.new_address(), "1", cold_mint,
             "The recipient has no account for this token yet, and new accounts of this token "
             "start frozen."),
            ("to yourself", self.w.sol, "1", mint, "cannot send to the same account"),
            ("zero", self.node.new_address(), "0", mint, "amount must be greater than zero"),
        ]
        for name, to, amount, token, message in cases:
            with self.subTest(name):
                self.assertEqual(self.prepare(to, amount, token).get("error"), message)

    def test_too_little_sol_for_the_new_account(self):
        # Account 1 holds the tokens and one lamport less than the fee and the rent.
        poor = self.w.ok("add_account", name="Poor")["accounts"][-1]
        mint = self.node.create_mint(6)
        self.node.set_token_account(poor["sol"], mint, 1_000_000)
        rent = self.node.rent_exempt_minimum(165)
        self.node.airdrop(poor["sol"], FEE + rent - 1)
        self.assertEqual(
            self.w.error("prepare_send", network="solana", account=poor["index"],
                         to=self.node.new_address(), amount="1", token=mint),
            f"insufficient SOL: have {sol(FEE + rent - 1)}, need {sol(FEE + rent)}")

    def test_max_is_the_whole_token_balance(self):
        mint, _ = self.funded_mint(3, 123_456)
        self.assertEqual(self.w.ok("max_sendable", network="solana", account=0, token=mint),
                         {"amount": "123.456", "symbol": short(mint)})


if __name__ == "__main__":
    cli_driver.CLI = sys.argv.pop(1)
    unittest.main()
