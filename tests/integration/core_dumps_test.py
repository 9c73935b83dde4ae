#!/usr/bin/env python3
"""Neither program can leave a core dump or be read by another process of its user.

Usage: core_dumps_test.py <path to tollvane-cli> [<path to tollvane>]

Each program runs as an unprivileged user (nobody when this test runs as root,
else the current user) and is started with the largest core size limit that
user may have. Once it runs, /proc/<pid>/limits must show a zero core size,
its /proc/<pid> entries must belong to root (the kernel's sign of a process
that is not dumpable), and a second process of the same user must be refused
its memory and environment. A plain `sleep` started the same way is the
control: it shows the opposite on every count. The window is checked when
Xvfb is installed.
"""

import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

CLI = None
WINDOW = None
NOBODY = 65534
AS_ROOT = os.geteuid() == 0


def as_user():
    """Popen arguments that run a child unprivileged, with core dumps allowed."""
    _, hard = resource.getrlimit(resource.RLIMIT_CORE)
    limit = resource.RLIM_INFINITY if AS_ROOT else hard

    def allow_cores():
        resource.setrlimit(resource.RLIMIT_CORE, (limit, limit))

    extra = {"user": NOBODY, "group": NOBODY, "extra_groups": []} if AS_ROOT else {}
    return dict(preexec_fn=allow_cores, **extra)


def core_limit(pid):
    with open(f"/proc/{pid}/limits", encoding="ascii") as f:
        for line in f:
            if line.startswith("Max core file size"):
                return line.split()[4:6]
    raise AssertionError("no core size line in /proc/<pid>/limits")


def readable_by_its_user(pid):
    """Whether another process of the same user can read the process's memory and environment."""
    probe = f"cat /proc/{pid}/environ >/dev/null && : </proc/{pid}/mem"
    extra = {"user": NOBODY, "group": NOBODY, "extra_groups": []} if AS_ROOT else {}
    return subprocess.run(["sh", "-c", probe], stderr=subprocess.DEVNULL, timeout=30,
                          **extra).returncode == 0


class CoreDumps(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="tollvane-cores-")
        self.addCleanup(self.tmp.cleanup)
        if AS_ROOT:
            os.chmod(self.tmp.name, 0o755)
            os.chown(self.tmp.name, NOBODY, NOBODY)
        self.env = dict(os.environ, HOME=self.tmp.name,
                        KEELBOX_HOME=os.path.join(self.tmp.name, "data"))

    def start(self, argv, env=None, stdout=subprocess.DEVNULL, **kwargs):
        proc = subprocess.Popen(argv, env=env or self.env, cwd=self.tmp.name,
                                stdin=subprocess.PIPE, stdout=stdout,
                                stderr=subprocess.PIPE, **as_user(), **kwargs)
        self.addCleanup(self.stop, proc)
        return proc

    @staticmethod
    def stop(proc):
        if proc.poll() is None:
            proc.kill()
        proc.wait(timeout=30)
        for stream in (proc.stdin, proc.stdout, proc.stderr):
            if stream is not None:
                stream.close()

    def check(self, proc, dumpable):
        uid = NOBODY if AS_ROOT else os.geteuid()
        if dumpable:
            self.assertNotEqual(core_limit(proc.pid), ["0", "0"])
        else:
            self.assertEqual(core_limit(proc.pid), ["0", "0"])
        self.assertEqual(os.stat(f"/proc/{proc.pid}/status").st_uid, uid if dumpable else 0)
        self.assertEqual(readable_by_its_user(proc.pid), dumpable)

    def test_control_is_dumpable(self):
        # Shows that the checks below can tell the two apart on this machine.
        self.check(self.start(["sleep", "60"]), dumpable=True)

    def test_cli_is_not_dumpable(self):
        proc = self.start([CLI, "--watch"], stdout=subprocess.PIPE)
        proc.stdin.write(b'{"id": 1, "cmd": "get_status"}\n')
        proc.stdin.flush()
        # Its answer shows it is past start-up, however slow the machine (or a
        # sanitizer) makes it.
        if not proc.stdout.readline():
            self.fail("the program ended: " + proc.stderr.read().decode(errors="replace"))
        self.check(proc, dumpable=False)

    @unittest.skipIf(shutil.which("Xvfb") is None, "Xvfb is not installed")
    def test_window_is_not_dumpable(self):
        if WINDOW is None:
            self.skipTest("no window program given")
        read_fd, write_fd = os.pipe()
        # -ac: the window may run as another user than the display server.
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-ac", "-screen", "0",
                                 "1280x1024x24", "-nolisten", "tcp"],
                                pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            display = ":" + f.readline().strip()
        self.addCleanup(lambda: (xvfb.terminate(), xvfb.wait(timeout=10)))
        env = {k: v for k, v in self.env.items()
               if k not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR",
                            "XDG_DATA_HOME", "XDG_CACHE_HOME")}
        env["DISPLAY"] = display
        proc = self.start([WINDOW], env=env)
        # The check needs the program past main()'s first line only; give the
        # window time to come up so a failing start is seen as such.
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and proc.poll() is None and \
                len(os.listdir(f"/proc/{proc.pid}/task")) < 4:
            time.sleep(0.1)
        if proc.poll() is not None:
            self.fail("the program ended: " + proc.stderr.read().decode(errors="replace"))
        self.check(proc, dumpable=False)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    CLI = os.path.abspath(sys.argv.pop(1))
    if len(sys.argv) > 1 and os.path.isfile(sys.argv[1]):
        WINDOW = os.path.abspath(sys.argv.pop(1))
    unittest.main()
