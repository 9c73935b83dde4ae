"""A private X display for the window tests."""

import os
import shutil
import subprocess

XVFB = shutil.which("Xvfb")


def start_xvfb():
    """Starts Xvfb on a free display; returns the process and the DISPLAY value."""
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(
        [XVFB or "Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        number = f.readline().strip()
    if not number:
        proc.kill()
        raise RuntimeError("Xvfb did not report a display")
    return proc, ":" + number
