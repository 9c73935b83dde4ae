#!/usr/bin/env python3
"""tollvane-cli --watch with its stick on a real mount, found by the drive
scan as a USB stick is (usb_stick.py): unmounting it lazily locks the wallet
and says so with a wallet-state event; plugging it back says so again and
leaves the wallet locked. Root only; exits 77 (skipped) elsewhere."""

import os
import shutil
import sys
import tempfile
import unittest

import cli_driver
import usb_stick
from cli_driver import Cli, PASSWORD, PHRASE

EVENT = {"event": "wallet-state"}


class StickPulled(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tollvane-pull-")
        self.stick = usb_stick.UsbStick(self.root)
        self.stick.plug()
        env = dict(os.environ, KEELBOX_HOME=os.path.join(self.root, "home"))
        for name in ("KEELBOX_TEST_MOUNT", "KEELBOX_STICK_EVENTS", "XDG_DATA_HOME"):
            env.pop(name, None)
        self.cli = Cli(env, "--watch", cwd=self.root)

    def tearDown(self):
        self.cli.close()
        self.stick.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def ok(self, cmd, **args):
        reply = self.cli.call(cmd, **args)
        self.assertIn("ok", reply, f"{cmd}: {reply}")
        return reply["ok"]

    def test_a_lazy_unmount_locks_the_wallet(self):
        volumes = self.ok("list_volumes")
        self.assertIn({"name": "STICK", "mount": self.stick.folder, "removable": True,
                       "wallets": [], "test_folder": False}, volumes)
        self.ok("create_wallet", phrase=PHRASE, password=PASSWORD, mount=self.stick.folder,
                recover=False)
        self.assertTrue(self.ok("unlock", password=PASSWORD)["unlocked"])
        # The watcher's first round sees the stick: one event, perhaps already read.
        if self.cli.events == 0:
            self.assertEqual(self.cli.read(), EVENT)

        self.stick.pull()
        self.assertEqual(self.cli.read(), EVENT)
        status = self.ok("get_status")
        self.assertFalse(status["unlocked"])
        self.assertFalse(status["usb_present"])

        self.stick.plug()
        self.assertEqual(self.cli.read(), EVENT)
        status = self.ok("get_status")
        self.assertTrue(status["usb_present"])
        self.assertFalse(status["unlocked"])


if __name__ == "__main__":
    cli_driver.CLI = sys.argv.pop(1)
    if reason := usb_stick.missing():
        print(f"skipped: {reason}")
        sys.exit(77)
    usb_stick.enter_private_mount_namespace()
    unittest.main()
