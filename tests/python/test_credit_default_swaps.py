"""A credit curve and the CDS priced on it agree: a CDS on the curve's own terms
reprices the quote it was stripped from, on any interpolation of the discount
curve, and its rate sensitivities are total derivatives (the credit curve
re-stripped on the moved discount curve), held against central differences of a
full rebuild."""
import math

import pytest

import corvane
from corvane import CorvaneError, CreditDefaultSwap, Trade

REFERENCE = "2025-01-02"
NOTIONAL = 1e6
SOFR = {f"OIS_USD_SOFR_{t}": r for t, r in [("6M", 0.0415), ("1Y", 0.0395), ("2Y", 0.0370), ("5Y", 0.0355),
                                             ("10Y", 0.0360), ("30Y", 0.0362)]}
SPREADS = {"1Y": 0.0080, "3Y": 0.0105, "5Y": 0.0120, "10Y": 0.0155}
CDS = {f"Cds_ACME_USD_{t}": s for t, s in SPREADS.items()}
MATURITIES = {"1Y": "2026-01-02", "3Y": "2028-01-02", "5Y": "2030-01-02", "10Y": "2035-01-02"}


def context(quotes, interpolator="Linear", recovery=0.25, credit_quotes=tuple(CDS)):
    store = corvane.QuoteStore.from_dict(
        {"reference_date": REFERENCE, "quotes": [{"identifier": k, "mid": v} for k, v in quotes.items()]})
    curves = corvane.CurveConfiguration.from_dict_list(
        [{"market_index": "SOFR", "interpolator": interpolator, "quotes": list(SOFR)}])
    credit = corvane.CreditCurveConfiguration.from_dict(
        {"market_index": {"Credit": "ACME"}, "currency": "USD", "discount_index": "SOFR", "recovery": recovery,
         "day_counter": "Actual365", "premium_frequency": "Quarterly", "quotes": list(credit_quotes)})
    return corvane.PricingContext(store, curves, credit_curves=[credit])


def cds(tenor, spread, **terms):
    return Trade(CreditDefaultSwap("CDS", REFERENCE, MATURITIES[tenor], spread, "USD", {"Credit": "ACME"}, "SOFR",
                                   **terms), REFERENCE, notional=NOTIONAL)


@pytest.mark.parametrize("interpolator", ["Linear", "LogLinear", "CubicSpline"])
@pytest.mark.parametrize("tenor", list(SPREADS))
def test_a_cds_on_the_curves_terms_reprices_its_quote(interpolator, tenor):
    with context({**SOFR, **CDS}, interpolator) as ctx:
        results = ctx.evaluate(cds(tenor, SPREADS[tenor]), ["Value", "FairRate"])
    assert results.fair_rate == pytest.approx(SPREADS[tenor], abs=1e-11)
    assert abs(results.price) < 1e-6


def test_terms_a_cds_gives_are_kept_and_those_it_leaves_out_are_the_curves():
    with context({**SOFR, **CDS}) as ctx:
        def fair(**terms):
            return ctx.evaluate(cds("5Y", 0.01, **terms), ["FairRate"]).fair_rate

        curve_terms = fair(recovery=0.25, day_counter="Actual365", premium_frequency="Quarterly")
        assert fair() == curve_terms
        assert fair(recovery=0.4) == pytest.approx(SPREADS["5Y"] * 0.6 / 0.75, rel=2e-3)
        assert fair(recovery=0.4) != curve_terms
        assert fair(day_counter="Actual360") != curve_terms
        assert fair(premium_frequency="Annual") != curve_terms


def price(quotes, trade):
    with context(quotes) as ctx:
        return ctx.evaluate(trade, ["Value"]).price


@pytest.mark.parametrize("spread", [0.02, SPREADS["5Y"]], ids=["off par", "at par"])
def test_sensitivities_equal_central_differences_of_a_full_rebuild(spread):
    trade = cds("5Y", spread)
    quotes = {**SOFR, **CDS}
    with context(quotes) as ctx:
        results = ctx.evaluate(trade, ["Value", "Sensitivities"])
    adjoint = {}
    for label, value in results.raw_sensitivities:
        adjoint[label] = adjoint.get(label, 0.0) + value
    assert set(adjoint) <= set(quotes)
    failures = []
    for label in quotes:
        h = 1e-5

        def bumped(move):
            return price({**quotes, label: quotes[label] + move}, trade)

        fd = (bumped(h) - bumped(-h)) / (2 * h)
        fd2 = (bumped(2 * h) - bumped(-2 * h)) / (4 * h)
        # The strips solve to 1e-12 of a unit CDS, which a bump of h reads as noise.
        tolerance = max(1e-7 * abs(fd), 2.0 * abs(fd2 - fd), NOTIONAL * 1e-12 / h)
        if not abs(adjoint.get(label, 0.0) - fd) <= tolerance:
            failures.append(f"{label}: adjoint {adjoint.get(label, 0.0)!r}, bumped {fd!r} (tolerance {tolerance:.3g})")
    assert not failures, "\n".join(failures)
    if spread == SPREADS["5Y"]:
        # At par the value stays nothing whichever SOFR quote moves.
        assert all(abs(adjoint.get(label, 0.0)) < 1e-6 * NOTIONAL for label in SOFR)


# Strips with a zero or a tiny spread. Before any positive spread such a quote is at
# par on an unmoved survival; after one it would need a negative forward hazard (the
# protection already bought is worth something), and no curve can reprice it.
STRIPS = {
    "zero after positive spreads": ({**SPREADS, "5Y": 0.0}, "5Y"),
    "tiny spread after positive spreads": ({**SPREADS, "5Y": 1e-12}, "5Y"),
    "zero last": ({**SPREADS, "10Y": 0.0}, "10Y"),
    "zero first": ({**SPREADS, "1Y": 0.0}, None),
    "tiny spread first": ({**SPREADS, "1Y": 1e-12}, None),
    "zeros before positive spreads": ({**SPREADS, "1Y": 0.0, "3Y": 0.0}, None),
    "all zero": ({t: 0.0 for t in SPREADS}, None),
}


@pytest.mark.parametrize("spreads, refused", STRIPS.values(), ids=STRIPS.keys())
def test_a_strip_reprices_every_quote_or_is_refused_naming_it(spreads, refused):
    quotes = {f"Cds_ACME_USD_{t}": s for t, s in spreads.items()}
    if refused:
        with pytest.raises(CorvaneError, match=f"CDS quote Cds_ACME_USD_{refused}: Credit strip failed at pillar "
                                               f"{list(SPREADS).index(refused)} .* No hazard rate up to 20 prices "
                                               "this CDS at par"):
            with context({**SOFR, **quotes}, credit_quotes=quotes):
                pass
        return
    with context({**SOFR, **quotes}, credit_quotes=quotes) as ctx:
        for tenor, spread in spreads.items():
            results = ctx.evaluate(cds(tenor, spread), ["Value", "FairRate"])
            # A zero or tiny quote sits on the floor hazard of 1e-12: its CDS is
            # within about 1e-12 of a unit notional from par.
            assert abs(results.price) < 1e-5, tenor
            assert results.fair_rate == pytest.approx(spread, abs=1e-11), tenor
