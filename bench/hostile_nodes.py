#!/usr/bin/env python3
"""Every hostile-node case against tollvane-cli, with the long ones CTest
leaves out: a native send and a balance list against nodes that never answer,
where each JSON-RPC call of the command waits out its own 20 s limit. Prints
the table of tests/integration/hostile_node_test.py: case, command, message,
elapsed, get_status latency during the call, peak memory growth. About 50 s.

usage: hostile_nodes.py <tollvane-cli>
"""

import os
import subprocess
import sys

TEST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "integration",
                    "hostile_node_test.py")

if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(subprocess.call([sys.executable, TEST, sys.argv[1], "--all"]))
