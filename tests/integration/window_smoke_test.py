#!/usr/bin/env python3
"""The desktop program as a process, in a display of its own.

Usage: window_smoke_test.py <path to tollvane>
Starts Xvfb on a free display, then runs the program with a temporary HOME
and KEELBOX_HOME from a working directory of its own. Exits 77 (skipped) when
Xvfb is not installed.
"""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from xvfb import XVFB, start_xvfb

PROGRAM = None


class WindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xvfb, cls.display = start_xvfb()

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.terminate()
        cls.xvfb.wait(timeout=10)

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.home = os.path.join(self.tmp.name, "home")
        self.data = os.path.join(self.tmp.name, "data")
        os.mkdir(self.home)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_DATA_HOME",
                                 "XDG_CACHE_HOME")}
        self.env.update(HOME=self.home, KEELBOX_HOME=self.data, DISPLAY=self.display)

    def tearDown(self):
        self.tmp.cleanup()

    def test_runs_until_sigterm_and_writes_no_wallet_data(self):
        proc = subprocess.Popen([PROGRAM], env=self.env, cwd=self.tmp.name,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            time.sleep(4)
            if proc.poll() is not None:
                self.fail("the program ended by itself: " + proc.stderr.read())
            proc.send_signal(signal.SIGTERM)
            out, err = proc.communicate(timeout=10)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(proc.returncode, 0, err)
        self.assertNotIn("CRITICAL", err)
        self.assertEqual(out, "")
        # Nothing is created in the data directory at start-up, and WebKit's
        # own storage stays under the program's name.
        self.assertFalse(os.path.exists(self.data))
        self.assertFalse(os.path.exists(os.path.join(self.home, ".local", "share", "keelbox")))

    def test_rejects_arguments(self):
        for args in (["--help"], ["--automation", "--automation"], ["index.html"], ["-x"]):
            proc = subprocess.run([PROGRAM, *args], env=self.env, cwd=self.tmp.name,
                                  capture_output=True, text=True, timeout=30)
            self.assertEqual(proc.returncode, 2, args)
            self.assertIn("usage: tollvane [--automation]", proc.stderr)

    def test_without_a_display_says_how_to_run_it(self):
        env = dict(self.env)
        del env["DISPLAY"]
        proc = subprocess.run([PROGRAM], env=env, cwd=self.tmp.name,
                              capture_output=True, text=True, timeout=30)
        self.assertEqual(proc.returncode, 1)
        self.assertIn("xvfb-run -a build/app/tollvane", proc.stderr)


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    if XVFB is None:
        print("Xvfb is not installed; skipping")
        sys.exit(77)
    unittest.main()
