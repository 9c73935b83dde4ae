"""A process and its descendants, read from /proc: resident and proportional
memory and CPU time."""

import os

TICKS = os.sysconf("SC_CLK_TCK")


def descendants(pid):
    """pid and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def _summed_kib(pids, file, key):
    """The sum over `pids` of the kiB figure on the `key` line of /proc/<pid>/<file>."""
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/{file}") as f:
                total += next((int(line.split()[1]) for line in f if line.startswith(key)), 0)
        except OSError:
            pass
    return total


def resident_kib(pids):
    return _summed_kib(pids, "status", "VmRSS:")


def proportional_kib(pids):
    """Proportional set size: a page shared by n processes counts 1/n to each,
    so the sum is what the processes together cost the machine."""
    return _summed_kib(pids, "smaps_rollup", "Pss:")


def cpu_seconds(pids):
    """User plus system time of the given processes so far."""
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except (OSError, IndexError, ValueError):
            pass
    return total / TICKS


def stop(proc):
    for p in reversed(descendants(proc.pid)):
        try:
            os.kill(p, 15)
        except OSError:
            pass
    proc.wait(timeout=10)
