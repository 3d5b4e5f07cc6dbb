"""Every field of a Trade is applied or refused: a position size scales the value and every
sensitivity of the instrument it belongs to, the side turns them over, and a field the
instrument has no use for is refused naming the field and the instrument."""
import pytest

import corvane
from corvane import (BasisSwap, CapFloor, CapletFloorlet, CorvaneError, CreditDefaultSwap, CrossCurrencySwap,
                     CsaTerms, EquityForward, EquityOption, EuropeanSwaption, FixedRateBond, FixedRateDeposit,
                     FixFloatCrossCurrencySwap, FloatingRateNote, FxForward, FxOption, MarketIndex, NettingSet,
                     RateFutures, Swap, Trade, XvaConfig)
import market_data
from test_sensitivity_harness import MARKETS, REFERENCE, sensitivities_of, stepped_bond

ACME = MarketIndex.equity("ACME")

# name: (market, instrument, fields every trade of it carries)
INSTRUMENTS = {
    "Swap": ("usd", lambda: Swap("S", "2025-01-06", "2030-01-06", 1e6, 0.036, "USD", "SOFR"), {}),
    "BasisSwap": ("usd", lambda: BasisSwap("B", "2025-01-06", "2030-01-06", 1e6, "USD", "SOFR", "TermSOFR3m",
                                           0.001), {}),
    "FloatingRateNote": ("usd", lambda: FloatingRateNote("N", "2025-01-06", "2030-01-06", 1e6, 0.002, "USD",
                                                         "TermSOFR3m"), {}),
    "FixedRateDeposit": ("usd", lambda: FixedRateDeposit("D", "2025-01-06", "2025-07-07", 1e6, 0.043, "USD"), {}),
    "FixedRateBond": ("usd", lambda: FixedRateBond("FRB", "2025-01-06", "2032-01-06", 100.0, 0.04, "USD"),
                      {"pricing_anchor": {"ZSpread": 0.004}}),
    "SteppedCouponBond": ("usd", lambda: stepped_bond(100.0), {"pricing_anchor": {"OAS": 0.0}}),
    "CapFloor": ("usd", lambda: CapFloor("C", "2025-04-06", "2027-01-06", 0.04, 1e6, "USD", "TermSOFR3m", "Cap"),
                 {}),
    "CapletFloorlet": ("usd", lambda: CapletFloorlet("L", "2026-01-02", "2026-01-02", "2026-04-02", "2026-04-02",
                                                     0.04, "USD", "TermSOFR3m", "Caplet"), {}),
    "EuropeanSwaption": ("usd", lambda: EuropeanSwaption("W", "2027-01-04", "2032-01-04", 0.036, 1e6, "USD",
                                                         "SOFR"), {}),
    "CreditDefaultSwap": ("usd", lambda: CreditDefaultSwap("CDS", "2025-01-06", "2030-01-06", 0.01, "USD",
                                                           {"Credit": "ACME"}, "SOFR"), {}),
    "RateFutures": ("usd", lambda: RateFutures("F", "2025-03-19", "2025-06-18", 95.9, "TermSOFR3m"), {}),
    "FxForward": ("eurusd", lambda: FxForward("FX", "2026-01-06", "EUR", "USD", forward_price=1.06), {}),
    "FxOption": ("eurusd", lambda: FxOption("FO", "2026-01-06", 1.08, "Call", "EUR", "USD"), {}),
    "CrossCurrencySwap": ("eurusd", lambda: CrossCurrencySwap("X", "2025-01-06", "2030-01-06", 1.04e6, 1e6, "USD",
                                                              "EUR", "SOFR", "ESTR"), {}),
    "FixFloatCrossCurrencySwap": ("eurusd", lambda: FixFloatCrossCurrencySwap(
        "XF", "2025-01-06", "2030-01-06", 1.04e6, 1e6, 0.03, "USD", "EUR", "ESTR"), {}),
    "EquityOption": ("options", lambda: EquityOption("EO", ACME, "2026-01-06", 105.0, "Call"), {}),
    "EquityForward": ("options", lambda: EquityForward("EF", ACME, "2026-07-06", 101.0, "USD"), {}),
}

# The fields each class reads besides the side and the trade date (the guide's table).
NOTIONAL = {"notional"}
CURRENCY_SIZES = {"notional", "foreign_notional", "domestic_notional"}
BOND = {"notional", "pricing_anchor", "settlement_date", "spread_day_counter"}
READS = {
    "Swap": NOTIONAL, "BasisSwap": NOTIONAL, "FloatingRateNote": NOTIONAL, "FixedRateDeposit": NOTIONAL,
    "FixedRateBond": BOND, "SteppedCouponBond": BOND, "CapFloor": NOTIONAL, "CapletFloorlet": NOTIONAL,
    "EuropeanSwaption": NOTIONAL, "CreditDefaultSwap": NOTIONAL, "RateFutures": {"num_contracts"},
    "FxForward": CURRENCY_SIZES, "FxOption": CURRENCY_SIZES,
    "CrossCurrencySwap": {"foreign_notional", "domestic_notional"},
    "FixFloatCrossCurrencySwap": {"foreign_notional", "domestic_notional"},
    "EquityOption": {"notional", "num_contracts"}, "EquityForward": {"notional", "num_contracts"},
}
FIELD_VALUES = {"notional": 2e6, "foreign_notional": 2e6, "domestic_notional": 2e6, "num_contracts": 3.0,
                "pricing_anchor": {"CleanPrice": 101.0}, "settlement_date": "2025-01-06",
                "spread_day_counter": "Actual360"}

# (class, Trade fields, factor on the value and sensitivities of the trade without them)
SCALED = [
    *[(name, {"notional": 3e6}, 3.0) for name in ("Swap", "BasisSwap", "FloatingRateNote", "FixedRateDeposit",
                                                   "CapFloor", "EuropeanSwaption")],
    *[(name, {"notional": 1e6}, 1e4) for name in ("FixedRateBond", "SteppedCouponBond")],
    *[(name, {"notional": 2e6}, 2e6) for name in ("CapletFloorlet", "CreditDefaultSwap", "FxForward", "FxOption")],
    ("FxForward", {"foreign_notional": 2e6}, 2e6),
    ("FxForward", {"domestic_notional": 2.12e6}, 2e6),  # over the forward price 1.06
    ("FxOption", {"foreign_notional": 2e6}, 2e6),
    ("FxOption", {"domestic_notional": 2.16e6}, 2e6),  # over the strike 1.08
    ("CrossCurrencySwap", {"domestic_notional": 2.08e6, "foreign_notional": 2e6}, 2.0),
    ("FixFloatCrossCurrencySwap", {"domestic_notional": 2.08e6, "foreign_notional": 2e6}, 2.0),
    ("EquityOption", {"num_contracts": 100.0}, 100.0),
    ("EquityOption", {"notional": 10.0, "num_contracts": 100.0}, 1000.0),
    ("EquityForward", {"num_contracts": 100.0}, 100.0),
    ("EquityForward", {"notional": 10.0, "num_contracts": 100.0}, 1000.0),
    ("RateFutures", {"num_contracts": 7.0}, 7.0),
    *[(name, {"side": "PayShort"}, -1.0) for name in INSTRUMENTS],
]


def trade(name, **fields):
    _, instrument, always = INSTRUMENTS[name]
    return Trade(instrument(), REFERENCE, **{**always, **fields})


def evaluate(name, **fields):
    with MARKETS[INSTRUMENTS[name][0]].context() as ctx:
        results = ctx.evaluate(trade(name, **fields), ["Value", "Sensitivities"])
    return results.price, sensitivities_of(results)


@pytest.fixture(scope="module")
def unit():
    """Value and sensitivities of each class's trade with no size of its own."""
    return {name: evaluate(name) for name in INSTRUMENTS}


@pytest.mark.parametrize("name, fields, factor", SCALED, ids=lambda v: str(v))
def test_a_size_or_side_scales_value_and_sensitivities(unit, name, fields, factor):
    value, sensitivities = evaluate(name, **fields)
    base_value, base_sensitivities = unit[name]
    assert value == pytest.approx(factor * base_value, rel=1e-9, abs=1e-9 * abs(factor))
    assert sensitivities.keys() == base_sensitivities.keys() and sensitivities
    for label, sensitivity in sensitivities.items():
        assert sensitivity == pytest.approx(factor * base_sensitivities[label], rel=1e-9,
                                            abs=1e-9 * abs(factor)), label


REFUSED = [(name, field) for name in INSTRUMENTS for field in FIELD_VALUES if field not in READS[name]]


@pytest.mark.parametrize("name, field", REFUSED)
def test_a_field_the_instrument_does_not_read_is_refused(name, field):
    identifier = INSTRUMENTS[name][1]().identifier
    with MARKETS[INSTRUMENTS[name][0]].context() as ctx:
        with pytest.raises(CorvaneError, match=f"^Trade field '{field}' does not apply to {name} '{identifier}'$"):
            ctx.evaluate(trade(name, **{field: FIELD_VALUES[field]}))


def test_a_contract_count_of_one_is_no_size():
    value, _ = evaluate("Swap", num_contracts=1.0)
    assert value == pytest.approx(evaluate("Swap")[0], rel=1e-12)


@pytest.mark.parametrize("name, fields, message", [
    ("FxOption", {"notional": 1e6, "foreign_notional": 1e6}, "FxOption 'FO' takes one position size"),
    ("FxForward", {"foreign_notional": 1e6, "domestic_notional": 1.06e6}, "FxForward 'FX' takes one position size"),
])
def test_one_size_given_twice_is_refused(name, fields, message):
    with MARKETS[INSTRUMENTS[name][0]].context() as ctx:
        with pytest.raises(CorvaneError, match=message):
            ctx.evaluate(trade(name, **fields))


def test_a_domestic_size_needs_the_forward_price_it_converts_at():
    points = FxForward("FP", "2026-01-06", "EUR", "USD", forward_points=0.012)
    with MARKETS["eurusd"].context() as ctx:
        with pytest.raises(CorvaneError, match="'domestic_notional' of FxForward 'FP' needs a positive forward_price"):
            ctx.evaluate(Trade(points, REFERENCE, domestic_notional=1e6))


@pytest.mark.parametrize("instrument, always, own", [
    (lambda: Swap("S", "2025-01-06", "2030-01-06", 1e6, 0.036, "USD", "SOFR"), {}, 1e6),
    (lambda: FloatingRateNote("N", "2025-01-06", "2030-01-06", 1e6, 0.002, "USD", "SOFR"), {}, 1e6),
    (lambda: FixedRateDeposit("D", "2025-01-06", "2025-07-07", 1e6, 0.043, "USD"), {}, 1e6),
    (lambda: FixedRateBond("FRB", "2025-01-06", "2030-01-06", 100.0, 0.04, "USD"), {"pricing_anchor": {"ZSpread": 0.0}},
     100.0),
], ids=["swap", "note", "deposit", "bond"])
def test_a_netting_set_claims_the_trade_notional(instrument, always, own):
    config = XvaConfig.from_dict({"model_configs": [{"market_index": "SOFR", "lambda": 0.03,
                                                     "parameter_source": {"Fixed": {"sigma": 0.01}}}],
                                  "n_paths": 64, "seed": 7, "frequency": "Quarterly"})

    def cva(**fields):
        netting_set = NettingSet("n", [Trade(instrument(), REFERENCE, **always, **fields)], usd_csa())
        values = xva_context.run_xva(config, [netting_set]).xva_values
        return float(values[values["measure"] == "CVA"]["value"].iloc[0])

    with market_data.context(simulations=[]) as xva_context:
        unit = cva()
        assert unit > 0.0 and cva(notional=3 * own) == pytest.approx(3 * unit, rel=1e-12)


def usd_csa():
    return CsaTerms(collateral_index="SOFR", collateral_currency="USD", credit_spread=0.01, recovery=0.4)


def test_netting_sets_refuse_what_they_would_not_read():
    csa = usd_csa()
    swap = Swap("S", "2025-01-06", "2030-01-06", 1e6, 0.036, "USD", "SOFR")
    NettingSet("n", [Trade(swap, REFERENCE, notional=2e6)], csa)
    with pytest.raises(CorvaneError, match="^Netting set 'n', trade 'S': Trade field 'foreign_notional' does not "
                                           "apply to Swap 'S'$"):
        NettingSet("n", [Trade(swap, REFERENCE, foreign_notional=2e6)], csa)


# ---- futures: the position's gain since it was traded ------------------------------------------

def futures_value(traded_price, contract_size=None, **fields):
    futures = RateFutures("F", "2025-03-19", "2025-06-18", traded_price, "TermSOFR3m", contract_size)
    with MARKETS["usd"].context() as ctx:
        return ctx.evaluate(Trade(futures, REFERENCE, **fields)).price


def test_a_futures_position_gains_its_contract_value_per_point():
    # With a traded price of 0 and a contract of one currency unit per point, the value
    # is the model futures price itself.
    model_price = futures_value(0.0, 1.0)
    assert 90.0 < model_price < 100.0
    for traded, size, fields, sign_count in [(95.9, None, {}, 1.0), (95.9, None, {"num_contracts": 4.0}, 4.0),
                                             (96.2, 4167.0, {"side": "PayShort", "num_contracts": 2.0}, -2.0)]:
        contract = 2500.0 if size is None else size
        assert futures_value(traded, size, **fields) == pytest.approx(
            sign_count * contract * (model_price - traded), rel=1e-12, abs=1e-8)
