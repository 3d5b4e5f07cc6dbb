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
