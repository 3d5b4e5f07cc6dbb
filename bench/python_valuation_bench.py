"""What a Python user pays to value the valuation bench's 10Y SOFR swap, beside the
native figure measured in the same run.

Rows:
  - evaluate on a reused Trade (value; value and every sensitivity, then
    raw_sensitivities);
  - a new Swap and Trade per call, then evaluate;
  - evaluate on a reused Trade with a Python pricer registered for another class,
    over the same evaluate without one;
  - QuoteStore.from_dict of 360 quotes, per quote and over a plain Python read of the
    same records;
  - the DataFrame getters of EvaluationResults, XvaResult and ExposureProfile, on their
    first and on later reads, each beside a plain pandas construction of the same frame
    from lists, with the first read over the plain construction.
  - a 2Y x 5Y SOFR swaption under the Hull-White closed form on the bundled quotes
    and cube (examples/data), its sigma calibrated to the 2Y x 5Y quote and to three
    expiries into 5Y, each over the same swaption with a fixed sigma; a callable
    bond on the tree and by Fourier evolution, its model calibrated to 2Y x 5Y over
    the same bond under a fixed sigma. Each ratio is measured in one run on a
    context that has valued the trade once (its calibration kept).

The native figures come from bench/valuation_bench (BM_SwapValue and
BM_SwapValueAndSensitivities), run before and after the Python timings; the ratio
is taken to their mean. Each Python figure is the median over blocks of calls.
Timings only: nothing here asserts a time.

    python bench/python_valuation_bench.py [--native PATH] [--cpu N] [--blocks K]
"""

import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys
import time

import corvane as cv

REPO = pathlib.Path(__file__).resolve().parents[1]
REFERENCE_DATE = "2025-01-02"
# The native bench's curve: ten SOFR OIS quotes, log-linear on Actual/360.
OIS = [("1Y", 0.040), ("2Y", 0.038), ("3Y", 0.037), ("4Y", 0.0365), ("5Y", 0.036), ("6Y", 0.0358),
       ("7Y", 0.0357), ("8Y", 0.0357), ("10Y", 0.0358), ("12Y", 0.036)]
# The native bench's fixture value (valuation_bench_figures.hpp).
FIXTURE_VALUE = 128311.43209521456


def context():
    names = [f"OIS_USD_SOFR_{tenor}" for tenor, _ in OIS]
    quotes = cv.QuoteStore.from_dict({"reference_date": REFERENCE_DATE,
                                      "quotes": [{"identifier": n, "mid": r} for n, (_, r) in zip(names, OIS)]})
    curves = cv.CurveConfiguration.from_dict_list([{"market_index": "SOFR", "quotes": names,
                                                    "interpolator": "LogLinear", "day_counter": "Actual360"}])
    return cv.PricingContext(quotes, curves)


def swap():
    """The native bench's swap: fixed leg semiannual on an annual Actual/360 simple
    rate, floating leg quarterly."""
    return cv.Swap("SWAP_10Y", "2025-01-06", "2035-01-06", 10_000_000.0, 0.037, "USD", "SOFR",
                   day_counter="Actual360", compounding="Simple", rate_frequency="Annual",
                   fixed_leg_frequency="Semiannual", floating_leg_frequency="Quarterly")


def trade(instrument=None):
    return cv.Trade(instrument if instrument is not None else swap(), REFERENCE_DATE, "LongReceive")


def per_call(call, calls, blocks):
    """Median seconds per call over `blocks` blocks of `calls` calls."""
    times = []
    for _ in range(blocks):
        start = time.perf_counter()
        for _ in range(calls):
            call()
        times.append((time.perf_counter() - start) / calls)
    return statistics.median(times)


def interleaved(calls, count, blocks):
    """Median seconds per call of each of `calls`, their blocks taken in turn."""
    times = [[] for _ in calls]
    for _ in range(blocks):
        for call, out in zip(calls, times):
            start = time.perf_counter()
            for _ in range(count):
                call()
            out.append((time.perf_counter() - start) / count)
    return [statistics.median(t) for t in times]


def quote_records(count):
    """`count` quote records of the kinds a rates desk reads, a third with bid and ask."""
    kinds = ["OIS_USD_SOFR_{}M", "Swap_USD_TermSOFR3m_{}M", "FixedRateDeposit_USD_SOFR_{}W"]
    records = []
    for i in range(count):
        record = {"identifier": kinds[i % 3].format(i // 3 + 1), "mid": 0.03 + i * 1e-5}
        if i % 3 == 0:
            record.update(bid=record["mid"] - 1e-4, ask=record["mid"] + 1e-4)
        records.append(record)
    return {"reference_date": REFERENCE_DATE, "quotes": records}


def plain_quote_read(document):
    """What reading the records costs plain Python: each level through float()."""
    return {q["identifier"]: tuple(float(q[k]) if k in q else None for k in ("mid", "bid", "ask"))
            for q in document["quotes"]}


def native_figures(binary):
    """Nanoseconds per call of the native value and value with sensitivities."""
    run = subprocess.run([str(binary), "--benchmark_filter=^BM_SwapValue(AndSensitivities)?/",
                          "--benchmark_format=json", "--benchmark_min_time=0.5"],
                         check=True, capture_output=True, text=True)
    figures = {}
    for row in json.loads(run.stdout)["benchmarks"]:
        figures[row["name"].split("/")[0]] = row["real_time"] * {"ns": 1.0, "us": 1e3, "ms": 1e6}[row["time_unit"]]
    return figures["BM_SwapValue"], figures["BM_SwapValueAndSensitivities"]


def bundled_quotes(name):
    import csv
    with open(REPO / "examples" / "data" / name) as handle:
        return [(row["identifier"], float(row["mid"])) for row in csv.DictReader(handle)]


FIXED_HULL_WHITE = {"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}}


def calibrated_hull_white(expiries):
    return {"HullWhite": {"alpha": 0.03, "parameter_source": {"Calibrated": {
        "source": {"Cube": {"market_index": "SOFR"}},
        "calibration_basket": {"expiries": expiries, "tenors": ["5Y"], "strike": "Atm"}}}}}


def bundled_context(swaption_model, bond_pricer):
    rates, volatilities = bundled_quotes("usd_quotes.csv"), bundled_quotes("usd_volatilities.csv")
    quotes = cv.QuoteStore.from_dict({"reference_date": REFERENCE_DATE,
                                      "quotes": [{"identifier": n, "mid": m} for n, m in rates + volatilities]})
    curves = cv.CurveConfiguration.from_dict_list(
        [{"market_index": i, "quotes": [n for n, _ in rates if f"_{i}_" in n]} for i in ("SOFR", "TermSOFR3m")])
    cube = cv.VolatilityCubeConfiguration.from_dict({
        "market_index": "SOFR", "volatility_type": "Normal", "extrapolation_policy": "Flat",
        "quotes": [n for n, _ in volatilities if n.startswith("Swaption_")]})
    pricers = [cv.PricerConfiguration.from_dict({"instrument_type": "EuropeanSwaption", "pricer": "HullWhiteClosedForm",
                                                 "models": [{"market_index": "SOFR", "model": swaption_model}]}),
               cv.PricerConfiguration.from_dict(bond_pricer)]
    context = cv.PricingContext(quotes, curves, volatility_cubes=[cube], pricer_configurations=pricers)
    context.initialize()
    return context


def bond_pricer(kind, model):
    pricer = ({"TreeBased": {"time_grid": {"steps_per_year": 24}}} if kind == "tree" else
              {"BackwardFourierEvolution": {"time_grid": {"steps_per_year": 12}, "fourier_grid": {"points": 256}}})
    return {"instrument_type": "SteppedCouponBond", "models": [{"market_index": "SOFR", "model": model}],
            "pricer": pricer}


def calibrated_model_rows(blocks):
    """(label, seconds per call, seconds per call of the fixed-sigma twin), each pair
    timed alternately by block in one run."""
    swaption = cv.Trade(cv.EuropeanSwaption("PAYER-2Y5Y", "2027-01-04", "2032-01-04", 0.036, 10_000_000, "USD",
                                            "SOFR"), REFERENCE_DATE)
    calls = [{"date": f"{year}-01-06", "strike": 100.0} for year in (2027, 2028, 2029)]
    bond = cv.Trade(cv.SteppedCouponBond("SCB", "2025-01-06", "2030-01-06", 100.0, "USD",
                                         [{"FixedRateCoupon": {"rate": 0.04}}], [1.0], calls),
                    REFERENCE_DATE, pricing_anchor=cv.BondPricingAnchor.OAS(0.0))
    one, three = calibrated_hull_white(["2Y"]), calibrated_hull_white(["1Y", "2Y", "5Y"])
    fixed_tree = bond_pricer("tree", FIXED_HULL_WHITE)
    fixed_swaption = bundled_context(FIXED_HULL_WHITE, fixed_tree)
    cases = [
        ("swaption, sigma calibrated to 2Y x 5Y", bundled_context(one, fixed_tree), fixed_swaption, swaption, 200),
        ("swaption, sigma calibrated to 3 expiries", bundled_context(three, fixed_tree), fixed_swaption, swaption,
         200),
    ]
    for kind in ("tree", "Fourier"):
        cases.append((f"callable bond, {kind}, calibrated to 2Y x 5Y",
                      bundled_context(FIXED_HULL_WHITE, bond_pricer(kind, one)),
                      bundled_context(FIXED_HULL_WHITE, bond_pricer(kind, FIXED_HULL_WHITE)), bond, 20))
    rows = []
    for label, calibrated, fixed, trade, calls in cases:
        for requests in (["Value"], ["Value", "Sensitivities"]):
            calibrated.evaluate(trade, requests)  # the calibration is made here, once
            mine, theirs = [], []
            for _ in range(blocks):
                mine.append(per_call(lambda: calibrated.evaluate(trade, requests), calls, 1))
                theirs.append(per_call(lambda: fixed.evaluate(trade, requests), calls, 1))
            rows.append((f"{label}, {' + '.join(requests)}", statistics.median(mine), statistics.median(theirs)))
    return rows


def frame_rows(results, xva):
    """(label, getter, plain pandas construction of the same frame from lists)."""
    import pandas as pd

    sensitivities = results.raw_sensitivities
    sums = {}
    for label, value in sensitivities:
        sums[label] = sums.get(label, 0.0) + value
    pillars = sorted(sums)

    def plain_sensitivities():
        return pd.DataFrame({"pillar": list(pillars), "value": [sums[p] for p in pillars]})

    table = results.cashflows
    columns = {name: table[name].tolist() for name in table.columns}
    columns["fixing"] = [None if v != v else v for v in columns["fixing"]]
    for name in ("caplet_strike", "floorlet_strike"):
        columns[name] = [None] * len(table)

    def plain_cashflows():
        return pd.DataFrame({name: list(values) for name, values in columns.items()})

    values = xva.xva_values
    value_columns = {name: values[name].tolist() for name in values.columns}
    xva_sensitivities = xva.sensitivities
    sensitivity_columns = {name: xva_sensitivities[name].tolist() for name in xva_sensitivities.columns}
    profile = xva.exposures[0].to_dataframe()
    profile_columns = {name: profile[name].tolist() for name in profile.columns}
    return [
        (f"EvaluationResults.sensitivities ({len(pillars)} rows)", lambda r: r.sensitivities, plain_sensitivities),
        (f"EvaluationResults.cashflows ({len(table)} rows)", lambda r: r.cashflows, plain_cashflows),
        (f"XvaResult.xva_values ({len(values)} rows)", lambda r: r.xva_values,
         lambda: pd.DataFrame({n: list(v) for n, v in value_columns.items()})),
        (f"XvaResult.sensitivities ({len(xva_sensitivities)} rows)", lambda r: r.sensitivities,
         lambda: pd.DataFrame({n: list(v) for n, v in sensitivity_columns.items()})),
        (f"ExposureProfile.to_dataframe() ({len(profile)} rows)", lambda p: p.to_dataframe(),
         lambda: pd.DataFrame({n: list(v) for n, v in profile_columns.items()})),
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native", type=pathlib.Path, default=REPO / "build" / "release" / "bench" / "valuation_bench")
    parser.add_argument("--cpu", type=int, default=None, help="pin this process (and the native bench) to one core")
    parser.add_argument("--blocks", type=int, default=31)
    args = parser.parse_args()
    if args.cpu is not None:
        os.sched_setaffinity(0, {args.cpu})

    native_before = native_figures(args.native)

    ctx = context()
    ctx.initialize()
    reused = trade()
    value = ctx.evaluate(reused).price
    drift = abs(value - FIXTURE_VALUE) / FIXTURE_VALUE
    both = ["Value", "Sensitivities"]

    def fresh():
        return ctx.evaluate(trade())

    def with_raw():
        return ctx.evaluate(reused, both).raw_sensitivities

    rows = [
        ("evaluate, reused Trade", per_call(lambda: ctx.evaluate(reused), 2000, args.blocks), 0),
        ("new Swap + Trade, then evaluate", per_call(fresh, 1000, args.blocks), 0),
        ('["Value", "Sensitivities"], reused Trade', per_call(lambda: ctx.evaluate(reused, both), 2000, args.blocks), 1),
        ("... then raw_sensitivities", per_call(with_raw, 2000, args.blocks), 1),
        ('["Cashflows"], reused Trade', per_call(lambda: ctx.evaluate(reused, ["Cashflows"]), 1000, args.blocks), 0),
    ]

    # A pricer for a class no trade here belongs to, in a context of its own.
    class Unrelated:
        pass

    class UnrelatedPricer:
        def evaluate(self, trade, requests, context):
            raise AssertionError("never called")

    registered = context()
    registered.initialize()
    registered.register_pricer(Unrelated, UnrelatedPricer())
    without, beside = interleaved([lambda: ctx.evaluate(reused), lambda: registered.evaluate(reused)], 1000,
                                  args.blocks)

    document = quote_records(360)
    store_read, plain_read = interleaved([lambda: cv.QuoteStore.from_dict(document),
                                          lambda: plain_quote_read(document)], 20, args.blocks)

    native_after = native_figures(args.native)
    native = [(a + b) / 2 for a, b in zip(native_before, native_after)]

    print(f"fixture value from Python {value!r}, relative drift from the native fixture {drift:.1e}")
    print(f"native (same run): value {native[0]:.0f} ns (before {native_before[0]:.0f}, after {native_after[0]:.0f}),"
          f" value + sensitivities {native[1]:.0f} ns (before {native_before[1]:.0f}, after {native_after[1]:.0f})")
    print(f"{'from Python':<46} {'us per call':>12} {'over native':>12}")
    for label, seconds, which in rows:
        print(f"{label:<46} {seconds * 1e6:>12.2f} {seconds * 1e9 / native[which]:>11.2f}x")
    print(f"\nevaluate, reused Trade, with a Python pricer registered for another class:"
          f" {beside * 1e6:.2f} us against {without * 1e6:.2f} us without, {beside / without:.3f}x")
    count = len(document["quotes"])
    print(f"QuoteStore.from_dict, {count} quotes: {store_read * 1e6 / count:.3f} us per quote,"
          f" {store_read / plain_read:.2f}x a plain Python read of the records ({plain_read * 1e6 / count:.3f} us)")

    print(f"\n{'calibrated model, kept by the context':<68} {'us per call':>12} {'fixed model':>12} {'ratio':>7}")
    for label, seconds, fixed in calibrated_model_rows(args.blocks):
        print(f"{label:<68} {seconds * 1e6:>12.2f} {fixed * 1e6:>12.2f} {seconds / fixed:>6.2f}x")

    try:
        import pandas
    except ImportError:
        print("pandas is not installed: no DataFrame rows")
        return
    results = ctx.evaluate(reused, ["Value", "Sensitivities", "Cashflows"])
    xva_context = context()
    xva_context.initialize()
    config = cv.XvaConfig.from_dict({"model_configs": [{"market_index": "SOFR", "lambda": 0.03,
                                                        "parameter_source": {"Fixed": {"sigma": 0.01}}}],
                                     "n_paths": 64, "seed": 7, "frequency": "Quarterly"})
    csa = cv.CsaTerms("SOFR", "USD", 0.01, 0.4)
    xva = xva_context.run_xva(config, [cv.NettingSet("client", [trade()], csa)])
    print(f"\npandas {pandas.__version__}")
    print(f"{'DataFrame getter':<46} {'first read':>12} {'later reads':>12} {'plain pandas':>13}"
          f" {'first/plain':>12}   (us)")
    # A first read is timed over many results made beforehand, each read once, in blocks
    # taken in turn with blocks of the plain construction.
    evaluations = [ctx.evaluate(reused, ["Value", "Sensitivities", "Cashflows"]) for _ in range(200)]
    runs = [xva_context.run_xva(config, [cv.NettingSet("client", [trade()], csa)]) for _ in range(50)]
    for label, getter, plain in frame_rows(results, xva):
        if label.startswith("Evaluation"):
            source, fresh = results, evaluations
        elif label.startswith("Exposure"):
            source, fresh = xva.exposures[0], [r.exposures[0] for r in runs]
        else:
            source, fresh = xva, runs
        firsts, baselines = [], []
        for block in range(0, len(fresh), 10):
            each = fresh[block:block + 10]
            start = time.perf_counter()
            for one in each:
                getter(one)
            firsts.append((time.perf_counter() - start) / len(each))
            baselines.append(per_call(plain, 10, 1))
        first, baseline = statistics.median(firsts), statistics.median(baselines)
        later = per_call(lambda: getter(source), 200, args.blocks)
        print(f"{label:<46} {first * 1e6:>12.1f} {later * 1e6:>12.1f} {baseline * 1e6:>13.1f}"
              f" {first / baseline:>11.2f}x")


if __name__ == "__main__":
    sys.exit(main())
