"""Real chain peers for the integration tests, as context managers.

    with EvmNode(chain_id=8453) as evm:        # Hardhat 2 node, offline
        token = evm.deploy_token("USD Coin", "USDC", 6)
        evm.mint(token, evm.accounts[1], 5_000_000)
    with SolanaNode("mainnet-beta") as sol:     # LiteSVM behind a JSON-RPC server
        sol.airdrop(address, 10**9)
        sol.set_token_account(address, sol.new_mint(), 1_500_000, 6)
    with LatencyProxy(evm.url, 50) as slow:     # the same node, 50 ms away
        ...
    with PathModel(evm.url, 100) as far:        # 100 ms round trips, TCP + TLS handshakes
        far.connections()

The peers are the Node.js programs in tests/peers; they need
`npm install --no-audit --no-fund` run once in that folder. A test checks
npm_ready() first and skips with npm_missing_reason() when it is false.

Every peer runs on a free port of 127.0.0.1 in its own process group, with its
output in a temporary log that is printed when it fails to start (set
TOLLVANE_KEEP_PEER_LOGS=1 to keep the logs of peers that started fine). Each
is stopped (SIGTERM, then SIGKILL to its whole group) when its `with` block
ends, whether the test passed or not, and at interpreter exit as a last
resort; if this process is killed outright, the peers see their standard
input close and stop by themselves.
Standard library only.
"""

from __future__ import annotations

import atexit
import base64
import hashlib
import json
import os
import secrets
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request
from pathlib import Path

PEERS_DIR = Path(__file__).resolve().parent.parent / "peers"
START_TIMEOUT_S = 60.0
RPC_TIMEOUT_S = 30.0

SPL_TOKEN_PROGRAM = "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA"
TOKEN_2022_PROGRAM = "TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb"

ATA_PROGRAM = "ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL"

_REQUIRED_PACKAGES = ("hardhat", "solc", "litesvm", "@solana/web3.js", "@solana/spl-token", "ethers")


def npm_ready() -> bool:
    """True when node is on PATH and tests/peers/node_modules holds the peers' packages."""
    if shutil.which("node") is None:
        return False
    modules = PEERS_DIR / "node_modules"
    return all((modules / name / "package.json").is_file() for name in _REQUIRED_PACKAGES)


def npm_missing_reason() -> str:
    if shutil.which("node") is None:
        return "node is not installed: the chain peers need Node.js 20"
    return (f"the chain peers are not installed: run `npm install --no-audit --no-fund` "
            f"in {PEERS_DIR}")


class PeerError(RuntimeError):
    """A peer did not start, or died."""


class RpcError(Exception):
    """A JSON-RPC error object returned by a peer."""

    def __init__(self, code: int, message: str, data=None):
        super().__init__(f"{code}: {message}")
        self.code = code
        self.message = message
        self.data = data


# --------------------------------------------------------------------- processes

_live: set["_Peer"] = set()
_live_lock = threading.Lock()


@atexit.register
def _stop_all() -> None:
    with _live_lock:
        peers = list(_live)
    for peer in peers:
        peer.stop()


def post_json(url: str, payload, timeout: float = RPC_TIMEOUT_S):
    """POSTs a JSON value and returns the decoded JSON reply (None for an empty body)."""
    body = payload if isinstance(payload, (bytes, str)) else json.dumps(payload)
    if isinstance(body, str):
        body = body.encode()
    request = urllib.request.Request(url, data=body, method="POST",
                                     headers={"content-type": "application/json"})
    with urllib.request.urlopen(request, timeout=timeout) as reply:
        text = reply.read()
    return json.loads(text) if text.strip() else None


class _Peer:
    """One peer program of tests/peers: started on enter, stopped on exit."""

    name = "peer"
    needs_npm = True

    def __init__(self, script: str, args: list[str]):
        # --exit-with-stdin: the peer also stops when this process dies and the
        # pipe on its standard input closes, even after a SIGKILL.
        self._command = [shutil.which("node") or "node", str(PEERS_DIR / script), *args,
                         "--exit-with-stdin"]
        self._proc: subprocess.Popen | None = None
        self._log = None
        self.log_path: str | None = None
        self.url: str | None = None
        self.ready: dict = {}  # the whole ready line
        self.startup_seconds: float | None = None
        self._next_id = 0

    # -- lifetime

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop(keep_log=True)
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self) -> None:
        if self.needs_npm and not npm_ready():
            raise PeerError(npm_missing_reason())
        self._log = tempfile.NamedTemporaryFile(prefix=f"tollvane-{self.name}-", suffix=".log",
                                                delete=False)
        self.log_path = self._log.name
        started = time.monotonic()
        self._proc = subprocess.Popen(self._command, cwd=PEERS_DIR, stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, stderr=self._log,
                                      start_new_session=True)
        with _live_lock:
            _live.add(self)
        try:
            line = self._ready_line(started + START_TIMEOUT_S)
            self.ready = json.loads(line)
            self.url = self.ready["url"]
        except Exception as e:
            self.stop(keep_log=True)
            raise PeerError(f"{self.name} did not start: {e}\n--- {self.log_path}\n"
                            f"{self.log_text()}") from None
        self.startup_seconds = time.monotonic() - started
        # Keep draining stdout so the peer can never block on a full pipe.
        threading.Thread(target=self._drain, daemon=True).start()

    def _ready_line(self, deadline: float) -> str:
        selector = selectors.DefaultSelector()
        selector.register(self._proc.stdout, selectors.EVENT_READ)
        try:
            while True:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise PeerError(f"no ready line within {START_TIMEOUT_S:.0f} s")
                if selector.select(timeout=min(left, 0.5)):
                    line = self._proc.stdout.readline()
                    if not line:
                        raise PeerError(f"exited with status {self._proc.wait()}")
                    return line.decode()
                if self._proc.poll() is not None:
                    raise PeerError(f"exited with status {self._proc.returncode}")
        finally:
            selector.close()

    def _drain(self) -> None:
        stdout = self._proc.stdout if self._proc else None
        if stdout is None:
            return
        try:
            for _ in iter(stdout.readline, b""):
                pass
        except (OSError, ValueError):
            pass

    def stop(self, keep_log: bool = False) -> None:
        proc = self._proc
        if proc is None:
            return
        self._proc = None
        with _live_lock:
            _live.discard(self)
        if proc.poll() is None:
            try:
                proc.send_signal(signal.SIGTERM)
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        # Whatever is left of its process group (a child it failed to stop) goes too.
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        if proc.poll() is None:
            proc.wait(timeout=10)
        for pipe in (proc.stdin, proc.stdout):
            if pipe:
                pipe.close()
        if self._log:
            self._log.close()
            if not keep_log and not os.environ.get("TOLLVANE_KEEP_PEER_LOGS"):
                try:
                    os.unlink(self.log_path)
                except OSError:
                    pass

    @property
    def pid(self) -> int | None:
        return self._proc.pid if self._proc else None

    def log_text(self) -> str:
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()[-20000:]
        except (OSError, TypeError):
            return ""

    # -- JSON-RPC

    def rpc(self, method: str, params=None):
        """Calls `method`; returns its result or raises RpcError."""
        self._next_id += 1
        request = {"jsonrpc": "2.0", "id": self._next_id, "method": method,
                   "params": [] if params is None else params}
        reply = post_json(self.url, request)
        if "error" in reply:
            e = reply["error"]
            raise RpcError(e.get("code"), e.get("message"), e.get("data"))
        return reply["result"]

    def rpc_reply(self, payload):
        """Sends any JSON value (or raw bytes) and returns the whole decoded reply."""
        return post_json(self.url, payload)


# --------------------------------------------------------------------- EVM

_artifacts = None
_artifacts_lock = threading.Lock()
compile_seconds: float | None = None


def contract_artifacts() -> dict:
    """{"TestToken": {"abi", "bytecode", "methodIdentifiers"}, "Bytes32SymbolToken": ...},
    compiled by compile_contracts.mjs at most once per process (and reused from its
    cache while the sources are unchanged)."""
    global _artifacts, compile_seconds
    with _artifacts_lock:
        if _artifacts is None:
            started = time.monotonic()
            proc = subprocess.run([shutil.which("node") or "node",
                                   str(PEERS_DIR / "compile_contracts.mjs")],
                                  cwd=PEERS_DIR, capture_output=True, text=True, timeout=300)
            if proc.returncode != 0:
                raise PeerError(f"compile_contracts.mjs failed:\n{proc.stdout}{proc.stderr}")
            compile_seconds = time.monotonic() - started
            path = json.loads(proc.stdout.strip().splitlines()[-1])["path"]
            with open(path, encoding="utf-8") as f:
                _artifacts = json.load(f)["contracts"]
        return _artifacts


def _word(value: int) -> bytes:
    return value.to_bytes(32, "big")


def _address_word(address: str) -> bytes:
    raw = bytes.fromhex(address.removeprefix("0x"))
    if len(raw) != 20:
        raise ValueError(f"not an address: {address}")
    return raw.rjust(32, b"\0")


def _bytes32(text: str) -> bytes:
    raw = text.encode()
    if len(raw) > 32:
        raise ValueError(f"{text!r} does not fit in bytes32")
    return raw.ljust(32, b"\0")


def _abi_strings_and_uint8(first: str, second: str, small: int) -> bytes:
    """ABI encoding of (string, string, uint8)."""
    tails = []
    for text in (first, second):
        raw = text.encode()
        tails.append(_word(len(raw)) + raw.ljust((len(raw) + 31) // 32 * 32, b"\0"))
    head = _word(96) + _word(96 + len(tails[0])) + _word(small)
    return head + tails[0] + tails[1]


class EvmNode(_Peer):
    """Hardhat's EVM node with `chain_id`, EIP-1559 fees (initial base fee 1 gwei), automine."""

    name = "evm"

    def __init__(self, chain_id: int = 1):
        super().__init__("evm_node.mjs", ["--port", "0", "--chain-id", str(chain_id)])
        self.chain_id = chain_id
        self.accounts: list[str] = []

    def start(self) -> None:
        super().start()
        self.accounts = self.rpc("eth_accounts")

    def balance(self, address: str) -> int:
        return int(self.rpc("eth_getBalance", [address, "latest"]), 16)

    def set_balance(self, address: str, wei: int) -> None:
        self.rpc("hardhat_setBalance", [address, hex(wei)])

    def call(self, to: str, data: bytes | str) -> bytes:
        data = data if isinstance(data, str) else "0x" + data.hex()
        return bytes.fromhex(self.rpc("eth_call", [{"to": to, "data": data}, "latest"])[2:])

    def transact(self, to: str | None, data: bytes = b"", value: int = 0,
                 sender: str | None = None) -> dict:
        """eth_sendTransaction from an unlocked account; returns the receipt, which must
        have status 0x1."""
        tx = {"from": sender or self.accounts[0], "data": "0x" + data.hex(), "value": hex(value)}
        if to is not None:
            tx["to"] = to
        tx["gas"] = hex(int(self.rpc("eth_estimateGas", [tx]), 16) * 12 // 10)
        tx_hash = self.rpc("eth_sendTransaction", [tx])
        deadline = time.monotonic() + 30
        while (receipt := self.rpc("eth_getTransactionReceipt", [tx_hash])) is None:
            if time.monotonic() > deadline:
                raise PeerError(f"no receipt for {tx_hash}")
            time.sleep(0.05)
        if receipt["status"] != "0x1":
            raise PeerError(f"transaction {tx_hash} failed: {receipt}")
        return receipt

    def deploy_token(self, name: str, symbol: str, decimals: int,
                     bytes32_symbol: bool = False) -> str:
        """Deploys TestToken (or Bytes32SymbolToken, whose name() and symbol() return
        bytes32) and returns its lower-case 0x address."""
        contracts = contract_artifacts()
        if bytes32_symbol:
            bytecode = contracts["Bytes32SymbolToken"]["bytecode"]
            args = _bytes32(name) + _bytes32(symbol) + _word(decimals)
        else:
            bytecode = contracts["TestToken"]["bytecode"]
            args = _abi_strings_and_uint8(name, symbol, decimals)
        receipt = self.transact(None, bytes.fromhex(bytecode[2:]) + args)
        return receipt["contractAddress"].lower()

    def deploy_raw_replies(self, replies: dict[bytes, bytes],
                           revert_reason: str = "") -> str:
        """Deploys RawReplies: each call whose selector is a key of `replies` gets
        exactly those bytes back, any other reverts with `revert_reason`."""
        contract = contract_artifacts()["RawReplies"]
        receipt = self.transact(None, bytes.fromhex(contract["bytecode"][2:]))
        address = receipt["contractAddress"].lower()
        for selector, reply in replies.items():
            padded = reply.ljust((len(reply) + 31) // 32 * 32, b"\0")
            self.transact(address, self.selector("setReply(bytes4,bytes)")
                          + selector.ljust(32, b"\0") + _word(64) + _word(len(reply)) + padded)
        if revert_reason:
            raw = revert_reason.encode()
            self.transact(address, self.selector("setRevertReason(string)") + _word(32)
                          + _word(len(raw)) + raw.ljust((len(raw) + 31) // 32 * 32, b"\0"))
        return address

    @staticmethod
    def selector(signature: str) -> bytes:
        """The 4-byte selector of one of the test tokens' functions, e.g. "symbol()"."""
        for contract in contract_artifacts().values():
            if signature in contract["methodIdentifiers"]:
                return bytes.fromhex(contract["methodIdentifiers"][signature])
        raise KeyError(signature)

    def mint(self, token: str, to: str, amount: int) -> dict:
        return self.transact(token, self.selector("mint(address,uint256)") + _address_word(to)
                             + _word(amount))

    def token_balance(self, token: str, owner: str) -> int:
        return int.from_bytes(self.call(token, self.selector("balanceOf(address)")
                                        + _address_word(owner)), "big")


# --------------------------------------------------------------------- Solana

_B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def base58(raw: bytes) -> str:
    n = int.from_bytes(raw, "big")
    out = ""
    while n:
        n, r = divmod(n, 58)
        out = _B58[r] + out
    return "1" * (len(raw) - len(raw.lstrip(b"\0"))) + out


def base58_decode(text: str) -> bytes:
    n = 0
    for c in text:
        n = n * 58 + _B58.index(c)
    raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return b"\0" * (len(text) - len(text.lstrip("1"))) + raw


def random_address() -> str:
    """A fresh base58 address (32 random bytes; nobody holds its key)."""
    return base58(secrets.token_bytes(32))


_P = 2**255 - 19
_D = -121665 * pow(121666, -1, _P) % _P


def _on_curve(raw: bytes) -> bool:
    """Whether 32 bytes decompress to an Ed25519 point (x^2 = (y^2-1)/(dy^2+1) has a root)."""
    y = int.from_bytes(raw, "little") & ((1 << 255) - 1)
    y2 = y * y % _P
    x2 = (y2 - 1) * pow(_D * y2 + 1, -1, _P) % _P
    return x2 == 0 or pow(x2, (_P - 1) // 2, _P) == 1


def program_address(seeds: list[bytes], program_id: str) -> str:
    """findProgramAddressSync: the first off-curve hash, bump seed 255 downwards."""
    program = base58_decode(program_id)
    for bump in range(255, -1, -1):
        digest = hashlib.sha256(b"".join(seeds) + bytes([bump]) + program
                                + b"ProgramDerivedAddress").digest()
        if not _on_curve(digest):
            return base58(digest)
    raise ValueError("no program address")


def _solana_tx(*args: str) -> dict:
    proc = subprocess.run([shutil.which("node") or "node", str(PEERS_DIR / "solana_tx.mjs"), *args],
                          cwd=PEERS_DIR, capture_output=True, text=True, timeout=60)
    if proc.returncode != 0:
        raise PeerError(f"solana_tx.mjs {args[0]} failed:\n{proc.stderr}")
    return json.loads(proc.stdout)


def parse_solana_tx(*tx_base64: str) -> list[dict]:
    """Each wire transaction as decoded by @solana/web3.js and @solana/spl-token
    (parse_solana_tx.mjs): fee payer, signatures, account flags, instructions."""
    proc = subprocess.run([shutil.which("node") or "node", str(PEERS_DIR / "parse_solana_tx.mjs"),
                           *tx_base64], cwd=PEERS_DIR, capture_output=True, text=True, timeout=60)
    if proc.returncode != 0:
        raise PeerError(f"parse_solana_tx.mjs failed:\n{proc.stderr}")
    return [json.loads(line) for line in proc.stdout.splitlines()]


class SolanaNode(_Peer):
    """LiteSVM behind a Solana JSON-RPC server; cluster "mainnet-beta" or "devnet"
    decides the genesis hash it reports."""

    name = "solana"

    def __init__(self, cluster: str = "mainnet-beta"):
        super().__init__("solana_rpc.mjs", ["--port", "0", "--cluster", cluster])
        self.cluster = cluster

    def airdrop(self, address: str, lamports: int) -> str:
        """requestAirdrop; returns the landed transaction's signature."""
        return self.rpc("requestAirdrop", [address, lamports])

    def balance(self, address: str) -> int:
        return self.rpc("getBalance", [address, {"commitment": "confirmed"}])["value"]

    def set_token_account(self, owner: str, mint: str, amount: int, decimals: int | None = None,
                          program: str | None = None, *, address: str | None = None,
                          state: str | None = None) -> str:
        """Places a token account of `mint` holding `amount` for `owner` at its associated
        token address (or `address`), creating the mint with `decimals` if needed (program
        "spl", the default, or "token-2022"); the program defaults to the mint's. For a mint
        with extensions the account is made by the real programs and carries the account
        extensions the mint requires. `state` "frozen" or "initialized"; unset, the mint's
        default state. Returns the token account's address."""
        args = {"owner": owner, "mint": mint, "amount": str(amount)}
        for key, value in (("decimals", decimals), ("program", program), ("address", address),
                           ("state", state)):
            if value is not None:
                args[key] = value
        return self.rpc("testing_setTokenAccount", [args])["address"]

    def create_mint(self, decimals: int, program: str | None = None, mint: str | None = None, *,
                    supply: int = 0, mint_authority: str | None = None,
                    freeze_authority: str | None = None,
                    transfer_fee: tuple[int, int] | None = None, non_transferable: bool = False,
                    transfer_hook: str | None = None, default_state: str | None = None) -> str:
        """Creates a mint and returns its address. Any of transfer_fee=(basis points, maximum
        fee), non_transferable, transfer_hook=program id or default_state="frozen" makes a
        Token-2022 mint initialised by the program itself, its authorities (and the freeze
        authority a default-frozen mint needs) the peer's own key unless given."""
        args = {"decimals": decimals}
        if supply:
            args["supply"] = str(supply)
        for key, value in (("program", program), ("mint", mint), ("mintAuthority", mint_authority),
                           ("freezeAuthority", freeze_authority),
                           ("defaultAccountState", default_state)):
            if value is not None:
                args[key] = value
        if transfer_fee is not None:
            args["transferFee"] = {"basisPoints": transfer_fee[0],
                                   "maximumFee": str(transfer_fee[1])}
        if non_transferable:
            args["nonTransferable"] = True
        if transfer_hook is not None:
            args["transferHook"] = {"programId": transfer_hook}
        return self.rpc("testing_createMint", [args])["mint"]

    @staticmethod
    def associated_address(owner: str, mint: str, program: str = "spl") -> str:
        """The owner's associated token account address for `mint` under `program`
        ("spl", "token-2022" or a program id)."""
        program_id = {"spl": SPL_TOKEN_PROGRAM, "token-2022": TOKEN_2022_PROGRAM}.get(program,
                                                                                     program)
        return program_address([base58_decode(owner), base58_decode(program_id),
                                base58_decode(mint)], ATA_PROGRAM)

    def token_amount(self, token_account: str) -> int:
        """The raw amount a token account holds (getTokenAccountBalance)."""
        return int(self.rpc("getTokenAccountBalance",
                            [token_account, {"commitment": "confirmed"}])["value"]["amount"])

    def transaction(self, signature: str) -> str | None:
        """The base64 wire form of a landed transaction (getTransaction)."""
        found = self.rpc("getTransaction", [signature, {"encoding": "base64"}])
        return found["transaction"][0] if found else None

    def rent_exempt_minimum(self, size: int) -> int:
        return self.rpc("getMinimumBalanceForRentExemption", [size])

    def account(self, address: str) -> dict | None:
        """getAccountInfo as {"lamports", "owner", "data": bytes, "executable"}, or None."""
        value = self.rpc("getAccountInfo", [address, {"encoding": "base64",
                                                      "commitment": "confirmed"}])["value"]
        if value is None:
            return None
        return {"lamports": value["lamports"], "owner": value["owner"],
                "data": base64.b64decode(value["data"][0]), "executable": value["executable"]}

    @staticmethod
    def new_mint() -> str:
        """A fresh random address to use as a mint (created by set_token_account)."""
        return random_address()

    @staticmethod
    def new_address() -> str:
        return random_address()

    @staticmethod
    def keypair() -> tuple[str, str]:
        """A new Ed25519 keypair from @solana/web3.js: (address, hex of the 64-byte secret)."""
        k = _solana_tx("keypair")
        return k["address"], k["secret"]

    def transfer_tx(self, secret: str, to: str, lamports: int,
                    blockhash: str | None = None) -> dict:
        """A System Program transfer signed by @solana/web3.js, not sent:
        {"tx": base64, "signature", "from", "to", "blockhash"}."""
        args = ["transfer", "--url", self.url, "--secret", secret, "--to", to,
                "--lamports", str(lamports)]
        if blockhash:
            args += ["--blockhash", blockhash]
        return _solana_tx(*args)

    def token_transfer_tx(self, secret: str, source: str, mint: str, destination: str,
                          amount: int, decimals: int, program: str = "spl", *,
                          fee: int | None = None, create_destination_for: str | None = None,
                          extra_accounts: tuple[str, ...] = (), memo: str | None = None) -> dict:
        """A TransferChecked from `source` (owned by the key `secret`) to `destination`,
        built by @solana/spl-token and signed, not sent; the owner pays the fee. With `fee`,
        Token-2022's TransferCheckedWithFee instead; with `create_destination_for`, an
        idempotent associated-account create for that owner goes first; `extra_accounts`
        are appended read-only to the transfer (a transfer hook's program); `memo` adds a
        Memo program instruction."""
        args = ["token-transfer", "--url", self.url, "--secret", secret, "--source", source,
                "--mint", mint, "--destination", destination, "--amount", str(amount),
                "--decimals", str(decimals), "--program", program]
        if fee is not None:
            args += ["--fee", str(fee)]
        if create_destination_for is not None:
            args += ["--create-destination-for", create_destination_for]
        for extra in extra_accounts:
            args += ["--extra-account", extra]
        if memo is not None:
            args += ["--memo", memo]
        return _solana_tx(*args)

    def token_accounts(self, owner: str, program: str = "spl") -> dict:
        """getTokenAccountsByOwner jsonParsed, as {token account address: parsed info}."""
        program_id = TOKEN_2022_PROGRAM if program == "token-2022" else SPL_TOKEN_PROGRAM
        value = self.rpc("getTokenAccountsByOwner", [
            owner, {"programId": program_id}, {"encoding": "jsonParsed",
                                               "commitment": "confirmed"}])["value"]
        return {a["pubkey"]: a["account"]["data"]["parsed"]["info"] for a in value}

    def send_transaction(self, tx_base64: str) -> str:
        return self.rpc("sendTransaction", [tx_base64, {"encoding": "base64",
                                                         "preflightCommitment": "confirmed"}])


# --------------------------------------------------------------------- latency

class LatencyProxy(_Peer):
    """Forwards every HTTP request to `target_url` after `delay_ms` milliseconds."""

    name = "latency-proxy"

    def __init__(self, target_url: str, delay_ms: float = 50, drop_answer_of: str | None = None):
        extra = ["--drop-answer-of", drop_answer_of] if drop_answer_of else []
        super().__init__("latency_proxy.mjs", ["--target", target_url, "--delay-ms",
                                               str(delay_ms), "--port", "0", *extra])
        self.target_url = target_url
        self.delay_ms = delay_ms


class PathModel(_Peer):
    """A TCP-level model of the path to a distant node in front of `target_url`:
    each new connection costs two round trips before its first byte, every chunk
    half a round trip each way (tests/peers/path_model.py)."""

    name = "path-model"
    needs_npm = False

    def __init__(self, target_url: str, rtt_ms: float = 100):
        super().__init__("path_model.py", [])
        self._command = [sys.executable, str(PEERS_DIR / "path_model.py"), "--target",
                         target_url, "--rtt-ms", str(rtt_ms), "--exit-with-stdin"]
        self.rtt_ms = rtt_ms

    def connections(self) -> int:
        """Connections accepted so far."""
        with socket.create_connection(("127.0.0.1", self.ready["control"]), timeout=10) as s:
            return json.loads(s.makefile().readline())["connections"]


# ----------------------------------------------------------------- misbehaving

class MisbehavingServer(_Peer):
    """Our own server for reply shapes real nodes never produce; the request
    path picks the behaviour (see tests/peers/misbehaving_server.py)."""

    name = "misbehaving-server"
    needs_npm = False

    def __init__(self):
        super().__init__("misbehaving_server.py", [])
        # Plain Python, no npm packages; it stops when its standard input closes.
        self._command = [sys.executable, str(PEERS_DIR / "misbehaving_server.py")]
