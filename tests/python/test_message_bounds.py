"""Text from outside is quoted in messages cut to a readable length with its size said,
whatever its length; a lone surrogate is refused naming the field it sits in, and text
that is no UTF-8 in a file by its line and column."""
import re
import warnings

import pytest

from corvane import (Currency, CsaTerms, FixingStore, MarketIndex, NettingSet, Period, QuoteStore, Swap, Trade,
                     XvaConfig)
from test_xva import CONFIG, CSA, book_form

HUGE = "x" * 1_000_000
SWAP = {"identifier": "S", "start_date": "2025-01-06", "maturity_date": "2030-01-06", "notional": 1e6,
        "fixed_rate": 0.03, "currency": "USD", "market_index": "SOFR"}
# Far above any message's own words, far below the text it quotes.
READABLE = 1_000



def set_form_of_huge_names():
    """A set's form whose name and refused trade's identifier are a megabyte each."""
    form = book_form()
    form["name"] = HUGE
    swap = form["trades"][2]["instrument"]["Swap"]
    swap.update(identifier=HUGE, maturity_date="2030-02-30")
    return form


HOSTILE = {
    "XvaConfig frequency": lambda: XvaConfig.from_dict({**CONFIG, "frequency": HUGE}),
    "XvaConfig unknown key": lambda: XvaConfig.from_dict({**CONFIG, HUGE: 1}),
    "Period length": lambda: Period.parse("9" * 1_000_000 + "Y"),
    "Period unit": lambda: Period.parse("1" + HUGE),
    "MarketIndex": lambda: MarketIndex.parse(HUGE),
    "collateral MarketIndex": lambda: MarketIndex.parse("COLL:" + HUGE),
    "Currency": lambda: Currency.parse(HUGE),
    "Swap start date": lambda: Swap.from_dict({**SWAP, "start_date": HUGE}),
    "quote identifier": lambda: QuoteStore.from_dict(
        {"reference_date": "2025-01-02", "quotes": [{"identifier": HUGE, "mid": 0.01}]}),
    "quote identifier with parts": lambda: QuoteStore.from_dict(
        {"reference_date": "2025-01-02", "quotes": [{"identifier": "OIS_USD_" + HUGE, "mid": 0.01}]}),
    "FixingStore date": lambda: FixingStore.from_dict({"values": {"SOFR": {HUGE: 0.01}}}),
    "FixingStore.add date": lambda: FixingStore().add("SOFR", HUGE, 0.01),
    "Swap.from_dict keyword": lambda: Swap.from_dict({**SWAP, HUGE: 1}),
    "Swap currency": lambda: Swap.from_dict({**SWAP, "currency": HUGE}),
    "identifier of a Trade's instrument": lambda: Trade(Swap(**{**SWAP, "identifier": HUGE}), "02/01/2025"),
    "identifier of a refused Swap": lambda: Swap(**{**SWAP, "identifier": HUGE, "currency": "XXX"}),
    "identifier in a refused Swap form": lambda: Swap.from_dict({**SWAP, "identifier": HUGE,
                                                                "maturity_date": "2030-02-30"}),
    "names in a refused set form": lambda: NettingSet.from_dict(set_form_of_huge_names()),
}


@pytest.mark.parametrize("act", HOSTILE)
def test_hostile_text_gives_a_message_of_readable_length_saying_its_size(act):
    with pytest.raises(Exception) as refused:
        HOSTILE[act]()
    message = str(refused.value)
    assert len(message) < READABLE, message[:300]
    assert re.search(r"\.\.\. \(1000\d\d\d characters\)", message), message


def test_an_unknown_key_of_megabytes_is_warned_of_cut_and_costs_no_nearest_field_search():
    # The nearest-field search compares only keys of about a field's length: a key of
    # 2 MB is never compared letter by letter, so this returns at once.
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        CsaTerms.from_dict({**CSA, "y" * 2_000_000: 1, "variation_margins": True})
    texts = [str(warning.message) for warning in caught]
    assert texts == [
        "csa terms: unknown field `" + "y" * 60 + "... (2000000 characters)` of struct CsaTerms ignored",
        "csa terms: unknown field `variation_margins` of struct CsaTerms ignored; the nearest field is "
        "`variation_margin`"]


@pytest.mark.parametrize("act, field, shown", [
    (lambda: XvaConfig.from_dict({**CONFIG, "frequency": "\ud800"}), "frequency", r"\ud800"),
    (lambda: XvaConfig.from_dict({**CONFIG, "model_configs": [{**CONFIG["model_configs"][0],
                                                               "market_index": "SO\udcffFR"}]}),
     "model_configs[0].market_index", r"SO\udcffFR"),
    (lambda: CsaTerms.from_dict({**CSA, "collateral_index": "SOFR\ud800"}), "collateral_index", r"SOFR\ud800"),
    (lambda: FixingStore.from_dict({"values": {"SOFR": {"2025-01-0\ud800": 0.01}}}), r"values.SOFR.2025-01-0\ud800",
     r"2025-01-0\ud800"),
], ids=["XvaConfig frequency", "nested entry", "CsaTerms index", "FixingStore date"])
def test_a_lone_surrogate_is_refused_naming_its_field(act, field, shown):
    with pytest.raises(Exception) as refused:
        act()
    message = str(refused.value)
    assert f"with a lone surrogate ('{shown}'), which is no UTF-8 text (field `{field}`)" in message, message
    assert "UnicodeEncodeError" not in message


@pytest.mark.parametrize("act, refusal", [
    (lambda: CsaTerms.from_dict({**CSA, "k\ud800": 1}),
     r"invalid csa terms: a key with a lone surrogate ('k\ud800'), which is no UTF-8 text (field `k\ud800`)"),
    # A map's key is read as a value of its own, at its own place.
    (lambda: FixingStore.from_dict({"values": {"SO\ud800FR": {"2025-01-02": 0.01}}}),
     r"invalid fixings: a text with a lone surrogate ('SO\ud800FR'), which is no UTF-8 text (field "
     r"`values.SO\ud800FR`)"),
], ids=["record key", "map key"])
def test_a_key_with_a_lone_surrogate_is_refused_naming_where_it_sits(act, refusal):
    with pytest.raises(Exception) as refused:
        act()
    assert str(refused.value) == refusal


@pytest.mark.parametrize("content, line, column", [
    (b"\xff\xfe", 1, 1),
    # A lone surrogate written as UTF-8 bytes, on the second line.
    (b'{\n  "collateral_index": "SOFR\xed\xa0\x80"\n}', 2, 28),
    (b'{"collateral_index": "\xc3', 1, 23),
])
def test_text_that_is_no_utf8_in_a_file_is_named_by_line_and_column(tmp_path, content, line, column):
    path = tmp_path / "csa.json"
    path.write_bytes(content)
    with pytest.raises(Exception) as refused:
        CsaTerms.from_json(str(path))
    assert str(refused.value) == (f"cannot read csa terms file '{path}': stream did not contain valid UTF-8 at line "
                                  f"{line} column {column}")
