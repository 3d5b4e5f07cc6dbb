#!/usr/bin/env python3
"""Checks that the native modules are built in layers and include downwards only.

Every folder of src/ belongs to a layer, numbered as the library is built:
dates and market conventions first, then active numbers and numerics, quotes,
curves, instruments, models, the market environment, pricers, valuation
requests, the script front end, script evaluation and XVA (the Python binding,
built on all of them, lives outside src/); beneath them all, the foundation: the
error type, text forms, the JSON reader and thread identity. A file may include
headers of its own layer and of earlier ones; an include of a header from a
later layer fails the check, and so does a folder that no layer claims. Each
top-level folder of src/ is one layer or two adjacent ones: a folder whose
parts spread wider fails the check.

A few pieces sit lower than the subsystem that defines them, because an earlier
layer needs them (LOWERED): the discount policies, the fixing store, the record
readers, ... Each sits exactly as low as its lowest includer
needs: one lowered further than any module that includes it (or than its own
subsystem, when nothing below that includes it) fails the check, so that the
table keeps the least lowering the code needs. A source file that defines a
header of another, earlier module (its own stem, no header of its own beside
it) is a dependency that no include shows, and fails the check: an earlier
layer takes what a later one provides as an argument or through an interface it
declares, never through the linker. Circles between modules of one layer are
reported as well.

    python3 scripts/check_includes.py [--root SRC]
"""

import argparse
import pathlib
import re
import sys

SOURCE = pathlib.Path(__file__).resolve().parents[1] / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SUFFIXES = (".hpp", ".cpp", ".h")

# Folder (the longest matching prefix of a path under src/) -> layer, in the
# order of building.
LAYERS = {
    "foundation": 1,  # the error type, text forms, the JSON reader, thread identity
    "time": 1,  # dates, calendars, day counters, schedules
    "indices": 1,  # currencies, market indices, FX pairs
    "ad": 2,  # active numbers and the tape
    "math": 2,  # interpolation, linear algebra, FFT, samplers
    "quotes": 3,
    "rates/yieldtermstructure": 4,  # yield and credit curves
    "rates/bootstrapping": 4,
    "instruments": 5,  # instruments, cashflows, calibration instruments
    "models": 6,
    "environment": 7,  # the market environment: curve elements, sensitivities, ...
    "volatility": 7,
    "pricers": 8,
    "requests": 9,  # valuation requests, progress and cancellation of long native runs
    "scripting/nodes": 15,  # script front end
    "scripting/parsing": 15,
    "scripting/records": 15,
    "scripting/visitors": 16,  # script evaluation
    "xva": 17,
}

# Pieces that a later subsystem defines but an earlier layer needs: they live
# in the lowest module that uses them. Folder -> (layer, defined by, why).
LOWERED = {
    "quotes/fixings": (3, 7, "the fixing store, read by quotes, curves and coupons"),
    "rates/policies": (4, 7, "the discount policies, read by the curve bootstrap"),
    "rates/elements": (4, 7, "curve elements, shared by the bootstrap and the environment"),
    "instruments/payoff": (5, 17, "payoff expressions, held by option-embedded coupons"),
    "pricers/configuration": (7, 8, "pricer configurations, held by the environment"),
    "records": (7, 11, "record readers and writers, beside the records they read"),
    "requests/evaluationresults": (8, 9, "the results record, filled by the bond pricers' front ends"),
}

def layers():
    table = dict(LAYERS)
    table.update({folder: entry[0] for folder, entry in LOWERED.items()})
    return table


def module_of(path, table):
    """The folder of `table` that claims `path` (relative to src/), or None."""
    parts = pathlib.PurePosixPath(path).parts[:-1]
    for length in range(len(parts), 0, -1):
        folder = "/".join(parts[:length])
        if folder in table:
            return folder
    return None


def scan(root):
    """(files without a layer, includes that run upwards, edges between modules,
    definitions of an earlier module's header)."""
    table = layers()
    unclaimed, upward, edges, defined_above = set(), [], {}, []
    for file in sorted(root.rglob("*")):
        if file.suffix not in SUFFIXES or not file.is_file():
            continue
        name = file.relative_to(root).as_posix()
        source = module_of(name, table)
        if source is None:
            unclaimed.add(str(pathlib.PurePosixPath(name).parent))
            continue
        for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or not (root / match.group(1)).is_file():
                continue
            header = match.group(1)
            target = module_of(header, table)
            where = f"src/{name}:{number}: {line.strip()}"
            if target is None or target == source:
                continue
            edges.setdefault(source, {}).setdefault(target, where)
            if table[target] > table[source]:
                upward.append((source, target, where))
            if (file.suffix == ".cpp" and pathlib.PurePosixPath(header).stem == file.stem
                    and not (file.with_suffix(".hpp")).exists()):
                defined_above.append((header, where))
    return unclaimed, upward, edges, defined_above


def overlowered(root, edges, table):
    """The lowered folders under `root` that sit lower than their includers need, as
    (folder, its layer, the layer it needs, why). What one folder needs may hang
    on another's (the text forms are read by the error type): the layers are
    raised together until none moves, so that one run names every final layer."""
    layer_of = dict(table)
    reasons = {}
    moved = True
    while moved:
        moved = False
        for folder, (_, defined_by, _) in sorted(LOWERED.items()):
            if not (root / folder).is_dir():
                continue
            includers = sorted((layer_of[source], source, targets[folder])
                               for source, targets in edges.items() if folder in targets)
            if includers and includers[0][0] < defined_by:
                needed, includer, where = includers[0]
                why = f"its lowest includer is {includer} (layer {needed}): {where}"
            else:
                needed, why = defined_by, f"nothing below its own layer {defined_by} includes it"
            if layer_of[folder] < needed:
                layer_of[folder], reasons[folder] = needed, why
                moved = True
    return [(folder, table[folder], layer_of[folder], reasons[folder]) for folder in sorted(reasons)]


def spread_folders(root, table):
    """The top-level folders under `root` whose parts sit at layers more than one
    apart, as (folder, {part: layer})."""
    spread = {}
    for part, layer in table.items():
        if (root / part).is_dir():
            spread.setdefault(part.split("/")[0], {})[part] = layer
    return [(top, parts) for top, parts in sorted(spread.items())
            if max(parts.values()) - min(parts.values()) > 1]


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


def check(root):
    """Prints what breaks the layers under `root`; returns the number of faults."""
    table = layers()
    unclaimed, upward, edges, defined_above = scan(root)
    faults = 0
    for folder in sorted(unclaimed):
        print(f"src/{folder} belongs to no layer: add it to LAYERS in scripts/check_includes.py")
        faults += 1
    for source, target, where in upward:
        print(f"{source} (layer {table[source]}) includes {target} (layer {table[target]}): {where}")
        faults += 1
    for header, where in defined_above:
        print(f"{where} defines {header} of an earlier module: hand the earlier module what it needs instead")
        faults += 1
    for folder, layer, needed, why in overlowered(root, edges, table):
        print(f"{folder} is lowered to layer {layer}, lower than it needs ({why}): "
              f"set it to layer {needed} in LOWERED in scripts/check_includes.py")
        faults += 1
    for top, parts in spread_folders(root, table):
        listed = ", ".join(f"{part} (layer {layer})" for part, layer in sorted(parts.items()))
        print(f"src/{top} spreads over layers more than one apart: {listed}; give the parts folders of their own")
        faults += 1
    for component in circles(edges):
        print("modules that include each other: " + ", ".join(component))
        members = set(component)
        for source in component:
            for target, where in sorted(edges.get(source, {}).items()):
                if target in members:
                    print(f"  {source} -> {target}  ({where})")
        faults += 1
    return faults


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=pathlib.Path, default=SOURCE, help="the source tree (src/)")
    arguments = parser.parse_args(argv)
    if check(arguments.root):
        return 1
    print("module includes run downwards through the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
