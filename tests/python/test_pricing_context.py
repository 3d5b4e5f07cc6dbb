"""PricingContext: the main use (a swap valued for Value, FairRate, Sensitivities and
Cashflows on curves bootstrapped from quotes), construction, lifecycle, look-ups,
getters and the native dispatch's refusals."""

import math
import re

import pytest

import corvane
from corvane import CorvaneError, Level, MarketIndex, Request, Side, Trade
from market_data import context, curve_configurations, quote_rows, quote_store, swap

NOT_INITIALIZED = ("PricingContext is not initialized; use it inside a `with` block or call "
                   "initialize() first")


@pytest.fixture(scope="module")
def built():
    ctx = context()
    ctx.initialize()
    return ctx


def test_swap_value_fair_rate_sensitivities_and_cashflows(built):
    trade = Trade(swap(), "2025-01-02", Side.PayShort)
    results = built.evaluate(trade, ["Value", "FairRate", Request.Sensitivities, "Cashflows"])
    assert results.identifier == "IRS-5Y" and str(results.evaluation_date) == "2025-01-02"
    assert 0.03 < results.fair_rate < 0.04
    # Paying above the fair rate loses roughly the rate gap times the annuity.
    assert results.price < 0
    assert results.price == pytest.approx(-(0.0355 - results.fair_rate) * 4.6e6, rel=0.1)

    labels = [label for label, _ in results.raw_sensitivities]
    assert set(labels) <= {name for name, _ in quote_rows()}
    table = results.sensitivities
    assert list(table.columns) == ["pillar", "value"] and list(table["pillar"]) == sorted(set(labels))
    by_pillar = dict(zip(table["pillar"], table["value"]))
    # A payer swap gains when the 5Y rate rises.
    assert by_pillar["OIS_USD_SOFR_5Y"] > 0

    flows = results.cashflows
    assert list(flows.columns) == ["payment_date", "type", "amount", "fixing", "accrual_period", "currency",
                                   "caplet_strike", "floorlet_strike", "leg_index"]
    assert set(flows["currency"]) == {"USD"} and set(flows["leg_index"]) == {0, 1}
    assert all(isinstance(date, str) and len(date) == 10 for date in flows["payment_date"])


def test_value_at_the_fair_rate_is_zero_and_the_side_flips_the_sign(built):
    fair = built.evaluate(Trade(swap(), "2025-01-02"), ["FairRate"]).fair_rate
    at_fair = built.evaluate(Trade(swap(fair), "2025-01-02")).price
    assert abs(at_fair) < 1e-6
    pay = built.evaluate(Trade(swap(), "2025-01-02", "pay")).price
    receive = built.evaluate(Trade(swap(), "2025-01-02", "receive")).price
    assert pay == pytest.approx(-receive)


def test_sensitivities_match_a_bumped_rebuild(built):
    trade = Trade(swap(), "2025-01-02", Side.PayShort)
    results = built.evaluate(trade, ["Value", "Sensitivities"])
    total = sum(value for _, value in results.raw_sensitivities)
    bump = 1e-6
    with corvane.PricingContext(quote_store(bump), curve_configurations()) as shifted:
        moved = shifted.evaluate(trade).price
    assert (moved - results.price) / bump == pytest.approx(total, rel=1e-3)


@pytest.mark.parametrize("requests, present", [
    (None, {"price"}),
    ([], set()),
    (("FairRate",), {"fair_rate"}),
    ([Request.Cashflows], {"cashflows"}),
])
def test_requests_decide_the_measures(built, requests, present):
    results = built.evaluate(Trade(swap(), "2025-01-02"), requests)
    measures = {"price": results.price, "fair_rate": results.fair_rate, "cashflows": results.cashflows,
                "sensitivities": results.raw_sensitivities}
    assert {name for name, value in measures.items() if value is not None} == present


class OwnInstrument(corvane.Instrument):
    pass


@pytest.mark.parametrize("trade, requests, error, message", [
    (swap(), None, TypeError, "native pricing requires Trade(instrument, trade_date, side), not a bare instrument"),
    (Trade(OwnInstrument("X"), "2025-01-02"), None, CorvaneError,
     "valuing trade X: no native pricer for instrument type 'OwnInstrument'; call context.register_pricer(TradeType, "
     "pricer)"),
    (Trade(None, "2025-01-02"), None, CorvaneError, "no native pricer for instrument type 'NoneType'"),
    (Trade(swap(), "2025-01-02"), [1], CorvaneError, "invalid request: expected a Request enum or string, got int"),
    (Trade(swap(), "2025-01-02"), ["Price"], CorvaneError, "invalid Request 'Price'"),
])
def test_native_dispatch_refusals(built, trade, requests, error, message):
    with pytest.raises(error) as raised:
        built.evaluate(trade, requests)
    assert str(raised.value).startswith(message)


@pytest.mark.parametrize("instrument, index, leg_currency", [
    (corvane.Swap("S", "2025-01-06", "2030-01-06", 1e6, 0.03, "EUR", "SOFR"), "SOFR", "EUR"),
    (corvane.BasisSwap("B", "2025-01-06", "2030-01-06", 1e6, "EUR", "SOFR", "ESTR"), "SOFR", "EUR"),
    (corvane.BasisSwap("B", "2025-01-06", "2030-01-06", 1e6, "USD", "SOFR", "ESTR"), "ESTR", "USD"),
    (corvane.FloatingRateNote("N", "2025-01-06", "2030-01-06", 1e6, 0.001, "EUR", "TermSOFR3m"), "TermSOFR3m", "EUR"),
    (corvane.FixFloatCrossCurrencySwap("F", "2025-01-06", "2030-01-06", 1.1e8, 1e8, 0.03, "USD", "EUR", "SOFR"),
     "SOFR", "EUR"),
    (corvane.CrossCurrencySwap("X", "2025-01-06", "2030-01-06", 1.1e8, 1e8, "USD", "EUR", "SOFR", "SOFR"),
     "SOFR", "EUR"),
    (corvane.CapFloor("K", "2025-01-06", "2030-01-06", 0.03, 1e6, "EUR", "SOFR", "Cap"), "SOFR", "EUR"),
])
def test_a_leg_floating_on_an_index_of_another_currency_is_refused(built, instrument, index, leg_currency):
    with pytest.raises(CorvaneError) as raised:
        built.evaluate(Trade(instrument, "2025-01-02"))
    currency = {"SOFR": "USD", "TermSOFR3m": "USD", "ESTR": "EUR"}[index]
    assert f"Index {index} is a {currency} index and cannot set the rates of a {leg_currency} leg" in str(raised.value)


def test_a_str_for_requests_is_refused_with_the_parameter_note(built):
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`") as raised:
        built.evaluate(Trade(swap(), "2025-01-02"), "Value")
    assert raised.value.__notes__ == ["while processing 'requests'"]


@pytest.mark.parametrize("make_trade, measure", [
    (lambda: Trade(corvane.BasisSwap("B", "2025-01-06", "2030-01-06", 1e6, "USD", "SOFR", "TermSOFR3m"),
                   "2025-01-02"), "price"),
    (lambda: Trade(corvane.FloatingRateNote("N", "2025-01-06", "2030-01-06", 1e6, 0.001, "USD", "TermSOFR3m"),
                   "2025-01-02"), "price"),
    (lambda: Trade(corvane.FixedRateDeposit("D", "2025-01-06", "2025-07-06", 1e6, 0.043, "USD"), "2025-01-02"),
     "price"),
    (lambda: Trade(corvane.FixedRateBond("FRB", "2025-01-06", "2030-01-06", 100.0, 0.04, "USD"), "2025-01-02",
                   pricing_anchor={"CleanPrice": 99.0}), "z_spread"),
    (lambda: Trade(corvane.RateFutures("F", "2025-03-19", "2025-06-18", 98.5, "TermSOFR3m", None), "2025-01-02"),
     "price"),
])
def test_curve_only_trade_classes_value_end_to_end(built, make_trade, measure):
    results = built.evaluate(make_trade(), ["Value", "ZSpread", "Sensitivities"])
    assert math.isfinite(getattr(results, measure)) and results.raw_sensitivities


HULL_WHITE = {"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}}
TREE = {"instrument_type": "SteppedCouponBond", "models": [{"market_index": "SOFR", "model": HULL_WHITE}],
        "pricer": {"TreeBased": {"time_grid": {"steps_per_year": 50, "max_steps": 1000, "day_counter": "Actual365"}}}}
BLACK = {"instrument_type": "EuropeanSwaption", "pricer": "BlackClosedForm"}
HULL_WHITE_FORM = {"instrument_type": "EuropeanSwaption", "pricer": "HullWhiteClosedForm",
                   "models": [{"market_index": "SOFR", "model": HULL_WHITE}]}


def stepped_bond_trade():
    bond = corvane.SteppedCouponBond("SCB", "2025-01-06", "2030-01-06", 100.0, "USD",
                                     [{"FixedRateCoupon": {"rate": 0.04}}], [1.0], [])
    return Trade(bond, "2025-01-02", pricing_anchor={"ZSpread": 0.0})


def swaption_trade():
    return Trade(corvane.EuropeanSwaption("SWO", "2026-01-06", "2031-01-06", 0.035, 1e6, "USD", "SOFR"), "2025-01-02")


@pytest.mark.parametrize("configurations, make_trade, failure", [
    ([], stepped_bond_trade, "valuing trade SCB: Not found error: SteppedCouponBond requires a pricer configuration"),
    ([TREE], stepped_bond_trade, None),
    ([], swaption_trade, "valuing trade SWO: Not found error: EuropeanSwaption requires a pricer configuration; give "
                         "the PricingContext pricer_configurations=[PricerConfiguration.from_dict({\"instrument_type\": "
                         "\"EuropeanSwaption\", \"pricer\": \"HullWhiteClosedForm\""),
    ([BLACK], swaption_trade, "valuing trade SWO: Invalid value error: EuropeanSwaption requires HullWhiteClosedForm; "
                              "give the PricingContext pricer_configurations="),
    ([HULL_WHITE_FORM], swaption_trade, None),
])
def test_instruments_whose_pricer_comes_from_the_configuration(configurations, make_trade, failure):
    pricers = [corvane.PricerConfiguration.from_dict(record) for record in configurations]
    with context(pricer_configurations=pricers) as ctx:
        if failure is None:
            results = ctx.evaluate(make_trade(), ["Value", "Sensitivities"])
            assert results.price > 0 and results.raw_sensitivities
        else:
            with pytest.raises(CorvaneError, match=f"^{re.escape(failure)}"):
                ctx.evaluate(make_trade())


@pytest.mark.parametrize("make_bond, error, message", [
    (lambda: corvane.FixedRateBond("FRB", "2025-01-06", "2030-01-06", 100.0, 0.04, "USD"), ValueError,
     "valuing trade FRB: bond Trade requires pricing_anchor"),
    (lambda: corvane.SteppedCouponBond("SCB", "2025-01-06", "2030-01-06", 100.0, "USD",
                                       [{"FixedRateCoupon": {"rate": 0.04}}], [1.0], []), ValueError,
     "valuing trade SCB: bond Trade requires pricing_anchor"),
    # The bond is built before the anchor is looked at.
    (lambda: corvane.SteppedCouponBond("SCB", "2025-01-06", "2030-01-06", 100.0, "USD",
                                       [{"FixedRateCoupon": {"rate": 0.04}}] * 11, [1.0], []), CorvaneError,
     "valuing trade SCB: Invalid value error: Coupon list has 11 entries but the bond has only 10 payment periods"),
])
def test_bond_trades_without_a_pricing_anchor_are_refused(built, make_bond, error, message):
    with pytest.raises(error, match=f"^{re.escape(message)}$"):
        built.evaluate(Trade(make_bond(), "2025-01-02"))


def test_subclassed_trade_classes_are_valued_as_their_base(built):
    class MySwap(corvane.Swap):
        pass

    mine = MySwap("IRS-5Y", "2025-01-06", "2030-01-06", 1_000_000, 0.0355, "USD", "SOFR")
    assert built.evaluate(Trade(mine, "2025-01-02")).price == built.evaluate(Trade(swap(), "2025-01-02")).price


def test_construction_defaults_and_getters():
    ctx = context()
    assert ctx.quote_level is Level.Mid and ctx.base_currency is corvane.Currency.USD
    assert ctx.base_index == MarketIndex.SOFR
    assert repr(ctx.csa_policy) == "SingleCurveCSADiscountPolicy(collateral_currency=USD, collateral_index=SOFR)"
    assert str(ctx.reference_date) == str(ctx.evaluation_date) == "2025-01-02"
    assert [c.to_dict()["market_index"] for c in ctx.curve_configurations] == ["SOFR", "TermSOFR3m"]
    for name in ("credit_curve_configurations", "volatility_surface_configurations",
                 "volatility_cube_configurations", "simulation_configurations", "pricer_configurations"):
        assert getattr(ctx, name) == []
    first, second = ctx.fixings, ctx.fixings
    assert first is not second
    first.add("SOFR", "2025-01-02", 0.043)
    with pytest.raises(CorvaneError):
        ctx.fixings.fixing("SOFR", "2025-01-02")
    assert len(ctx.quotes) == len(quote_rows())


def test_constructor_takes_the_policies_and_level_names():
    csa = corvane.SingleCurveCSADiscountPolicy("EUR", "ESTR")
    ctx = corvane.PricingContext(quote_store(), (), csa_policy=csa, quote_level="bId")
    assert ctx.quote_level is Level.Bid and ctx.base_currency is corvane.Currency.EUR
    assert str(ctx.base_index) == "ESTR" and ctx.curve_configurations == []


@pytest.mark.parametrize("kwargs, error, message, note", [
    ({"curves": "SOFR"}, TypeError, "Can't extract `str` to `Vec`", "curves"),
    ({"quotes": {"reference_date": "2025-01-02"}}, TypeError, "not an instance of 'QuoteStore'", "quotes"),
    ({"fixings": {}}, TypeError, "not an instance of 'FixingStore'", "fixings"),
    ({"scenarios": [1]}, TypeError, "not an instance of 'Scenario'", "scenarios"),
    ({"csa_policy": "USD"}, TypeError, "not an instance of 'SingleCurveCSADiscountPolicy'", "csa_policy"),
    ({"quote_level": 1}, CorvaneError, "invalid quote level: expected a quote level enum or string, got int", None),
    ({"quote_level": 1, "curves": "x"}, TypeError, "Can't extract `str` to `Vec`", "curves"),
])
def test_constructor_refusals(kwargs, error, message, note):
    arguments = {"quotes": quote_store(), "curves": curve_configurations(), **kwargs}
    with pytest.raises(error, match=message) as raised:
        corvane.PricingContext(**arguments)
    assert getattr(raised.value, "__notes__", [None]) == [note if note is None else f"while processing '{note}'"]


def test_lifecycle():
    ctx = context()
    for call in (lambda: ctx.evaluate(Trade(swap(), "2025-01-02")), ctx.curves, lambda: ctx.curve(42)):
        with pytest.raises(CorvaneError, match=f"^{re.escape(NOT_INITIALIZED)}$"):
            call()
    assert ctx.__exit__() is False
    assert ctx.initialize() is None and ctx.initialize() is None
    with ctx as entered:
        assert entered is ctx
        kept = ctx.curve("SOFR")
    with pytest.raises(CorvaneError, match="not initialized"):
        ctx.curves()
    assert kept.discount_factor("2026-01-02") < 1.0
    with pytest.raises(ZeroDivisionError):
        with ctx:
            assert len(ctx.curves()) == 2
            1 / 0
    with pytest.raises(CorvaneError, match="not initialized"):
        ctx.curves()


def test_a_failing_build_raises_from_the_with_statement_and_can_be_retried():
    broken = corvane.CurveConfiguration.from_dict({"market_index": "SOFR", "quotes": ["OIS_USD_SOFR_99Y"]})
    ctx = corvane.PricingContext(quote_store(), [broken])
    ran = []
    for _ in range(2):
        with pytest.raises(CorvaneError, match="^bootstrapping discount curves: "):
            with ctx:
                ran.append(True)
    assert ran == []


def test_look_ups(built):
    first, second = built.curve("SOFR"), built.curve(MarketIndex.SOFR)
    assert first is not second and repr(first) == repr(second)
    assert [repr(c) for c in built.curves()] == ["DiscountCurve(market_index='SOFR')",
                                               "DiscountCurve(market_index='TermSOFR3m')"]
    assert built.volatility_surfaces() == [] and built.simulations() == []
    for method, prefix in [(built.curve, "no bootstrapped curve for index 'ESTR'"),
                           (built.volatility_surface, "no volatility surface for index 'ESTR'"),
                           (built.volatility_cube, "no volatility cube for index 'ESTR'"),
                           (built.simulation, "no simulation for index 'ESTR'")]:
        with pytest.raises(CorvaneError, match=f"^{prefix}$"):
            method("ESTR")
    with pytest.raises(CorvaneError, match="^invalid market index: expected a MarketIndex"):
        built.curve(1.5)


def test_scenarios_shift_the_quotes_seen_after_the_build():
    scenario = corvane.Scenario("OIS_USD_SOFR_5Y", 0.01)
    ctx = corvane.PricingContext(quote_store(), curve_configurations(), scenarios=[scenario])
    assert ctx.quotes.value("OIS_USD_SOFR_5Y", "mid") == pytest.approx(0.0355)
    with ctx:
        assert ctx.quotes.value("OIS_USD_SOFR_5Y", "mid") == pytest.approx(0.0455)
        shifted = ctx.evaluate(Trade(swap(), "2025-01-02"), ["FairRate"]).fair_rate
    assert ctx.quotes.value("OIS_USD_SOFR_5Y", "mid") == pytest.approx(0.0455)
    assert str(ctx.reference_date) == "2025-01-02"
    assert shifted > 0.044 and not math.isnan(shifted)
