#!/usr/bin/env python3
"""Starts an EVM development node (chain id 1) with two deployed tokens and a
Solana node for a test written in another language, funds the given owner on
both, prints one JSON line describing them, and keeps them running until
standard input closes.

usage: serve_peers.py <EVM owner> <Solana owner>
prints: {"url": "...", "tokens": {"TUSD": "0x...", "MKR": "0x..."}, "solana_url": "...",
         "markup_token": "0x...", "slow_url": "..."}

usage: serve_peers.py --markup <EVM owner>
starts only the EVM node and the misbehaving server, for pages that must show
markup from a node as text; prints {"url": "...", "revert_token": "0x...",
"revert_reason": "...", "misbehaving_url": "..."}: every call to revert_token
reverts with revert_reason, a piece of HTML.

markup_token is a token whose symbol is HTML markup (MARKUP_SYMBOL, short
enough to survive the 16-character cut of symbols), 7 of it minted to the owner; slow_url reaches the EVM node through a proxy that holds
every request for SLOW_MS milliseconds.
"""

import json
import sys

import peers

MARKUP_SYMBOL = "<b>TOK</b><img>"
SLOW_MS = 1500
REVERT_REASON = '<img src=x onerror="window.__pwned=1">no <b>symbol</b>'


def serve_markup(owner):
    with peers.EvmNode(chain_id=1) as node, peers.MisbehavingServer() as server:
        node.set_balance(owner, 1_284_019_000_000_000_000)
        token = node.deploy_raw_replies({}, revert_reason=REVERT_REASON)
        print(json.dumps({"url": node.url, "revert_token": token, "revert_reason": REVERT_REASON,
                          "misbehaving_url": server.url}), flush=True)
        sys.stdin.read()


def main():
    if sys.argv[1] == "--markup":
        serve_markup(sys.argv[2])
        return
    owner, sol_owner = sys.argv[1], sys.argv[2]
    with peers.EvmNode(chain_id=1) as node, peers.SolanaNode("mainnet-beta") as solana, \
            peers.LatencyProxy(node.url, delay_ms=SLOW_MS) as slow:
        solana.airdrop(sol_owner, 2_000_000_000)
        node.set_balance(owner, 1_284_019_000_000_000_000)
        tokens = {
            "TUSD": node.deploy_token("Test Dollar", "TUSD", 6),
            "MKR": node.deploy_token("Old Maker", "MKR", 18, bytes32_symbol=True),
        }
        node.mint(tokens["TUSD"], owner, 1_234_567)
        node.mint(tokens["MKR"], owner, 3 * 10**18)
        markup = node.deploy_token("Markup", MARKUP_SYMBOL, 18)
        node.mint(markup, owner, 7 * 10**18)
        print(json.dumps({"url": node.url, "tokens": tokens, "solana_url": solana.url,
                          "markup_token": markup, "slow_url": slow.url}), flush=True)
        sys.stdin.read()


if __name__ == "__main__":
    main()
