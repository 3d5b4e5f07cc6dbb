"""Volatilities are held to a plausible range as rates are: a volatility quote or a
model volatility above the bound of its kind (a lognormal volatility above 10, that is
1,000 % a year; a normal volatility or a Gaussian short-rate sigma above 0.5, that is
5,000 bp a year) was given in percent or in basis points, and is refused naming the
quote or the field with the words a rate quote off by a power of ten gets. Each bound
is taken at its value and refused ten times past it."""
import math

import pytest

import market_data
from corvane import (CorvaneError, PricingContext, QuoteStore, SimulationConfiguration, VolatilityCubeConfiguration,
                     VolatilitySurfaceConfiguration, XvaConfig)

BLACK = "a lognormal (Black) volatility is read as a decimal (0.2 is 20 % a year) and is at most 10"
NORMAL = "a normal volatility is read as a decimal rate (0.01 is 100 bp a year) and is at most 0.5"


def written(value):
    return f"{value:g}"


def build(kind, identifier, index, value, volatility_type=None):
    """A context whose one surface or cube is the one quote given."""
    store = QuoteStore.from_dict({"reference_date": "2025-01-02", "quotes": [{"identifier": identifier, "mid": value}]})
    record = {"market_index": index, "quotes": [identifier]}
    if volatility_type:
        record["volatility_type"] = volatility_type
    if kind == "surface":
        objects = {"volatility_surfaces": [VolatilitySurfaceConfiguration.from_dict(record)]}
    else:
        objects = {"volatility_cubes": [VolatilityCubeConfiguration.from_dict(record)]}
    PricingContext(store, [], **objects).initialize()


# (kind, identifier, index, declared type, the bound, the words of the type)
QUOTES = [
    ("surface", "CapletFloorlet_USD_SOFR_3M_1Y_ATM_Straddle_Black", "SOFR", None, 10.0, BLACK),
    ("surface", "CapletFloorlet_CAD_CORRA_3M_1Y_ATM_Straddle_Normal", "CORRA", None, 0.5, NORMAL),
    ("cube", "Swaption_USD_SOFR_1Y_5Y_ATM_Normal", "SOFR", None, 0.5, NORMAL),
    ("cube", "Swaption_EUR_EURIBOR6m_1Y_10Y_ATM_Black", "EURIBOR6m", None, 10.0, BLACK),
    # Option quotes carry no type: the surface's, Black when it declares none.
    ("surface", "EquityCall_USD_XYZ_1Y_Absolute_100", {"Equity": "XYZ"}, None, 10.0, BLACK),
    ("surface", "FxCall_AUDUSD_1Y_ATM_", {"FxPair": {"base": "AUD", "quote": "USD"}}, "Black", 10.0, BLACK),
    ("surface", "FxCall_AUDUSD_1Y_ATM_", {"FxPair": {"base": "AUD", "quote": "USD"}}, "Normal", 0.5, NORMAL),
]


@pytest.mark.parametrize("kind, identifier, index, declared, bound, reading", QUOTES)
def test_a_volatility_quote_is_held_to_the_bound_of_its_type(kind, identifier, index, declared, bound, reading):
    build(kind, identifier, index, bound, declared)
    with pytest.raises(CorvaneError) as info:
        build(kind, identifier, index, 10 * bound, declared)
    assert str(info.value).endswith(
        f"Invalid value error: quote '{identifier}' of {written(10 * bound)} looks off by a power of ten: {reading}")
    assert str(info.value).startswith(f"initializing volatility {kind}s: ")


@pytest.mark.parametrize("identifier, index, value, reading", [
    # The cases: a Black caplet volatility in percent, a normal one in basis
    # points, an equity volatility in percent.
    ("CapletFloorlet_USD_SOFR_3M_1Y_ATM_Straddle_Black", "SOFR", 33.5, BLACK),
    ("CapletFloorlet_CAD_CORRA_3M_1Y_ATM_Straddle_Normal", "CORRA", 85.0, NORMAL),
    ("EquityCall_USD_XYZ_1Y_Absolute_100", {"Equity": "XYZ"}, 25.0, BLACK),
])
def test_a_volatility_in_percent_or_basis_points_is_refused(identifier, index, value, reading):
    with pytest.raises(CorvaneError, match=f"of {written(value)} looks off by a power of ten: "):
        build("surface", identifier, index, value)


SIMULATION = {"market_index": "SOFR", "horizon": "1Y", "n_paths": 4, "seed": 1, "frequency": "Quarterly",
              "day_counter": "Actual365"}


def hull_white(sigma):
    return SimulationConfiguration.from_dict(
        {**SIMULATION, "model": {"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"sigma": sigma}}}}})


def lgm(sigma):
    return SimulationConfiguration.from_dict(
        {**SIMULATION, "model": {"Lgm": {"lambda": 0.03, "parameter_source": {"Fixed": {"sigma": sigma}}}}})


def brownian(volatility):
    return SimulationConfiguration.from_dict({**SIMULATION, "market_index": {"Equity": "XYZ"}, "model": {
        "BrownianMotion": {"parameter_source": {"Fixed": {"volatility": volatility}}}}})


XVA = {"n_paths": 4, "seed": 1, "frequency": "Quarterly"}
LGM = {"market_index": "SOFR", "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}


def xva_sigma(sigma):
    return XvaConfig.from_dict({**XVA, "model_configs": [{**LGM, "parameter_source": {"Fixed": {"sigma": sigma}}}]})


def xva_fx_vol(fx_vol):
    return XvaConfig.from_dict({**XVA, "model_configs": [LGM],
                                "fx_configs": [{"foreign_currency": "EUR", "fx_vol": fx_vol}]})


def refusal_where_used(configuration):
    """The refusal of the context that builds a simulation, or of the run that builds
    an XVA engine, from `configuration`; None when neither refuses."""
    try:
        if isinstance(configuration, XvaConfig):
            with market_data.context() as ctx:
                ctx.run_xva(configuration, [])
        else:
            PricingContext(QuoteStore.from_dict({"reference_date": "2025-01-02", "quotes": []}), [],
                           simulations=[configuration]).initialize()
    except CorvaneError as error:
        return str(error)
    return None


# (how the configuration is read, the bound, the start of the message, its end). The
# reader keeps any volatility; the build that reads it refuses.
MODELS = [
    (hull_white, 0.5, "Invalid value error: Gaussian short-rate sigma", "; in the HullWhite model for SOFR"),
    (lgm, 0.5, "Invalid value error: Gaussian short-rate sigma", "; in the Lgm model for SOFR"),
    (brownian, 10.0, "Invalid value error: Lognormal volatility", "; in the BrownianMotion model for EQ:XYZ"),
    (xva_sigma, 0.5, "Invalid value error: Gaussian short-rate sigma",
     " (field `model_configs[0].parameter_source.Fixed.sigma`)"),
    (xva_fx_vol, 10.0, "Invalid value error: FX model for EUR: fx_vol", " (field `fx_configs[0].fx_vol`)"),
]


@pytest.mark.parametrize("read, bound, head, tail", MODELS,
                         ids=["HullWhite", "Lgm", "BrownianMotion", "XvaSigma", "FxVol"])
def test_a_model_volatility_is_held_to_the_bound_of_its_kind_where_it_is_used(read, bound, head, tail):
    assert "looks off" not in (refusal_where_used(read(bound)) or "")
    refusal = refusal_where_used(read(10 * bound))
    reading = BLACK if bound == 10.0 else NORMAL
    assert f"{head} of {written(10 * bound)} looks off by a power of ten: {reading}{tail}" in refusal


def test_an_lgm_sigma_of_90_bp_given_as_0_9_is_refused():
    assert "Gaussian short-rate sigma of 0.9 looks off by a power of ten" in refusal_where_used(lgm(0.9))


@pytest.mark.parametrize("volatility, shown", [(math.nan, "NaN"), (-0.2, "-0.2"), (math.inf, "inf")])
def test_a_brownian_volatility_outside_its_domain_is_kept_and_refused_where_it_is_used(volatility, shown):
    simulation = brownian(volatility)
    assert repr(simulation.to_dict()["model"]["BrownianMotion"]["parameter_source"]) == repr(
        {"Fixed": {"volatility": volatility}})
    assert refusal_where_used(simulation).endswith(
        f"Lognormal volatility must be finite and non-negative, got {shown}; in the BrownianMotion model for EQ:XYZ")
