#!/usr/bin/env python3
"""tollvane-cli --watch ends the session when the user walks away: on
logind's PrepareForSleep(true) and the Lock of its login session, on
ActiveChanged(true) of either screen saver, and after the auto-lock time
without a request line. Anything else on the buses leaves it unlocked.

Usage: desktop_lock_test.py <path to tollvane-cli> [unittest arguments]

Two private dbus-daemons play the session bus and the system bus
(DBUS_SESSION_BUS_ADDRESS, DBUS_SYSTEM_BUS_ADDRESS); fake_desktop.py plays
logind and the screen savers on them. Skips without dbus-daemon or PyGObject.
"""

import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import cli_driver
from cli_driver import PASSWORD, PHRASE, Cli

HERE = os.path.dirname(os.path.abspath(__file__))

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={folder}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

NO_BUS = "unix:path=/nonexistent/tollvane-test-bus"


def gi_python():
    """An interpreter that has PyGObject: this one, or the system's."""
    for candidate in (sys.executable, "/usr/bin/python3"):
        if candidate and os.path.exists(candidate) and subprocess.run(
                [candidate, "-c", "from gi.repository import Gio"],
                capture_output=True).returncode == 0:
            return candidate
    return None


class Lines:
    """Lines of a child's output, readable with a time-out."""

    def __init__(self, stream, parse=lambda line: line):
        self.queue = queue.Queue()

        def pump():
            for line in stream:
                self.queue.put(parse(line))
            self.queue.put(EOFError)
        self.thread = threading.Thread(target=pump, daemon=True)
        self.thread.start()

    def next(self, timeout):
        try:
            item = self.queue.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"nothing within {timeout} s") from None
        if item is EOFError:
            raise EOFError("the output ended")
        return item


class WatchingCli(Cli):
    """tollvane-cli --watch, whose events can be awaited."""

    def __init__(self, env, cwd):
        super().__init__(env, "--watch", cwd=cwd)
        self.lines = Lines(self.proc.stdout, json.loads)

    def read(self, timeout=60):
        return self.lines.next(timeout)

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.wait(timeout=30)
        self.lines.thread.join(timeout=10)
        self.proc.stdout.close()

    def wait_for_event(self, timeout=15):
        while True:
            message = self.read(timeout)
            if message.get("event") == "wallet-state":
                self.events += 1
                return

    def ok(self, cmd, **args):
        reply = self.call(cmd, **args)
        if "ok" not in reply:
            raise AssertionError(f"{cmd} failed: {reply}")
        return reply["ok"]

    def unlocked(self):
        return self.ok("get_status")["unlocked"]


class PrivateBus:
    def __init__(self, folder):
        os.makedirs(folder)
        config = os.path.join(folder, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(folder=folder))
        self.proc = subprocess.Popen(
            ["dbus-daemon", f"--config-file={config}", "--print-address=1", "--nofork"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.proc.stdout.readline().strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self.proc.stdout.close()


class FakeDesktop:
    def __init__(self, python, system, session):
        self.proc = subprocess.Popen([python, os.path.join(HERE, "fake_desktop.py"), system,
                                      session], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, bufsize=1)
        self.lines = Lines(self.proc.stdout, str.strip)
        assert self.lines.next(30) == "ready"

    def step(self, name, timeout=30):
        self.proc.stdin.write(name + "\n")
        self.proc.stdin.flush()
        return self.lines.next(timeout)

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)
        self.lines.thread.join(timeout=10)
        self.proc.stdout.close()


class WalletFolders(unittest.TestCase):
    buses = {"DBUS_SESSION_BUS_ADDRESS": NO_BUS, "DBUS_SYSTEM_BUS_ADDRESS": NO_BUS}

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tollvane-lock-")
        self.stick = os.path.join(self.root, "stick")
        os.makedirs(self.stick)
        self.env = dict(os.environ, KEELBOX_HOME=os.path.join(self.root, "home"),
                        KEELBOX_TEST_MOUNT=self.stick, **self.buses)
        for name in ("XDG_DATA_HOME", "XDG_RUNTIME_DIR", "KEELBOX_TEST_MINUTE_SECONDS"):
            self.env.pop(name, None)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def start_wallet(self, **extra_env):
        cli = WatchingCli(dict(self.env, **extra_env), self.root)
        self.addCleanup(cli.close)
        cli.ok("create_wallet", phrase=PHRASE, password=PASSWORD, mount=self.stick,
               recover=False)
        cli.wait_for_event()  # the watcher's first round sees the stick
        return cli


class DesktopSignals(WalletFolders):
    @classmethod
    def setUpClass(cls):
        python = gi_python()
        if shutil.which("dbus-daemon") is None or python is None:
            raise unittest.SkipTest("needs dbus-daemon and PyGObject (scripts/install-deps.sh)")
        cls.folder = tempfile.mkdtemp(prefix="tollvane-buses-")
        cls.session = PrivateBus(os.path.join(cls.folder, "session"))
        cls.system = PrivateBus(os.path.join(cls.folder, "system"))
        cls.fake = FakeDesktop(python, cls.system.address, cls.session.address)
        cls.buses = {"DBUS_SESSION_BUS_ADDRESS": cls.session.address,
                     "DBUS_SYSTEM_BUS_ADDRESS": cls.system.address}

    @classmethod
    def tearDownClass(cls):
        cls.fake.stop()
        cls.session.stop()
        cls.system.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_each_signal_locks_and_nothing_else_does(self):
        cli = self.start_wallet()
        # The inhibitor is the listener's last step: it has subscribed by now.
        self.assertEqual(self.fake.step("inhibited"), f"inhibited {cli.proc.pid}")

        cli.ok("unlock", password=PASSWORD)
        # The computer sleeps only once the session has ended.
        self.assertEqual(self.fake.step("sleep"), "released")
        cli.wait_for_event()
        self.assertFalse(cli.unlocked())

        cli.ok("unlock", password=PASSWORD)
        events = cli.events
        self.assertEqual(self.fake.step("decoys"), "sent")
        # Waking takes a new inhibitor, after every decoy sent before it was handled.
        self.assertEqual(self.fake.step("inhibited"), f"inhibited {cli.proc.pid}")
        self.assertTrue(cli.unlocked())
        self.assertEqual(cli.events, events)

        for signal in ("lock", "freedesktop", "gnome"):
            with self.subTest(signal=signal):
                cli.ok("unlock", password=PASSWORD)
                self.assertEqual(self.fake.step(signal), "sent")
                cli.wait_for_event()
                self.assertFalse(cli.unlocked())


class IdleLock(WalletFolders):
    def test_request_lines_hold_it_off_and_silence_locks(self):
        # Each minute of the idle lock lasts a second.
        cli = self.start_wallet(KEELBOX_TEST_MINUTE_SECONDS="1")
        self.assertEqual(cli.ok("get_settings"), {"auto_lock_minutes": 15, "tokens": []})
        self.assertEqual(cli.ok("set_auto_lock", minutes=2), {"auto_lock_minutes": 2, "tokens": []})
        cli.ok("unlock", password=PASSWORD)
        events = cli.events
        until = time.monotonic() + 5
        while time.monotonic() < until:
            self.assertTrue(cli.unlocked())
            time.sleep(0.25)
        self.assertEqual(cli.events, events)
        cli.wait_for_event()
        self.assertFalse(cli.unlocked())


class NoBuses(WalletFolders):
    def test_missing_buses_are_not_an_error(self):
        proc = subprocess.run([cli_driver.CLI, "--watch"], input='{"id":1,"cmd":"get_status"}\n',
                              capture_output=True, text=True, env=self.env, cwd=self.root,
                              timeout=60)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stderr, "")
        self.assertEqual(json.loads(proc.stdout.splitlines()[0])["id"], 1)


if __name__ == "__main__":
    cli_driver.CLI = os.path.abspath(sys.argv.pop(1))
    unittest.main()
