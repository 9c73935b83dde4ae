"""Drives one tollvane-cli process over JSON lines, as a front end does."""

import json
import os
import subprocess

CLI = None  # path to tollvane-cli, set by the test's command line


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
