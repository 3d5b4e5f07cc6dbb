"""The figures of a broad book, written exactly: values, sensitivities and cashflow
tables of the examples' trades, of one trade of every natively priced class in USD,
EUR and GBP under a USD and under a EUR collateral policy, and of seasoned trades on
stored fixings; and a small XVA run's values, sensitivities and exposures. Every float
is kept as its hexadecimal text, so that a comparison holds to the bit.

The file is a refactoring guard, not a statement of what the figures must be: it
holds for the build that wrote it (the same compiler, standard library and libm,
and the project's flags: no contraction into fused multiply-adds, no fast-math),
and a change meant to move no figure must leave it whole. The tolerance tests
beside it (test_product_values, test_value_currency, test_sensitivity_harness
against bump-and-reprice, test_xva_properties, ...) say what the figures must be;
under another compiler or libm the last bits may move, and the file is written
afresh once those pass.

    python tests/python/book_figures.py          # writes every section afresh
    python tests/python/book_figures.py --xva    # writes the XVA section only

The markets and trades are the test suite's own (market_data, test_value_currency,
test_seasoned_trades, test_xva_profile_start)."""
import argparse
import datetime as dt
import json
import math
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parents[1] / "examples"))

import corvane  # noqa: E402
from corvane import (BasisSwap, CrossCurrencySwap, CsaTerms, FixFloatCrossCurrencySwap, FloatingRateNote,  # noqa: E402
                     FxForward, NettingSet, Swap, Trade, XvaConfig)

import market_data  # noqa: E402
import test_seasoned_trades as seasoned  # noqa: E402
import test_value_currency as currencies  # noqa: E402
import test_xva_profile_start as profile_start  # noqa: E402

FIGURES = HERE / "book_figures.json"
PRICING_SECTIONS = ("examples", "USD collateral", "EUR collateral", "seasoned")
REQUESTS = ["Value", "Sensitivities", "Cashflows"]


def exact(value):
    """A cell as text: a float by its hexadecimal form, anything else by str()."""
    if isinstance(value, float) or type(value).__name__.startswith("float"):
        return float(value).hex()
    return str(value)


def frame_figures(frame):
    """A frame's columns; None for a table the class does not give."""
    if frame is None:
        return None
    return {str(column): [exact(value) for value in frame[column].tolist()] for column in frame.columns}


def results_figures(results, requests):
    figures = {"value": exact(results.price)}
    if "Sensitivities" in requests:
        figures["sensitivities"] = frame_figures(results.sensitivities)
    if "Cashflows" in requests:
        figures["cashflows"] = frame_figures(results.cashflows)
    return figures


def evaluate(context, trade):
    """Every figure of the trade, the cashflow table where its class has one."""
    return results_figures(context.evaluate(trade, REQUESTS), REQUESTS)


# ---- The examples' market and trades ----------------------------------------------------------

def examples_section():
    import _market
    rates = _market.read_quotes(_market.DATA / "usd_quotes.csv")
    volatilities = _market.read_quotes(_market.DATA / "usd_volatilities.csv")
    surface = corvane.VolatilitySurfaceConfiguration.from_dict({
        "market_index": "TermSOFR3m", "volatility_type": "Black", "extrapolation_policy": "Flat",
        "quotes": [name for name, _ in volatilities if name.startswith("CapletFloorlet_")]})
    cube = corvane.VolatilityCubeConfiguration.from_dict({
        "market_index": "SOFR", "volatility_type": "Normal", "extrapolation_policy": "Flat",
        "quotes": [name for name, _ in volatilities if name.startswith("Swaption_")]})
    calibrated = corvane.PricerConfiguration.from_dict({
        "instrument_type": "EuropeanSwaption", "pricer": "HullWhiteClosedForm",
        "models": [{"market_index": "SOFR", "model": {"HullWhite": {"alpha": 0.03, "parameter_source": {
            "Calibrated": {"source": {"Cube": {"market_index": "SOFR"}},
                           "calibration_basket": {"expiries": ["2Y"], "tenors": ["5Y"], "strike": "Atm"}}}}}}]})
    bond = corvane.FixedRateBond("UST-4.25-2030", "2024-11-15", "2030-11-15", 100.0, 0.0425, "USD", "SOFR",
                                 day_counter="ActualActual", compounding="Compounded", rate_frequency="Semiannual",
                                 payment_frequency="Semiannual")
    trades = {
        "swap": Trade(Swap("IRS-5Y", "2025-01-06", "2030-01-06", 10_000_000, 0.0355, "USD", "SOFR"), "2025-01-02",
                      "PayShort"),
        "term swap": Trade(Swap("IRS-T", "2025-01-06", "2032-01-06", 10_000_000, 0.038, "USD", "TermSOFR3m"),
                           "2025-01-02"),
        "bond at a clean price": Trade(bond, "2025-01-02", pricing_anchor=corvane.BondPricingAnchor.clean_price(98.75)),
        "cap": Trade(corvane.CapFloor("CAP-5Y-4%", "2025-01-06", "2030-01-06", 0.04, 10_000_000, "USD", "TermSOFR3m",
                                      "Cap"), "2025-01-02"),
        "calibrated swaption": Trade(corvane.EuropeanSwaption("PAYER-2Y5Y", "2027-01-04", "2032-01-04", 0.036,
                                                              10_000_000, "USD", "SOFR"), "2025-01-02"),
    }
    quotes = _market.quote_store(rates + volatilities)
    curves = _market.curve_configurations(rates, ["SOFR", "TermSOFR3m"])
    with corvane.PricingContext(quotes, curves, volatility_surfaces=[surface], volatility_cubes=[cube],
                                pricer_configurations=[calibrated]) as context:
        return {name: evaluate(context, trade) for name, trade in trades.items()}


# ---- One trade of every class in three currencies, under two collateral policies ---------------

def more_trades(currency):
    """The classes the per-currency table leaves out: basis and both cross-currency
    swaps and a non-deliverable forward (stepped bonds are among the seasoned trades)."""
    index = currencies.OIS[currency][0]
    other = "EUR" if currency != "EUR" else "USD"
    other_index = currencies.OIS[other][0]
    made = {
        "cross-currency swap": Trade(CrossCurrencySwap("X", "2025-01-06", "2030-01-06", 1e7, 1.1e7, currency, other,
                                                       index, other_index), currencies.REFERENCE),
        "fix/float cross-currency swap": Trade(FixFloatCrossCurrencySwap("XF", "2025-01-06", "2028-01-06", 1e7, 1.1e7,
                                                                         0.025, currency, other, other_index),
                                               currencies.REFERENCE),
    }
    if currency == "USD":
        made["basis swap"] = Trade(BasisSwap("BS", "2025-01-06", "2030-01-06", 1e7, "USD", "SOFR", "SOFR", 0.001),
                                   currencies.REFERENCE)
        made["non-deliverable forward"] = Trade(FxForward("NDF", "2026-01-05", "EUR", "USD", forward_price=1.1,
                                                          settlement_currency="USD"), currencies.REFERENCE,
                                                notional=1e6)
    return made


def collateral_section(collateral):
    trades = {}
    for currency in ("USD", "EUR", "GBP"):
        trades.update({f"{currency} {name}": trade for name, trade in currencies.trades_in(currency).items()})
        trades.update({f"{currency} {name}": trade for name, trade in more_trades(currency).items()})
    trades.update(currencies.fx_trades("EUR", "USD"))
    trades.update(currencies.fx_trades("EUR", "GBP"))
    with currencies.market(collateral) as context:
        return {name: evaluate(context, trade) for name, trade in trades.items()}


# ---- Seasoned trades on stored fixings ----------------------------------------------------------

def seasoned_section():
    figures = {}
    for market in ("usd", "eurusd"):
        with seasoned.context_for(market, seasoned.FULL_STORE[market]()) as context:
            for name, case in seasoned.CASES.items():
                if case.market == market:
                    figures[name] = evaluate(context, seasoned.trade_of(case))
    # A settled coupon's fixing is not needed: without it, the table leaves its rate empty.
    for name, case in seasoned.CASES.items():
        if case.leave_out:
            with seasoned.usd_context(seasoned.fixings(leave_out=case.leave_out)) as context:
                figures[f"{name}, settled fixing left out"] = evaluate(context, seasoned.trade_of(case))
    return figures


# ---- A small XVA run -----------------------------------------------------------------------------

def xva_figures(result):
    return {"xva_values": frame_figures(result.xva_values), "sensitivities": frame_figures(result.sensitivities),
            "exposures": {profile.netting_set: frame_figures(profile.to_dataframe()) for profile in result.exposures}}


def xva_section():
    figures = {}
    # Every class a netting set accepts, USD, EUR and GBP, on both sides.
    held = [profile_start.trade(instrument(), side) for (_, instrument, _), side in
            zip(profile_start.INSTRUMENTS, ["LongReceive", "PayShort"] * len(profile_start.INSTRUMENTS))]
    csa = CsaTerms("SOFR", "USD", credit_spread=0.01, recovery=0.4, funding_spread=0.005)
    with profile_start.market() as context:
        result = context.run_xva(profile_start.config(16), [NettingSet("book", held, csa),
                                                           NettingSet("first", held[:3], csa)])
    figures["cross-currency book"] = xva_figures(result)
    # Seasoned trades reading stored fixings.
    store = seasoned.fixings(since=dt.date(2021, 12, 1))
    trades = [Trade(instrument, "2021-12-01", side) for (instrument, _), side in
              zip(seasoned.SEASONED_FOR_XVA.values(), ["PayShort", "LongReceive"] * len(seasoned.SEASONED_FOR_XVA))]
    config = XvaConfig.from_dict({**json.loads(json.dumps(SEASONED_XVA)), "n_paths": 16})
    with seasoned.usd_context(store) as context:
        result = context.run_xva(config, [NettingSet("seasoned", trades, csa)])
    figures["seasoned"] = xva_figures(result)
    return figures


SEASONED_XVA = {
    "model_configs": [{"market_index": "SOFR", "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}},
                      {"market_index": "TermSOFR3m", "driver": "SOFR"}],
    "seed": 5, "frequency": "Quarterly"}


SECTIONS = {"examples": examples_section, "USD collateral": lambda: collateral_section("USD"),
            "EUR collateral": lambda: collateral_section("EUR"), "seasoned": seasoned_section, "xva": xva_section}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--xva", action="store_true", help="write the XVA section only, keep the others")
    arguments = parser.parse_args()
    figures = json.loads(FIGURES.read_text()) if arguments.xva else {}
    for name, compute in SECTIONS.items():
        if name == "xva" or not arguments.xva:
            figures[name] = compute()
    FIGURES.write_text(json.dumps(figures, indent=1, sort_keys=True) + "\n")


if __name__ == "__main__":
    main()
