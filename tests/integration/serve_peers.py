#!/usr/bin/env python3
"""Starts an EVM development node (chain id 1) with two deployed tokens for a
test written in another language, prints one JSON line describing it, and
keeps it running until standard input closes.

usage: serve_peers.py <owner address to fund>
prints: {"url": "...", "tokens": {"TUSD": "0x...", "MKR": "0x..."}}
"""

import json
import sys

import peers


def main():
    owner = sys.argv[1]
    with peers.EvmNode(chain_id=1) as node:
        node.set_balance(owner, 1_284_019_000_000_000_000)
        tokens = {
            "TUSD": node.deploy_token("Test Dollar", "TUSD", 6),
            "MKR": node.deploy_token("Old Maker", "MKR", 18, bytes32_symbol=True),
        }
        node.mint(tokens["TUSD"], owner, 1_234_567)
        node.mint(tokens["MKR"], owner, 3 * 10**18)
        print(json.dumps({"url": node.url, "tokens": tokens}), flush=True)
        sys.stdin.read()


if __name__ == "__main__":
    main()
