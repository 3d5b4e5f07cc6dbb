"""What a Python user pays to value a 2Y x 10Y SOFR payer swaption under the Hull-White
closed form on one curve, beside QuantLib's JamshidianSwaptionEngine valuing the same
swaption on the same curve and model from Python, measured in one run.

The curve is bootstrapped by corvane from the bundled quotes (examples/data); QuantLib
reads its nodes (dates and discount factors, log-linear between them, Actual/365 as
the Hull-White model's time axis). Both models have alpha 3 % and sigma 1 %. The
swap: expiry 2027-01-04, maturity 2037-01-04, strike 3.6 %, an annual fixed leg on
Actual/360 against a quarterly floating leg, its dates unadjusted on both sides (the
swaption's schedule default), so that both value the same cashflows. Each call values afresh: corvane's
`evaluate` on a reused Trade, QuantLib's `recalculate()` and `NPV()`. Blocks of calls
are taken in turn and each figure is the median over blocks.

QuantLib is a reference at benchmark time only, never a dependency of corvane: when it
cannot be imported, the corvane figure is printed alone. Timings only: nothing here
asserts a time.

    python bench/swaption_vs_reference.py [--cpu N] [--blocks K] [--calls C]
"""

import argparse
import csv
import datetime
import os
import pathlib
import sys

import corvane as cv
from python_valuation_bench import interleaved

REPO = pathlib.Path(__file__).resolve().parents[1]
REFERENCE_DATE = "2025-01-02"
EXPIRY, MATURITY, STRIKE, NOTIONAL = "2027-01-04", "2037-01-04", 0.036, 10_000_000.0
ALPHA, SIGMA = 0.03, 0.01


def corvane_case():
    """The context (SOFR curve, fixed-sigma Hull-White) and the swaption's Trade."""
    with open(REPO / "examples" / "data" / "usd_quotes.csv") as handle:
        rates = [(row["identifier"], float(row["mid"])) for row in csv.DictReader(handle)]
    quotes = cv.QuoteStore.from_dict({"reference_date": REFERENCE_DATE,
                                      "quotes": [{"identifier": n, "mid": m} for n, m in rates]})
    curves = cv.CurveConfiguration.from_dict_list(
        [{"market_index": "SOFR", "quotes": [n for n, _ in rates if n.split("_")[2] == "SOFR"]}])
    pricer = cv.PricerConfiguration.from_dict({
        "instrument_type": "EuropeanSwaption", "pricer": "HullWhiteClosedForm",
        "models": [{"market_index": "SOFR", "model": {"HullWhite": {
            "alpha": ALPHA, "parameter_source": {"Fixed": {"sigma": SIGMA}}}}}]})
    context = cv.PricingContext(quotes, curves, pricer_configurations=[pricer])
    context.initialize()
    swaption = cv.EuropeanSwaption("PAYER-2Y10Y", EXPIRY, MATURITY, STRIKE, NOTIONAL, "USD", "SOFR",
                                   fixed_leg_frequency="Annual", floating_leg_frequency="Quarterly")
    return context, cv.Trade(swaption, REFERENCE_DATE)


def quantlib_case(ql, curve):
    """QuantLib's swaption on corvane's curve nodes, or None where its schedule cannot be made."""
    def date(value):
        day = value if isinstance(value, datetime.date) else datetime.date.fromisoformat(str(value)[:10])
        return ql.Date(day.day, day.month, day.year)

    nodes = curve.nodes()
    today = date(REFERENCE_DATE)
    ql.Settings.instance().evaluationDate = today
    dates = [date(d) for d in nodes["date"]]
    factors = [float(f) for f in nodes["discount_factor"]]
    if dates[0] != today:
        dates, factors = [today] + dates, [1.0] + factors
    handle = ql.YieldTermStructureHandle(ql.DiscountCurve(dates, factors, ql.Actual365Fixed()))
    calendar = ql.UnitedStates(ql.UnitedStates.SOFR)
    start, end = date(EXPIRY), date(MATURITY)
    fixed = ql.Schedule(start, end, ql.Period(ql.Annual), calendar, ql.Unadjusted, ql.Unadjusted,
                        ql.DateGeneration.Backward, False)
    floating = ql.Schedule(start, end, ql.Period(ql.Quarterly), calendar, ql.Unadjusted,
                           ql.Unadjusted, ql.DateGeneration.Backward, False)
    index = ql.IborIndex("SOFR3M", ql.Period(3, ql.Months), 0, ql.USDCurrency(), calendar, ql.ModifiedFollowing,
                         False, ql.Actual360(), handle)
    swap = ql.VanillaSwap(ql.Swap.Payer, NOTIONAL, fixed, STRIKE, ql.Actual360(), floating, index, 0.0,
                          ql.Actual360())
    swaption = ql.Swaption(swap, ql.EuropeanExercise(start))
    swaption.setPricingEngine(ql.JamshidianSwaptionEngine(ql.HullWhite(handle, ALPHA, SIGMA)))
    return swaption


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cpu", type=int, default=None, help="pin this process to one core")
    parser.add_argument("--blocks", type=int, default=31)
    parser.add_argument("--calls", type=int, default=500)
    args = parser.parse_args()
    if args.cpu is not None:
        os.sched_setaffinity(0, {args.cpu})

    context, trade = corvane_case()
    value = context.evaluate(trade).price

    def corvane_value():
        return context.evaluate(trade).price

    try:
        import QuantLib as ql
    except ImportError:
        (seconds,) = interleaved([corvane_value], args.calls, args.blocks)
        print(f"corvane {cv.__name__} one-curve 2Y x 10Y payer: {value:,.2f}, {seconds * 1e6:.2f} us per value")
        print("QuantLib is not installed: no reference figure")
        return 0

    swaption = quantlib_case(ql, context.curve("SOFR"))

    def quantlib_value():
        swaption.recalculate()
        return swaption.NPV()

    reference = quantlib_value()
    mine, theirs = interleaved([corvane_value, quantlib_value], args.calls, args.blocks)
    print(f"one-curve 2Y x 10Y payer, alpha {ALPHA}, sigma {SIGMA}, strike {STRIKE}, notional {NOTIONAL:,.0f}")
    print(f"{'':<40} {'value':>16} {'us per value':>14}")
    print(f"{'corvane (evaluate, Value)':<40} {value:>16,.2f} {mine * 1e6:>14.2f}")
    print(f"{'QuantLib ' + ql.__version__ + ' JamshidianSwaptionEngine':<40} {reference:>16,.2f} {theirs * 1e6:>14.2f}")
    print(f"values differ by {(value - reference) / NOTIONAL * 1e4:.4f} bp of notional")
    print(f"corvane_over_quantlib {mine / theirs:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
