"""Volatility quotes read back by their own instruments: each bundled caplet quote
reprices its caplet under the default Reject policy, ATM and relative smiles are read
at moneyness, a zero volatility prices at its limit, a surface takes its type from its
quotes, and pricing failures name the trade, the surface and the expiry."""
import csv
import datetime
import math
import pathlib
import re

import pytest

import corvane
from corvane import (CurveConfiguration, FixingStore, MarketIndex, QuoteStore, Trade, VolatilityCubeConfiguration,
                     VolatilitySurfaceConfiguration)

DATA = pathlib.Path(__file__).resolve().parents[2] / "examples" / "data"
REFERENCE = "2025-01-02"


def read_quotes(name):
    with open(DATA / name) as handle:
        return [(row["identifier"], float(row["mid"])) for row in csv.DictReader(handle)]


RATES = read_quotes("usd_quotes.csv")
VOLATILITIES = read_quotes("usd_volatilities.csv")
CAPLETS = [(name, mid) for name, mid in VOLATILITIES if name.startswith("CapletFloorlet_")]
SWAPTIONS = [(name, mid) for name, mid in VOLATILITIES if name.startswith("Swaption_")]


def store(rows):
    return QuoteStore.from_dict({"reference_date": REFERENCE,
                                 "quotes": [{"identifier": name, "mid": mid} for name, mid in rows]})


def rate_curves(indices=("SOFR", "TermSOFR3m")):
    return CurveConfiguration.from_dict_list(
        [{"market_index": index, "quotes": [name for name, _ in RATES if f"_{index}_" in name]} for index in indices])


def add_months(date, months):
    """The calendar-free date plus months (the day exists in every month from the 2nd)."""
    start = datetime.date.fromisoformat(date)
    month = start.month - 1 + months
    return datetime.date(start.year + month // 12, month % 12 + 1, start.day).isoformat()


def plus_period(date, period):
    length, unit = int(period[:-1]), period[-1]
    return add_months(date, length * 12 if unit == "Y" else length)


def days(start, end):
    return (datetime.date.fromisoformat(end) - datetime.date.fromisoformat(start)).days


def normal_cdf(x):
    return 0.5 * math.erfc(-x / math.sqrt(2.0))


def black_call(forward, strike, volatility, time):
    s = volatility * math.sqrt(time)
    d1 = math.log(forward / strike) / s + 0.5 * s
    return forward * normal_cdf(d1) - strike * normal_cdf(d1 - s)


def implied_volatility(price, forward, strike, time):
    """The Black volatility of an undiscounted call price, by bisection."""
    low, high = 1e-6, 3.0
    for _ in range(200):
        middle = 0.5 * (low + high)
        low, high = (middle, high) if black_call(forward, strike, middle, time) < price else (low, middle)
    return 0.5 * (low + high)


class Caplet:
    """A 3M TermSOFR caplet fixing on `fixing`, with the pieces of its Black price: the
    simple Actual360 forward on the index's curve, the accrual, the payment discount
    factor on the collateral curve (SOFR) and the time from the reference date."""

    def __init__(self, context, fixing, index="TermSOFR3m"):
        self.fixing, self.end = fixing, add_months(fixing, 3)
        curve = context.curve(index)
        self.accrual = days(self.fixing, self.end) / 360
        self.discount = context.curve("SOFR").discount_factor(self.end)
        self.forward = (curve.discount_factor(self.fixing) / curve.discount_factor(self.end) - 1) / self.accrual
        self.time = days(REFERENCE, self.fixing) / 360
        self.index = index

    def trade(self, strike, identifier="C", payoff="Caplet"):
        return Trade(corvane.CapletFloorlet(identifier, self.fixing, self.fixing, self.end, self.end, strike, "USD",
                                            self.index, payoff), REFERENCE, notional=1e6)

    def undiscounted(self, price):
        return price / (1e6 * self.accrual * self.discount)


@pytest.fixture(scope="module")
def bundled():
    """The bundled rates and volatilities, every configuration left at its defaults."""
    surface = VolatilitySurfaceConfiguration.from_dict({"market_index": "TermSOFR3m",
                                                       "quotes": [name for name, _ in CAPLETS]})
    cube = VolatilityCubeConfiguration.from_dict({"market_index": "SOFR", "quotes": [name for name, _ in SWAPTIONS]})
    with corvane.PricingContext(store(RATES + VOLATILITIES), rate_curves(), volatility_surfaces=[surface],
                                volatility_cubes=[cube]) as context:
        yield context


CAPLET_QUOTE = re.compile(r"CapletFloorlet_USD_TermSOFR3m_3M_(\w+?)_Absolute_([0-9.]+)_Straddle_Black")


@pytest.mark.parametrize("identifier, quoted", CAPLETS, ids=[name for name, _ in CAPLETS])
def test_each_bundled_caplet_quote_reprices_its_own_caplet(bundled, identifier, quoted):
    expiry, strike = CAPLET_QUOTE.fullmatch(identifier).groups()
    caplet = Caplet(bundled, plus_period(REFERENCE, expiry))
    price = bundled.evaluate(caplet.trade(float(strike))).price
    assert implied_volatility(caplet.undiscounted(price), caplet.forward, float(strike), caplet.time) == \
        pytest.approx(quoted, abs=1e-10)


def test_the_surface_takes_its_type_and_policy_from_the_defaults(bundled):
    surface = bundled.volatility_surface("TermSOFR3m")
    assert str(surface.volatility_type) == str(corvane.VolatilityType.Black)
    assert str(bundled.volatility_cube("SOFR").volatility_type) == str(corvane.VolatilityType.Normal)
    # One day past the last node's date is outside the nodes under Reject.
    with pytest.raises(corvane.CorvaneError, match=re.escape(
            "pricing CapletFloorlet 'LATE' with volatility surface TermSOFR3m at expiry 2032-01-03: volatility "
            "surface TermSOFR3m has expiries 6M (2025-07-02) to 7Y (2032-01-02) and keys 0.03 to 0.05; it refuses "
            "look-ups outside them under extrapolation_policy \"Reject\", and \"Flat\" clamps them to the nearest "
            "node: Interpolation error: Could not bilinearly interpolate volatility for expiry 2557D and key 0.04")):
        bundled.evaluate(Caplet(bundled, "2032-01-03").trade(0.04, "LATE"))


@pytest.mark.parametrize("identifier, quoted", SWAPTIONS, ids=[name for name, _ in SWAPTIONS])
def test_each_bundled_swaption_quote_is_read_at_the_money_on_its_own_date(bundled, identifier, quoted):
    expiry, tenor = identifier.split("_")[3:5]
    cube = bundled.volatility_cube("SOFR")
    # ATM quotes make a smile of moneyness, read at 0 for an option struck at its forward.
    assert cube.volatility(expiry, tenor, 0.0) == quoted
    assert cube.volatility(plus_period(REFERENCE, expiry), tenor, 0.0) == quoted


def swaption_pricer(expiries):
    return corvane.PricerConfiguration.from_dict({
        "instrument_type": "EuropeanSwaption", "pricer": "HullWhiteClosedForm",
        "models": [{"market_index": "SOFR", "model": {"HullWhite": {"alpha": 0.03, "parameter_source": {
            "Calibrated": {"source": {"Cube": {"market_index": "SOFR"}},
                           "calibration_basket": {"expiries": expiries, "tenors": ["5Y"], "strike": "Atm"}}}}}}]})


def test_an_atm_calibration_reads_the_same_cube_under_either_policy():
    swaption = Trade(corvane.EuropeanSwaption("P", "2027-01-04", "2032-01-04", 0.036, 1e7, "USD", "SOFR"), REFERENCE)
    prices = []
    for policy in ("Reject", "Flat"):
        cube = VolatilityCubeConfiguration.from_dict({"market_index": "SOFR", "extrapolation_policy": policy,
                                                     "quotes": [name for name, _ in SWAPTIONS]})
        with corvane.PricingContext(store(RATES + SWAPTIONS), rate_curves(["SOFR"]), volatility_cubes=[cube],
                                    pricer_configurations=[swaption_pricer(["1Y", "2Y", "5Y"])]) as context:
            prices.append(context.evaluate(swaption).price)
    assert prices[0] == prices[1]


# ---- ATM and relative smiles against absolute ones -------------------------------------

SMILE = [(-0.01, 0.36), (0.0, 0.30), (0.01, 0.25)]  # offset from the money, volatility


def relative_name(offset):
    strike = "ATM" if offset == 0.0 else f"Relative_{offset!r}"
    return f"CapletFloorlet_USD_TermSOFR3m_3M_1Y_{strike}_Straddle_Black"


def absolute_name(strike):
    return f"CapletFloorlet_USD_TermSOFR3m_3M_1Y_Absolute_{strike!r}_Straddle_Black"


@pytest.fixture(scope="module")
def one_year_forward():
    with corvane.PricingContext(store(RATES), rate_curves()) as context:
        return Caplet(context, add_months(REFERENCE, 12)).forward


def smile_context(rows):
    surface = VolatilitySurfaceConfiguration.from_dict({"market_index": "TermSOFR3m",
                                                       "quotes": [name for name, _ in rows]})
    return corvane.PricingContext(store(RATES + rows), rate_curves(), volatility_surfaces=[surface])


@pytest.mark.parametrize("offset", [0.0, -0.007, 0.004, 0.0099])
def test_a_relative_smile_prices_as_the_absolute_smile_placed_at_the_forward(one_year_forward, offset):
    forward = one_year_forward
    relative = [(relative_name(k), v) for k, v in SMILE]
    absolute = [(absolute_name(forward + k), v) for k, v in SMILE]
    with smile_context(relative) as by_moneyness, smile_context(absolute) as by_strike:
        caplet = Caplet(by_moneyness, add_months(REFERENCE, 12))
        assert caplet.forward == forward
        strike = forward + offset
        at_moneyness = by_moneyness.evaluate(caplet.trade(strike)).price
        assert at_moneyness == pytest.approx(by_strike.evaluate(caplet.trade(strike)).price, rel=1e-9)
        if offset == 0.0:
            # The ATM caplet reads the ATM quote, whatever the strike is written as.
            assert by_moneyness.evaluate(caplet.trade("ATM")).price == pytest.approx(at_moneyness, rel=1e-14)
            expected = 1e6 * caplet.accrual * caplet.discount * black_call(forward, forward, 0.30, caplet.time)
            assert at_moneyness == pytest.approx(expected, rel=1e-12)


def test_a_surface_mixing_absolute_and_relative_strikes_is_refused(one_year_forward):
    rows = [(relative_name(0.0), 0.30), (absolute_name(0.05), 0.25)]
    with pytest.raises(corvane.CorvaneError, match=re.escape(
            f"mixes absolute strikes (quote {absolute_name(0.05)}) with ATM or relative strikes (quote "
            f"{relative_name(0.0)})")):
        smile_context(rows).__enter__()


EQUITY = MarketIndex.equity("ACME")
EQUITY_SMILE = [(90, 0.30), (100, 0.25), (110, 0.22)]


@pytest.fixture(scope="module")
def equity_context():
    quotes = [(f"EquityCall_USD_ACME_1Y_Absolute_{k}", v) for k, v in EQUITY_SMILE]
    surface = VolatilitySurfaceConfiguration.from_dict({"market_index": {"Equity": "ACME"},
                                                       "quotes": [name for name, _ in quotes]})
    fixings = FixingStore()
    fixings.add(EQUITY, REFERENCE, 100.0)
    with corvane.PricingContext(store(RATES + quotes), rate_curves(["SOFR"]), fixings=fixings,
                                volatility_surfaces=[surface]) as context:
        yield context


@pytest.mark.parametrize("strike, offset", [("ATM", 0.0), ({"Relative": 4.0}, 4.0), ({"Relative": -3.0}, -3.0)])
def test_an_equity_option_struck_at_the_money_reads_the_smile_at_its_strike(equity_context, strike, offset):
    expiry = add_months(REFERENCE, 12)

    def price(k, option_type="Call"):
        option = corvane.EquityOption("E", EQUITY, expiry, k, option_type)
        return equity_context.evaluate(Trade(option, REFERENCE)).price

    # The forward from put-call parity at 100: C - P = DF (F - K).
    discount = equity_context.curve("SOFR").discount_factor(expiry)
    forward = 100.0 + (price(100.0) - price(100.0, "Put")) / discount
    # On a smile of absolute strikes an option is read at the strike it prices at.
    volatility = float(equity_context.volatility_surface(EQUITY).volatility(expiry, forward + offset))
    expected = discount * black_call(forward, forward + offset, volatility, days(REFERENCE, expiry) / 360)
    assert price(strike) == pytest.approx(expected, rel=1e-10)
    assert price(strike) == pytest.approx(price(forward + offset), rel=1e-10)


# ---- A zero volatility -----------------------------------------------------------------

ZERO_SMILE = [(absolute_name(0.03), 0.0), (absolute_name(0.05), 0.0),
              ("CapletFloorlet_USD_TermSOFR3m_3M_2Y_Absolute_0.03_Straddle_Black", 0.2),
              ("CapletFloorlet_USD_TermSOFR3m_3M_2Y_Absolute_0.05_Straddle_Black", 0.2)]


def zero_smile_sensitivities(trade, bumps=None):
    rows = [(name, mid + (bumps or {}).get(name, 0.0)) for name, mid in RATES + ZERO_SMILE]
    surface = VolatilitySurfaceConfiguration.from_dict({"market_index": "TermSOFR3m",
                                                       "quotes": [name for name, _ in ZERO_SMILE]})
    with corvane.PricingContext(store(rows), rate_curves(), volatility_surfaces=[surface]) as context:
        return context, context.evaluate(trade, ["Value", "Sensitivities"])


@pytest.mark.parametrize("strike_offset, payoff", [(-0.005, "Caplet"), (0.005, "Floorlet"), (0.005, "Caplet"),
                                                   (0.0, "Caplet"), (0.0, "Floorlet")])
def test_a_zero_volatility_node_prices_the_discounted_intrinsic_value_with_its_sensitivities(
        one_year_forward, strike_offset, payoff):
    strike = one_year_forward + strike_offset
    with corvane.PricingContext(store(RATES), rate_curves()) as plain:
        caplet = Caplet(plain, add_months(REFERENCE, 12))
    trade = caplet.trade(strike, payoff=payoff)
    _, results = zero_smile_sensitivities(trade)
    w = 1.0 if payoff == "Caplet" else -1.0
    intrinsic = max(w * (caplet.forward - strike), 0.0)
    assert results.price == pytest.approx(1e6 * caplet.accrual * caplet.discount * intrinsic, abs=1e-9)

    sensitivities = dict(results.raw_sensitivities)
    h = 1e-6
    for name, _ in RATES:
        if name not in sensitivities:
            continue
        up = zero_smile_sensitivities(trade, {name: h})[1].price
        down = zero_smile_sensitivities(trade, {name: -h})[1].price
        assert sensitivities[name] == pytest.approx((up - down) / (2 * h), rel=1e-5, abs=1e-3), name
    # A volatility cannot go below zero: its sensitivity is the one-sided limit, nonzero at the money only.
    for node in (absolute_name(0.03), absolute_name(0.05)):
        up = zero_smile_sensitivities(trade, {node: 1e-7})[1].price
        assert sensitivities[node] == pytest.approx((up - results.price) / 1e-7, rel=1e-4, abs=1e-6), node
        assert (sensitivities[node] > 1.0) == (strike_offset == 0.0)


# ---- The volatility type comes from the quotes -----------------------------------------

NORMAL_CAPLETS = [(f"CapletFloorlet_USD_TermSOFR3m_3M_{e}_Absolute_{k}_Straddle_Normal", 0.009)
                  for e in ("1Y", "2Y") for k in ("0.03", "0.05")]


@pytest.mark.parametrize("declared", [None, "Normal", "Black"])
def test_a_surface_of_normal_quotes_prices_with_their_type_or_is_refused(declared, one_year_forward):
    configuration = {"market_index": "TermSOFR3m", "quotes": [name for name, _ in NORMAL_CAPLETS]}
    if declared:
        configuration["volatility_type"] = declared
    surface = VolatilitySurfaceConfiguration.from_dict(configuration)
    context = corvane.PricingContext(store(RATES + NORMAL_CAPLETS), rate_curves(),
                                     volatility_surfaces=[surface])
    if declared == "Black":
        with pytest.raises(corvane.CorvaneError, match=re.escape(
                "building volatility surface TermSOFR3m: Invalid value error: Volatility surface for TermSOFR3m "
                f"declares volatility_type Black but quote {NORMAL_CAPLETS[0][0]} is Normal")):
            context.__enter__()
        return
    with context:
        caplet = Caplet(context, add_months(REFERENCE, 12))
        s = 0.009 * math.sqrt(caplet.time)
        # Bachelier at the money: s / sqrt(2 pi).
        expected = 1e6 * caplet.accrual * caplet.discount * s / math.sqrt(2 * math.pi)
        assert context.evaluate(caplet.trade(caplet.forward)).price == pytest.approx(expected, rel=1e-12)


def test_a_failed_swaption_calibration_names_the_trade_the_cube_and_the_expiry():
    # The 2Y x 5Y volatility far below what the 1Y sigma alone already gives to 2Y.
    rows = [(name, 0.001 if name == "Swaption_USD_SOFR_2Y_5Y_ATM_Normal" else mid) for name, mid in SWAPTIONS]
    cube = VolatilityCubeConfiguration.from_dict({"market_index": "SOFR", "quotes": [name for name, _ in rows]})
    swaption = Trade(corvane.EuropeanSwaption("P", "2027-01-04", "2032-01-04", 0.036, 1e7, "USD", "SOFR"), REFERENCE)
    with corvane.PricingContext(store(RATES + rows), rate_curves(["SOFR"]), volatility_cubes=[cube],
                                pricer_configurations=[swaption_pricer(["1Y", "2Y"])]) as context:
        with pytest.raises(corvane.CorvaneError, match=re.escape(
                "pricing EuropeanSwaption 'P' with volatility cube SOFR at expiry 2027-01-04: Hull-White "
                "calibration to Swaption_USD_SOFR_2Y_5Y_ATM_Normal: ")):
            context.evaluate(swaption)
