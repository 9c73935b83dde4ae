"""tollvane-cli --watch for the benchmarks: requests by id, and the arrival
time of every reply and of every event of one kind."""

import json
import queue
import subprocess
import threading
import time


class WatchingCli:
    def __init__(self, cli, env, cwd, event):
        self.proc = subprocess.Popen([cli, "--watch"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, env=env, cwd=cwd, text=True,
                                     bufsize=1)
        self.event = event
        self.replies = {}
        self.events = queue.Queue()
        self.next_id = 1
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            at = time.perf_counter()
            message = json.loads(line)
            if message.get("event") == self.event:
                self.events.put(at)
            elif "id" in message:
                with self.cond:
                    self.replies[message["id"]] = (message, at)
                    self.cond.notify_all()

    def call_timed(self, cmd, **args):
        """The result and the time its reply arrived."""
        want = self.next_id
        self.next_id += 1
        self.proc.stdin.write(json.dumps({"id": want, "cmd": cmd, "args": args}) + "\n")
        self.proc.stdin.flush()
        with self.cond:
            if not self.cond.wait_for(lambda: want in self.replies, timeout=60):
                raise RuntimeError(f"{cmd}: no reply")
            reply, at = self.replies.pop(want)
        if "ok" not in reply:
            raise RuntimeError(f"{cmd}: {reply}")
        return reply["ok"], at

    def call(self, cmd, **args):
        return self.call_timed(cmd, **args)[0]

    def next_event(self, timeout):
        try:
            return self.events.get(timeout=timeout)
        except queue.Empty:
            raise RuntimeError(f"no {self.event} event within {timeout:.0f} s") from None

    def drain(self):
        while not self.events.empty():
            self.events.get_nowait()

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)
