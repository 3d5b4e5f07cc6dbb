"""Messages that point at the input: a quote identifier that does not parse, a swap whose
maturity does not follow its start and a floating leg without its forecast curve are
refused naming what to mend, around the text the library gave before."""
import pytest

from corvane import CorvaneError, QuoteStore, Swap, BasisSwap, Trade
from explore_market import context

GOOD = {"identifier": "OIS_USD_SOFR_1Y", "mid": 0.04}


@pytest.mark.parametrize("identifier, reason", [
    ("OIS_USD_SOFR_5", "Period operation error: Missing time unit after period length (5)"),
    ("OIS_usd_SOFR_5Y", "Invalid value error: Invalid currency: usd"),
    ("FxForward_EURUSD_1Y_Points", "Invalid value error: Unknown FX forward calibration strategy: Points"),
    ("OIS_USD", "Invalid value error: Identifier has fewer than 3 parts: OIS_USD"),
])
@pytest.mark.parametrize("position", [0, 2])
def test_a_quote_identifier_that_does_not_parse_is_named_with_its_position(identifier, reason, position):
    quotes = [dict(GOOD), dict(GOOD, identifier="OIS_USD_SOFR_2Y")]
    quotes.insert(position, {"identifier": identifier, "mid": 0.04})
    with pytest.raises(CorvaneError) as info:
        QuoteStore.from_dict({"reference_date": "2025-01-02", "quotes": quotes})
    assert str(info.value) == (f"Quote identifier '{identifier}' at position {position} of the store does not parse: "
                               + reason)


@pytest.fixture(scope="module")
def ctx():
    with context(simulations=[]) as built:
        yield built


@pytest.mark.parametrize("instrument, kind, identifier", [
    (Swap("IRS", "2030-01-06", "2025-01-06", 1e7, 0.03, "USD", "SOFR"), "Swap", "IRS"),
    (Swap("IRS0", "2025-01-06", "2025-01-06", 1e7, 0.03, "USD", "SOFR"), "Swap", "IRS0"),
    (BasisSwap("BS", "2030-01-06", "2025-01-06", 1e7, "USD", "SOFR", "SOFR"), "BasisSwap", "BS"),
])
def test_a_swap_maturing_before_its_start_names_the_trade_and_both_dates(ctx, instrument, kind, identifier):
    start, maturity = instrument.to_dict()["start_date"], instrument.to_dict()["maturity_date"]
    with pytest.raises(CorvaneError) as info:
        ctx.evaluate(Trade(instrument, "2025-01-02"), ["Value"])
    assert str(info.value) == (f"{kind} '{identifier}' matures on {maturity}, not after its start on {start}: "
                               "Invalid value error: Dates must have at least two elements")


def test_a_floating_leg_without_its_forecast_curve_says_which_curve_to_configure(ctx):
    swap = Swap("T5", "2025-01-06", "2030-01-06", 1e7, 0.036, "USD", "TermSOFR3m")
    with pytest.raises(CorvaneError) as info:
        ctx.evaluate(Trade(swap, "2025-01-02"), ["Value"])
    assert str(info.value) == (
        "valuing trade T5: no curve for TermSOFR3m, which forecasts the TermSOFR3m coupons of trade T5; configure it "
        "as a CurveConfiguration with market_index \"TermSOFR3m\" on quotes of that index, such as "
        "Swap_USD_TermSOFR3m_5Y: Not found error: Discount curve not found for index TermSOFR3m")
