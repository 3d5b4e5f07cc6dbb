#!/usr/bin/env python3
"""Checks that the native modules include each other one way only.

A module is a folder of src/: each top-level folder, except src/core, whose
sub-folders are modules of their own. An include of another module's header is
an edge; any circle of modules (directly or through others) is reported with the
include lines that close it, and the check fails."""

import pathlib
import re
import sys

SOURCE = pathlib.Path(__file__).resolve().parents[1] / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def module_of(path):
    parts = pathlib.PurePosixPath(path).parts
    if parts[0] == "core" and len(parts) > 2:
        return "core/" + parts[1]
    return parts[0]


def include_graph():
    edges = {}
    for file in sorted(SOURCE.rglob("*")):
        if file.suffix not in (".hpp", ".cpp", ".h"):
            continue
        name = file.relative_to(SOURCE).as_posix()
        source = module_of(name)
        for number, line in enumerate(file.read_text().splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or not (SOURCE / match.group(1)).exists():
                continue
            target = module_of(match.group(1))
            if target != source:
                edges.setdefault(source, {}).setdefault(target, f"src/{name}:{number}: {line.strip()}")
    return edges


def circles(edges):
    """The strongly connected components of more than one module (Tarjan)."""
    index, low, stack, on_stack, found, counter = {}, {}, [], set(), [], [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for target in sorted(edges.get(node, {})):
            if target not in index:
                visit(target)
                low[node] = min(low[node], low[target])
            elif target in on_stack:
                low[node] = min(low[node], index[target])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    nodes = sorted(set(edges) | {t for targets in edges.values() for t in targets})
    for node in nodes:
        if node not in index:
            visit(node)
    return found


def main():
    edges = include_graph()
    found = circles(edges)
    for component in found:
        print("modules that include each other: " + ", ".join(component))
        members = set(component)
        for source in component:
            for target, where in sorted(edges.get(source, {}).items()):
                if target in members:
                    print(f"  {source} -> {target}  ({where})")
    if found:
        return 1
    print(f"module includes run one way ({len(edges)} modules with outside includes)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
