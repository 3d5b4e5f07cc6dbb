"""XVA figures against independent computations: exposures in the forward measure
of their date, the CVA from the EPE, and sensitivities against full rebuilds."""
import functools
import math

import numpy as np
import pytest

from corvane import (CsaTerms, CurveConfiguration, NettingSet, PricingContext, Swap, Trade, XvaConfig,
                     ZeroRateTermStructure)
from explore_market import OIS, context, quote_store
from xva_data import xva_context  # noqa: F401 (fixture)


LAMBDA, SIGMA = 0.03, 0.01
LGM_CONFIG = {"model_configs": [{"market_index": "SOFR", "lambda": LAMBDA,
                                 "parameter_source": {"Fixed": {"sigma": SIGMA}}}],
              "seed": 7, "frequency": "Quarterly"}
HAZARD_CSA = CsaTerms("SOFR", "USD", 0.006, 0.4)  # hazard rate 0.006 / 0.6 = 1 %


def years(date):
    """Model time: Actual365 from the reference date."""
    return int((np.datetime64(date) - np.datetime64("2025-01-02")) / np.timedelta64(1, "D")) / 365.0


def lgm_h(t):
    return (1.0 - math.exp(-LAMBDA * t)) / LAMBDA


def lgm_zeta(t):
    return SIGMA ** 2 * (math.exp(2.0 * LAMBDA * t) - 1.0) / (2.0 * LAMBDA)


@pytest.fixture(scope="module")
def payer_run(xva_context):
    """A 10Y payer swap on 10m over 10,000 paths, its cash flows and the SOFR curve."""
    # It starts on the reference date, so that its reset dates lie on the exposure grid.
    trade = Trade(Swap("P10", "2025-01-02", "2035-01-02", 1e7, 0.035, "USD", "SOFR"), "2025-01-02", "PayShort")
    flows = xva_context.evaluate(trade, ["Cashflows"]).cashflows
    result = xva_context.run_xva(XvaConfig.from_dict({**LGM_CONFIG, "n_paths": 10000}),
                                 [NettingSet("client", [trade], HAZARD_CSA)])
    return result, flows, xva_context.curves()[0]


@pytest.mark.parametrize("date", ["2026-01-02", "2029-01-02", "2030-01-02", "2031-01-02"])
def test_exposure_at_a_reset_date_is_the_payer_swaption(payer_run, date):
    # At a reset date t the swap is worth N (1 - P(t, T_n)) - sum c_i P(t, T_i), each
    # bond P(0, T) / P(0, t) exp(-(H(T) - H(t)) x - (H(T)^2 - H(t)^2) zeta(t) / 2) in the
    # state x ~ N(0, zeta(t)) of the model's measure. Its expected positive part under
    # the t-forward measure, times P(0, t), is the payer swaption: a one-dimensional
    # integral of the value weighted by N(0) / (N(t, x) P(0, t)) = exp(-H x - H^2 zeta / 2).
    # EE(t) P(0, t) is the integral of the value itself: today's value of the flows
    # after t. The tolerances are about three standard errors of 10,000 paths.
    result, flows, curve = payer_run
    profile = result.exposures[0].to_dataframe().set_index("date")
    t, p0t = years(date), curve.discount_factor(date)
    h, z = lgm_h(t), lgm_zeta(t)
    x = np.linspace(-8.0, 8.0, 4001) * math.sqrt(z)

    def bond(maturity):
        big_h = lgm_h(years(maturity))
        return curve.discount_factor(maturity) / p0t * np.exp(-(big_h - h) * x - 0.5 * (big_h ** 2 - h ** 2) * z)

    payments = [(str(row.payment_date)[:10], row.type, row.amount) for row in flows.itertuples()]
    last = max(p for p, kind, _ in payments if kind == "FloatingRateCoupon")
    value = 1e7 * (1.0 - bond(last))
    for payment, kind, amount in payments:
        if kind == "FixedRateCoupon" and payment > date:
            value = value - amount * bond(payment)
    density = np.exp(-x * x / (2.0 * z)) / math.sqrt(2.0 * math.pi * z) * np.exp(-h * x - 0.5 * h * h * z)
    swaption = np.trapezoid(density * np.maximum(value, 0.0), x) * p0t
    remaining = np.trapezoid(density * value, x) * p0t
    assert profile.loc[date, "epe"] * p0t == pytest.approx(swaption, rel=0.015)
    assert profile.loc[date, "ee"] * p0t == pytest.approx(remaining, abs=2500.0)


def test_cva_is_the_discounted_epe_over_the_default_probabilities(payer_run):
    result, _, curve = payer_run
    profile = result.exposures[0].to_dataframe()
    survival = [math.exp(-0.01 * years(d)) for d in profile["date"]]
    expected = 0.6 * sum(profile["epe"][i] * curve.discount_factor(profile["date"][i]) * (survival[i - 1] - survival[i])
                         for i in range(1, len(profile)))
    assert result.xva_values["value"][0] == pytest.approx(expected, rel=1e-9)


@pytest.mark.parametrize("day_counter", ["Actual360", "Actual365"])
def test_exposure_at_the_reference_date_is_the_pricers_value(day_counter):
    configuration = CurveConfiguration.from_dict({"market_index": "SOFR", "day_counter": day_counter,
                                                  "quotes": [f"OIS_USD_SOFR_{tenor}" for tenor, _ in OIS]})
    ctx = PricingContext(quote_store(), [configuration])
    with ctx:
        for rate in (0.02, 0.035, 0.05):
            trade = Trade(Swap("S", "2025-01-06", "2030-01-06", 1e7, rate, "USD", "SOFR"), "2025-01-02", "PayShort")
            price = ctx.evaluate(trade, ["Value"]).price
            result = ctx.run_xva(XvaConfig.from_dict({**LGM_CONFIG, "n_paths": 2}),
                                 [NettingSet("c", [trade], HAZARD_CSA)])
            frame = result.exposures[0].to_dataframe()
            assert frame["date"][0] == "2025-01-02"
            assert frame["ee"][0] == pytest.approx(price, rel=1e-12, abs=1e-6)


CALIBRATED_LGM = {"Calibrated": {"source": {"Cube": {"market_index": "SOFR"}},
                                 "calibration_basket": {"expiries": ["1Y", "2Y"], "tenors": ["5Y"], "strike": "Atm"}}}


# A funding-spread curve given directly as labelled zero rates, not bootstrapped from quotes.
FUNDING_DATES = ["2026-01-02", "2028-01-02", "2030-01-02", "2036-01-02"]
FUNDING_RATES = (0.002, 0.003, 0.004, 0.005)


def funding_spread_curve(rates):
    return ZeroRateTermStructure.from_dict({
        "reference_date": "2025-01-02", "dates": FUNDING_DATES, "rates": list(rates),
        "rate_definition": {"day_counter": "Actual365", "compounding": "Continuous", "frequency": "Annual"},
        "interpolator": "Linear", "enable_extrapolation": True,
        "pillar_labels": [f"FUNDING_USD_{date}" for date in FUNDING_DATES]})


@functools.lru_cache(maxsize=None)
def xva_total(calibrated=False, quote=None, shift=0.0, funding_rates=None, **csa_shift):
    """CVA + FVA of a 10Y payer swap and the run's sensitivities, from a context
    rebuilt with one quote shifted (funded on a spread curve of the given rates
    when there are any); the same seed on every run."""
    ctx = context(simulations=[], quotes=quote_store(quote, shift))
    terms = {"credit_spread": 0.006, "recovery": 0.4, "funding_spread": 0.004}
    for key, value in csa_shift.items():
        terms[key] += value
    if funding_rates is not None:
        terms["funding_spread_curve"] = funding_spread_curve(funding_rates)
    source = CALIBRATED_LGM if calibrated else {"Fixed": {"sigma": 0.01}}
    config = XvaConfig.from_dict({**LGM_CONFIG, "n_paths": 2000, "model_configs": [
        {"market_index": "SOFR", "lambda": LAMBDA, "parameter_source": source}]})
    with ctx:
        trade = Trade(Swap("P10", "2025-01-06", "2035-01-06", 1e7, 0.035, "USD", "SOFR"), "2025-01-02", "PayShort")
        result = ctx.run_xva(config, [NettingSet("client", [trade], CsaTerms("SOFR", "USD", **terms))])
    return sum(result.xva_values["value"]), dict(zip(result.sensitivities["parameter"], result.sensitivities["value"]))



@pytest.mark.parametrize("calibrated, label, bump", [
    (False, "OIS_USD_SOFR_1Y", {"quote": "OIS_USD_SOFR_1Y"}),
    (False, "OIS_USD_SOFR_2Y", {"quote": "OIS_USD_SOFR_2Y"}),
    (False, "OIS_USD_SOFR_5Y", {"quote": "OIS_USD_SOFR_5Y"}),
    (False, "OIS_USD_SOFR_10Y", {"quote": "OIS_USD_SOFR_10Y"}),
    (True, "OIS_USD_SOFR_2Y", {"quote": "OIS_USD_SOFR_2Y"}),  # the calibrated sigmas move with the curve
    (True, "OIS_USD_SOFR_5Y", {"quote": "OIS_USD_SOFR_5Y"}),
    (True, "Swaption_USD_SOFR_1Y_5Y_ATM_Normal", {"quote": "Swaption_USD_SOFR_1Y_5Y_ATM_Normal"}),
    (True, "Swaption_USD_SOFR_2Y_5Y_ATM_Normal", {"quote": "Swaption_USD_SOFR_2Y_5Y_ATM_Normal"}),
    (False, "client.CVA.credit_spread", {"credit_spread": 1.0}),
    (False, "client.CVA.recovery", {"recovery": 1.0}),
    (False, "client.FVA.funding_spread", {"funding_spread": 1.0}),
    (False, "client.FVA.funding_spread.2030-01-02", {"funding_pillar": 2}),
])
def test_sensitivity_is_the_central_difference_of_full_rebuilds(calibrated, label, bump):
    # Same seed on every run, so the difference sees the same paths. The positive
    # parts of the CVA make the difference itself uncertain by about the bump's
    # order relative to the value, hence 2e-5 and not round-off; a path whose value
    # crosses zero between the bumps puts a kink into the difference, which a step
    # of 1e-6 already shows on the 1Y quote (-64,530.13 against -64,528.80 by AD and
    # at 1e-7).
    h = 1e-7

    def shifted(sign):
        if "funding_pillar" in bump:
            rates = list(FUNDING_RATES)
            rates[bump["funding_pillar"]] += sign * h
            return {"funding_rates": tuple(rates)}
        if sign == 0.0:
            return {}
        if "quote" in bump:
            return {"quote": bump["quote"], "shift": sign * h}
        return {key: sign * h for key in bump}

    _, sensitivities = xva_total(calibrated, **shifted(0.0))
    up, _ = xva_total(calibrated, **shifted(1.0))
    down, _ = xva_total(calibrated, **shifted(-1.0))
    # A bootstrapped sigma moves with every earlier volatility quote, against the
    # later sigmas: the exposures' kinks then leave the difference uncertain by
    # about 1e-4 at this bump (it drifts from -296,501 to -296,409 as h falls from
    # 1e-4 to 1e-7 for the 1Y quote, while AD gives -296,403).
    assert sensitivities[label] == pytest.approx((up - down) / (2.0 * h), rel=1e-4 if calibrated else 2e-5)
