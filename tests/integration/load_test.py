#!/usr/bin/env python3
"""tollvane-cli under load: 200 mixed requests written at once against the
local chains while the stick comes and goes. Every request gets exactly one
reply that answers it, the process neither deadlocks nor (in a
ThreadSanitizer build) races, and no direct command stalls behind the busy
workers. Prints the latency table of the run.

The bound here only catches a real stall; bench/load_bench.py holds the
direct commands to their 50 ms.

Usage: load_test.py <path to tollvane-cli>
"""

import os
import sys
import time
import unittest

import load_run
import peers

STALL_MS = 1000.0


@unittest.skipUnless(peers.npm_ready(), "test peers not installed (npm install in tests/peers)")
class CliLoad(unittest.TestCase):
    def test_mixed_burst_while_the_stick_comes_and_goes(self):
        seed = int(os.environ.get("TOLLVANE_LOAD_SEED", time.time_ns() % 1_000_000))
        with load_run.LocalChains() as chains:
            result = load_run.run_load(CLI, chains, seed)
        print(load_run.report(result, "tollvane-cli"), flush=True)
        # The stick went away and came back while the workers were busy.
        self.assertGreaterEqual(result.events, 2)
        measure, cmd, worst = result.worst_direct()
        self.assertLess(worst, STALL_MS, f"{cmd} ({measure}) took {worst:.0f} ms (seed {seed})")


if __name__ == "__main__":
    CLI = sys.argv.pop(1)
    unittest.main(verbosity=2)
