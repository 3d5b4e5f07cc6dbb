"""Numbers read and written the same whatever locale the host process sets: under
a comma-decimal LC_NUMERIC, JSON numbers of every length read back as the doubles
Python wrote, and the texts corvane writes keep their decimal point."""
import json
import locale
import re

import pytest

from corvane import CorvaneError, CsaTerms, FixingStore, FxStore, QuoteStore
from test_market_data import build_curves

# scripts/setup.sh generates de_DE.UTF-8; the others are tried where it is missing.
COMMA_LOCALES = ("de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8", "it_IT.UTF-8")


@pytest.fixture
def comma_locale():
    saved = locale.setlocale(locale.LC_ALL)
    for name in COMMA_LOCALES:
        try:
            locale.setlocale(locale.LC_ALL, name)
            break
        except locale.Error:
            continue
    else:
        pytest.skip("no comma-decimal locale is installed (scripts/setup.sh generates de_DE.UTF-8)")
    try:
        assert locale.localeconv()["decimal_point"] == ","
        yield
    finally:
        locale.setlocale(locale.LC_ALL, saved)


# Literals of up to 15 significant digits and longer ones, which take another path.
NUMBERS = [0.1 + 0.2, 0.0431, 1 / 3, 1.0389, 2.5e-7, 123456.78901234567, 1e-320]


@pytest.mark.parametrize("write, read", [
    (lambda v: {"values": {"SOFR": {"2025-01-02": v}}}, lambda path: FixingStore.from_json(path).fixing(
        "SOFR", "2025-01-02")),
    (lambda v: {"reference_date": "2025-01-02", "quotes": [{"identifier": "OIS_USD_SOFR_1Y", "mid": v}]},
     lambda path: QuoteStore.from_json(path).levels("OIS_USD_SOFR_1Y")[0]),
    (lambda v: [{"base": "EUR", "quote": "USD", "rate": v}], lambda path: FxStore.from_json(path).rate("EUR", "USD")),
], ids=["FixingStore", "QuoteStore", "FxStore"])
@pytest.mark.parametrize("number", NUMBERS)
def test_json_numbers_read_back_under_a_comma_locale(comma_locale, tmp_path, write, read, number):
    path = tmp_path / "numbers.json"
    path.write_text(json.dumps(write(number)))
    assert read(str(path)) == number


def test_texts_and_messages_keep_the_decimal_point(comma_locale, tmp_path):
    store = FixingStore()
    store.add("SOFR", "2025-01-02", 0.1 + 0.2)
    path = tmp_path / "fixings.json"
    path.write_text(json.dumps(store.to_dict()))
    assert FixingStore.from_json(str(path)).fixing("SOFR", "2025-01-02") == 0.1 + 0.2
    assert "credit_spread=0.0125" in repr(CsaTerms("SOFR", "USD", 0.0125, 0.4))
    with pytest.raises(CorvaneError, match=r"a zero rate of -?\d+(\.\d+)? % beyond"):
        build_curves({"OIS_USD_SOFR_1Y": 3.0})
    with pytest.raises(CorvaneError, match=r"is left at -?\d(\.\d+)?(e-?\d+)?; quote 'OIS_USD_SOFR_2Y' of 1e17 "):
        build_curves({"OIS_USD_SOFR_2Y": 1e17})
    path.write_text('{"values": {"SOFR": {"2025-01-02": 1.00000000000000000001e400}}}')
    with pytest.raises(CorvaneError, match="number out of range"):
        FixingStore.from_json(str(path))
