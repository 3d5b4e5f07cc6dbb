"""XVA of a book spread over the processes of a Dask cluster, one task per netting set.

Netting sets are independent, so a book larger than one machine runs netting set by
netting set wherever there is room. Each task receives plain JSON (the market's quotes
and curve configurations, the netting set's trades and CSA terms, the XVA configuration)
and returns its figures as a DataFrame; the figures of a netting set do not depend on
where it ran, what ran beside it or how many threads it had, so the gathered table
equals one run of the whole book in this process. A `LocalCluster` of two worker
processes stands in for a real cluster: pass `Client("tcp://scheduler:8786")` instead
and the rest is unchanged.

    python3 examples/xva_dask.py [quotes.csv]
"""
import json
import logging
import os
import sys

import pandas as pd
from dask.distributed import Client, LocalCluster

import corvane as cv
from _market import DATA, REFERENCE_DATE, curve_configurations, quote_store, read_quotes

PROCESSES = 2
CONFIG = {"model_configs": [{"market_index": "SOFR", "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}],
          "n_paths": 400, "seed": 7, "frequency": "Quarterly"}


def book():
    """Two clients whose trades end years apart: ACME's in 2035, BANK's in 2027."""
    def trade(instrument, side):
        return cv.Trade(instrument, REFERENCE_DATE, side)

    acme = cv.NettingSet("ACME", [
        trade(cv.Swap("IRS-5Y", "2025-01-06", "2030-01-06", 10_000_000, 0.0355, "USD", "SOFR"), "PayShort"),
        trade(cv.Swap("IRS-10Y", "2025-01-06", "2035-01-06", 5_000_000, 0.0360, "USD", "SOFR"), "LongReceive"),
    ], cv.CsaTerms("SOFR", "USD", credit_spread=0.012, recovery=0.4, funding_spread=0.005))
    bank = cv.NettingSet("BANK", [
        trade(cv.FixedRateDeposit("DEP-3M", "2025-01-06", "2025-04-06", 25_000_000, 0.043, "USD"), "LongReceive"),
        trade(cv.Swap("IRS-2Y", "2025-01-06", "2027-01-06", 20_000_000, 0.0410, "USD", "SOFR"), "LongReceive"),
    ], cv.CsaTerms("SOFR", "USD", credit_spread=0.008, recovery=0.4, funding_spread=0.003))
    return [acme, bank]


def xva_of_netting_set(market_json, netting_set_json, config_json, threads):
    """Runs on a worker: rebuilds the market and the netting set from JSON and values it
    with at most `threads` simulation threads, so that the worker processes of one machine
    share its CPUs instead of each starting one thread per CPU."""
    os.environ["CORVANE_XVA_WORKERS"] = str(threads)
    market = json.loads(market_json)
    quotes = cv.QuoteStore.from_dict(market["quotes"])
    curves = [cv.CurveConfiguration.from_dict(curve) for curve in market["curves"]]
    netting_set = cv.NettingSet.from_dict(json.loads(netting_set_json))
    context = cv.PricingContext(quotes, curves)
    with context:
        values = context.run_xva(cv.XvaConfig.from_dict(json.loads(config_json)), [netting_set]).xva_values
    # Trades and contexts belong to the thread that made them: let them go here, not on
    # whichever thread of the worker (its profiler's) lets go of this frame last.
    del netting_set, context
    return values


def main():
    rows = read_quotes(sys.argv[1] if len(sys.argv) > 1 else DATA / "usd_quotes.csv")
    quotes, curves = quote_store(rows), curve_configurations(rows, ["SOFR"])
    netting_sets = book()

    market_json = json.dumps({"quotes": {"reference_date": REFERENCE_DATE,
                                         "quotes": [{"identifier": name, "mid": mid} for name, mid in rows]},
                              "curves": [curve.to_dict() for curve in curves]})
    config_json = json.dumps(CONFIG)
    threads = max(1, len(os.sched_getaffinity(0)) // PROCESSES)

    with LocalCluster(n_workers=PROCESSES, threads_per_worker=1, processes=True, dashboard_address=None,
                      silence_logs=logging.ERROR) as cluster, Client(cluster) as client:
        market = client.scatter(market_json, broadcast=True)  # sent once to every worker
        tasks = [client.submit(xva_of_netting_set, market, json.dumps(netting_set.to_dict()), config_json, threads,
                               key=f"xva-{netting_set.name}") for netting_set in netting_sets]
        distributed = pd.concat(client.gather(tasks), ignore_index=True)

    # The same netting sets in one run in this process.
    with cv.PricingContext(quotes, curves) as context:
        local = context.run_xva(cv.XvaConfig.from_dict(CONFIG), netting_sets).xva_values

    order = ["netting_set", "measure"]
    distributed = distributed.sort_values(order, ignore_index=True)
    local = local.sort_values(order, ignore_index=True)
    print(f"XVA of {len(netting_sets)} netting sets on {PROCESSES} Dask workers, {threads} threads each:")
    print(distributed.to_string(index=False, float_format=lambda v: f"{v:,.2f}"))
    if not distributed.equals(local):
        sys.exit("the figures of the Dask run differ from those of one local run:\n" + local.to_string(index=False))
    print("Identical to one local run of the same netting sets.")


if __name__ == "__main__":
    main()
