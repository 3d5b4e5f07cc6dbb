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
