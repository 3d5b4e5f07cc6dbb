"""Values that no valuation can use are refused where the object is made, by the
constructor and the dict form alike, naming the class, the field, the identifier and
the range that help() gives; a bool is never read as an amount, a rate or a count."""
import math
import re

import pytest

import corvane
from corvane import CorvaneError, CsaTerms, FixingStore, MarketIndex, Period, PricerConfiguration, XvaConfig

START, END = "2025-01-06", "2030-01-06"
CDS = (corvane.CreditDefaultSwap, dict(identifier="C", start_date=START, maturity_date=END, spread=0.01,
                                       currency="USD", credit_index=MarketIndex.credit("ACME"),
                                       discount_index="SOFR", recovery=0.4))
FUTURES = (corvane.RateFutures, dict(identifier="F", start_date="2025-03-19", end_date="2025-06-18",
                                     futures_price=96.5, market_index="SOFR"))
FX_OPTION = (corvane.FxOption, dict(identifier="O", expiry_date="2026-01-05", strike=1.1, option_type="Call",
                                    base_currency="EUR", quote_currency="USD"))
EQUITY_OPTION = (corvane.EquityOption, dict(identifier="E", market_index=MarketIndex.equity("ACME"),
                                            expiry_date="2026-01-05", strike=100.0, option_type="Call"))
STEPPED = (corvane.SteppedCouponBond, dict(identifier="B", start_date=START, maturity_date=END, notional=1e6,
                                           currency="USD", coupons=[corvane.Coupon.fixed(0.04)],
                                           notional_percentages=[1.0, 0.5]))
BOND = (corvane.FixedRateBond, dict(identifier="B", start_date=START, maturity_date=END, notional=1e6, rate=0.04,
                                    currency="USD"))


def help_text(cls, field):
    """The text help() gives a constructor parameter."""
    match = re.search(rf"^    {field} \([^)]*\): (.*)$", cls.__doc__, re.MULTILINE)
    assert match, f"{cls.__name__} documents no {field}"
    return match[1]


def refusal(make):
    with pytest.raises(ValueError) as info:
        make()
    return str(info.value)


# (class and good arguments, field, refused value, the range help() and the refusal give)
RANGES = [
    (CDS, "recovery", -1.0, "in [0, 1)"),
    (CDS, "recovery", 1.0, "in [0, 1)"),
    (FUTURES, "futures_price", -1.0, ">= 0"),
    (FX_OPTION, "strike", 0.0, "> 0"),
    (FX_OPTION, "strike", -1.1, "> 0"),
    (EQUITY_OPTION, "strike", 0.0, "> 0"),
    (EQUITY_OPTION, "strike", -5.0, "> 0"),
    (STEPPED, "units", -100.0, "> 0"),
    (STEPPED, "units", 0.0, "> 0"),
    # A bond without principal has no price, yield or spread.
    (STEPPED, "notional", 0.0, "> 0"),
    (BOND, "notional", 0.0, "> 0"),
]


@pytest.mark.parametrize("made, field, value, allowed", RANGES)
def test_a_value_outside_its_range_is_refused_by_the_constructor_and_the_dict_form(made, field, value, allowed):
    cls, arguments = made
    good = cls(**arguments)
    expected = (f"{cls.__name__} {field} must be {allowed}, got {value:g} "
                f"(identifier '{arguments['identifier']}')")
    assert refusal(lambda: cls(**{**arguments, field: value})).startswith(expected)
    assert refusal(lambda: cls.from_dict({**good.to_dict(), field: value})).startswith(expected)
    assert f"float {allowed}" in help_text(cls, field)


@pytest.mark.parametrize("made, field, value", [
    (FX_OPTION, "strike", 1e-9),
    (EQUITY_OPTION, "strike", "ATM"),
    (EQUITY_OPTION, "strike", {"Relative": -5.0}),  # the level is known only with the market
    (FUTURES, "futures_price", 0.0),
    (CDS, "recovery", 0.0),
    (CDS, "recovery", None),
    (STEPPED, "units", 1.0),
])
def test_the_edges_of_each_range_are_taken(made, field, value):
    cls, arguments = made
    made_object = cls(**{**arguments, field: value})
    assert cls.from_dict(made_object.to_dict()).to_dict() == made_object.to_dict()


@pytest.mark.parametrize("percentages, reason", [
    ([-1.0], "Outstanding-notional percentages must be in (0, 1], got -1"),
    ([1.0, 0.0], "Outstanding-notional percentages must be in (0, 1], got 0"),
    ([1.0, 1.5], "Outstanding-notional percentages must be in (0, 1], got 1.5"),
    ([0.5, 0.25], "The first outstanding-notional percentage must be 1.0"),
    ([1.0, 0.5, 0.75], "Outstanding-notional percentages must be non-increasing"),
])
def test_stepped_bond_percentages_are_held_to_the_bonds_rule_where_made(percentages, reason):
    cls, arguments = STEPPED
    expected = "SteppedCouponBond notional_percentages refused (identifier 'B'): " + reason
    assert refusal(lambda: cls(**{**arguments, "notional_percentages": percentages})) == expected
    form = {**cls(**arguments).to_dict(), "notional_percentages": percentages}
    assert refusal(lambda: cls.from_dict(form)) == expected
    assert "in (0, 1]" in help_text(cls, "notional_percentages")


@pytest.mark.parametrize("made, field", [
    ((corvane.Swap, dict(identifier="S", start_date=START, maturity_date=END, notional=1e6, fixed_rate=0.03,
                         currency="USD", market_index="SOFR")), "notional"),
    ((corvane.Swap, dict(identifier="S", start_date=START, maturity_date=END, notional=1e6, fixed_rate=0.03,
                         currency="USD", market_index="SOFR")), "fixed_rate"),
    (FUTURES, "futures_price"),
    (CDS, "recovery"),
    (BOND, "notional"),
    (FX_OPTION, "strike"),
])
@pytest.mark.parametrize("flag", [True, False])
def test_a_bool_is_no_amount_or_rate_of_a_trade(made, field, flag):
    cls, arguments = made
    expected = f"{cls.__name__} {field} takes a number, got bool {flag} (identifier '{arguments['identifier']}')"
    for make in (lambda: cls(**{**arguments, field: flag}),
                 lambda: cls.from_dict({**cls(**arguments).to_dict(), field: flag})):
        with pytest.raises(TypeError) as info:
            make()
        assert str(info.value) == expected


CSA = dict(collateral_index="SOFR", collateral_currency="USD", credit_spread=0.01, recovery=0.4)


@pytest.mark.parametrize("make", [
    lambda: CsaTerms(**{**CSA, "credit_spread": True}),
    lambda: CsaTerms(**{**CSA, "recovery": False}),
    lambda: corvane.Trade(corvane.FixedRateBond(**BOND[1]), START, notional=True),
    lambda: Period(True, "Months"),
    lambda: corvane.Coupon.fixed(True),
    lambda: corvane.SteppedCouponBond(**{**STEPPED[1], "notional_percentages": [True]}),
])
def test_a_bool_is_refused_where_a_number_is_asked(make):
    with pytest.raises(TypeError, match=r"expected (a number|an integer), got bool"):
        make()


XVA_CONFIG = {"model_configs": [{"market_index": "SOFR", "lambda": 0.03,
                                 "parameter_source": {"Fixed": {"sigma": 0.01}}}],
              "n_paths": 64, "seed": 7, "frequency": "Quarterly"}


@pytest.mark.parametrize("read, message", [
    (lambda: CsaTerms.from_dict({**CSA, "credit_spread": True}),
     "unexpected type: 'bool' object is not an instance of 'float' (field `credit_spread`)"),
    (lambda: XvaConfig.from_dict({**XVA_CONFIG, "fx_configs": [{"foreign_currency": "EUR", "fx_vol": True}]}),
     "unexpected type: 'bool' object is not an instance of 'float' (field `fx_configs[0].fx_vol`)"),
    (lambda: XvaConfig.from_dict({**XVA_CONFIG, "n_paths": True}),
     "unexpected type: 'bool' object is not an instance of 'int' (field `n_paths`)"),
])
def test_a_bool_is_no_number_of_a_record(read, message):
    with pytest.raises(CorvaneError, match=re.escape(message)):
        read()


def test_the_seed_keeps_its_integer_rule():
    assert "seed=1" in repr(XvaConfig.from_dict({**XVA_CONFIG, "seed": True}))


def fourier(grid):
    return {"instrument_type": "SteppedCouponBond", "pricer": {"BackwardFourierEvolution": grid}}


@pytest.mark.parametrize("configuration, message", [
    (fourier({"fourier_grid": {"standard_deviations": math.nan}}),
     "Fourier grid standard_deviations must be finite and positive, got NaN"),
    (fourier({"fourier_grid": {"standard_deviations": math.inf}}),
     "Fourier grid standard_deviations must be finite and positive, got inf"),
    (fourier({"fourier_grid": {"standard_deviations": -5.0}}),
     "Fourier grid standard_deviations must be finite and positive, got -5"),
    (fourier({"fourier_grid": {"standard_deviations": 0.0}}),
     "Fourier grid standard_deviations must be finite and positive, got 0"),
    (fourier({"fourier_grid": {"points": 0}}), "Fourier grid points must be a power of two and at least 8, got 0"),
    (fourier({"time_grid": {"max_steps": 0}}), "Time-grid steps_per_year and max_steps must be positive: max_steps is 0"),
    ({"instrument_type": "SteppedCouponBond", "pricer": {"TreeBased": {"time_grid": {"steps_per_year": 0}}}},
     "Time-grid steps_per_year and max_steps must be positive: steps_per_year is 0"),
])
def test_a_pricer_grid_outside_its_range_is_refused_when_read(configuration, message):
    with pytest.raises(CorvaneError, match=re.escape(message)):
        PricerConfiguration.from_dict(configuration)
    with pytest.raises(CorvaneError, match=re.escape(message)):
        PricerConfiguration.from_dict_list([configuration])


@pytest.mark.parametrize("index, value", [
    (MarketIndex.equity("ACME"), -1.0),
    (MarketIndex.equity("ACME"), 0.0),
    (MarketIndex.fx_pair("EUR", "USD"), -1.1),
])
def test_a_price_fixing_at_or_below_zero_is_refused_when_stored(index, value):
    message = f"fixing of {index} on 2025-01-02 must be > 0 (a price or an exchange rate), got {value:g}"
    with pytest.raises(CorvaneError, match=re.escape(message)):
        FixingStore().add(index, "2025-01-02", value)
    with pytest.raises(CorvaneError, match=re.escape(message)):
        FixingStore.from_dict({"values": {str(index): {"2025-01-02": value}}})


def test_a_rate_fixing_may_be_negative():
    store = FixingStore()
    store.add("ESTR", "2025-01-02", -0.005)
    assert store.fixing("ESTR", "2025-01-02") == -0.005


@pytest.mark.parametrize("made", [BOND, STEPPED])
def test_a_bonds_trade_notional_is_held_to_the_face_amount_rule(made):
    cls, arguments = made
    with pytest.raises(ValueError) as info:
        corvane.Trade(cls(**arguments), "2025-01-02", notional=0.0)
    assert str(info.value) == (f"Trade notional must be > 0 for a bond, got 0 on the Trade of {cls.__name__} 'B'; "
                               "a bond without principal has no price, yield or spread")
    assert corvane.Trade(cls(**arguments), "2025-01-02", notional=5e5).notional == 5e5


def test_other_trades_take_a_zero_notional():
    swap = corvane.Swap("S", START, END, 0.0, 0.03, "USD", "SOFR")
    assert corvane.Trade(swap, "2025-01-02", notional=0.0).notional == 0.0
