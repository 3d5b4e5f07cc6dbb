"""XVA of a bank's book spread over the processes of a Dask cluster, in batches of netting sets.

The book (examples/_book.py) holds netting sets of 1 to 20 SOFR swaps of 1 to 20 years.
Netting sets are independent, so a book larger than one machine runs batch by batch
wherever there is room. Each task receives plain JSON (the market's quotes, curve
configurations, FX spots and CSA discount policy, a batch of netting sets with their
trades and CSA terms, the XVA configuration) and returns the batch's figures as a DataFrame; the figures of a netting
set do not depend on where it ran, what ran beside it or how many threads it had, so the
gathered table equals one run of the whole book in this process, to the last bit.

`run_xva` releases the interpreter while it computes, so a worker keeps answering the
scheduler's heartbeats during a long task. The cluster here declares a worker dead after
5 seconds without one (the shortest Dask allows a small cluster; a real scheduler waits
5 minutes by default): the example prints how long its longest task ran. A `LocalCluster`
stands in for a real cluster: pass `Client("tcp://scheduler:8786")` instead and the rest
is unchanged.

    python3 examples/xva_dask.py             # a book of 8 netting sets, in a few seconds
    python3 examples/xva_dask.py --book      # the 1,000-set book: 2,000 paths, monthly grid
    python3 examples/xva_dask.py --sets 200 --batch 50 --processes 4 [quotes.csv]
"""
import argparse
import json
import logging
import os
import sys
import time

import dask
import pandas as pd
from dask.distributed import Client, LocalCluster

import corvane as cv
from _book import book
from _market import DATA, REFERENCE_DATE, curve_configurations, read_quotes

MODEL = {"market_index": "SOFR", "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}
# The context's FX spots and CSA discount policy, as plain data: a book in another
# currency, or with trades in several, gives its spots and collateral here.
FX_RATES = []  # records such as {"base": "EUR", "quote": "USD", "rate": 1.08}
CSA_POLICY = {"collateral_currency": "USD", "collateral_index": "SOFR"}


def market_context(market):
    """The context of the market's plain data: quotes, curves, FX spots and CSA policy."""
    quotes = cv.QuoteStore.from_dict(market["quotes"])
    curves = [cv.CurveConfiguration.from_dict(curve) for curve in market["curves"]]
    return cv.PricingContext(quotes, curves, fx=cv.FxStore.from_dict(market["fx"]),
                             csa_policy=cv.SingleCurveCSADiscountPolicy.from_dict(market["csa_policy"]))


def xva_of_batch(market_json, batch_json, config_json, threads):
    """Runs on a worker: rebuilds the market and the batch's netting sets from JSON and
    values them in one run with at most `threads` simulation threads, so that the worker
    processes of one machine share its CPUs instead of each starting one thread per CPU.
    Returns the batch's figures and the seconds the task took."""
    started = time.monotonic()
    os.environ["CORVANE_XVA_WORKERS"] = str(threads)
    netting_sets = [cv.NettingSet.from_dict(netting_set) for netting_set in json.loads(batch_json)]
    context = market_context(json.loads(market_json))
    with context:
        values = context.run_xva(cv.XvaConfig.from_dict(json.loads(config_json)), netting_sets).xva_values
    # Trades and contexts belong to the thread that made them: let them go here, not on
    # whichever thread of the worker (its profiler's) lets go of this frame last.
    del netting_sets, context
    return values, time.monotonic() - started


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("quotes", nargs="?", default=DATA / "usd_quotes.csv", help="a CSV of identifier,mid rows")
    parser.add_argument("--book", action="store_true", help="the 1,000-set book: 2,000 paths, monthly grid")
    parser.add_argument("--sets", type=int, help="netting sets in the book (default 8; 1,000 with --book)")
    parser.add_argument("--paths", type=int, help="paths (default 200; 2,000 with --book)")
    parser.add_argument("--frequency", help="exposure grid (default Quarterly; Monthly with --book)")
    parser.add_argument("--batch", type=int, help="netting sets per task (default 4; 100 with --book)")
    parser.add_argument("--processes", type=int, default=2, help="worker processes (default 2)")
    options = parser.parse_args()
    defaults = (1000, 2000, "Monthly", 100) if options.book else (8, 200, "Quarterly", 4)
    for name, default in zip(("sets", "paths", "frequency", "batch"), defaults):
        if getattr(options, name) is None:
            setattr(options, name, default)
    return options


def main():
    options = arguments()
    rows = read_quotes(options.quotes)
    curves = curve_configurations(rows, ["SOFR"])
    netting_sets = book(options.sets)
    config = {"model_configs": [MODEL], "n_paths": options.paths, "seed": 7, "frequency": options.frequency}

    market = {"quotes": {"reference_date": REFERENCE_DATE,
                         "quotes": [{"identifier": name, "mid": mid} for name, mid in rows]},
              "curves": [curve.to_dict() for curve in curves], "fx": FX_RATES, "csa_policy": CSA_POLICY}
    market_json = json.dumps(market)
    config_json = json.dumps(config)
    batches = [json.dumps([netting_set.to_dict() for netting_set in netting_sets[k:k + options.batch]])
               for k in range(0, len(netting_sets), options.batch)]
    threads = max(1, len(os.sched_getaffinity(0)) // options.processes)

    started = time.monotonic()
    with dask.config.set({"distributed.scheduler.worker-ttl": "5s"}), \
            LocalCluster(n_workers=options.processes, threads_per_worker=1, processes=True, dashboard_address=None,
                         silence_logs=logging.ERROR) as cluster, Client(cluster) as client:
        scattered = client.scatter(market_json, broadcast=True)  # sent once to every worker
        tasks = [client.submit(xva_of_batch, scattered, batch, config_json, threads, key=f"xva-batch-{k}")
                 for k, batch in enumerate(batches)]
        gathered = client.gather(tasks)
    distributed = pd.concat([values for values, _ in gathered], ignore_index=True)
    longest_task = max(seconds for _, seconds in gathered)
    cluster_seconds = time.monotonic() - started

    # The same book in one run in this process.
    started = time.monotonic()
    with market_context(market) as context:
        local = context.run_xva(cv.XvaConfig.from_dict(config), netting_sets).xva_values
    local_seconds = time.monotonic() - started

    order = ["netting_set", "measure"]
    distributed = distributed.sort_values(order, ignore_index=True)
    local = local.sort_values(order, ignore_index=True)
    swaps = sum(len(netting_set) for netting_set in netting_sets)
    print(f"XVA of {len(netting_sets)} netting sets ({swaps} swaps), {options.paths} paths, {options.frequency} grid, "
          f"in {len(batches)} batches on {options.processes} Dask workers of {threads} threads each: "
          f"{cluster_seconds:.1f} s (the longest task {longest_task:.1f} s, the heartbeat timeout 5 s); "
          f"in one local run: {local_seconds:.1f} s")
    totals = distributed.groupby("measure")["value"].sum()
    print("\n".join(f"  {measure} of the book: {value:,.2f}" for measure, value in totals.items()))
    print(distributed.head(4).to_string(index=False, float_format=lambda v: f"{v:,.2f}"))
    if not distributed.equals(local):
        sys.exit("the figures of the Dask run differ from those of one local run")
    print("Identical, netting set by netting set, to one local run of the whole book.")


if __name__ == "__main__":
    main()
