"""Every XVA sensitivity of a netting set is the derivative of its CVA + FVA: for each
class a netting set takes, under a USD and under a EUR CSA, the row of an input equals
the central difference of two runs on contexts rebuilt with the input moved, on the
same seed. Bonds, notes and deposits in the foreign currency are discounted as their
valuation discounts them, by the basis over the netting set's curve and a bond's spread,
which move with the curves (a bond's spread with its price, when a price anchors it)."""
import functools
import math
import re

import pytest

from corvane import (BasisSwap, BondPricingAnchor, CorvaneError, CrossCurrencySwap, CsaTerms, CurveConfiguration,
                     FixedIncomeDiscountPolicy, FixedRateBond, FixedRateDeposit, FixFloatCrossCurrencySwap,
                     FloatingRateNote, FxStore, NettingSet, PricingContext, QuoteStore, SingleCurveCSADiscountPolicy,
                     Swap, Trade, XvaConfig)

REFERENCE = "2025-01-02"
TENORS = ("1Y", "2Y", "3Y", "5Y", "7Y")
QUOTES = {
    **{f"OIS_USD_SOFR_{t}": r for t, r in zip(TENORS, (0.0395, 0.037, 0.036, 0.0355, 0.0358))},
    **{f"Swap_USD_TermSOFR3m_{t}": r for t, r in zip(TENORS, (0.040, 0.0396, 0.0392, 0.0388, 0.0385))},
    **{f"OIS_EUR_ESTR_{t}": r for t, r in zip(TENORS, (0.025, 0.023, 0.022, 0.0225, 0.0232))},
    **{f"FxForward_EURUSD_{t}_AnchorOutrightPrice": r for t, r in zip(TENORS, (1.115, 1.13, 1.145, 1.17, 1.19))},
}
SPOT = 1.10
CREDIT_SPREAD = 0.012
FX_VOL = 0.1
RHO = 0.3

# Per CSA currency: the CSA's index, the foreign currency and its OIS index and quotes,
# the foreign currency's collateral curve and the model that drives it.
WORLDS = {
    "USD": {"index": "SOFR", "foreign": "EUR", "foreign_index": "ESTR", "own": "OIS_EUR_ESTR",
            "collateral": {"Collateral": ["EUR", "USD"]}, "driver": "ESTR", "csa_quote": "OIS_USD_SOFR_5Y"},
    "EUR": {"index": "ESTR", "foreign": "USD", "foreign_index": "SOFR", "own": "OIS_USD_SOFR",
            "collateral": {"Collateral": ["USD", "EUR"]}, "driver": "SOFR", "csa_quote": "OIS_EUR_ESTR_5Y"},
}
RATES = {"EUR": 0.022, "USD": 0.036}

# (name, instrument in a world, tenor of its own-curve quote): every class a netting set
# takes, in the CSA's foreign currency where it has a currency of its own.
TRADES = [
    ("swap", lambda w: Swap("S", "2025-01-06", "2030-01-06", 10e6, RATES[w["foreign"]], w["foreign"],
                            w["foreign_index"]), "5Y"),
    ("basis swap", lambda w: BasisSwap("B", "2025-01-06", "2030-01-06", 10e6, "USD", "SOFR", "TermSOFR3m"), None),
    ("cross-currency swap", lambda w: CrossCurrencySwap("X", "2025-01-06", "2030-01-06", 11e6, 10e6, "USD", "EUR",
                                                        "SOFR", "ESTR"), "3Y"),
    ("fix/float cross-currency swap", lambda w: FixFloatCrossCurrencySwap("F", "2025-01-06", "2028-01-06", 10e6,
                                                                          11e6, 0.024, "EUR", "USD", "SOFR"), "3Y"),
    ("deposit", lambda w: FixedRateDeposit("D", "2025-01-06", "2027-01-06", 10e6, RATES[w["foreign"]] + 0.003,
                                           w["foreign"]), "2Y"),
    ("note", lambda w: FloatingRateNote("N", "2025-01-06", "2030-01-06", 10e6, 0.002, w["foreign"],
                                        w["foreign_index"]), "5Y"),
    ("bond at a z-spread", lambda w: FixedRateBond("BZ", "2025-01-06", "2030-01-06", 10e6, 0.03, w["foreign"]), "5Y"),
    ("bond at a clean price", lambda w: FixedRateBond("BC", "2025-01-06", "2030-01-06", 10e6, 0.03, w["foreign"]),
     "5Y"),
    ("bond at a dirty price", lambda w: FixedRateBond("BD", "2024-07-06", "2029-07-06", 10e6, 0.035, w["foreign"]),
     "3Y"),
]
Z_SPREAD = 0.004
ANCHORS = {"BZ": BondPricingAnchor.z_spread(Z_SPREAD), "BC": BondPricingAnchor.clean_price(99.5),
           "BD": BondPricingAnchor.dirty_price(104.0)}
NOTIONAL = 11e6  # the largest notional of the table, to which the absolute tolerance refers


def market(csa, quotes, spot, fixed_income=None):
    world = WORLDS[csa]
    sofr = [q for q in quotes if q.startswith("OIS_USD_SOFR")]
    curves = [{"market_index": "SOFR", "quotes": sofr},
              {"market_index": "TermSOFR3m", "quotes": [q for q in quotes if "TermSOFR3m" in q]},
              {"market_index": "ESTR", "quotes": [q for q in quotes if "ESTR" in q]},
              {"market_index": world["collateral"], "quotes": [q for q in quotes if "FxForward" in q]}]
    return PricingContext(QuoteStore.from_dict({"reference_date": REFERENCE,
                                                "quotes": [{"identifier": q, "mid": m} for q, m in quotes.items()]}),
                          CurveConfiguration.from_dict_list(curves),
                          fx=FxStore.from_dict([{"base": "EUR", "quote": "USD", "rate": spot}]),
                          csa_policy=SingleCurveCSADiscountPolicy(csa, world["index"]),
                          fixed_income_policy=FixedIncomeDiscountPolicy(fixed_income or {"USD": "SOFR", "EUR": "ESTR"}))


def config(csa, fx_vol=FX_VOL, rho=RHO, term_model=True, sigmas=(0.01, 0.008), frequency="Semiannual"):
    world = WORLDS[csa]
    fixed = lambda index, sigma: {"market_index": index, "lambda": 0.03,  # noqa: E731
                                  "parameter_source": {"Fixed": {"sigma": sigma}}}
    term = [{"market_index": "TermSOFR3m", "driver": "SOFR"}] if term_model else []
    return XvaConfig.from_dict({
        "model_configs": [fixed("SOFR", sigmas[0]), fixed("ESTR", sigmas[1]), *term,
                          {"market_index": world["collateral"], "driver": world["driver"]}],
        "fx_configs": [{"foreign_currency": world["foreign"], "fx_vol": fx_vol, "rho": rho}],
        "n_paths": 64, "seed": 11, "frequency": frequency})


def netting_set(name, csa, credit_spread, z_spread=0.0):
    instrument = next(make for row, make, _ in TRADES if row == name)(WORLDS[csa])
    trade = Trade(instrument, REFERENCE, "LongReceive")
    if instrument.identifier in ANCHORS:
        moved = {"BZ": BondPricingAnchor.z_spread(Z_SPREAD + z_spread)} if z_spread else {}
        trade = trade.with_pricing_anchor({**ANCHORS, **moved}[instrument.identifier])
    return NettingSet(name, [trade], CsaTerms(WORLDS[csa]["index"], csa, credit_spread, 0.4, funding_spread=0.004))


def run(csa, names, quote=None, shift=0.0, spot=SPOT, fx_vol=FX_VOL, rho=RHO, credit_spread=CREDIT_SPREAD,
        z_spread=0.0):
    quotes = {q: m + (shift if q == quote else 0.0) for q, m in QUOTES.items()}
    with market(csa, quotes, spot) as ctx:
        return ctx.run_xva(config(csa, fx_vol, rho),
                           [netting_set(name, csa, credit_spread, z_spread) for name in names])


@functools.lru_cache(maxsize=None)
def values(csa, moved, h):
    """CVA + FVA per netting set, every class in one run (each set's figures are
    those of a run of it alone) with one input moved by h."""
    kind, target = moved
    arguments = {"quote": {"quote": target, "shift": h}, "spot": {"spot": SPOT + h},
                 "fx_vol": {"fx_vol": FX_VOL + h}, "rho": {"rho": RHO + h},
                 "credit_spread": {"credit_spread": CREDIT_SPREAD + h}, "z_spread": {"z_spread": h}}[kind]
    frame = run(csa, [row[0] for row in TRADES], **arguments).xva_values
    totals = {}
    for name, value in zip(frame["netting_set"], frame["value"]):
        totals[name] = totals.get(name, 0.0) + value
    return totals


@functools.lru_cache(maxsize=None)
def sensitivities(name, csa):
    result = run(csa, [name])
    return dict(zip(result.sensitivities["parameter"], result.sensitivities["value"]))


def label_and_bump(kind, name, csa, tenor):
    world = WORLDS[csa]
    pair = world["foreign"] + csa
    own = f"{world['own']}_{tenor}" if tenor else "Swap_USD_TermSOFR3m_5Y"
    forward = "FxForward_EURUSD_3Y_AnchorOutrightPrice"
    return {"own-curve quote": (own, ("quote", own)),
            "fx spot": ("EUR/USD", ("spot", None)),
            "fx forward quote": (forward, ("quote", forward)),
            "collateral-curve quote": (world["csa_quote"], ("quote", world["csa_quote"])),
            "fx_vol": (f"FX.{pair}.vol", ("fx_vol", None)),
            "rho": (f"FX.{pair}.rho", ("rho", None)),
            "credit spread": (f"{name}.CVA.credit_spread", ("credit_spread", None))}[kind]


INPUTS = ("own-curve quote", "fx spot", "fx forward quote", "collateral-curve quote", "fx_vol", "rho",
          "credit spread")
CASES = [pytest.param(name, csa, tenor, kind, id=f"{name}-{csa} CSA-{kind}")
         for name, _, tenor in TRADES for csa in WORLDS for kind in INPUTS]


@pytest.mark.parametrize("name, csa, tenor, kind", CASES)
def test_sensitivity_is_the_central_difference_of_full_reruns(name, csa, tenor, kind):
    h = 1e-6
    label, moved = label_and_bump(kind, name, csa, tenor)
    difference = (values(csa, moved, h)[name] - values(csa, moved, -h)[name]) / (2.0 * h)
    assert sensitivities(name, csa).get(label, 0.0) == pytest.approx(difference, rel=1e-3, abs=1e-6 * NOTIONAL)


# A bond's z-spread anchor, which its valuation reports as a sensitivity, has the
# same row in the run, the derivative a same-seed rerun with the anchor moved gives;
# a bond anchored by a price has none (its spread moves with the curves instead).
@pytest.mark.parametrize("csa", list(WORLDS))
def test_a_z_spread_anchor_has_the_row_its_valuation_reports(csa):
    h = 1e-6
    name = "bond at a z-spread"
    difference = (values(csa, ("z_spread", None), h)[name] - values(csa, ("z_spread", None), -h)[name]) / (2.0 * h)
    with market(csa, QUOTES, SPOT) as ctx:
        bond = next(make for row, make, _ in TRADES if row == name)(WORLDS[csa])
        held = Trade(bond, REFERENCE, "LongReceive").with_pricing_anchor(ANCHORS["BZ"])
        assert "BZ.ZSpread" in list(ctx.evaluate(held, ["Sensitivities"]).sensitivities["pillar"])
    assert difference != 0.0
    assert sensitivities(name, csa)["BZ.ZSpread"] == pytest.approx(difference, rel=1e-3)
    for priced in ("bond at a clean price", "bond at a dirty price"):
        assert not [label for label in sensitivities(priced, csa) if label.endswith(".ZSpread")]


# A deposit whose valuation discounts on a curve no model of the run drives
# (TermSOFR3m, its fixed-income index here): the run reads that curve as the context
# built it, and its rows are still derivatives.
@pytest.mark.parametrize("label", ["Swap_USD_TermSOFR3m_2Y", "OIS_USD_SOFR_2Y"])
def test_a_curve_the_run_does_not_simulate_moves_the_spread(label):
    deposit = Trade(FixedRateDeposit("U", "2025-01-06", "2027-01-06", 10e6, 0.041, "USD"), REFERENCE, "LongReceive")

    def run_deposit(shift):
        quotes = {q: m + (shift if q == label else 0.0) for q, m in QUOTES.items()}
        with market("USD", quotes, SPOT, {"USD": "TermSOFR3m"}) as ctx:
            return ctx.run_xva(config("USD", term_model=False),
                               [NettingSet("U", [deposit], CsaTerms("SOFR", "USD", CREDIT_SPREAD, 0.4))])

    h = 1e-6
    up, down = (sum(run_deposit(sign * h).xva_values["value"]) for sign in (1.0, -1.0))
    result = run_deposit(0.0)
    rows = dict(zip(result.sensitivities["parameter"], result.sensitivities["value"]))
    assert rows[label] != 0.0
    assert rows[label] == pytest.approx((up - down) / (2.0 * h), rel=1e-3, abs=1e-6 * NOTIONAL)


# A curve the spread needs that the context has not built is refused by name, never
# read as a spread of 0.
def test_a_missing_valuation_curve_is_refused_by_name():
    deposit = Trade(FixedRateDeposit("D", "2025-01-06", "2027-01-06", 10e6, 0.025, "EUR"), REFERENCE, "LongReceive")
    with market("USD", QUOTES, SPOT, {"EUR": "EURIBOR3m"}) as ctx:
        with pytest.raises(CorvaneError, match=re.escape(
                "Netting set 'book', trade 'D': Not found error: Discount curve EURIBOR3m, on which its valuation "
                "discounts it, is not built in the pricing context")):
            ctx.run_xva(config("USD"), [NettingSet("book", [deposit], CsaTerms("SOFR", "USD", CREDIT_SPREAD, 0.4))])


# Without volatility every path is the forward market, and the value of a note at a
# later date t, discounted to today on the CSA curve and times the basis ratio
# R(t) = P_valued(0, t) / P_netted(0, t), is each flow still to come at its value
# today (on its valuation's curve, converted at spot): every flow carries the
# forward basis from t, a coupon whose overnight rate runs at t and a coupon whose
# term rate has fixed by t too.
@pytest.mark.parametrize("csa, note, valued", [
    ("USD", lambda: FloatingRateNote("N", "2025-01-06", "2027-01-06", 10e6, 0.002, "EUR", "ESTR"), "ESTR"),
    ("EUR", lambda: FloatingRateNote("N", "2025-01-06", "2027-01-06", 10e6, 0.002, "USD", "TermSOFR3m"), "SOFR"),
])
def test_a_note_carries_the_forward_basis_on_every_flow(csa, note, valued):
    world = WORLDS[csa]
    held = Trade(note(), REFERENCE, "LongReceive")
    with market(csa, QUOTES, SPOT) as ctx:
        result = ctx.run_xva(config(csa, fx_vol=0.0, sigmas=(0.0, 0.0), frequency="Monthly"),
                             [NettingSet("N", [held], CsaTerms(world["index"], csa, CREDIT_SPREAD, 0.4))])
        profile = result.exposures[0].to_dataframe()
        table = ctx.evaluate(held, ["Cashflows"]).cashflows
        curve, netted, domestic = ctx.curve(valued), ctx.curve(world["collateral"]), ctx.curve(world["index"])
    spot = SPOT if csa == "USD" else 1.0 / SPOT
    flows = []
    for row in table.itertuples():
        paid = str(row.payment_date)[:10]
        if paid > REFERENCE:
            amount = -row.amount if row.type == "Disbursement" else row.amount
            flows.append((paid, amount * spot * curve.discount_factor(paid)))
    for date, exposure in zip(profile["date"], profile["ee"]):
        expected = sum(value for paid, value in flows if paid > date)
        basis = curve.discount_factor(date) / netted.discount_factor(date)
        assert exposure * domestic.discount_factor(date) * basis == pytest.approx(expected, abs=1e-9 * NOTIONAL), date
