"""XVA of a bank's book in one call: time, peak resident memory and cost per swap, date and path.

The book is examples/_book.py's: 1,000 netting sets of 1 to 20 SOFR swaps each (10,219 swaps of 1 to
20 years, about one in six forward-starting, mixed notionals and sides), valued on 2,000 paths over a
monthly grid with CVA, FVA and every sensitivity. With --mix, the same schedules as a USD/EUR bank's
book: about 70 % SOFR swaps and 30 % ESTR swaps in EUR, one netting set in 25 adding a EUR/USD
cross-currency swap, all under a USD CSA, with ESTR, the curve of EUR collateralised in USD and an FX
model for EUR beside SOFR. Each run goes in a child process of its own, so that its peak resident
memory is its own.

With --both, the two books (the USD/EUR book and its schedules in USD under SOFR alone) run one after
the other for each worker count, and their times, CPU-seconds and peaks are printed side by side with
their ratios: on a busy machine the ratio of CPU-seconds is the one to read. With --rounds N each
book runs N times, the books in turns, and each book's figures are those of its run of fewest
CPU-seconds: on a machine shared with other tenants one run mostly measures what they do meanwhile.

With --modules DIR DIR, two builds of the module are compared side by side: each round runs each book
with the one module directory, then with the other, printing each run's peak resident memory, and the
CPU-seconds of the XVA run alone (the book's making left out) of each book's fastest run per build are
printed with their ratio.

With --paired beside --modules, each round starts the two builds' runs of a book at the same time, so
that both meet the same neighbours on a shared machine; the ratio of each round's pair is printed too,
and their median.

With --fit, each book runs at 64 paths and at --paths, in turns (with --modules, each build in turn),
and a line through the fastest wall time of the XVA run at each path count gives the run's fixed part,
its set-up, as the time at no path; it is printed with its share of the run at --paths.

    python3 bench/xva_book.py [--sets 1000] [--paths 2000] [--workers 8 ...] [--mix | --both] [--rounds 1]
                              [--modules BEFORE AFTER [--paired]] [--fit]
"""
import argparse
import json
import os
import pathlib
import resource
import statistics
import subprocess
import sys
import time

EXAMPLES = pathlib.Path(__file__).resolve().parent.parent / "examples"
sys.path.insert(0, str(EXAMPLES))


COLLATERAL = {"Collateral": ["EUR", "USD"]}
EUR_TENORS = ("1Y", "2Y", "3Y", "5Y", "7Y", "10Y", "15Y", "20Y", "30Y")
EUR_QUOTES = [*((f"OIS_EUR_ESTR_{t}", r) for t, r in zip(EUR_TENORS, (0.025, 0.023, 0.022, 0.0225, 0.023, 0.024,
                                                                       0.025, 0.025, 0.024))),
              *((f"FxForward_EURUSD_{t}_AnchorOutrightPrice", r)
                for t, r in zip(EUR_TENORS, (1.115, 1.13, 1.145, 1.17, 1.19, 1.22, 1.26, 1.29, 1.33)))]


def config(cv, paths, mix=False):
    models = [{"market_index": "SOFR", "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}]
    extra = {}
    if mix:
        models += [{"market_index": "ESTR", "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.008}}},
                   {"market_index": COLLATERAL, "driver": "ESTR"}]
        extra = {"fx_configs": [{"foreign_currency": "EUR", "fx_vol": 0.1}]}
    return cv.XvaConfig.from_dict({"model_configs": models, "n_paths": paths, "seed": 7, "frequency": "Monthly",
                                   **extra})


def mixed_book(cv, swaps_of_sets):
    """The book's schedules as a USD/EUR bank's: each swap in EUR on ESTR with probability 0.3, one netting
    set in 25 with a 5Y EUR/USD cross-currency swap besides."""
    import random
    from _book import REFERENCE_DATE
    rng = random.Random(44)
    csa = cv.CsaTerms("SOFR", "USD", credit_spread=0.01, recovery=0.4, funding_spread=0.005)
    sets = []
    for k, swaps in enumerate(swaps_of_sets):
        trades = []
        for i, start, end, notional, rate, side in swaps:
            currency, index = ("EUR", "ESTR") if rng.random() < 0.3 else ("USD", "SOFR")
            rate = rate - 0.013 if currency == "EUR" else rate
            trades.append(cv.Trade(cv.Swap(i, start, end, notional, rate, currency, index), REFERENCE_DATE, side))
        if k % 25 == 0:
            trades.append(cv.Trade(cv.CrossCurrencySwap(f"N{k}-X", "2025-01-06", "2030-01-06", 11.55e6, 10e6, "USD",
                                                        "EUR", "SOFR", "ESTR"), REFERENCE_DATE, "PayShort"))
        sets.append(cv.NettingSet(f"N{k:04d}", trades, csa))
    return sets


def child(n_sets, paths, mix):
    """Runs the book once in this process and prints its figures as JSON."""
    import corvane as cv
    from _book import book, book_swaps
    from _market import DATA, curve_configurations, quote_store, read_quotes
    rows = read_quotes(DATA / "usd_quotes.csv")
    sets = mixed_book(cv, book_swaps(n_sets)) if mix else book(n_sets)
    curves = curve_configurations(rows, ["SOFR"])
    fx = None
    if mix:
        rows += EUR_QUOTES
        curves = cv.CurveConfiguration.from_dict_list(
            [{"market_index": "SOFR", "quotes": [name for name, _ in rows if "_SOFR_" in name]},
             {"market_index": "ESTR", "quotes": [name for name, _ in rows if "_ESTR_" in name]},
             {"market_index": COLLATERAL, "quotes": [name for name, _ in rows if name.startswith("FxForward")]}])
        fx = cv.FxStore.from_dict([{"base": "EUR", "quote": "USD", "rate": 1.10}])
    swaps = sum(len(s) for s in book_swaps(n_sets))
    # Swap-dates: each swap counted on the monthly dates before its maturity.
    swap_dates = 0
    for swaps_of_set in book_swaps(n_sets):
        for _, _, end, _, _, _ in swaps_of_set:
            year, month = int(end[:4]), int(end[5:7])
            swap_dates += (year - 2025) * 12 + (month - 1) + 1
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    with cv.PricingContext(quote_store(rows), curves, fx=fx) as context:
        run_usage = resource.getrusage(resource.RUSAGE_SELF)
        started = time.perf_counter()
        try:
            result = context.run_xva(config(cv, paths, mix), sets)
            outcome = {"cva": float(result.xva_values["value"][::2].sum()),
                       "rows": len(result.sensitivities)}
        except cv.CorvaneError as error:
            outcome = {"error": str(error)}
        seconds = time.perf_counter() - started
    usage = resource.getrusage(resource.RUSAGE_SELF)
    peak = usage.ru_maxrss
    print(json.dumps({"sets": n_sets, "swaps": swaps, "seconds": seconds, "peak_mb": peak / 1024,
                      "cpu_seconds": usage.ru_utime + usage.ru_stime,
                      "run_cpu_seconds": usage.ru_utime + usage.ru_stime - run_usage.ru_utime - run_usage.ru_stime,
                      "before_run_mb": before / 1024, "ns_per_swap_date_path": 1e9 * seconds / swap_dates / paths,
                      **outcome}))


def start_child(n_sets, paths, workers, mix, module=None):
    """One run in a child process of its own (with `module`, the module directory it imports corvane
    from), started."""
    # numpy's BLAS on one thread: its idle threads spin for a while after a call made as the results are
    # read, and would count in the run's CPU-seconds.
    env = {**os.environ, "CORVANE_XVA_WORKERS": str(workers), "OPENBLAS_NUM_THREADS": "1", "OMP_NUM_THREADS": "1"}
    if module is not None:
        env["PYTHONPATH"] = os.pathsep.join([str(pathlib.Path(module).resolve()), *filter(None, [env.get("PYTHONPATH")])])
    return subprocess.Popen([sys.executable, __file__, "--child", "--sets", str(n_sets), "--paths", str(paths),
                             *(["--mix"] if mix else [])], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, env=env)


def child_figures(process):
    """The figures of a started run once it ends, or the text of its failure."""
    out, err = process.communicate()
    if process.returncode != 0:
        return err[-2000:]
    return json.loads(out.strip().splitlines()[-1])


def run_child(n_sets, paths, workers, mix, module=None):
    """The figures of one run in a child process of its own, or the text of its failure."""
    return child_figures(start_child(n_sets, paths, workers, mix, module))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sets", type=int, nargs="+", default=[1000])
    parser.add_argument("--paths", type=int, default=2000)
    parser.add_argument("--workers", type=int, nargs="+", default=[8])
    parser.add_argument("--mix", action="store_true", help="the USD/EUR book")
    parser.add_argument("--both", action="store_true", help="the USD book and the USD/EUR book, side by side")
    parser.add_argument("--rounds", type=int, default=1, help="runs of each book, in turns; the fastest counts")
    parser.add_argument("--modules", nargs=2, metavar=("BEFORE", "AFTER"),
                        help="two module directories, compared side by side")
    parser.add_argument("--paired", action="store_true",
                        help="with --modules, each round runs the two builds at the same time")
    parser.add_argument("--fit", action="store_true", help="the set-up, from runs at 64 paths and at --paths")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.rounds < 1:
        parser.error("--rounds must be at least 1")
    if args.paired and not args.modules:
        parser.error("--paired compares two builds: give --modules")
    if args.fit and args.paths <= FEW_PATHS:
        parser.error(f"--fit needs --paths above {FEW_PATHS}")
    if args.child:
        child(args.sets[0], args.paths, args.mix)
        return
    if args.fit:
        fit_set_up(args)
        return
    if args.modules:
        compare_modules(args)
        return
    books = (False, True) if args.both else (args.mix,)
    for n_sets in args.sets:
        for workers in args.workers:
            runs = {}
            for mix in [book for _ in range(args.rounds) for book in books]:
                figures = run_child(n_sets, args.paths, workers, mix)
                name = "USD/EUR book" if mix else "USD book"
                if isinstance(figures, str):
                    print(f"{name}, {n_sets} sets, {workers} workers: failed\n{figures}")
                    continue
                line = (f"{name}, {n_sets} sets ({figures['swaps']} swaps), {args.paths} paths, {workers} workers: "
                        f"peak {figures['peak_mb']:.0f} MB (book built: {figures['before_run_mb']:.0f} MB)")
                if "error" in figures:
                    print(line + f", refused: {figures['error']}")
                    continue
                if mix not in runs or figures["cpu_seconds"] < runs[mix]["cpu_seconds"]:
                    runs[mix] = figures
                print(line + f", {figures['seconds']:.1f} s ({figures['cpu_seconds']:.0f} CPU-seconds in all), "
                      f"{figures['ns_per_swap_date_path']:.1f} ns per swap, date and path; CVA {figures['cva']:.2f}")
            if len(runs) == 2:
                usd, mix = runs[False], runs[True]
                fastest = " (each book's fastest run)" if args.rounds > 1 else ""
                print(f"USD/EUR over USD, {workers} workers{fastest}: {mix['seconds'] / usd['seconds']:.2f} in time, "
                      f"{mix['cpu_seconds'] / usd['cpu_seconds']:.2f} in CPU-seconds; peaks {usd['peak_mb']:.0f} MB "
                      f"and {mix['peak_mb']:.0f} MB")


FEW_PATHS = 64


def fit_set_up(args):
    """Per book and build, the fastest wall time of the XVA run at FEW_PATHS paths and at --paths, round
    after round, and the line through them: its value at no path is the set-up."""
    books = (False, True) if args.both else (args.mix,)
    modules = list(zip(("before", "after"), args.modules)) if args.modules else [("this build", None)]
    counts = (FEW_PATHS, args.paths)
    for n_sets in args.sets:
        for workers in args.workers:
            fastest = {}
            for round_ in range(args.rounds):
                for mix in books:
                    for paths in counts:
                        for side, module in modules:
                            figures = run_child(n_sets, paths, workers, mix, module)
                            name = "USD/EUR book" if mix else "USD book"
                            if isinstance(figures, str) or "error" in figures:
                                print(f"{name}, {side}, {paths} paths: failed\n{figures}")
                                continue
                            key = (mix, side, paths)
                            fastest[key] = min(fastest.get(key, figures["seconds"]), figures["seconds"])
                            print(f"round {round_ + 1}, {name}, {n_sets} sets, {paths} paths, {workers} workers, "
                                  f"{side}: {figures['seconds']:.2f} s; CVA {figures['cva']:.6f}", flush=True)
            for mix in books:
                for side, _ in modules:
                    if any((mix, side, paths) not in fastest for paths in counts):
                        continue
                    few, many = (fastest[(mix, side, paths)] for paths in counts)
                    set_up = few - FEW_PATHS * (many - few) / (args.paths - FEW_PATHS)
                    name = "USD/EUR book" if mix else "USD book"
                    print(f"{name}, {workers} workers, {side}: {few:.2f} s at {FEW_PATHS} paths, {many:.2f} s at "
                          f"{args.paths}: set-up {set_up:.2f} s, {100 * set_up / many:.1f} % of the run at "
                          f"{args.paths} paths (1/{many / set_up:.1f})")


def compare_modules(args):
    """Each book run with the two module directories in turns, round after round; per book, every run's
    CPU-seconds of the XVA run, and the fewest of each build with their ratio."""
    books = (False, True) if args.both else (args.mix,)
    for n_sets in args.sets:
        for workers in args.workers:
            runs = {}
            for round_ in range(args.rounds):
                for mix in books:
                    builds = list(zip(("before", "after"), args.modules))
                    if args.paired:
                        started = [start_child(n_sets, args.paths, workers, mix, module) for _, module in builds]
                        paired = [child_figures(process) for process in started]
                    for i, (side, module) in enumerate(builds):
                        figures = paired[i] if args.paired else run_child(n_sets, args.paths, workers, mix, module)
                        name = "USD/EUR book" if mix else "USD book"
                        if isinstance(figures, str) or "error" in figures:
                            print(f"{name}, {side}: failed\n{figures}")
                            continue
                        runs.setdefault(mix, {}).setdefault(side, []).append(figures)
                        print(f"round {round_ + 1}, {name}, {n_sets} sets, {args.paths} paths, {workers} workers, "
                              f"{side}: {figures['run_cpu_seconds']:.2f} CPU-seconds in the run, "
                              f"{figures['seconds']:.2f} s, peak {figures['peak_mb']:.0f} MB; CVA {figures['cva']:.6f}",
                              flush=True)
            for mix, sides in runs.items():
                if len(sides) != 2:
                    continue
                fewest = {side: min(f["run_cpu_seconds"] for f in sides[side]) for side in sides}
                spread = {side: max(f["run_cpu_seconds"] for f in sides[side]) / fewest[side] - 1 for side in sides}
                name = "USD/EUR book" if mix else "USD book"
                print(f"{name}, {workers} workers: after over before {fewest['after'] / fewest['before']:.3f} in "
                      f"CPU-seconds of the run (fewest {fewest['before']:.2f} and {fewest['after']:.2f}; spread "
                      f"{100 * spread['before']:.0f} % and {100 * spread['after']:.0f} %)")
                if args.paired and len(sides["before"]) == len(sides["after"]):
                    ratios = sorted(a["run_cpu_seconds"] / b["run_cpu_seconds"]
                                    for a, b in zip(sides["after"], sides["before"]))
                    print(f"{name}, {workers} workers: after over before per round, the builds run at the same "
                          f"time: {', '.join(f'{r:.3f}' for r in ratios)}; median {statistics.median(ratios):.3f}")


if __name__ == "__main__":
    main()
