"""Numbers quoted in messages are written short: the shortest digits that read back, in
exponent form for large and small magnitudes, so that no input makes a message run to
hundreds of digits. Every message below quotes 1e300, 1e-300 or 2**63 (or a figure
derived from one), each in the same form as the script messages."""
import re

import pytest

from corvane import (CorvaneError, CreditDefaultSwap, CurveConfiguration, FxStore, PricingContext, QuoteStore,
                     SingleCurveCSADiscountPolicy, Swap)
from explore_market import HULL_WHITE, context
from market_data import valuation_refusal
from test_input_messages import SOFR, SONIA, gbp_usd_context

OUTRIGHTS = {"FxForward_GBPUSD_1Y_AnchorOutrightPrice": 1.2451, "FxForward_GBPUSD_2Y_AnchorOutrightPrice": 1.242,
             "FxForward_GBPUSD_5Y_AnchorOutrightPrice": 1.235}


def raised(error):
    raise error


def cds(recovery):
    """Refused where it is valued."""
    raised(valuation_refusal(CreditDefaultSwap("CDS", "2025-01-02", "2030-01-02", 0.01, "USD", {"Credit": "ACME"},
                                               "SOFR", recovery=recovery)))


def swap(notional):
    raised(valuation_refusal(Swap("IRS", "2025-01-06", "2030-01-06", notional, 0.03, "USD", "SOFR")))


def fx_rate(rate):
    return FxStore.from_dict([{"base": "GBP", "quote": "USD", "rate": rate}])


def fx_market(rate):
    """Refused by the context that takes the store."""
    PricingContext(QuoteStore.from_dict({"reference_date": "2025-01-02", "quotes": []}), [],
                   fx=fx_rate(rate)).initialize()


def outright_curves(spot):
    """GBP, USD and the GBP-collateral curve of GBP/USD outright forwards under a USD CSA."""
    store = QuoteStore.from_dict({"reference_date": "2025-01-02", "quotes": [
        {"identifier": name, "mid": mid} for name, mid in {**SONIA, **SOFR, **OUTRIGHTS}.items()]})
    curves = CurveConfiguration.from_dict_list([
        {"market_index": "SONIA", "quotes": list(SONIA)}, {"market_index": "SOFR", "quotes": list(SOFR)},
        {"market_index": {"Collateral": ["GBP", "USD"]}, "quotes": list(OUTRIGHTS)}])
    return PricingContext(store, curves, csa_policy=SingleCurveCSADiscountPolicy("USD", "SOFR"),
                          fx=fx_rate(spot)).initialize()


def script_range(bound):
    with context(simulations=[]) as ctx:
        ctx.evaluate_script({"events": [{"date": "2026-01-02", "code": f"v = range(0, {bound});"}],
                             "currency": "USD", "models": [{"market_index": "SOFR", "model": HULL_WHITE}]},
                            n_paths=4)


@pytest.mark.parametrize("make, words", [
    # Were "got 1000…" with 301 digits and "got 9223372036854776000".
    (lambda: cds(1e300), "CreditDefaultSwap recovery must be in [0, 1), got 1e300 (identifier 'CDS')"),
    (lambda: cds(2.0 ** 63), "CreditDefaultSwap recovery must be in [0, 1), got 9.223372036854776e18"),
    # Was "-0.000…0001" with 300 zeros.
    (lambda: swap(-1e-300), "Swap notional is -1e-300 (identifier 'IRS')"),
    (lambda: swap(-2.0 ** 63), "Swap notional is -9.223372036854776e18 (identifier 'IRS')"),
    # Was "-1e+300" (another formatter's exponent).
    (lambda: fx_market(-1e300), "FX rate GBP/USD must be a positive finite number, got -1e300"),
    (lambda: fx_market(-1e-300), "FX rate GBP/USD must be a positive finite number, got -1e-300"),
    # Was "gives a discount factor of 11930848161407525000…" with 301 digits; the spot is now named.
    (lambda: outright_curves(1e-300), "FX spot GBP/USD 1e-300 is 1.245e300 times less than the forward "
                                      "FxForward_GBPUSD_1Y_AnchorOutrightPrice (1.2451) of curve COLL:GBP/USD"),
    # Were "is left at 1.91e+300" and "of 1e+300".
    (lambda: gbp_usd_context("GBP", {"OIS_USD_SOFR_2Y": 1e300}).initialize(),
     "is left at 1.91e300; quote 'OIS_USD_SOFR_2Y' of 1e300 looks off by a power of ten"),
    # The script messages' form, which the others now share.
    (lambda: script_range(2 ** 64), "range bound 1.8446744073709552e19 lies beyond"),
])
def test_messages_quote_extreme_numbers_in_exponent_form(make, words):
    with pytest.raises((CorvaneError, ValueError)) as info:
        make()
    message = str(info.value)
    assert words in message, message
    assert re.search(r"\d{18}", message) is None, message
