"""A refused argument is named where it was given: a constructor's refusal names the
trade and the argument, the dict form's the trade and the field, converters included;
a value outside its range is a ValueError wherever it is given."""
import pytest

import corvane
from corvane import CorvaneError, Swap, Trade

SWAP = dict(identifier="S9", start_date="2025-01-06", maturity_date="2030-01-06", notional=1e6, fixed_rate=0.03,
            currency="USD", market_index="SOFR")
BOND = dict(identifier="B", start_date="2025-01-06", maturity_date="2030-01-06", notional=1e6, rate=0.04,
            currency="USD")
DATE_REFUSAL = "Date parsing error: input contains invalid characters in '06/01/2030' (YYYY-MM-DD)"
CURRENCY_REFUSAL = "invalid Currency 'XXX' (expected one of: USD, EUR,"
ANCHOR_REFUSAL = "Clean and dirty bond prices must be positive (a price per the bond's units), got CleanPrice -1"


def swap_form(**change):
    return {**SWAP, **change}


# (how it is made, exception, the start of its message)
CASES = [
    (lambda: Swap(**swap_form(maturity_date="06/01/2030")), CorvaneError,
     "Swap 'S9', argument 'maturity_date': " + DATE_REFUSAL),
    (lambda: Swap.from_dict(swap_form(maturity_date="06/01/2030")), CorvaneError,
     "Swap 'S9', field 'maturity_date': " + DATE_REFUSAL),
    (lambda: Swap(**swap_form(currency="XXX")), CorvaneError, "Swap 'S9', argument 'currency': " + CURRENCY_REFUSAL),
    (lambda: Swap.from_dict(swap_form(currency="XXX")), CorvaneError,
     "Swap 'S9', field 'currency': " + CURRENCY_REFUSAL),
    (lambda: Swap.from_dict(swap_form(day_counter="Act")), CorvaneError,
     "Swap 'S9', field 'day_counter': invalid DayCounter 'Act' (expected one of:"),
    (lambda: Swap.from_dict(swap_form(market_index="SOFRX")), CorvaneError,
     "Swap 'S9', field 'market_index': invalid market index 'SOFRX': unknown variant `SOFRX`"),
    (lambda: Swap(**swap_form(identifier=5)), TypeError, "Swap, argument 'identifier': expected str, got int"),
    (lambda: Trade(Swap(**SWAP), "02/01/2025"), CorvaneError,
     "Trade 'S9', argument 'trade_date': Date parsing error: input contains invalid characters in '02/01/2025'"),
    (lambda: Trade.from_dict({"instrument": {"Swap": SWAP}, "trade_date": "02/01/2025"}), CorvaneError,
     "Trade 'S9', field 'trade_date': Date parsing error: input contains invalid characters in '02/01/2025'"),
    (lambda: Trade(corvane.FixedRateBond(**BOND), "2025-01-02", pricing_anchor={"CleanPrice": -1.0}), ValueError,
     "Trade 'B', argument 'pricing_anchor': " + ANCHOR_REFUSAL),
    (lambda: Trade.from_dict({"instrument": {"FixedRateBond": BOND}, "trade_date": "2025-01-02",
                              "pricing_anchor": {"CleanPrice": -1.0}}), ValueError,
     "Trade 'B', field 'pricing_anchor': " + ANCHOR_REFUSAL),
    # The named constructor keeps its number; the Trade that takes the anchor refuses it.
    (lambda: Trade(corvane.FixedRateBond(**BOND), "2025-01-02",
                   pricing_anchor=corvane.BondPricingAnchor.clean_price(-1.0)), ValueError,
     "Trade 'B', argument 'pricing_anchor': " + ANCHOR_REFUSAL),
]


@pytest.mark.parametrize("make, error, message", CASES)
def test_a_refusal_names_the_trade_and_where_the_value_was_given(make, error, message):
    with pytest.raises(error) as info:
        make()
    assert str(info.value).startswith(message)


def test_a_subclass_is_named_by_its_own_class():
    class Hedge(Swap):
        pass

    with pytest.raises(CorvaneError) as made:
        Hedge(**swap_form(currency="XXX"))
    with pytest.raises(CorvaneError) as read:
        Hedge.from_dict(swap_form(currency="XXX"))
    assert str(made.value).startswith("Hedge 'S9', argument 'currency': invalid Currency 'XXX'")
    assert str(read.value).startswith("Hedge 'S9', field 'currency': invalid Currency 'XXX'")
