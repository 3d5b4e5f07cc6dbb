"""What a store, a reader or a constructor keeps: each keeps the value it is given and
reads it back as given, and the market or the valuation that reads it refuses what it
cannot use, naming the record (trade and field, index and date, pair, quote) in the
refusal's own words."""
import json
import math
import pickle

import pytest

import corvane
from corvane import (BondPricingAnchor, CallScheduleEntry, Coupon, CorvaneError, CsaTerms, EquityForward,
                     EuropeanSwaption, FixingStore, FxStore, MarketIndex, NettingSet, PricerConfiguration,
                     PricingContext, QuoteStore, Scenario, ScriptedProduct, SimulationConfiguration,
                     SteppedCouponBond, Trade, XvaConfig)
import market_data
from market_data import REFERENCE_DATE, valuation_refusal

START, END = "2025-01-06", "2030-01-06"
NAN = math.nan


def same(a, b):
    """Equal, NaN equal to NaN."""
    return repr(a) == repr(b)


# ---- trades: kept by the constructor, refused where a conversion reads them ----------------

def swap(**changes):
    return corvane.Swap(**{**dict(identifier="S", start_date=START, maturity_date=END, notional=1e6, fixed_rate=0.04,
                                  currency="USD", market_index="SOFR"), **changes})


def bond(**changes):
    return corvane.FixedRateBond(**{**dict(identifier="B", start_date=START, maturity_date=END, notional=100.0,
                                           rate=0.04, currency="USD"), **changes})


def stepped(**changes):
    return SteppedCouponBond(**{**dict(identifier="C", start_date=START, maturity_date=END, notional=100.0,
                                       currency="USD", coupons=[Coupon.fixed(0.03)], notional_percentages=[1.0]),
                                **changes})


AMOUNT = "position amounts must be finite and non-negative; use side for direction: "

# (the statement, the object made with the value, its field and the value kept, the refusal)
TRADES = [
    ("a Swap's start after its maturity is accepted at construction",
     swap(start_date="2031-12-18", maturity_date="2026-12-18"), "start_date", "2031-12-18",
     "Swap maturity_date must be after start_date 2031-12-18, got 2026-12-18 (identifier 'S')"),
    ("a Swap's negative notional is accepted at construction", swap(notional=-100.0), "notional", -100.0,
     AMOUNT + "Swap notional is -100 (identifier 'S')"),
    ("a Swap's non-finite fixed rate is accepted at construction", swap(fixed_rate=NAN), "fixed_rate", NAN,
     "Swap fixed_rate must be finite, got NaN (identifier 'S')"),
    ("a BasisSwap's fields are not tested for sign",
     corvane.BasisSwap("BS", START, END, -1.0, "USD", "SOFR", "TermSOFR3m"), "notional", -1.0,
     AMOUNT + "BasisSwap notional is -1 (identifier 'BS')"),
    ("a FixedRateBond's maturity before its start is stored",
     bond(start_date="2030-01-15", maturity_date="2025-01-15"), "maturity_date", "2025-01-15",
     "FixedRateBond maturity_date must be after start_date 2030-01-15, got 2025-01-15 (identifier 'B')"),
    ("a FixedRateBond's coupon of 0.5 is stored", bond(rate=0.5), "rate", 0.5,
     "FixedRateBond rate refused (identifier 'B'): coupon rate of 0.5 looks off by a power of ten: a rate is read "
     "as a decimal (0.035 is 3.5 %) and is below 0.5"),
    ("a FixedRateBond's negative notional is stored", bond(notional=-100.0), "notional", -100.0,
     AMOUNT + "FixedRateBond notional is -100 (identifier 'B')"),
    ("a FixedRateBond's NaN rate is stored", bond(rate=NAN), "rate", NAN,
     "FixedRateBond rate must be finite, got NaN (identifier 'B')"),
    ("a SteppedCouponBond's units are only typed", stepped(units=0.0), "units", 0.0,
     "SteppedCouponBond units must be > 0, got 0 (identifier 'C')"),
    ("a FloatingRateNote's values are not checked",
     corvane.FloatingRateNote("N", START, END, 1e6, NAN, "USD", "TermSOFR3m"), "spread", NAN,
     "FloatingRateNote spread must be finite, got NaN (identifier 'N')"),
    ("a FixedRateDeposit maturing before its start is stored unchanged",
     corvane.FixedRateDeposit("D", END, START, 1e6, 0.04, "USD"), "maturity_date", START,
     f"FixedRateDeposit maturity_date must be after start_date {END}, got {START} (identifier 'D')"),
    ("a CreditDefaultSwap's recovery outside 0 to 1 is stored unchanged",
     corvane.CreditDefaultSwap("CDS", START, END, 0.01, "USD", {"Credit": "ACME"}, "SOFR", recovery=1.5),
     "recovery", 1.5, "CreditDefaultSwap recovery must be in [0, 1), got 1.5 (identifier 'CDS')"),
    ("a CapFloor's negative notional is accepted",
     corvane.CapFloor("CF", START, END, 0.04, -1.0, "USD", "TermSOFR3m", "Cap"), "notional", -1.0,
     AMOUNT + "CapFloor notional is -1 (identifier 'CF')"),
    ("a RateFutures price outside any range is accepted",
     corvane.RateFutures("F", "2025-03-19", "2025-06-18", -1.0, "SOFR"), "futures_price", -1.0,
     "RateFutures futures_price must be >= 0, got -1 (identifier 'F')"),
    ("an FxOption's strike may be any float",
     corvane.FxOption("O", "2026-01-05", -1.1, "Call", "EUR", "USD"), "strike", -1.1,
     "FxOption strike must be > 0, got -1.1 (identifier 'O')"),
]


@pytest.mark.parametrize("made, field, value, refusal", [row[1:] for row in TRADES], ids=[row[0] for row in TRADES])
def test_a_trade_keeps_its_terms_and_a_valuation_refuses_what_it_cannot_value(made, field, value, refusal):
    form = made.to_dict()
    assert same(form[field], value)
    for kept in (type(made).from_dict(form), pickle.loads(pickle.dumps(made))):
        assert same(kept.to_dict(), form)
    error = valuation_refusal(made)
    assert isinstance(error, ValueError) and str(error).startswith(refusal), error


def test_a_notional_the_trade_replaces_is_not_read():
    error = valuation_refusal(swap(notional=-100.0), notional=1e6)
    assert not isinstance(error, ValueError), error


def test_a_netting_set_refuses_a_trade_it_cannot_convert_naming_both():
    trade = Trade(swap(start_date="2031-12-18", maturity_date="2026-12-18"), REFERENCE_DATE)
    with pytest.raises(ValueError) as info:
        NettingSet("N", [trade], CsaTerms("SOFR", "USD", 0.01, 0.4))
    assert str(info.value) == ("Netting set 'N', trade 'S': Swap maturity_date must be after start_date 2031-12-18, "
                               "got 2026-12-18 (identifier 'S')")


# ---- stores, scenarios and configurations: kept, refused by the market that reads them -----

def market_refusal(quotes=None, **inputs):
    """The refusal of a context that takes `inputs`, when it builds its market."""
    quotes = quotes or QuoteStore.from_dict({"reference_date": REFERENCE_DATE, "quotes": []})
    with pytest.raises(CorvaneError) as info:
        PricingContext(quotes, [], **inputs).initialize()
    return str(info.value)


def fx_added(*rates):
    store = FxStore()
    for base, quote, rate in rates:
        store.add(base, quote, rate)
    return store


def fx_read(*rates):
    return FxStore.from_dict([{"base": b, "quote": q, "rate": r} for b, q, r in rates])


CONTRADICTION = ("Invalid value error: FX rates USD/EUR 0.9 and EUR/USD 1.2 contradict each other: the inverse of 0.9 "
                 "is 1.11111, not 1.2; keep the record of the rate you mean and remove the other (a pair's inverse "
                 "is read from its rate)")


@pytest.mark.parametrize("make", [fx_added, fx_read], ids=["add", "from_dict"])
@pytest.mark.parametrize("rates, refusal", [
    ([("USD", "EUR", 0.9), ("EUR", "USD", 1.2)], CONTRADICTION),
    ([("EUR", "USD", 0.0)], "Invalid value error: FX rate EUR/USD must be a positive finite number, got 0"),
    ([("EUR", "USD", -1.1), ("GBP", "USD", NAN)],
     "Invalid value error: FX rate EUR/USD must be a positive finite number, got -1.1"),
    # A currency paired with itself is stored and never read.
    ([("EUR", "EUR", 0.0), ("EUR", "USD", 1.1)], None),
], ids=["contradicting inverse", "zero", "negative and NaN", "a currency with itself"])
def test_an_fx_store_keeps_every_rate_and_the_context_that_takes_it_refuses(make, rates, refusal):
    store = make(*rates)
    for base, quote, rate in rates:
        if base != quote:
            assert same(store.rate(base, quote), rate)
    if refusal is None:
        PricingContext(QuoteStore.from_dict({"reference_date": REFERENCE_DATE, "quotes": []}), [],
                       fx=store).initialize()
    else:
        assert market_refusal(fx=store) == refusal


def equity_forward_valued(fixings):
    forward = EquityForward("EF", MarketIndex.equity("ACME"), "2026-01-02", 100.0, "USD")
    with market_data.context(fixings=fixings) as ctx:
        with pytest.raises(CorvaneError) as info:
            ctx.evaluate(Trade(forward, REFERENCE_DATE))
    return str(info.value)


@pytest.mark.parametrize("value, words", [
    (-5.0, "fixing of EQ:ACME on 2025-01-02 must be > 0 (a price or an exchange rate), got -5"),
    (NAN, "fixing of EQ:ACME on 2025-01-02 must be finite, got NaN"),
])
def test_a_fixing_store_never_fails_to_add_and_the_valuation_reading_the_fixing_refuses(value, words):
    added = FixingStore()
    added.add("EQ:ACME", REFERENCE_DATE, value)
    read = FixingStore.from_dict({"values": {"EQ:ACME": {REFERENCE_DATE: value}}})
    for store in (added, read):
        assert same(store.fixing("EQ:ACME", REFERENCE_DATE), value)
        assert words in equity_forward_valued(store)


def test_a_quote_store_keeps_unchecked_values_and_the_context_refuses_one_it_cannot_read():
    store = QuoteStore.from_dict({"reference_date": REFERENCE_DATE, "quotes": [
        {"identifier": "OIS_USD_SOFR_1Y", "mid": NAN, "bid": 0.05, "ask": 0.01}]})
    assert same(store.levels("OIS_USD_SOFR_1Y"), (NAN, 0.05, 0.01))
    assert market_refusal(store) == "Invalid value error: Quote OIS_USD_SOFR_1Y: mid must be finite, got NaN"


def test_a_scenario_holds_any_shock_and_the_context_applying_it_refuses_one_not_finite():
    for scenario in (Scenario("SOFR", NAN),
                     Scenario.from_dict({"target": "SOFR", "shock": NAN, "scenario_type": "Absolute"})):
        assert math.isnan(scenario.shock)
        assert market_refusal(scenarios=[scenario]) == "Invalid value error: Scenario shock must be finite, got NaN"


def test_a_bond_anchor_stores_its_number_and_the_trade_taking_it_refuses():
    anchor = BondPricingAnchor.clean_price(-5.0)
    assert anchor.to_dict() == {"CleanPrice": -5.0}
    with pytest.raises(ValueError, match="Clean and dirty bond prices must be positive"):
        Trade(bond(), REFERENCE_DATE, pricing_anchor=anchor)


def run_refusal(terms):
    """What run_xva says of one swap's netting set under `terms`."""
    config = XvaConfig.from_dict({"model_configs": [{"market_index": "SOFR", "lambda": 0.03,
                                                     "parameter_source": {"Fixed": {"sigma": 0.01}}}],
                                  "n_paths": 8, "seed": 7, "frequency": "Quarterly"})
    with market_data.context() as ctx:
        with pytest.raises(CorvaneError) as info:
            ctx.run_xva(config, [NettingSet("N", [Trade(swap(), REFERENCE_DATE)], terms)])
    return str(info.value)


def test_csa_terms_store_credit_and_funding_numbers_and_the_run_refuses_them():
    terms = CsaTerms("SOFR", "USD", NAN, 1.5)
    assert math.isnan(terms.credit_spread) and terms.recovery == 1.5
    assert "Netting set 'N': Invalid value error: CSA credit_spread must be within [0, 1]" in run_refusal(terms)


def test_a_csa_recovery_in_percent_is_kept_and_the_run_reads_it_as_a_fraction():
    terms = CsaTerms.from_dict({"collateral_index": "SOFR", "collateral_currency": "USD", "credit_spread": 0.01,
                                "recovery": 40.0})
    assert terms.recovery == 40.0
    assert run_refusal(terms) == ("Netting set 'N': Invalid value error: CSA recovery must be finite, at least 0 and "
                                  "below 1 (a fraction: 0.4 is 40 %); given in percent it is 0.4")


def test_a_pricer_configuration_reader_keeps_a_grid_and_the_context_refuses_it():
    configuration = PricerConfiguration.from_dict({"instrument_type": "SteppedCouponBond", "pricer": {
        "BackwardFourierEvolution": {"fourier_grid": {"points": 12}}}})
    assert configuration.to_dict()["pricer"]["BackwardFourierEvolution"]["fourier_grid"]["points"] == 12
    assert market_refusal(pricer_configurations=[configuration]) == (
        "validating pricer configuration for SteppedCouponBond: Invalid value error: Fourier grid points must be a "
        "power of two and at least 8, got 12")


# ---- a Hull-White alpha, refused where a swaption on its index is valued ---------------------

def hull_white(index, alpha):
    return {"market_index": index, "model": {"HullWhite": {"alpha": alpha,
                                                           "parameter_source": {"Fixed": {"sigma": 0.01}}}}}


def swaption(index):
    return Trade(EuropeanSwaption("W", "2026-01-05", "2031-01-05", 0.035, 1e6, "USD", index), REFERENCE_DATE)


def test_an_alpha_no_swaption_reads_builds_and_the_swaption_on_its_index_refuses_it():
    pricers = [PricerConfiguration.from_dict({"instrument_type": "EuropeanSwaption", "pricer": "HullWhiteClosedForm",
                                              "models": [hull_white("SOFR", 0.03), hull_white("ESTR", 0.0)]}),
               PricerConfiguration.from_dict({"instrument_type": "CapFloor", "pricer": "HullWhiteClosedForm",
                                              "models": [hull_white("SOFR", 0.0)]})]
    with market_data.context(pricer_configurations=pricers) as ctx:
        assert math.isfinite(ctx.evaluate(swaption("SOFR")).price)
        with pytest.raises(CorvaneError) as info:
            ctx.evaluate(swaption("ESTR"))
    assert str(info.value).endswith(
        "Invalid value error: Hull-White alpha must be finite and positive; in the HullWhite model for ESTR")


# ---- advice that lands ------------------------------------------------------------------------

CALL = "SteppedCouponBond call_schedule[0] refused (identifier 'C'): Bond call strike of "


@pytest.mark.parametrize("strike, units, refusal", [
    (1.01, 100.0, CALL + "1.01 is far from the bond's units of 100: a strike is a price per 100 of face (100 calls at "
                         "par); given per 1 of face it is 101"),
    (101.0, 1.0, CALL + "101 is far from the bond's units of 1: a strike is a price per 1 of face (1 calls at par); "
                        "given per 100 of face it is 1.01"),
    # Read per 1 of face 9.99 is 999, ten times par: no reading is offered as the one meant.
    (9.99, 100.0, CALL + "9.99 is far from the bond's units of 100: a strike is a price per 100 of face (100 calls at "
                         "par); neither reading fits: per 100 of face it is 9.99 and per 1 of face 999, all far from "
                         "par"),
])
def test_a_call_strike_on_another_scale_is_offered_a_reading_only_where_it_lands_near_par(strike, units, refusal):
    made = stepped(call_schedule=[CallScheduleEntry("2027-01-06", strike)], units=units)
    assert made.to_dict()["call_schedule"][0]["strike"] == strike
    error = valuation_refusal(made)
    assert isinstance(error, ValueError) and str(error) == refusal


# ---- model parameters: kept by the readers, refused where a pricer, script, simulation or
# ---- XVA run reads them ----------------------------------------------------------------------

def gaussian(kind, reversion):
    key = "alpha" if kind == "HullWhite" else "lambda"
    return {kind: {key: reversion, "parameter_source": {"Fixed": {"sigma": 0.01}}}}


def brownian(dividend_rate):
    return {"BrownianMotion": {"parameter_source": {"Fixed": {"volatility": 0.2}}, "dividend_rate": dividend_rate}}


def simulation(index, model):
    made = SimulationConfiguration.from_dict({"market_index": index, "model": model, "horizon": "1Y"})
    return made, made.to_dict()["model"]


def simulated(made):
    with market_data.context(simulations=[made]):
        pass


def pricer(instrument_type, pricer_name, model):
    made = PricerConfiguration.from_dict({"instrument_type": instrument_type, "pricer": pricer_name,
                                          "models": [{"market_index": "SOFR", "model": model}]})
    return made, made.to_dict()["models"][0]["model"]


def swaption_valued(made):
    with market_data.context(pricer_configurations=[made]) as ctx:
        ctx.evaluate(swaption("SOFR"))


CAPLET = {"events": [{"date": "2026-01-02", "code": 'r = RateIndex("SOFR", "2026-01-02", "2026-07-02"); '
                                                    'v = 0; v pays 1000000 * max(r - 0.03, 0.0);'}],
          "currency": "USD"}


def script_of_context_model(made):
    with market_data.context(pricer_configurations=[made]) as ctx:
        ctx.evaluate_script(CAPLET, n_paths=8)


def scripted(model):
    made = ScriptedProduct.from_dict({**CAPLET, "models": [{"market_index": "SOFR", "model": model}]})
    return made, made.to_dict()["models"][0]["model"]


def script_valued(made):
    with market_data.context() as ctx:
        ctx.evaluate_script(made, n_paths=8)


XVA = {"model_configs": [{"market_index": "SOFR", "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}],
       "fx_configs": [{"foreign_currency": "EUR", "fx_vol": 0.1, "rho": 0.2}], "n_paths": 8, "seed": 7,
       "frequency": "Quarterly"}


def xva(**changes):
    form = {**XVA, **changes}
    made = XvaConfig.from_dict(form)
    held = json.loads(str(made)[len("XvaConfig("):-1])
    return made, {key: held[key] for key in changes}


def xva_run(made):
    with market_data.context() as ctx:
        ctx.run_xva(made, [])


LGM_ENTRY = {**XVA["model_configs"][0], "lambda": -7.0}
FX_ENTRY = {**XVA["fx_configs"][0], "rho": 2.0}
RANGE = "must be finite and from "


# (the record kept and the value it reads back, the value given, where it is read, the
# refusal's end there)
MODEL_VALUES = {
    "simulation alpha": (lambda: simulation("SOFR", gaussian("HullWhite", -0.06)), gaussian("HullWhite", -0.06),
                         simulated, "alpha " + RANGE + "-0.05 to 5, got -0.06; in the HullWhite model for SOFR"),
    "simulation dividend_rate": (lambda: simulation({"Equity": "ACME"}, brownian(-1.5)), brownian(-1.5), simulated,
                                 "dividend_rate " + RANGE + "-1 to 1 (a decimal yield: 0.02 is 2 % a year), got -1.5; "
                                 "in the BrownianMotion model for EQ:ACME"),
    "swaption alpha": (lambda: pricer("EuropeanSwaption", "HullWhiteClosedForm", gaussian("HullWhite", 6.0)),
                       gaussian("HullWhite", 6.0), swaption_valued,
                       "alpha " + RANGE + "-0.05 to 5, got 6; in the HullWhite model for SOFR"),
    "context lambda a script reads": (lambda: pricer("Swap", "DiscountedCashflow", gaussian("Lgm", -1.0)),
                                      gaussian("Lgm", -1.0), script_of_context_model,
                                      "lambda " + RANGE + "0 to 5, got -1; in the Lgm model for SOFR"),
    "script alpha": (lambda: scripted(gaussian("HullWhite", -0.06)), gaussian("HullWhite", -0.06), script_valued,
                     "alpha " + RANGE + "-0.05 to 5, got -0.06; in the HullWhite model for SOFR"),
    "xva lambda": (lambda: xva(model_configs=[LGM_ENTRY]), {"model_configs": [{**LGM_ENTRY, "driver": None}]},
                   xva_run, "LgmModelConfig lambda " + RANGE + "0 to 5, got -7 (field `model_configs[0].lambda`)"),
    "xva rho": (lambda: xva(fx_configs=[FX_ENTRY]), {"fx_configs": [FX_ENTRY]}, xva_run,
                "FX model for EUR: rho must be finite and within [-1, 1], got 2 (field `fx_configs[0].rho`)"),
    "xva path count": (lambda: xva(n_paths=0), {"n_paths": 0}, xva_run,
                       "XvaConfig n_paths must be from 1 to 4294967296 (2**32), got 0 (field `n_paths`)"),
    "xva frequency": (lambda: xva(frequency="Once"), {"frequency": "Once"}, xva_run,
                      "XvaConfig frequency Once has no step: give `frequency` one of Annual, Semiannual, "
                      "EveryFourthMonth, Quarterly, Bimonthly, Monthly, EveryFourthWeek, Biweekly, Weekly, Daily "
                      "(field `frequency`)"),
}


@pytest.mark.parametrize("case", MODEL_VALUES)
def test_a_model_parameter_is_kept_when_read_and_refused_where_it_is_read(case):
    make, given, use, refusal = MODEL_VALUES[case]
    made, held = make()
    assert held == given
    with pytest.raises(CorvaneError) as info:
        use(made)
    assert str(info.value).endswith("Invalid value error: " + refusal)
