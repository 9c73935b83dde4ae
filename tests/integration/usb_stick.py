"""A stick that tollvane-cli finds the way it finds a USB stick: an ext4 image
on a loop device, mounted on a folder, listed by the drive scan as a removable
disk. The scan leaves loop devices out on purpose, so in a mount namespace of
this process's own the loop device is given a disk's sysfs entry (a tmpfs over
/sys/class/block and /sys/dev/block that repeats every real entry but the loop
device's, plus a removable disk that stands for it). The mount itself, its
table and the kernel's events are real. Root only; the host's mount table and
sysfs are left untouched.

Call enter_private_mount_namespace() before starting any thread or program
that should see the stick: tollvane-cli started afterwards shares the
namespace, and so do the mounts and unmounts made here.
"""

from __future__ import annotations

import ctypes
import os
import shutil
import subprocess

CLONE_NEWNS = 0x00020000
MNT_DETACH = 2
DISK_NAME = "tvstick0"  # no kernel name: not loop*, ram*, sr*, ...

_libc = ctypes.CDLL(None, use_errno=True)


def missing() -> str | None:
    """Why such a stick cannot be made here, or None when it can."""
    if os.geteuid() != 0:
        return "needs root to mount a loop device in a mount namespace of its own"
    for tool in ("mkfs.ext4", "losetup", "mount"):
        if shutil.which(tool) is None:
            return f"needs {tool} (scripts/install-deps.sh installs e2fsprogs and mount)"
    if not os.path.exists("/dev/loop-control"):
        return "no loop devices here (/dev/loop-control is missing)"
    return None


def enter_private_mount_namespace() -> None:
    """Moves this process (its calling thread) into a mount namespace of its
    own whose mounts propagate nowhere."""
    if _libc.unshare(CLONE_NEWNS) != 0:
        raise OSError(ctypes.get_errno(), "unshare(CLONE_NEWNS)")
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)


def unmount_lazily(folder: str) -> None:
    """umount -l without starting a program, so a caller can time it."""
    if _libc.umount2(os.fsencode(folder), MNT_DETACH) != 0:
        raise OSError(ctypes.get_errno(), f"umount2({folder})")


class UsbStick:
    """An 8 MB ext4 image on a loop device that stays attached between pulls,
    so the disk entry keeps pointing at it. `folder` stays when it is pulled,
    as a desktop's mount folder often does."""

    def __init__(self, root: str, name: str = "STICK"):
        self.folder = os.path.join(root, name)
        self.image = os.path.join(root, name.lower() + ".img")
        os.makedirs(self.folder, exist_ok=True)
        subprocess.run(["truncate", "-s", "8M", self.image], check=True)
        # No journal: a pulled file system lets go of its device at once.
        subprocess.run(["mkfs.ext4", "-q", "-F", "-O", "^has_journal", self.image], check=True,
                       capture_output=True)
        self.device = subprocess.run(["losetup", "--find", "--show", self.image], check=True,
                                     capture_output=True, text=True).stdout.strip()
        try:
            _disguise_as_disk(self.device)
        except BaseException:
            subprocess.run(["losetup", "--detach", self.device], check=False)
            raise

    def plug(self) -> None:
        subprocess.run(["mount", "-t", "ext4", self.device, self.folder], check=True)

    def pull(self) -> None:
        unmount_lazily(self.folder)

    def plugged(self) -> bool:
        return os.path.ismount(self.folder)

    def close(self) -> None:
        while self.plugged():
            unmount_lazily(self.folder)
        subprocess.run(["losetup", "--detach", self.device], check=False)


def _disguise_as_disk(device: str) -> None:
    """Replaces, in this namespace, the loop device's sysfs entries with those
    of a removable disk named DISK_NAME."""
    rdev = os.stat(device).st_rdev
    number = f"{os.major(rdev)}:{os.minor(rdev)}"
    loop_name = os.path.basename(device)
    plan = {"/sys/class/block": loop_name, "/sys/dev/block": number}
    entries = {folder: {name: os.path.realpath(os.path.join(folder, name))
                        for name in os.listdir(folder) if name != skip}
               for folder, skip in plan.items()}
    for folder, links in entries.items():
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=755", "tollvane-sysfs", folder],
                       check=True)
        for name, target in links.items():
            os.symlink(target, os.path.join(folder, name))
    disk = os.path.join("/sys/class/block", DISK_NAME)
    os.mkdir(disk)
    with open(os.path.join(disk, "removable"), "w") as f:
        f.write("1\n")
    os.symlink(disk, os.path.join("/sys/dev/block", number))
