"""The CSA and fixed-income discount policies: construction, dict forms, refusals, and the
fixed-income policy's effect on a floating-rate note's valuation."""

import pytest

import corvane
from corvane import CorvaneError, Currency, FixedIncomeDiscountPolicy, MarketIndex, SingleCurveCSADiscountPolicy
from market_data import curve_configurations, quote_store


def test_csa_policy_forms():
    policy = SingleCurveCSADiscountPolicy("USD", "SOFR")
    assert policy.collateral_currency is Currency.USD and policy.collateral_index == MarketIndex.SOFR
    assert list(policy.to_dict().items()) == [("collateral_currency", "USD"), ("collateral_index", "SOFR")]
    assert repr(policy) == "SingleCurveCSADiscountPolicy(collateral_currency=USD, collateral_index=SOFR)"
    again = SingleCurveCSADiscountPolicy.from_dict({"collateral_currency": Currency.EUR,
                                                    "collateral_index": {"Collateral": ["EUR", "USD"]}})
    assert SingleCurveCSADiscountPolicy.from_dict(again.to_dict()).to_dict() == again.to_dict()


@pytest.mark.parametrize("record", [
    {"collateral_currency": "USD"},
    {"collateral_currency": "USD", "collateral_index": "SOFR", "extra": 1},
    {"collateral_currency": "XXX", "collateral_index": "SOFR"},
])
def test_csa_policy_from_dict_refusals(record):
    with pytest.raises(CorvaneError, match="^invalid CSA policy: "):
        SingleCurveCSADiscountPolicy.from_dict(record)


@pytest.mark.parametrize("args, error, message", [
    ((1, "SOFR"), CorvaneError, "invalid currency: expected a currency enum or string, got int"),
    (("USD", 1.5), CorvaneError, "invalid market index: expected a MarketIndex, string, or native tagged dict"),
    (([("USD", "SOFR")],), TypeError, "while processing 'risk_free_indices'"),
    (({}, 1), TypeError, "while processing 'prefer_instrument_index'"),
    (({}, None), TypeError, "while processing 'prefer_instrument_index'"),
    (({"USD": "SOFR", "EUR": 5},), CorvaneError, "invalid market index"),
])
def test_constructor_refusals(args, error, message):
    cls = SingleCurveCSADiscountPolicy if isinstance(args[0], (int, str)) else FixedIncomeDiscountPolicy
    with pytest.raises(error) as raised:
        cls(*args)
    assert message in str(raised.value) + "".join(getattr(raised.value, "__notes__", []))


@pytest.mark.parametrize("cls, args", [(SingleCurveCSADiscountPolicy, ("USD", "SOFR")),
                                       (FixedIncomeDiscountPolicy, ({},))])
def test_policies_are_final_and_closed(cls, args):
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    with pytest.raises(AttributeError):
        cls(*args).anything = 1


def note_value(**kwargs):
    note = corvane.FloatingRateNote("FRN", "2025-01-06", "2030-01-06", 1_000_000, 0.001, "USD", "TermSOFR3m")
    with corvane.PricingContext(quote_store(), curve_configurations(), **kwargs) as ctx:
        return ctx.evaluate(corvane.Trade(note, "2025-01-02")).price


def test_fixed_income_policy_chooses_the_discount_curve():
    # Without a policy the note is discounted on the CSA index of its currency; a policy
    # maps the currency to its own risk-free index, a later pair for a currency winning.
    on_sofr = note_value()
    on_term = note_value(fixed_income_policy=FixedIncomeDiscountPolicy({"USD": "TermSOFR3m"}))
    later_wins = note_value(fixed_income_policy=FixedIncomeDiscountPolicy({"USD": "SOFR", Currency.USD: "TermSOFR3m"}))
    assert on_sofr != on_term and later_wins == on_term
    assert note_value(fixed_income_policy=FixedIncomeDiscountPolicy({"USD": "SOFR"}, False)) == on_sofr
    with pytest.raises(CorvaneError, match="No risk-free index configured for currency USD"):
        note_value(fixed_income_policy=FixedIncomeDiscountPolicy({"EUR": "ESTR"}))


SOFR_ONLY = {"OIS_USD_SOFR_1Y": 0.043, "OIS_USD_SOFR_5Y": 0.037}
ESTR_ONLY = {"OIS_EUR_ESTR_1Y": 0.024, "OIS_EUR_ESTR_5Y": 0.023}
TONAR_ONLY = {"OIS_JPY_TONAR_1Y": 0.004, "OIS_JPY_TONAR_5Y": 0.007}


def collateral_help(currency, index, pair):
    """What a missing Collateral(currency, USD) curve is and the two ways to mend it, the
    forward quotes named in the market's order of the pair."""
    return (f"no curve for COLL:{currency}/USD, which discounts {currency} cashflows collateralised in USD under the "
            f"context's csa_policy (USD on SOFR unless one is given); configure it as a CurveConfiguration with "
            f'market_index {{"Collateral": ["{currency}", "USD"]}} on FX forward quotes such as FxForward_'
            f"{pair.replace('/', '')}_1Y_AnchorForwardPoints (points in units of the FX rate) or _AnchorOutrightPrice, "
            f"and give the {pair} spot in the FxStore (the forwards of another pair with {currency} on one side build "
            f"it as well, with that pair's spot and the curve of its other currency collateralised in USD); or, if the "
            f"{currency} trades are collateralised in "
            f'{currency}, give the context csa_policy=SingleCurveCSADiscountPolicy("{currency}", "{index}")')


def requires(curve, currency):
    return (f"Not found error: Curve {curve} requires COLL:{currency}/USD for discounting but no curve configuration "
            f"was provided for it. Add market data (pillars) and configuration for COLL:{currency}/USD.")


@pytest.mark.parametrize("configured, instrument, message", [
    # The EUR curve's own quotes are discounted on the collateral curve.
    (["SOFR", "ESTR"], corvane.Swap("S", "2025-01-06", "2030-01-06", 1e6, 0.02, "EUR", "ESTR"),
     "bootstrapping discount curves: " + collateral_help("EUR", "ESTR", "EUR/USD") + ": " + requires("ESTR", "EUR")),
    # A JPY desk that left out its csa_policy: the market quotes USD/JPY, not JPY/USD.
    (["SOFR", "TONAR"], corvane.Swap("S", "2025-01-06", "2030-01-06", 1e9, 0.006, "JPY", "TONAR"),
     "bootstrapping discount curves: " + collateral_help("JPY", "TONAR", "USD/JPY") + ": " + requires("TONAR", "JPY")),
    # A EUR trade valued on a market that has no collateral curve.
    (["SOFR"], corvane.FxForward("F", "2026-01-06", "EUR", "USD", forward_price=1.12),
     "valuing trade F: " + collateral_help("EUR", "ESTR", "EUR/USD") +
     ": Not found error: Discount curve not found for index COLL:EUR/USD"),
])
def test_a_missing_collateral_curve_says_how_to_configure_it(configured, instrument, message):
    quotes = {**SOFR_ONLY, **ESTR_ONLY, **TONAR_ONLY}
    store = corvane.QuoteStore.from_dict({"reference_date": "2025-01-02",
                                          "quotes": [{"identifier": k, "mid": v} for k, v in quotes.items()]})
    curves = corvane.CurveConfiguration.from_dict_list([
        {"market_index": index, "quotes": [k for k in quotes if f"_{index}_" in k]} for index in configured])
    fx = corvane.FxStore.from_dict([{"base": "EUR", "quote": "USD", "rate": 1.1}])
    with pytest.raises(CorvaneError) as raised:
        with corvane.PricingContext(store, curves, fx=fx) as ctx:
            ctx.evaluate(corvane.Trade(instrument, "2025-01-02"))
    assert str(raised.value) == message
