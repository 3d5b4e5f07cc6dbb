"""PricingContext.evaluate_script: the model table (pricer configurations, then
simulation configurations, then the product's own models), the checks in their
order, and the valuation of a simple payment against the curve."""
import math

import pytest

from corvane import CorvaneError, FixingStore, PricerConfiguration, ScriptedProduct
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


@pytest.mark.parametrize("reversion", [0.0, -0.0])
def test_zero_mean_reversion_is_accepted(plain, reversion):
    assert "v" in plain.evaluate_script(product(("SOFR", hull_white(reversion))), n_paths=20)


@pytest.mark.parametrize("script, message", [
    (product(("SOFR", hull_white(math.nan))),
     "invalid scripted product: Invalid value error: HullWhite alpha must be finite and non-negative, got NaN"),
    (product(("SOFR", lgm(-0.01))),
     "invalid scripted product: Invalid value error: Lgm lambda must be finite and non-negative, got -0.01"),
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


@pytest.mark.parametrize("arguments, error, note", [
    ({"n_paths": 0}, ValueError, None),
    ({"n_paths": -1}, OverflowError, "while processing 'n_paths'"),
    ({"seed": 2 ** 64}, OverflowError, "while processing 'seed'"),
    ({"n_paths": 1.5}, TypeError, "while processing 'n_paths'"),
])
def test_path_count_and_seed_conversions(plain, arguments, error, note):
    with pytest.raises(error) as raised:
        plain.evaluate_script(product(("SOFR", HULL_WHITE)), **arguments)
    if note is None:
        assert str(raised.value) == "n_paths must be positive"
    else:
        assert raised.value.__notes__ == [note]


def test_checks_before_the_product_is_read():
    ctx = context(simulations=[])
    with pytest.raises(CorvaneError, match="^PricingContext is not initialized"):
        ctx.evaluate_script({"not": "a product"}, n_paths=0)
    with ctx:
        with pytest.raises(ValueError, match="^n_paths must be positive$"):
            ctx.evaluate_script({"not": "a product"}, n_paths=0)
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
    with pytest.raises(CorvaneError, match="FX model for (EUR|JPY) against USD"):
        plain.evaluate_script(script, n_paths=4)


def test_fx_in_the_product_currency_is_one(plain):
    script = {**product(("SOFR", HULL_WHITE)),
              "events": [{"date": "2026-01-02", "code": 'v = 0; v pays 100 in "USD"; s = Spot("USD", "USD");'}]}
    result = plain.evaluate_script(script, n_paths=1000)
    assert result["s"] == pytest.approx(1.0, abs=1e-12)
    assert result["v"] == pytest.approx(plain.evaluate_script(product(("SOFR", HULL_WHITE)))["v"])
