"""Every XVA figure of an accepted input is finite: CSA terms, engine configurations and
model parameters drawn over hostile numbers are either refused (when read or when the
run overflows) or run to finite figures, on a small netting set."""
import math

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from corvane import CorvaneError, CsaTerms, NettingSet, Swap, Trade, XvaConfig
from explore_market import context

HOSTILE = [math.nan, math.inf, -math.inf, 1e308, -1e308, 1e300, 1.5, 1.0, -1.0, -5e-324, 5e-324]


# A hostile number, any float, or one from the range a desk would use.
def number(low, high):
    return st.one_of(st.sampled_from(HOSTILE), st.floats(allow_nan=True, allow_infinity=True), st.floats(low, high))


csa_terms = st.fixed_dictionaries({
    "credit_spread": number(0.0, 0.2),
    "recovery": number(0.0, 0.99),
    "funding_spread": number(-0.02, 0.05),
}, optional={
    "variation_margin": st.booleans(),
    "counterparty_threshold": number(0.0, 1e7),
    "own_threshold": number(0.0, 1e7),
    "minimum_transfer_amount": number(0.0, 1e6),
})

configs = st.fixed_dictionaries({
    "n_paths": st.integers(1, 6),
    "seed": st.integers(0, 2 ** 64 - 1),
    "frequency": st.sampled_from(["Annual", "Semiannual", "Quarterly", "Monthly", "Weekly"]),
    "lambda": number(0.0, 0.5),
    "sigma": number(0.0, 0.05),
})


@pytest.fixture(scope="module")
def xva_context():
    ctx = context(simulations=[])
    with ctx:
        yield ctx


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(terms=csa_terms, config=configs)
def test_accepted_inputs_give_finite_figures(xva_context, terms, config):
    try:
        csa = CsaTerms("SOFR", "USD", terms.pop("credit_spread"), terms.pop("recovery"), terms.pop("funding_spread"),
                       **terms)
        xva_config = XvaConfig.from_dict({
            "model_configs": [{"market_index": "SOFR", "lambda": config["lambda"],
                               "parameter_source": {"Fixed": {"sigma": config["sigma"]}}}],
            "n_paths": config["n_paths"], "seed": config["seed"], "frequency": config["frequency"]})
        trade = Trade(Swap("S", "2025-01-06", "2027-01-06", 1e7, 0.035, "USD", "SOFR"), "2025-01-02", "PayShort")
        result = xva_context.run_xva(xva_config, [NettingSet("client", [trade], csa)])
    except (CorvaneError, ValueError):
        return  # refused where it was read or run: nothing to check
    assert all(math.isfinite(v) for v in result.xva_values["value"]), result.xva_values
    assert all(math.isfinite(v) for v in result.sensitivities["value"])
    for profile in result.exposures:
        frame = profile.to_dataframe()
        assert all(math.isfinite(v) for column in ("epe", "ene", "ee") for v in frame[column])


# Mean reversions so fast that the state's variance overflows within a step are
# refused where the configuration is read; at the top of the range the integrals of
# the short rate that running overnight coupons read are planned in a bounded number
# of pieces, and the run ends, refused or finite.
@pytest.mark.parametrize("mean_reversion", [1e300, 8.6e8, 50.0, 5.0])
@pytest.mark.parametrize("frequency", ["Weekly", "Annual"])
def test_a_running_overnight_coupon_under_a_huge_mean_reversion(xva_context, mean_reversion, frequency):
    form = {"model_configs": [{"market_index": "SOFR", "lambda": mean_reversion,
                               "parameter_source": {"Fixed": {"sigma": 0.01}}}],
            "n_paths": 4, "seed": 3, "frequency": frequency}
    xva_config = XvaConfig.from_dict(form)
    trade = Trade(Swap("S", "2025-01-06", "2027-01-06", 1e7, 0.035, "USD", "SOFR"), "2025-01-02", "PayShort")
    if mean_reversion > 5.0:
        with pytest.raises(CorvaneError, match="LgmModelConfig lambda must be finite and from 0 to 5, got "):
            xva_context.run_xva(xva_config, [NettingSet("client", [trade], CsaTerms("SOFR", "USD", 0.01, 0.4))])
        return
    try:
        result = xva_context.run_xva(xva_config, [NettingSet("client", [trade], CsaTerms("SOFR", "USD", 0.01, 0.4))])
    except CorvaneError as refused:
        assert "not finite" in str(refused)
        return
    assert all(math.isfinite(v) for v in result.xva_values["value"]), result.xva_values
