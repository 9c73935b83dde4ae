#!/usr/bin/env python3
"""Direct commands under load: repeats the load run of tests/integration
(200 mixed requests at once against local chains whose every RPC call is held
60 ms, the stick renamed away and back, direct commands probed one at a time
while the four workers are busy) and holds every direct command to 50 ms:
its own time within the burst and each probe. A baseline run sends the same
probes with idle workers, so a slow machine shows as a slow baseline rather
than as interference. With --window it also runs the same load through the
window's bridge (tests/e2e/load.test.mjs under Xvfb) the same number of times.

  python3 bench/load_bench.py build/app/tollvane-cli [--window build/app/tollvane]
                              [--runs 3] [--limit-ms 50]

Prints every run's tables and a summary; exits 1 when a direct command took
longer than the limit, 2 when a run failed.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "integration"))

import load_run  # noqa: E402
import peers  # noqa: E402


def worst(tables: list[dict[str, list[float]]]) -> tuple[str, float]:
    pairs = [(cmd, max(v)) for t in tables for cmd, v in t.items() if v]
    return max(pairs, key=lambda p: p[1]) if pairs else ("-", 0.0)


def window_run(window: str, seed: int, quiet: bool = False) -> dict:
    """One run of the bridge load (or, quiet, only its probes); the test writes
    its figures to a JSON file."""
    out = tempfile.NamedTemporaryFile(prefix="tollvane-window-load-", suffix=".json", delete=False)
    out.close()
    env = dict(os.environ, TOLLVANE_BIN=os.path.abspath(window), TOLLVANE_LOAD_SEED=str(seed),
               TOLLVANE_LOAD_RESULT=out.name, TOLLVANE_LOAD_QUIET="1" if quiet else "0")
    proc = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp",
                           "node", "--test", str(ROOT / "tests" / "e2e" / "load.test.mjs")],
                          env=env, capture_output=True, text=True, timeout=600)
    try:
        with open(out.name, encoding="utf-8") as f:
            text = f.read()
    finally:
        os.unlink(out.name)
    if proc.returncode != 0 or not text:
        raise load_run.LoadFailure(f"window run failed:\n{proc.stdout[-5000:]}\n{proc.stderr[-5000:]}")
    print(proc.stdout.split("# Subtest")[0].strip(), flush=True)
    return json.loads(text)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("cli")
    parser.add_argument("--window", help="also load the window's bridge (needs Xvfb)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--limit-ms", type=float, default=50.0)
    opts = parser.parse_args()
    if not peers.npm_ready():
        print(peers.npm_missing_reason(), file=sys.stderr)
        return 2
    if opts.window and shutil.which("xvfb-run") is None:
        print("--window needs xvfb-run", file=sys.stderr)
        return 2

    summary = []  # (front end, run, own-time worst, probe worst)
    try:
        with load_run.LocalChains() as chains:
            base = load_run.run_load(opts.cli, chains, seed=0, burst=False)
            print(load_run.table(base.probe_ms, "baseline: the same probes, workers idle"), "\n",
                  flush=True)
            summary.append(("tollvane-cli", "baseline", ("-", 0.0), worst([base.probe_ms])))
            for run in range(1, opts.runs + 1):
                seed = time.time_ns() % 1_000_000
                result = load_run.run_load(opts.cli, chains, seed)
                print(load_run.report(result, f"tollvane-cli run {run}"), "\n", flush=True)
                summary.append(("tollvane-cli", str(run), worst([result.own_ms]),
                                worst([result.probe_ms])))
        if opts.window:
            base = window_run(opts.window, 0, quiet=True)
            summary.append(("bridge", "baseline", ("-", 0.0), worst([base["probe_ms"]])))
        for run in range(1, opts.runs + 1 if opts.window else 1):
            figures = window_run(opts.window, time.time_ns() % 1_000_000)
            summary.append(("bridge", str(run), worst([figures["own_ms"]]),
                            worst([figures["probe_ms"]])))
    except load_run.LoadFailure as e:
        print(f"FAILED: {e}", file=sys.stderr)
        return 2

    print(f"{'front end':<14}{'run':<10}{'worst own time':>28}{'worst probe':>28}")
    over = False
    for front, run, own, probe in summary:
        print(f"{front:<14}{run:<10}{own[0]:>18}{own[1]:>8.1f} ms{probe[0]:>18}{probe[1]:>8.1f} ms")
        over |= run != "baseline" and max(own[1], probe[1]) > opts.limit_ms
        if probe[0] == "-":
            print(f"{front} run {run}: the workers finished before any probe was sent", file=sys.stderr)
            return 2
    limit = f"{opts.limit_ms:.0f} ms"
    print(f"direct commands {'OVER' if over else 'within'} {limit} under load")
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())
