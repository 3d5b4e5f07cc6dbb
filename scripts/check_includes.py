#!/usr/bin/env python3
"""Checks that the native modules are built in layers and include downwards only.

Every top-level folder of src/ sits at one layer, numbered as the library is
built: beneath them all the foundation (the error type, text forms, the JSON
reader, thread identity), dates and market indices; then active numbers and
numerics, the pieces quotes, curves and instruments share (fixings, discount
policies, payoff expressions), quotes, curves, instruments, models, pricer
configurations, the market environment, the results record, pricers, valuation
requests, the script front end, script evaluation and XVA; on top the record
readers and writers, which describe the records of all of them (the Python
binding, built on all of them, lives outside src/).

A file may include headers of its own layer and of earlier ones; an include of a
header from a later layer fails the check, and so does a folder that no layer
claims. Since the records sit on top, a record description anywhere but under
records/ includes upwards and fails. A top-level folder whose files sit at more
than one layer fails: a part that belongs lower gets a top-level folder of its
own. The top-level folders include each other without a circle, whatever their
layers. A source file that defines a header of another, earlier module (its own
stem, no header of its own beside it) is a dependency that no include shows, and
fails the check: an earlier layer takes what a later one provides as an argument
or through an interface it declares, never through the linker.

    python3 scripts/check_includes.py [--root SRC]
"""

import argparse
import pathlib
import re
import sys

SOURCE = pathlib.Path(__file__).resolve().parents[1] / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SUFFIXES = (".hpp", ".cpp", ".h")

# Top-level folder of src/ -> layer, in the order of building. Folders of one
# layer may include each other, but not in a circle. A sub-folder listed with a
# layer other than its folder's fails the check.
LAYERS = {
    "foundation": 1,  # the error type, text forms, the JSON reader, thread identity
    "time": 1,  # dates, calendars, day counters, schedules
    "indices": 1,  # currencies, market indices, FX pairs
    "ad": 2,  # active numbers and the tape
    "math": 2,  # interpolation, linear algebra, FFT, samplers
    "fixings": 3,  # the fixing store, read by quotes, curves and coupons
    "discount_policies": 3,  # which curve discounts an instrument
    "payoffs": 3,  # payoff expressions, held by option-embedded coupons and XVA claims
    "quotes": 4,
    "rates": 5,  # yield and credit curves, curve elements, the bootstrap
    "instruments": 6,  # instruments, cashflows, calibration instruments
    "models": 7,
    "pricer_configuration": 8,  # pricer configurations, held by the environment
    "environment": 9,  # the market environment: sensitivities, statistics, ...
    "volatility": 9,
    "evaluation_results": 10,  # the results record, filled by pricers and requests
    "pricers": 11,
    "requests": 12,  # valuation requests, progress and cancellation of long native runs
    "scripting": 13,  # script front end: nodes, lexer, parser
    "script_evaluation": 14,  # script evaluation
    "xva": 15,
    "records": 16,  # record readers and writers: the machinery and every description
}


def layer_entry(path):
    """The entry of LAYERS that claims `path` (relative to src/): the longest folder
    that holds it, or None."""
    parts = pathlib.PurePosixPath(path).parts[:-1]
    for length in range(len(parts), 0, -1):
        folder = "/".join(parts[:length])
        if folder in LAYERS:
            return folder
    return None


def scan(root):
    """(files without a layer, includes that run upwards, edges between top-level
    folders, definitions of an earlier module's header)."""
    unclaimed, upward, edges, defined_above = set(), [], {}, []
    for file in sorted(root.rglob("*")):
        if file.suffix not in SUFFIXES or not file.is_file():
            continue
        name = file.relative_to(root).as_posix()
        source = layer_entry(name)
        if source is None:
            unclaimed.add(str(pathlib.PurePosixPath(name).parent))
            continue
        for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or not (root / match.group(1)).is_file():
                continue
            header = match.group(1)
            target = layer_entry(header)
            where = f"src/{name}:{number}: {line.strip()}"
            if target is None or target == source:
                continue
            if LAYERS[target] > LAYERS[source]:
                upward.append((source, target, where))
            if top_folder(target) != top_folder(name):
                edges.setdefault(top_folder(name), {}).setdefault(top_folder(target), where)
            if (file.suffix == ".cpp" and pathlib.PurePosixPath(header).stem == file.stem
                    and not (file.with_suffix(".hpp")).exists()):
                defined_above.append((header, where))
    return unclaimed, upward, edges, defined_above


def top_folder(path):
    return pathlib.PurePosixPath(path).parts[0]


def spread_folders(root):
    """The top-level folders under `root` whose parts sit at more than one layer, as
    (folder, {part: layer})."""
    spread = {}
    for part, layer in LAYERS.items():
        if (root / part).is_dir():
            spread.setdefault(top_folder(part), {})[part] = layer
    return [(top, parts) for top, parts in sorted(spread.items()) if len(set(parts.values())) > 1]


def circles(edges):
    """The strongly connected components of more than one folder (Tarjan)."""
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
    unclaimed, upward, edges, defined_above = scan(root)
    faults = 0
    for folder in sorted(unclaimed):
        print(f"src/{folder} belongs to no layer: add it to LAYERS in scripts/check_includes.py")
        faults += 1
    for source, target, where in upward:
        print(f"{source} (layer {LAYERS[source]}) includes {target} (layer {LAYERS[target]}): {where}")
        faults += 1
    for header, where in defined_above:
        print(f"{where} defines {header} of an earlier module: hand the earlier module what it needs instead")
        faults += 1
    for top, parts in spread_folders(root):
        listed = ", ".join(f"{part} (layer {layer})" for part, layer in sorted(parts.items()))
        print(f"src/{top} spreads over more than one layer: {listed}; give the parts folders of their own")
        faults += 1
    for component in circles(edges):
        print("folders that include each other: " + ", ".join(component))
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
    print("includes run downwards through the layers, with no circle between folders")
    return 0


if __name__ == "__main__":
    sys.exit(main())
