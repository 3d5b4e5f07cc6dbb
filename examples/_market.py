"""The examples' market data: (identifier, mid) rows read from a quote file, the quote
store they make and curve configurations that take an index's quotes by name."""
import csv
import pathlib

import corvane as cv

DATA = pathlib.Path(__file__).parent / "data"
REFERENCE_DATE = "2025-01-02"


def read_quotes(path):
    """The (identifier, mid) rows of a CSV file with the columns "identifier" and "mid"."""
    with open(path) as handle:
        return [(row["identifier"], float(row["mid"])) for row in csv.DictReader(handle)]


def quote_store(rows):
    return cv.QuoteStore.from_dict({"reference_date": REFERENCE_DATE,
                                    "quotes": [{"identifier": name, "mid": mid} for name, mid in rows]})


def curve_configurations(rows, indices):
    """One curve per index, bootstrapped from the quotes whose identifier names it
    (OIS_USD_SOFR_5Y is a SOFR quote)."""
    return cv.CurveConfiguration.from_dict_list(
        [{"market_index": index, "quotes": [name for name, _ in rows if f"_{index}_" in name]} for index in indices])
