"""The window used as a person would, for benchmarks that need a state only
the user can reach (a wallet unlocked): keys typed through xdotool, and the
theme read from a pixel of the screen (night while locked, paper while
unlocked). Needs xdotool and ImageMagick's `import` on the display."""

import subprocess
import time

# A point of the window's background below the content, and the paper theme's
# background colour there.
BACKGROUND_POINT = (900, 790)
PAPER = (0xE4, 0xE4, 0xE1)


def window_id(timeout=30):
    deadline = time.monotonic() + timeout
    while True:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tollvane$"],
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        if time.monotonic() > deadline:
            raise RuntimeError("the Tollvane window did not show")
        time.sleep(0.1)


# Tab presses from a fresh locked wallet screen to its password field: the
# account, its Rename button, "Lock after", the network picker, the field.
TABS_TO_PASSWORD = 5


def type_password(text):
    """Tabs to the password field of a fresh locked wallet screen, types
    `text` and presses Enter."""
    subprocess.run(["xdotool", "windowfocus", "--sync", window_id()], check=True)
    subprocess.run(["xdotool", "key", "--delay", "20"] + ["Tab"] * TABS_TO_PASSWORD, check=True)
    subprocess.run(["xdotool", "type", "--delay", "5", text], check=True)
    subprocess.run(["xdotool", "key", "Return"], check=True)


def shows_paper():
    x, y = BACKGROUND_POINT
    pixel = subprocess.run(["import", "-silent", "-window", "root", "-crop", f"1x1+{x}+{y}",
                            "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return tuple(pixel[:3]) == PAPER


def unlock(password, timeout=30):
    """Unlocks the wallet through its password field; waits for the paper
    theme."""
    deadline = time.monotonic() + timeout
    type_password(password)
    while not shows_paper():
        if time.monotonic() > deadline:
            raise RuntimeError("the window did not unlock")
        time.sleep(0.1)
