"""The bundled USD quotes as the module's objects: a quote store, the SOFR and TermSOFR3m
curve configurations and a context factory, shared by the pricing tests."""

import csv
import pathlib

import corvane

QUOTE_FILE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "data" / "usd_quotes.csv"
REFERENCE_DATE = "2025-01-02"


def quote_rows():
    with QUOTE_FILE.open() as handle:
        return [(row["identifier"], float(row["mid"])) for row in csv.DictReader(handle)]


def quote_store(shift=0.0):
    quotes = [{"identifier": name, "mid": mid + shift} for name, mid in quote_rows()]
    return corvane.QuoteStore.from_dict({"reference_date": REFERENCE_DATE, "quotes": quotes})


def curve_configurations():
    names = [name for name, _ in quote_rows()]
    return corvane.CurveConfiguration.from_dict_list([
        {"market_index": "SOFR", "quotes": [n for n in names if "_SOFR_" in n]},
        {"market_index": "TermSOFR3m", "quotes": [n for n in names if "_TermSOFR3m_" in n]},
    ])


def context(**kwargs):
    return corvane.PricingContext(quote_store(), curve_configurations(), **kwargs)


def swap(rate=0.0355, identifier="IRS-5Y"):
    return corvane.Swap(identifier, "2025-01-06", "2030-01-06", 1_000_000, rate, "USD", "SOFR")


def empty_market():
    """An initialised context on a market of no quotes: enough to convert a trade, which
    comes before any market look-up."""
    context = corvane.PricingContext(corvane.QuoteStore.from_dict({"reference_date": REFERENCE_DATE, "quotes": []}),
                                     [])
    context.initialize()
    return context


def valuation_refusal(instrument, **trade):
    """The exception where a valuation first reads `instrument`'s terms (as a Trade with
    `trade`'s fields, a bond with a clean price of 100)."""
    if isinstance(instrument, (corvane.FixedRateBond, corvane.SteppedCouponBond)):
        trade.setdefault("pricing_anchor", corvane.BondPricingAnchor.clean_price(100.0))
    try:
        empty_market().evaluate(corvane.Trade(instrument, REFERENCE_DATE, **trade))
    except Exception as error:  # noqa: BLE001 - the caller asserts its class
        return error
    raise AssertionError(f"{instrument!r} was valued")
