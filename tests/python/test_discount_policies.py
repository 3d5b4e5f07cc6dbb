"""The CSA and fixed-income discount policies: construction, dict forms, refusals, and the
fixed-income policy's effect on a floating-rate note's valuation."""

import json
import math
import re

import pytest

import corvane
from corvane import CorvaneError, Currency, FixedIncomeDiscountPolicy, MarketIndex, SingleCurveCSADiscountPolicy
from market_data import curve_configurations, quote_store


def test_csa_policy_forms():
    policy = SingleCurveCSADiscountPolicy("USD", "SOFR")
    assert policy.collateral_currency is Currency.USD and policy.collateral_index == MarketIndex.SOFR
    assert list(policy.to_dict().items()) == [("collateral_currency", "USD"), ("collateral_index", "SOFR")]
    assert repr(policy) == "SingleCurveCSADiscountPolicy(collateral_currency=USD, collateral_index=SOFR)"
    again = SingleCurveCSADiscountPolicy.from_dict({"collateral_currency": Currency.EUR,
                                                    "collateral_index": {"Collateral": ["EUR", "USD"]}})
    assert SingleCurveCSADiscountPolicy.from_dict(again.to_dict()).to_dict() == again.to_dict()


@pytest.mark.parametrize("record", [
    {"collateral_currency": "USD"},
    {"collateral_currency": "USD", "collateral_index": "SOFR", "extra": 1},
    {"collateral_currency": "XXX", "collateral_index": "SOFR"},
])
def test_csa_policy_from_dict_refusals(record):
    with pytest.raises(CorvaneError, match="^invalid CSA policy: "):
        SingleCurveCSADiscountPolicy.from_dict(record)


@pytest.mark.parametrize("args, error, message", [
    ((1, "SOFR"), CorvaneError, "invalid currency: expected a currency enum or string, got int"),
    (("USD", 1.5), CorvaneError, "invalid market index: expected a MarketIndex, string, or native tagged dict"),
    (([("USD", "SOFR")],), TypeError, "while processing 'risk_free_indices'"),
    (({}, 1), TypeError, "while processing 'prefer_instrument_index'"),
    (({}, None), TypeError, "while processing 'prefer_instrument_index'"),
    (({"USD": "SOFR", "EUR": 5},), CorvaneError, "invalid market index"),
])
def test_constructor_refusals(args, error, message):
    cls = SingleCurveCSADiscountPolicy if isinstance(args[0], (int, str)) else FixedIncomeDiscountPolicy
    with pytest.raises(error) as raised:
        cls(*args)
    assert message in str(raised.value) + "".join(getattr(raised.value, "__notes__", []))


@pytest.mark.parametrize("cls, args", [(SingleCurveCSADiscountPolicy, ("USD", "SOFR")),
                                       (FixedIncomeDiscountPolicy, ({},))])
def test_policies_are_final_and_closed(cls, args):
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    with pytest.raises(AttributeError):
        cls(*args).anything = 1


def note_value(**kwargs):
    note = corvane.FloatingRateNote("FRN", "2025-01-06", "2030-01-06", 1_000_000, 0.001, "USD", "TermSOFR3m")
    with corvane.PricingContext(quote_store(), curve_configurations(), **kwargs) as ctx:
        return ctx.evaluate(corvane.Trade(note, "2025-01-02")).price


def test_fixed_income_policy_chooses_the_discount_curve():
    # Without a policy the note is discounted on the CSA index of its currency; a policy
    # maps the currency to its own risk-free index, a later pair for a currency winning.
    on_sofr = note_value()
    on_term = note_value(fixed_income_policy=FixedIncomeDiscountPolicy({"USD": "TermSOFR3m"}))
    later_wins = note_value(fixed_income_policy=FixedIncomeDiscountPolicy({"USD": "SOFR", Currency.USD: "TermSOFR3m"}))
    assert on_sofr != on_term and later_wins == on_term
    assert note_value(fixed_income_policy=FixedIncomeDiscountPolicy({"USD": "SOFR"}, False)) == on_sofr
    with pytest.raises(CorvaneError, match="No risk-free index configured for currency USD"):
        note_value(fixed_income_policy=FixedIncomeDiscountPolicy({"EUR": "ESTR"}))


SOFR_ONLY = {"OIS_USD_SOFR_1Y": 0.043, "OIS_USD_SOFR_5Y": 0.037}
ESTR_ONLY = {"OIS_EUR_ESTR_1Y": 0.024, "OIS_EUR_ESTR_5Y": 0.023}
TONAR_ONLY = {"OIS_JPY_TONAR_1Y": 0.004, "OIS_JPY_TONAR_5Y": 0.007}


def collateral_help(currency, pair, csa=None):
    """What a missing Collateral(currency, USD) curve is and how to configure it, the
    forward quotes named in the market's order of the pair; then the CSA the market
    builds under, when there is one."""
    return (f"no curve for COLL:{currency}/USD, which discounts {currency} cashflows collateralised in USD under the "
            f"context's csa_policy (USD on SOFR unless one is given); configure it as a CurveConfiguration with "
            f'market_index {{"Collateral": ["{currency}", "USD"]}} on FX forward quotes such as FxForward_'
            f"{pair.replace('/', '')}_1Y_AnchorForwardPoints (points in units of the FX rate) or _AnchorOutrightPrice, "
            f"and give the {pair} spot in the FxStore (the forwards of another pair with {currency} on one side build "
            f"it as well, with that pair's spot and the curve of its other currency collateralised in USD)" +
            (f'; or, if the trades are collateralised in {csa[0]}, give the context '
             f'csa_policy=SingleCurveCSADiscountPolicy("{csa[0]}", "{csa[1]}")' if csa else ""))


def requires(curve, currency):
    return (f"Not found error: Curve {curve} requires COLL:{currency}/USD for discounting but no curve configuration "
            f"was provided for it. Add market data (pillars) and configuration for COLL:{currency}/USD.")


@pytest.mark.parametrize("configured, instrument, message", [
    # The EUR curve's own quotes are discounted on the collateral curve; a EUR CSA would
    # want COLL:USD/EUR for the SOFR curve, so none is offered.
    (["SOFR", "ESTR"], corvane.Swap("S", "2025-01-06", "2030-01-06", 1e6, 0.02, "EUR", "ESTR"),
     "bootstrapping discount curves: " + collateral_help("EUR", "EUR/USD") + ": " + requires("ESTR", "EUR")),
    # A JPY desk that left out its csa_policy: the market quotes USD/JPY, not JPY/USD.
    (["SOFR", "TONAR"], corvane.Swap("S", "2025-01-06", "2030-01-06", 1e9, 0.006, "JPY", "TONAR"),
     "bootstrapping discount curves: " + collateral_help("JPY", "USD/JPY") + ": " + requires("TONAR", "JPY")),
    # With the TONAR curve alone the market builds under a JPY CSA, which is offered.
    (["TONAR"], corvane.Swap("S", "2025-01-06", "2030-01-06", 1e9, 0.006, "JPY", "TONAR"),
     "bootstrapping discount curves: " + collateral_help("JPY", "USD/JPY", ("JPY", "TONAR")) + ": " +
     requires("TONAR", "JPY")),
    # A EUR trade valued on a market that has no collateral curve.
    (["SOFR"], corvane.FxForward("F", "2026-01-06", "EUR", "USD", forward_price=1.12),
     "valuing trade F: " + collateral_help("EUR", "EUR/USD") +
     ": Not found error: Discount curve not found for index COLL:EUR/USD"),
])
def test_a_missing_collateral_curve_says_how_to_configure_it(configured, instrument, message):
    quotes = {**SOFR_ONLY, **ESTR_ONLY, **TONAR_ONLY}
    store = corvane.QuoteStore.from_dict({"reference_date": "2025-01-02",
                                          "quotes": [{"identifier": k, "mid": v} for k, v in quotes.items()]})
    curves = corvane.CurveConfiguration.from_dict_list([
        {"market_index": index, "quotes": [k for k in quotes if f"_{index}_" in k]} for index in configured])
    fx = corvane.FxStore.from_dict([{"base": "EUR", "quote": "USD", "rate": 1.1}])
    with pytest.raises(CorvaneError) as raised:
        with corvane.PricingContext(store, curves, fx=fx) as ctx:
            ctx.evaluate(corvane.Trade(instrument, "2025-01-02"))
    assert str(raised.value) == message


# A market of three currencies: OIS quotes of each overnight index, FX forwards of every
# pair (outright prices consistent with the rates) and the spots of the two USD pairs.
RATES = {"USD": 0.037, "EUR": 0.023, "GBP": 0.042}
OVERNIGHT = {"USD": "SOFR", "EUR": "ESTR", "GBP": "SONIA"}
SPOTS = {("EUR", "USD"): 1.10, ("GBP", "USD"): 1.27, ("EUR", "GBP"): 1.10 / 1.27}
MARKET_QUOTES = {
    **{f"OIS_{c}_{OVERNIGHT[c]}_{t}Y": RATES[c] for c in RATES for t in (1, 2, 3)},
    **{f"FxForward_{base}{quote}_{t}Y_AnchorOutrightPrice": spot * math.exp((RATES[quote] - RATES[base]) * t)
       for (base, quote), spot in SPOTS.items() for t in (1, 2, 3)},
}
COLLATERAL_AT = re.compile(r'market_index (\{"Collateral": \["\w+", "\w+"\]\}) on FX forward quotes such as '
                           r"FxForward_(\w{6})_1Y_AnchorForwardPoints")
SPOT = re.compile(r"give the (\w{3})/(\w{3}) spot in the FxStore")
CSA = re.compile(r'give the context csa_policy=SingleCurveCSADiscountPolicy\("(\w+)", "(\w+)"\)')


def overnight_curve(currency):
    index = OVERNIGHT[currency]
    return {"market_index": index, "quotes": [q for q in MARKET_QUOTES if f"_{index}_" in q]}


def collateral_curve(currency, collateral):
    base, quote = (currency, collateral) if (currency, collateral) in SPOTS else (collateral, currency)
    return {"market_index": {"Collateral": [currency, collateral]},
            "quotes": [q for q in MARKET_QUOTES if q.startswith(f"FxForward_{base}{quote}_")]}


def value_desk(market):
    """Initialises the market's context and values an OIS on each configured overnight
    curve and the market's FX forward trades."""
    trades = [corvane.Swap(c, "2025-01-06", "2027-01-06", 1e6, RATES[c], c, OVERNIGHT[c])
              for c in RATES if OVERNIGHT[c] in market["curves"]]
    trades += [corvane.FxForward(f"F-{b}{q}", "2026-01-06", b, q, forward_price=SPOTS[b, q])
               for b, q in market["forwards"]]
    policy = {"csa_policy": SingleCurveCSADiscountPolicy(*market["csa"])} if market["csa"] else {}
    store = corvane.QuoteStore.from_dict({"reference_date": "2025-01-02", "quotes": [
        {"identifier": q, "mid": m} for q, m in MARKET_QUOTES.items()]})
    with corvane.PricingContext(store, corvane.CurveConfiguration.from_dict_list(list(market["curves"].values())),
                                fx=corvane.FxStore.from_dict([{"base": b, "quote": q, "rate": SPOTS[b, q]}
                                                              for b, q in market["spots"]]), **policy) as ctx:
        return [ctx.evaluate(corvane.Trade(t, "2025-01-02")).price for t in trades]


def followed(market, message, take):
    """The market as a desk applying the message would write it: with the collateral
    curves and spots it names, or (`take` "csa") under the CSA it names."""
    market = {**market, "curves": dict(market["curves"]), "spots": list(market["spots"])}
    if take == "csa":
        market["csa"] = CSA.search(message).groups()
        return market
    for index, pair in COLLATERAL_AT.findall(message):
        currency, collateral = json.loads(index)["Collateral"]
        assert pair in {f"{b}{q}" for b, q in SPOTS}, f"{pair} is not the market's order of the pair"
        market["curves"][f"COLL:{currency}/{collateral}"] = collateral_curve(currency, collateral)
    for base, quote in SPOT.findall(message):
        if (base, quote) not in market["spots"]:
            market["spots"].append((base, quote))
    return market


def market_of(curves, csa=None, forwards=()):
    built = {OVERNIGHT[c]: overnight_curve(c) for c in RATES}
    built.update({f"COLL:{c}/{k}": collateral_curve(c, k) for c, k in curves})
    return {"curves": built, "csa": csa, "spots": [("EUR", "USD"), ("GBP", "USD")], "forwards": list(forwards)}


FOR_A_EUR_CSA = [("USD", "EUR"), ("GBP", "EUR")]


@pytest.mark.parametrize("market, take, offers_csa", [
    # No collateral curves: no CSA builds as given, each would want curves of its own.
    pytest.param(market_of([]), "curves", False, id="none, default CSA"),
    pytest.param(market_of([], ("EUR", "ESTR")), "curves", False, id="none, EUR CSA"),
    pytest.param(market_of([], ("GBP", "SONIA")), "curves", False, id="none, GBP CSA"),
    # One collateral curve short of the USD CSA's.
    pytest.param(market_of([("EUR", "USD")]), "curves", False, id="COLL:GBP/USD short"),
    # The collateral curves of a EUR CSA: that CSA builds as given.
    pytest.param(market_of(FOR_A_EUR_CSA), "csa", True, id="EUR CSA curves"),
    pytest.param(market_of(FOR_A_EUR_CSA, ("GBP", "SONIA"), forwards=[("EUR", "GBP")]), "csa", True,
                 id="EUR CSA curves, GBP CSA"),
    # A curve collateralised in USD is solved from no forwards under a EUR CSA: with
    # one configured, that CSA is not offered.
    pytest.param(market_of([("EUR", "USD"), *FOR_A_EUR_CSA]), None, False, id="EUR CSA curves and COLL:EUR/USD"),
    # A valuation that reads two collateral curves the market lacks names both.
    pytest.param({**market_of([]), "curves": {"SOFR": overnight_curve("USD")}, "forwards": [("EUR", "GBP")]},
                 "curves", False, id="EUR/GBP forward on SOFR alone"),
])
def test_missing_collateral_advice_followed_literally_is_accepted_in_one_step(market, take, offers_csa):
    # `take`: the advice followed, the collateral curves it names or the CSA it offers.
    with pytest.raises(CorvaneError) as refused:
        value_desk(market)
    message = str(refused.value)
    assert re.match(r"^(bootstrapping discount curves|valuing trade [\w-]+): no curve for COLL:", message)
    assert bool(CSA.search(message)) == offers_csa
    if take is None:
        return
    values = value_desk(followed(market, message, take))
    assert all(math.isfinite(v) for v in values)


def unread_collateral(curve, flows, posted, csa, discounted_on):
    return (f"bootstrapping discount curves: Invalid value error: Curve configuration {curve} discounts {flows} "
            f"cashflows collateralised in {posted}, but the context's csa_policy (collateral in {csa}) discounts "
            f"{flows} cashflows on {discounted_on}: none of its quotes (FxForward_EURUSD_1Y_AnchorOutrightPrice the "
            f"first) is discounted on it, so they cannot solve it; remove it from the curve configurations (it builds "
            f"only in a context whose csa_policy collateralises in {posted})")


@pytest.mark.parametrize("market, message", [
    # Under the USD CSA the EUR/USD forwards discount USD on SOFR and EUR on COLL:EUR/USD.
    (market_of([("EUR", "USD"), ("GBP", "USD"), ("USD", "EUR")]),
     unread_collateral("COLL:USD/EUR", "USD", "EUR", "USD", "SOFR")),
    (market_of([*FOR_A_EUR_CSA, ("EUR", "USD")], ("EUR", "ESTR"), forwards=[("EUR", "USD")]),
     unread_collateral("COLL:EUR/USD", "EUR", "USD", "EUR", "ESTR")),
])
def test_a_collateral_curve_posted_in_another_currency_than_the_csa_is_refused(market, message):
    with pytest.raises(CorvaneError) as refused:
        value_desk(market)
    assert str(refused.value) == message
    # Followed literally: without the curve the market builds and values its trades.
    curve = re.search(r"Curve configuration (\S+) .*; remove it from the curve configurations", message).group(1)
    curves = dict(market["curves"])
    del curves[curve]
    assert all(math.isfinite(v) for v in value_desk({**market, "curves": curves}))
