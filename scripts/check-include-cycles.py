#!/usr/bin/env python3
"""Fails when the core modules include each other in a cycle.

A module is a folder under core/src. An edge a -> b means some file in a
includes a header of b. Any strongly connected set of more than one module is
reported with the includes that close it; the allow-list is empty on purpose.
"""
import pathlib
import re
import sys

ALLOWED_CYCLES: list[frozenset[str]] = []

root = pathlib.Path(__file__).resolve().parent.parent / "core" / "src"
include_re = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

modules = sorted(p.name for p in root.iterdir() if p.is_dir())
edges: dict[str, dict[str, list[str]]] = {m: {} for m in modules}
for module in modules:
    for path in sorted((root / module).rglob("*")):
        if path.suffix not in (".hpp", ".cpp", ".h"):
            continue
        for target in include_re.findall(path.read_text(encoding="utf-8")):
            other = target.split("/", 1)[0]
            if "/" in target and other in edges and other != module:
                edges[module].setdefault(other, []).append(
                    f"{path.relative_to(root)} includes {target}")

# Tarjan's strongly connected components.
index: dict[str, int] = {}
low: dict[str, int] = {}
stack: list[str] = []
on_stack: set[str] = set()
components: list[list[str]] = []


def visit(v: str) -> None:
    index[v] = low[v] = len(index)
    stack.append(v)
    on_stack.add(v)
    for w in edges[v]:
        if w not in index:
            visit(w)
            low[v] = min(low[v], low[w])
        elif w in on_stack:
            low[v] = min(low[v], index[w])
    if low[v] == index[v]:
        component = []
        while True:
            w = stack.pop()
            on_stack.discard(w)
            component.append(w)
            if w == v:
                break
        components.append(sorted(component))


for m in modules:
    if m not in index:
        visit(m)

cycles = [c for c in components if len(c) > 1 and frozenset(c) not in ALLOWED_CYCLES]
for cycle in cycles:
    print(f"include cycle between core modules: {', '.join(cycle)}")
    for a in cycle:
        for b, why in sorted(edges[a].items()):
            if b in cycle:
                for line in why:
                    print(f"  {line}")
if "--graph" in sys.argv:
    for m in modules:
        print(f"{m} -> {', '.join(sorted(edges[m])) or '(nothing)'}")
sys.exit(1 if cycles else 0)
