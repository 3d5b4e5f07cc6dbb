"""XVA of a bank's book in one call: time, peak resident memory and cost per swap, date and path.

The book is examples/_book.py's: 1,000 netting sets of 1 to 20 SOFR swaps each (10,219 swaps of 1 to
20 years, about one in six forward-starting, mixed notionals and sides), valued on 2,000 paths over a
monthly grid with CVA, FVA and every sensitivity. Each run goes in a child process of its own, so that its
peak resident memory is its own.

    python3 bench/xva_book.py [--sets 1000] [--paths 2000] [--workers 8 ...]
"""
import argparse
import json
import os
import pathlib
import resource
import subprocess
import sys
import time

EXAMPLES = pathlib.Path(__file__).resolve().parent.parent / "examples"
sys.path.insert(0, str(EXAMPLES))


def config(cv, paths):
    return cv.XvaConfig.from_dict({"model_configs": [{"market_index": "SOFR", "lambda": 0.03,
                                                      "parameter_source": {"Fixed": {"sigma": 0.01}}}],
                                   "n_paths": paths, "seed": 7, "frequency": "Monthly"})


def child(n_sets, paths):
    """Runs the book once in this process and prints its figures as JSON."""
    import corvane as cv
    from _book import book, book_swaps
    from _market import DATA, curve_configurations, quote_store, read_quotes
    rows = read_quotes(DATA / "usd_quotes.csv")
    sets = book(n_sets)
    swaps = sum(len(s) for s in book_swaps(n_sets))
    # Swap-dates: each swap counted on the monthly dates before its maturity.
    swap_dates = 0
    for swaps_of_set in book_swaps(n_sets):
        for _, _, end, _, _, _ in swaps_of_set:
            year, month = int(end[:4]), int(end[5:7])
            swap_dates += (year - 2025) * 12 + (month - 1) + 1
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    with cv.PricingContext(quote_store(rows), curve_configurations(rows, ["SOFR"])) as context:
        started = time.perf_counter()
        try:
            result = context.run_xva(config(cv, paths), sets)
            outcome = {"cva": float(result.xva_values["value"][::2].sum()),
                       "rows": len(result.sensitivities)}
        except cv.CorvaneError as error:
            outcome = {"error": str(error)}
        seconds = time.perf_counter() - started
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps({"sets": n_sets, "swaps": swaps, "seconds": seconds, "peak_mb": peak / 1024,
                      "before_run_mb": before / 1024, "ns_per_swap_date_path": 1e9 * seconds / swap_dates / paths,
                      **outcome}))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sets", type=int, nargs="+", default=[1000])
    parser.add_argument("--paths", type=int, default=2000)
    parser.add_argument("--workers", type=int, nargs="+", default=[8])
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        child(args.sets[0], args.paths)
        return
    for n_sets in args.sets:
        for workers in args.workers:
            env = {**os.environ, "CORVANE_XVA_WORKERS": str(workers)}
            out = subprocess.run([sys.executable, __file__, "--child", "--sets", str(n_sets), "--paths",
                                  str(args.paths)], capture_output=True, text=True, env=env)
            if out.returncode != 0:
                print(f"{n_sets} sets, {workers} workers: failed\n{out.stderr[-2000:]}")
                continue
            figures = json.loads(out.stdout.strip().splitlines()[-1])
            line = (f"{n_sets} sets ({figures['swaps']} swaps), {args.paths} paths, {workers} workers: "
                    f"peak {figures['peak_mb']:.0f} MB (book built: {figures['before_run_mb']:.0f} MB)")
            if "error" in figures:
                print(line + f", refused: {figures['error']}")
            else:
                print(line + f", {figures['seconds']:.1f} s, {figures['ns_per_swap_date_path']:.1f} ns per swap, "
                      f"date and path; CVA {figures['cva']:.2f}")


if __name__ == "__main__":
    main()
