"""PricingContext.evaluate_script: the model table (pricer configurations, then
simulation configurations, then the product's own models), the checks in their
order, and the valuation of a simple payment against the curve."""
import math

import numpy as np
import pytest

from corvane import CorvaneError, FixingStore, PricerConfiguration, ScriptedProduct
import market_data
from explore_market import HULL_WHITE, context, simulation_configuration

PAYMENT = {"events": [{"date": "2026-01-02", "code": "v = 0; v pays 100;"}], "currency": "USD"}
BROWNIAN = {"BrownianMotion": {"parameter_source": {"Fixed": {"volatility": 0.2}}, "dividend_rate": None}}


def hull_white(alpha):
    return {"HullWhite": {"alpha": alpha, "parameter_source": {"Fixed": {"sigma": 0.01}}}}


def lgm(reversion):
    return {"Lgm": {"lambda": reversion, "parameter_source": {"Fixed": {"sigma": 0.01}}}}


def product(*models, **fields):
    return {**PAYMENT, "models": [{"market_index": index, "model": model} for index, model in models], **fields}


def pricer(model):
    return PricerConfiguration.from_dict({"instrument_type": "EuropeanSwaption", "pricer": "HullWhiteClosedForm",
                                          "models": [{"market_index": "SOFR", "model": model}]})


@pytest.fixture(scope="module")
def plain():
    ctx = context(simulations=[])
    with ctx:
        yield ctx


def test_a_payment_is_valued_on_the_curve(plain):
    script = product(("SOFR", HULL_WHITE))
    result = plain.evaluate_script(script)
    assert list(result) == ["v"] and isinstance(result["v"], float)
    assert result["v"] == pytest.approx(100 * plain.curve("SOFR").discount_factor("2026-01-02"), rel=1e-4)
    assert result == plain.evaluate_script(script, n_paths=1000, seed=42)
    assert result == plain.evaluate_script(ScriptedProduct.from_dict(script))
    assert plain.evaluate_script(product(("SOFR", lgm(0.03))), 50, 7) != plain.evaluate_script(
        product(("SOFR", lgm(0.03))), 50, 8)


def test_a_long_single_step_keeps_the_payment_on_the_curve(plain):
    # One step of fifteen years under mean reversion: the state's step carries the
    # variance the numeraire assumes, so the payment is not discounted away.
    script = {**product(("SOFR", lgm(0.03))), "events": [{"date": "2040-01-02", "code": "v = 0; v pays 100;"}]}
    assert plain.evaluate_script(script)["v"] == pytest.approx(
        100 * plain.curve("SOFR").discount_factor("2040-01-02"), rel=1e-2)


# A caplet on a SOFR fixing three years out, which the mean reversion moves.
CAPLET = {"events": [{"date": "2029-01-02", "code": 'r = RateIndex("SOFR", "2029-01-02", "2029-07-02"); '
                                                    'v = 0; v pays 1000000 * max(r - 0.03, 0.0);'}],
          "currency": "USD"}


# A model without mean reversion is an Lgm with lambda 0 or a Hull-White model with
# alpha 0, and the value moves continuously to it.
@pytest.mark.parametrize("model", [lgm(0.0), lgm(-0.0), hull_white(0.0), hull_white(-0.0)])
def test_zero_mean_reversion_is_accepted(plain, model):
    assert math.isfinite(plain.evaluate_script({**CAPLET, "models": [{"market_index": "SOFR", "model": model}]},
                                               n_paths=200)["v"])


def test_a_script_value_is_continuous_as_alpha_goes_to_zero(plain):
    def caplet(alpha):
        script = {**CAPLET, "models": [{"market_index": "SOFR", "model": hull_white(alpha)}]}
        return plain.evaluate_script(script, n_paths=2000, seed=3)["v"]

    at_zero = caplet(0.0)
    assert at_zero > 0
    assert caplet(1e-8) == pytest.approx(at_zero, rel=1e-7)
    # A faster reversion narrows the rate's spread.
    assert caplet(0.05) < at_zero


@pytest.mark.parametrize("script, message", [
    # The product keeps its models as given; the valuation that reads one refuses it.
    (product(("SOFR", hull_white(math.nan))), "Invalid value error: alpha must be finite and from -0.05 to 5, got "
                                              "NaN; in the HullWhite model for SOFR"),
    (product(("SOFR", hull_white(-0.06))), "Invalid value error: alpha must be finite and from -0.05 to 5, got "
                                           "-0.06; in the HullWhite model for SOFR"),
    (product(("SOFR", lgm(-0.01))), "Invalid value error: lambda must be finite and from 0 to 5, got -0.01; in the "
                                    "Lgm model for SOFR"),
    # A Hull-White alpha below 0, which simulations and bond pricers take, a script does not.
    (product(("SOFR", hull_white(-0.01))), "rate model mean reversion must be finite and non-negative; alpha is -0.01; "
                                           "in the HullWhite model for SOFR"),
    (product(), "no rate model configured for script discount index 'SOFR'; supply script.models or context model "
                "configurations"),
    (product(("SOFR", HULL_WHITE), currency="EUR"),
     "scripts outside the context base currency require an explicit discount_index"),
    (product(("SOFR", HULL_WHITE), ("TermSOFR3m", HULL_WHITE), ("ESTR", HULL_WHITE)),
     "no bootstrapped curve for script model 'ESTR'"),
    (product(("SOFR", HULL_WHITE), ("SOFRCompounded", BROWNIAN)),
     "no bootstrapped curve for script model 'SOFRCompounded'"),
    (product(("SOFR", HULL_WHITE), ("ESTR", HULL_WHITE), discount_index="ESTR"),
     "no bootstrapped curve for script model 'ESTR'"),
    ({"events": [], "currency": "USD"}, None),
    ({"currency": "USD"}, "invalid scripted product: missing field `events`"),
])
def test_refusals(plain, script, message):
    if message is None:
        with pytest.raises(ValueError, match="^a script must contain at least one event$"):
            plain.evaluate_script(script)
        return
    with pytest.raises(CorvaneError) as raised:
        plain.evaluate_script(script)
    assert str(raised.value) == message


SEED_RANGE = "seed must be an integer from 0 to 2**64 - 1, got "
# The one path-count range of XVA runs, simulations and scripts.
PATH_RANGE = "from 1 to 4294967296 (2**32), got "


# One exception per kind of bad argument: ValueError for an integer out of range,
# TypeError for what is no integer, each naming the argument.
@pytest.mark.parametrize("arguments, error, message", [
    ({"n_paths": 0}, ValueError, "n_paths must be positive, " + PATH_RANGE + "0"),
    ({"n_paths": -1}, ValueError, "n_paths must be " + PATH_RANGE + "-1"),
    ({"n_paths": 2 ** 32 + 1}, ValueError, "n_paths must be " + PATH_RANGE + "4294967297"),
    ({"n_paths": 2 ** 64}, ValueError, "n_paths must be " + PATH_RANGE + "18446744073709551616"),
    ({"seed": -1}, ValueError, SEED_RANGE + "-1"),
    ({"seed": -2 ** 70}, ValueError, SEED_RANGE + str(-2 ** 70)),
    ({"seed": 2 ** 64}, ValueError, SEED_RANGE + "18446744073709551616"),
    ({"n_paths": 2 ** 63}, ValueError, "n_paths must be " + PATH_RANGE + "9223372036854775808"),
    ({"n_paths": True}, TypeError, "PricingContext.evaluate_script() n_paths takes an integer, got bool True"),
    ({"n_paths": np.bool_(True)}, TypeError,
     "PricingContext.evaluate_script() n_paths takes an integer, got bool True"),
    ({"n_paths": 1.5}, TypeError, "'float' object cannot be interpreted as an integer"),
    ({"seed": "7"}, TypeError, "'str' object cannot be interpreted as an integer"),
])
def test_path_count_and_seed_conversions(plain, arguments, error, message):
    with pytest.raises(error) as raised:
        plain.evaluate_script(product(("SOFR", HULL_WHITE)), **arguments)
    assert str(raised.value) == message
    if arguments != {"n_paths": 0}:
        assert raised.value.__notes__ == [f"while processing '{next(iter(arguments))}'"]


def test_the_largest_seed_is_a_seed(plain):
    script = product(("SOFR", HULL_WHITE))
    largest = plain.evaluate_script(script, n_paths=4, seed=2 ** 64 - 1)
    assert largest == plain.evaluate_script(script, n_paths=4, seed=2 ** 64 - 1) and math.isfinite(largest["v"])


def test_checks_before_the_product_is_read():
    ctx = context(simulations=[])
    with pytest.raises(CorvaneError, match="^PricingContext is not initialized"):
        ctx.evaluate_script({"not": "a product"}, n_paths=0)
    with ctx:
        with pytest.raises(ValueError, match=r"^n_paths must be positive, from 1 to 4294967296 \(2\*\*32\), got 0$"):
            ctx.evaluate_script({"not": "a product"}, n_paths=0)
        for largest in (2 ** 32, np.int64(2 ** 32)):  # taken: the product is what is refused
            with pytest.raises(CorvaneError, match="^invalid scripted product"):
                ctx.evaluate_script({"not": "a product"}, n_paths=largest)
    with pytest.raises(TypeError):
        ctx.evaluate_script()


def test_later_model_sources_win():
    """A pricer configuration's model is replaced by a simulation configuration's,
    and both by the product's; Brownian models outside the product are skipped."""
    # A model calibrated to a surface the context lacks fails only where it is used.
    broken = pricer({"HullWhite": {"alpha": 0.03, "parameter_source": {"Calibrated": {
        "source": {"Surface": {"market_index": "ESTR"}}}}}})
    missing = "Not found error: Volatility surface not found for index ESTR"
    fixings = FixingStore()
    fixings.add("SOFR", "2025-01-02", 0.04)  # the spot of a lognormal SOFR simulation
    cases = [
        ([], [], missing),
        ([simulation_configuration("SOFR", HULL_WHITE)], [], None),
        ([simulation_configuration("SOFR", BROWNIAN)], [], missing),
        ([], [("SOFR", HULL_WHITE)], None),
        ([simulation_configuration("SOFR", HULL_WHITE)], [("SOFR", BROWNIAN)],
         "script rate model 'SOFR' must be Lgm or HullWhite"),
    ]
    for simulations, models, message in cases:
        ctx = context(simulations=simulations, pricer_configurations=[broken], fixings=fixings)
        with ctx:
            if message is None:
                assert "v" in ctx.evaluate_script(product(*models), n_paths=20)
            else:
                with pytest.raises(CorvaneError, match="^" + message):
                    ctx.evaluate_script(product(*models), n_paths=20)


def test_the_control_variate_keeps_the_expectation(plain):
    """A payment made before its event is worth 100 deflated at the event: the control
    variate must not pull it towards the payment date's discount factor; with and without
    the control the means agree within the simulation's error."""
    df = plain.curve("SOFR").discount_factor
    before = product(("SOFR", lgm(0.03)))
    before["events"] = [{"date": "2026-01-02", "code": 'x = 0; x pays 100 on "2025-06-01";'}]
    controlled = plain.evaluate_script({**before, "result_variable": "x"}, n_paths=4000)["x"]
    assert controlled == pytest.approx(100 * df("2026-01-02"), abs=0.3)
    assert controlled == pytest.approx(plain.evaluate_script(before, n_paths=4000)["x"], abs=0.3)

    mixed = product(("SOFR", lgm(0.03)))
    mixed["events"] = [
        {"date": "2026-01-02", "code": 'x = 0; x pays 100 on "2025-06-01"; x pays 100 on "2026-07-01"; '
                                       'f = RateIndex("SOFR", "2025-07-01", "2026-01-02");'},
        {"date": "2026-07-01", "code": 'x pays 1000 * RateIndex("SOFR", "2026-07-01", "2027-01-04") '
                                       'on "2027-01-04"; x pays 50 * DF("2026-03-01");'},
    ]
    plain_mean = plain.evaluate_script(mixed, n_paths=4000)["x"]
    assert plain.evaluate_script({**mixed, "result_variable": "x"}, n_paths=4000)["x"] == pytest.approx(
        plain_mean, abs=0.5)


@pytest.mark.parametrize("code", [
    'v = Spot("EUR", "JPY");',
    'v = Spot("USD", "EUR");',
    'v = Spot("EUR");',
    'v = Spot("EUR", "USD", "2026-06-01");',
    'v = 0; v pays 100 in "JPY";',
])
def test_fx_without_a_model_is_refused(plain, code):
    script = {**product(("SOFR", HULL_WHITE)), "events": [{"date": "2026-01-02", "code": code}]}
    with pytest.raises(CorvaneError, match="builds no FX or equity model"):
        plain.evaluate_script(script, n_paths=4)


def test_fx_in_the_product_currency_is_one(plain):
    script = {**product(("SOFR", HULL_WHITE)),
              "events": [{"date": "2026-01-02", "code": 'v = 0; v pays 100 in "USD"; s = Spot("USD", "USD");'}]}
    result = plain.evaluate_script(script, n_paths=1000)
    assert result["s"] == pytest.approx(1.0, abs=1e-12)
    assert result["v"] == pytest.approx(plain.evaluate_script(product(("SOFR", HULL_WHITE)))["v"])


# One table of script messages: each refusal says what was written and what to fix.
ARRAY_THEN = 'a = [1];\n'


@pytest.mark.parametrize("events, fragment", [
    ([("2026-01-02", ARRAY_THEN + "if 0 < a { x = 1; } else { x = 0; }")],
     "comparison '<' at line 2, column"),
    ([("2026-01-02", ARRAY_THEN + "x = 0; if a >= 0 { x = 1; }")], "'>=' expects a number, found an array"),
    ([("2026-01-02", "x = 1e6;")], "numbers are written without an exponent (1000000, not 1e6"),
    ([("2026-01-02", "x = 2.5e-3;")], "Invalid numeric literal starting '2.5e': numbers are written without"),
    ([("2026-01-02", "x = 0; x pays 2e6;")], "numbers are written without an exponent"),
    ([("2026-01-02", "x = " + "9" * 400 + ";")], "the number does not fit a 64-bit float at line 1, column 5"),
    ([("2026-01-02", "x = max(1);")], "Invalid number of arguments: max takes 2 to 100 arguments, found 1"),
    ([("2026-01-02", "x = exp(1, 2);")], "exp takes 1 argument, found 2"),
    ([("2026-01-02", 'value = 0; value pays 1 at "2026-04-02";')],
     "Error at line 1, column 25: Expected 'on' before the payment date, found 'at'"),
    ([("2026-01-02", "notional = 5; x = 0; x pays 100 notional;")],
     "'pays' expects one amount expression, found another one starting with 'notional'"),
    ([("2026-01-02", 'x = DF("2026-02-30");')],
     'parsing date "2026-02-30" (YYYY-MM-DD) at line 1, column'),
    ([("2026-01-02", 'x = RateIndex("SOFR", "2026-07-02", "2026-01-02");')],
     'RateIndex("SOFR", "2026-07-02", "2026-01-02"): the period must end after it starts'),
    ([("2026-01-02", 'x = RateIndex("SOFR", "2026-01-02", "2026-01-02");')], "the period must end after it starts"),
    ([("2024-12-31", "x = 1;")],
     "scripted event dates cannot precede the reference date: event 0 dated 2024-12-31, reference date 2025-01-02"),
    ([("2026-01-02", "x = 1;"), ("2025-06-02", "y = 1;")],
     "scripted events must be ordered by date: event 1 dated 2025-06-02 follows event 0 dated 2026-01-02"),
    ([("2026-01-02", 'x = RateIndex("TermSOFR3m", "2026-01-02", "2026-04-02");')],
     "script event 0 dated 2026-01-02 reads RateIndex on TermSOFR3m: the context has no curve for it and no rate "
     "model; add a curve configuration for TermSOFR3m to the context and add a model for TermSOFR3m to the "
     "product's models or to the context's pricer or simulation configurations"),
    ([("2026-01-02", "x = 1;"), ("2026-06-01", 'y = Spot("EUR");')],
     "script event 1 dated 2026-06-01 reads the FX rate EUR/USD (a Spot on a currency or a payment in another "
     "currency): this valuation builds no FX or equity model, so it values scripts that read no FX rate and no "
     "spot and pay in their own currency"),
    ([("2026-01-02", 'x = 0; x pays 100 in "EUR";')], "reads the FX rate EUR/USD"),
    ([("2026-01-02", "x = 0; x pays 0 / 0;")],
     "script variable 'x' is NaN on path 0 from event 0 dated 2026-01-02 on: a result must be a finite number"),
    ([("2026-01-02", "x = 1;"), ("2026-06-01", "y = 0; y = 1 / y;")],
     "script variable 'y' is inf on path 0 from event 1 dated 2026-06-01 on"),
])
def test_script_messages(plain, events, fragment):
    script = {**product(("SOFR", HULL_WHITE)), "events": [{"date": d, "code": c} for d, c in events]}
    with pytest.raises(CorvaneError) as raised:
        plain.evaluate_script(script, n_paths=20)
    assert fragment in str(raised.value)
    assert "pilot path" not in str(raised.value)


def test_a_curve_without_a_model_is_named():
    with market_data.context() as ctx:
        script = {**product(("SOFR", HULL_WHITE)), "events": [
            {"date": "2026-01-02", "code": 'x = RateIndex("TermSOFR3m", "2026-01-02", "2026-04-02");'}]}
        with pytest.raises(CorvaneError, match="reads RateIndex on TermSOFR3m: the context has the curve but no rate "
                                               "model for it; add a model for TermSOFR3m to the product's models"):
            ctx.evaluate_script(script, n_paths=20)


@pytest.mark.parametrize("n_paths", [4, 16, 100])
def test_the_result_variable_must_be_a_number_on_a_pilot_path(plain, n_paths):
    script = {**product(("SOFR", HULL_WHITE)), "result_variable": "w",
              "events": [{"date": "2026-01-02", "code": 'v = 0; v pays 100; w = "text";'}]}
    expected = ("result variable did not produce a numeric pilot value" if n_paths >= 16
                else "result variable 'w' must hold a number, found a text")
    with pytest.raises(CorvaneError, match=expected):
        plain.evaluate_script(script, n_paths=n_paths)


def test_only_the_end_of_a_path_must_be_finite(plain):
    # An infinity on the way (division by zero, as in floating point) is no result.
    script = {**product(("SOFR", HULL_WHITE)),
              "events": [{"date": "2026-01-02", "code": "y = 1 / 0; z = -y; y = 2; z = 3;"}]}
    assert plain.evaluate_script(script, n_paths=20) == {"y": 2.0, "z": 3.0}


def test_a_variable_with_one_value_on_every_path_is_that_value(plain):
    script = {**product(("SOFR", lgm(0.03))), "result_variable": "v",
              "events": [{"date": "2026-01-02", "code": "v = 0; v pays 100; notional = 5; rate = 0.1; k = 1 / 3;"}]}
    for n_paths in (7, 1000, 1003):
        result = plain.evaluate_script(script, n_paths=n_paths)
        assert (result["notional"], result["rate"], result["k"]) == (5.0, 0.1, 1 / 3)


def test_a_control_that_overflows_leaves_a_finite_result_as_it_is(plain):
    # Under a sigma of 0.5 with a slow mean reversion the deflated discount factor to
    # 2150 leaves the range of a double on some paths: the control estimates nothing
    # and the result keeps its plain mean, here exactly the constant it holds on every
    # path.
    wild = {"Lgm": {"lambda": 0.012, "parameter_source": {"Fixed": {"sigma": 0.5}}}}
    script = {**product(("SOFR", wild)), "events": [{"date": "2026-01-02", "code": "v = 1;"},
                                                    {"date": "2027-01-04", "code": 'x = DF("2150-01-02");'}]}
    assert plain.evaluate_script(script, n_paths=1000)["v"] == 1.0
    assert plain.evaluate_script({**script, "result_variable": "v"}, n_paths=1000)["v"] == 1.0


def test_a_result_whose_mean_is_not_finite_is_refused_naming_it(plain):
    # Every path ends finite, but half of them at the largest double and half at its
    # negative: no mean of them is a number a double holds on the way.
    big = "1.7 * " + " * ".join(["1" + "0" * 44] * 7)  # 1.7e308, written without an exponent
    code = f'm = {big}; v = 0; if DF("2027-01-04") > 0.96 {{ v = m; }} else {{ v = -m; }}'
    script = {**product(("SOFR", lgm(0.03))), "result_variable": "v", "events": [{"date": "2026-01-02", "code": code}]}
    with pytest.raises(CorvaneError, match="^Evaluation error: result variable 'v' has the mean (NaN|inf|-inf) over "
                                           "1000 paths: a result must be a finite number"):
        plain.evaluate_script(script, n_paths=1000)


LGM = lgm(0.03)


@pytest.fixture(scope="module")
def two_curves():
    with market_data.context() as ctx:
        yield ctx


@pytest.mark.parametrize("event, code, exact", [
    # A discount bond on TermSOFR3m observed at the event and deflated by the SOFR numeraire.
    ("2030-01-02", 'x = 0; x pays 100 * DF("2035-01-02", "TermSOFR3m");',
     lambda s, t: 100 * s("2030-01-02") * t("2035-01-02") / t("2030-01-02")),
    # A TermSOFR3m rate paid at the end of its period, with its Actual360 accrual.
    ("2027-01-04", 'x = 0; x pays 1000 * RateIndex("TermSOFR3m", "2027-01-04", "2027-04-05") on "2027-04-05";',
     lambda s, t: 1000 * (t("2027-01-04") / t("2027-04-05") - 1) / (91 / 360) * s("2027-04-05")),
])
def test_the_control_variate_keeps_the_expectation_on_a_second_curve(two_curves, event, code, exact):
    """Both curves are simulated with the same model, so the exact values are the
    discount factors above; with and without the control the means agree with them."""
    script = {**product(("SOFR", LGM), ("TermSOFR3m", LGM)), "events": [{"date": event, "code": code}]}
    value = exact(two_curves.curve("SOFR").discount_factor, two_curves.curve("TermSOFR3m").discount_factor)
    controlled = two_curves.evaluate_script({**script, "result_variable": "x"}, n_paths=20000)["x"]
    assert controlled == pytest.approx(value, rel=2e-4)
    assert two_curves.evaluate_script(script, n_paths=20000)["x"] == pytest.approx(value, rel=2e-3)


def test_events_on_one_date_read_their_own_lookups(plain):
    df = plain.curve("SOFR").discount_factor
    script = {**product(("SOFR", LGM)), "result_variable": "v", "events": [
        {"date": "2026-01-02", "code": 'a = DF("2027-01-04");'},
        {"date": "2026-01-02", "code": 'v = 0; v pays 100; b = DF("2028-01-03");'},
        {"date": "2026-01-02", "code": 'c = RateIndex("SOFR", "2026-01-02", "2026-07-02"); d = DF("2026-07-02");'},
        {"date": "2026-07-02", "code": 'e = DF("2027-01-04");'},
    ]}
    result = plain.evaluate_script(script, n_paths=4000)
    # Plain means of undeflated look-ups: forward discount factors to within the
    # simulation's convexity and error.
    assert result["a"] == pytest.approx(df("2027-01-04") / df("2026-01-02"), rel=2e-3)
    assert result["b"] == pytest.approx(df("2028-01-03") / df("2026-01-02"), rel=5e-3)
    assert result["d"] == pytest.approx(df("2026-07-02") / df("2026-01-02"), rel=1e-3)
    assert result["e"] == pytest.approx(df("2027-01-04") / df("2026-07-02"), rel=2e-3)
    assert result["v"] == pytest.approx(100 * df("2026-01-02"), rel=1e-4)
