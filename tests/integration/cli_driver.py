"""Drives one tollvane-cli process over JSON lines, as a front end does."""

import json
import os
import shutil
import subprocess
import tempfile

CLI = None  # path to tollvane-cli, set by the test's command line

PHRASE = ("abandon abandon abandon abandon abandon abandon abandon abandon "
          "abandon abandon abandon about")
PASSWORD = "correct horse"


class Cli:
    """One tollvane-cli process speaking JSON lines."""

    def __init__(self, env, *args, cwd=None):
        self.proc = subprocess.Popen([os.path.abspath(CLI), *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     env=env, cwd=cwd, text=True, bufsize=1)
        self.next_id = 1
        self.events = 0

    def send(self, cmd, **args):
        line = json.dumps({"id": self.next_id, "cmd": cmd, "args": args})
        self.next_id += 1
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.next_id - 1

    def read(self):
        line = self.proc.stdout.readline()
        if not line:
            raise EOFError("tollvane-cli closed its output")
        return json.loads(line)

    def reply(self, want_id):
        while True:
            message = self.read()
            if message.get("event") == "wallet-state":
                self.events += 1
            elif message.get("id") == want_id:
                return message

    def call(self, cmd, **args):
        return self.reply(self.send(cmd, **args))

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.wait(timeout=30)
        self.proc.stdout.close()


class Wallet:
    """A created wallet in a throw-away data directory, driven by one CLI."""

    def __init__(self, extra_env):
        self.root = tempfile.mkdtemp(prefix="tollvane-chain-")
        self.home = os.path.join(self.root, "home")
        self.stick = stick = os.path.join(self.root, "stick")
        os.makedirs(stick)
        self.env = dict(os.environ, KEELBOX_HOME=self.home, KEELBOX_TEST_MOUNT=stick)
        for name in list(self.env):
            if name.startswith("KEELBOX_RPC_") or name == "SOLANA_RPC_URL":
                del self.env[name]
        self.env.update(extra_env)
        self.cli = Cli(self.env, cwd=self.root)
        status = self.ok("create_wallet", phrase=PHRASE, password=PASSWORD, mount=stick,
                         recover=True)
        self.evm = status["accounts"][0]["evm"]
        self.sol = status["accounts"][0]["sol"]

    def call(self, cmd, **args):
        return self.cli.call(cmd, **args)

    def ok(self, cmd, **args):
        reply = self.call(cmd, **args)
        if "ok" not in reply:
            raise AssertionError(f"{cmd} failed: {reply}")
        return reply["ok"]

    def error(self, cmd, **args):
        reply = self.call(cmd, **args)
        if "error" not in reply:
            raise AssertionError(f"{cmd} succeeded: {reply}")
        return reply["error"]

    def settings(self):
        with open(os.path.join(self.home, "settings.json"), encoding="utf-8") as f:
            return f.read()

    def close(self):
        self.cli.close()
        shutil.rmtree(self.root, ignore_errors=True)
