"""A desk's slips, each refused where it is made or read with advice that a reader can
follow literally: custom indices, bonds given in another unit, dates and calendar names,
a rate quote in another currency, and the XVA configuration's seed, grid and entries.

A NOK market (NOWA, the NOK collateral curve, and a custom DKK bond curve) is valued
under a USD, a EUR and an SEK CSA; each slip alone is followed, message by message,
to an accepted input whose figures equal those of the input meant."""
import json
import math
import re

import pytest

from corvane import (BondPricingAnchor, CallScheduleEntry, Coupon, CorvaneError, CsaTerms, CurveConfiguration,
                     FixedRateBond, FxStore, MarketIndex, NettingSet, PricingContext, QuoteStore,
                     SingleCurveCSADiscountPolicy, SteppedCouponBond, Swap, Trade, XvaConfig)

from advice import followed
from market_data import valuation_refusal

REFERENCE = "2025-01-02"
RATES = {"USD": 0.037, "EUR": 0.023, "SEK": 0.025, "NOK": 0.041}
OVERNIGHT = {"USD": "SOFR", "EUR": "ESTR", "SEK": "SWESTR", "NOK": "NOWA"}
PER_USD = {"USD": 1.0, "EUR": 1 / 1.08, "SEK": 10.6, "NOK": 10.9, "DKK": 6.9}
# The pair whose forwards build COLL:NOK/<CSA currency>, as the market quotes it.
NOK_PAIR = {"USD": ("USD", "NOK"), "EUR": ("EUR", "NOK"), "SEK": ("NOK", "SEK")}
TENORS = (1, 2, 3, 5, 7, 10, 12)
DKK_BONDS = [f"FixedRateBond_DKK_DKKGOV_{t}Y_0.03" for t in (2, 3, 5, 7)]
CSAS = ("USD", "EUR", "SEK")


def ois(currency, tenor):
    return f"OIS_{currency}_{OVERNIGHT[currency]}_{tenor}Y"


def forwards(base, quote):
    return [f"FxForward_{base}{quote}_{t}Y_AnchorOutrightPrice" for t in (1, 2, 3)]


def market_quotes():
    quotes = {ois(c, t): RATES[c] for c in RATES for t in TENORS}
    for base, quote in NOK_PAIR.values():
        for t, name in zip((1, 2, 3), forwards(base, quote)):
            quotes[name] = PER_USD[quote] / PER_USD[base] * math.exp((RATES[quote] - RATES[base]) * t)
    quotes.update({name: 0.0244 for name in DKK_BONDS})
    return quotes


def market(csa):
    """The inputs meant: the CSA's overnight curve, NOWA, COLL:NOK/<CSA> and the DKK bond curve."""
    base, quote = NOK_PAIR[csa]
    curves = [{"market_index": OVERNIGHT[csa], "quotes": [ois(csa, t) for t in TENORS]},
              {"market_index": "NOWA", "quotes": [ois("NOK", t) for t in TENORS]},
              {"market_index": {"Collateral": ["NOK", csa]}, "quotes": forwards(base, quote)},
              {"market_index": {"Other": "DKKGOV"}, "quotes": DKK_BONDS}]
    trades = [Trade(Swap("S", "2025-03-05", "2037-03-05", 1e6, 0.04, "NOK", "NOWA"), REFERENCE),
              Trade(FixedRateBond("B", "2024-06-15", "2031-06-15", 100.0, 0.03, "DKK", MarketIndex.other("DKKGOV")),
                    REFERENCE, pricing_anchor=BondPricingAnchor.z_spread(0.0))]
    return {"csa": csa, "curves": curves, "quotes": market_quotes(), "trades": trades}


def context(state):
    store = QuoteStore.from_dict({"reference_date": REFERENCE,
                                  "quotes": [{"identifier": k, "mid": v} for k, v in state["quotes"].items()]})
    spots = FxStore.from_dict([{"base": "USD", "quote": c, "rate": PER_USD[c]} for c in ("NOK", "SEK", "DKK")] +
                              [{"base": "EUR", "quote": "USD", "rate": 1 / PER_USD["EUR"]}])
    policy = SingleCurveCSADiscountPolicy(state["csa"], OVERNIGHT[state["csa"]])
    return PricingContext(store, CurveConfiguration.from_dict_list(state["curves"]), fx=spots, csa_policy=policy)


def value(state):
    with context(state) as ctx:
        return [ctx.evaluate(trade).price for trade in state["trades"]]


# ---- the slips and how a reader mends them -------------------------------------------------

def without_curve(index):
    def slip(state):
        return {**state, "curves": [c for c in state["curves"] if c["market_index"] != index]}
    return slip


def in_curve(index, old, new, value=None):
    """`new` in place of `old` in the curve of `index`; a value of its own when given."""
    def slip(state):
        curves = [{**c, "quotes": [new if q == old else q for q in c["quotes"]]} if c["market_index"] == index
                  else c for c in state["curves"]]
        quotes = {**state["quotes"], new: state["quotes"][old] if value is None else value}
        return {**state, "curves": curves, "quotes": quotes}
    return slip


def trade_slip(position, trade):
    def slip(state):
        trades = list(state["trades"])
        trades[position] = trade
        return {**state, "trades": trades}
    return slip


CUSTOM = re.compile(r"configure it as a CurveConfiguration with market_index (\{\"Other\": \"(\w+)\"\}) on bond "
                    r"quotes of that index, FixedRateBond_<currency>_\w+_<tenor>_<coupon rate>")
RATE_INDEX = re.compile(r"give the floating leg a rate index of [A-Z]{3}, such as (\w+)$")
OWN_CURRENCY = re.compile(r"instrument '([^']+)' .* currency [A-Z]{3} does not match its index \w+, a [A-Z]{3} "
                          r"index: write the quote (\S+), renamed in the QuoteStore and in the quotes of the curve that lists it$")
IN_PERCENT = re.compile(r"quote '([^']+)' of ([-\d.e+]+) looks off by a power of ten: a bond yield is read as a "
                        r"decimal \(0\.0244 is 2\.44 %\)")


def follow(state, message):
    """The inputs as a desk applying the message's advice would write them."""
    if match := CUSTOM.search(message):
        form, name = match.groups()
        quotes = [q for q in state["quotes"] if re.fullmatch(rf"FixedRateBond_[A-Z]{{3}}_{name}_\S+", q)]
        return {**state, "curves": [*state["curves"], {"market_index": json.loads(form), "quotes": quotes}]}
    if match := RATE_INDEX.search(message):
        swap = state["trades"][0].instrument.to_dict()
        return trade_slip(0, Trade(Swap.from_dict({**swap, "market_index": match[1]}), REFERENCE))(state)
    if match := OWN_CURRENCY.search(message):
        wrong, right = match.groups()
        return {**state, "curves": [{**c, "quotes": [right if q == wrong else q for q in c["quotes"]]}
                                    for c in state["curves"]]}
    if match := IN_PERCENT.search(message):
        quote, given = match.groups()
        return {**state, "quotes": {**state["quotes"], quote: float(given) / 100}}
    return state


def mended(state):
    return followed(value, state, follow, attempts=5)


# (slip, how it is made, the first words of the message that leads out of it)
MARKET_SLIPS = [
    ("a bond on a custom index without its curve", without_curve({"Other": "DKKGOV"}),
     "valuing trade B: Not found error: Discount curve not found for index DKKGOV; trade B reads "
     "{\"Other\": \"DKKGOV\"} to discount its flows; configure it as a CurveConfiguration with market_index "
     "{\"Other\": \"DKKGOV\"} on bond quotes of that index"),
    ("a swap forecast on a custom index",
     trade_slip(0, Trade(Swap("S", "2025-03-05", "2037-03-05", 1e6, 0.04, "NOK", MarketIndex.other("NIBOR3M")),
                         REFERENCE)),
     "valuing trade S: Not found error: Discount curve not found for index NIBOR3M; trade S forecasts coupons on "
     "{\"Other\": \"NIBOR3M\"}, a custom index, which has no rate conventions to forecast them (its curve, built "
     "from bond quotes, only discounts); give the floating leg a rate index of NOK, such as NOWA"),
    ("a NOWA quote written in SEK", in_curve("NOWA", ois("NOK", 12), "OIS_SEK_NOWA_12Y"),
     "bootstrapping discount curves: "),
    ("a DKK bond yield in percent", in_curve({"Other": "DKKGOV"}, DKK_BONDS[-1], DKK_BONDS[-1], 2.44),
     "bootstrapping discount curves: "),
]


@pytest.mark.parametrize("csa", CSAS)
@pytest.mark.parametrize("slip, first", [case[1:] for case in MARKET_SLIPS], ids=[case[0] for case in MARKET_SLIPS])
def test_each_market_slip_leads_to_the_figures_meant(csa, slip, first):
    meant = market(csa)
    figures, messages = mended(slip(meant))
    assert messages and messages[0].startswith(first), messages
    assert figures == value(meant)


# ---- the XVA runs -------------------------------------------------------------------------

FX_NOK = {"foreign_currency": "NOK", "fx_vol": 0.1, "rho": 0.2}


def xva_models(csa):
    own = {"lambda": 0.02, "parameter_source": {"Fixed": {"sigma": 0.01}}}
    return [{"market_index": OVERNIGHT[csa], **own}, {"market_index": "NOWA", **own},
            {"market_index": {"Collateral": ["NOK", csa]}, "driver": "NOWA"}]


def xva_run(state, config):
    csa = state["csa"]
    with context(state) as ctx:
        result = ctx.run_xva(XvaConfig.from_dict(config), [
            NettingSet("desk", state["trades"][:1], CsaTerms(OVERNIGHT[csa], csa, 0.01, 0.4))])
    return list(result.xva_values["value"])


def xva_config(csa):
    return {"model_configs": xva_models(csa), "fx_configs": [FX_NOK], "n_paths": 8, "seed": 7,
            "frequency": "Quarterly"}


CONFIG = xva_config("USD")


# ---- slips refused where the object is made ------------------------------------------------

def stepped(strike, units):
    return dict(identifier="C", start_date="2025-06-15", maturity_date="2035-06-15", notional=100.0, currency="DKK",
                coupons=[Coupon.fixed(0.03)], notional_percentages=[1.0],
                call_schedule=[CallScheduleEntry("2030-06-15", strike)], units=units)


BOND = dict(identifier="B", start_date="2024-06-15", maturity_date="2031-06-15", notional=100.0, rate=0.035,
            currency="DKK")


def mend_dates(arguments, message):
    given = re.search(r"maturity_date must be after start_date (\S+), got (\S+) ", message)
    return {**arguments, "start_date": given[2], "maturity_date": given[1]}  # the two were swapped


def mend_calendar(arguments, message):
    listed = re.search(r"; the calendars are (.*), or a JointCalendar", message)[1].split(", ")
    assert "WeekendsOnly" in listed
    return {**arguments, "calendar": "WeekendsOnly"}  # the one NOWA fixes on


def mend_in_percent(arguments, message):
    given = float(re.search(r"rate of ([-\d.e+]+) looks off by a power of ten: a rate is read as a decimal "
                            r"\(0\.035 is 3\.5 %\)", message)[1])
    return {**arguments, "rate": given / 100}


def mend_strike(arguments, message):
    strike = float(re.search(r"; given per [\d.]+ of face it is ([\d.e+]+)$", message)[1])
    return {**arguments, "call_schedule": [CallScheduleEntry("2030-06-15", strike)]}


def mend_seed(arguments, message):
    assert message.endswith("; give an integer from 0 to 2**64-1 (field `seed`)")
    return {**arguments, "seed": 2 ** 64 - 1}


def mend_frequency(arguments, message):
    stepping = re.search(r"give `frequency` one of (.*)$", message)[1].split(", ")
    assert "Quarterly" in stepping
    return {**arguments, "frequency": "Quarterly"}


def mend_entries(arguments, message):
    listed, place = re.search(r"given twice in (\w+) \(\w+\[\d+\] and \w+\[(\d+)\]\)", message).groups()
    if "the two are equal, remove" in message:
        assert message.endswith(f"remove {listed}[{place}]")
    else:
        assert message.endswith("the two differ, keep the one you mean and remove the other")
    return {**arguments, listed: [e for k, e in enumerate(arguments[listed]) if k != int(place)]}


def terms(cls):
    """The terms as a valuation reads them: a value it refuses is raised, else the dict form."""
    def made(arguments):
        instrument = cls(**arguments)
        if isinstance(refused := valuation_refusal(instrument), ValueError):
            raise refused
        return instrument.to_dict()
    return made


def xva_figures(arguments):
    return xva_run(market("USD"), arguments)


# (slip, what is made of the arguments and its figures, the arguments meant, the slip, the mend,
#  the message's first words)
MADE_SLIPS = [
    ("a swap maturing before its start", terms(Swap),
     dict(identifier="S", start_date="2026-12-18", maturity_date="2031-12-18", notional=1e6, fixed_rate=0.04,
          currency="NOK", market_index="NOWA"),
     dict(start_date="2031-12-18", maturity_date="2026-12-18"), mend_dates,
     "Swap maturity_date must be after start_date 2031-12-18, got 2026-12-18 (identifier 'S')"),
    ("a bond maturing on its start", terms(FixedRateBond), BOND, dict(maturity_date="2024-06-15", start_date="2031-06-15"),
     mend_dates, "FixedRateBond maturity_date must be after start_date 2031-06-15, got 2024-06-15"),
    ("a calendar that is not one", terms(FixedRateBond), {**BOND, "calendar": "WeekendsOnly"}, dict(calendar="Norway"),
     mend_calendar, "FixedRateBond 'B', argument 'calendar': Invalid value error: Invalid calendar: 'Norway'; the calendars are "
     "NullCalendar, WeekendsOnly"),
    ("a coupon rate in percent", terms(FixedRateBond), BOND, dict(rate=3.5), mend_in_percent,
     "FixedRateBond rate refused (identifier 'B'): coupon rate of 3.5 looks off by a power of ten"),
    ("a call price per 1 on a bond per 100", terms(SteppedCouponBond), stepped(100.0, 100.0),
     dict(call_schedule=[CallScheduleEntry("2030-06-15", 1.0)]), mend_strike,
     "SteppedCouponBond call_schedule[0] refused (identifier 'C'): Bond call strike of 1 is far from the bond's "
     "units of 100"),
    ("a call price per 100 on a bond per 1", terms(SteppedCouponBond), stepped(1.0, 1.0),
     dict(call_schedule=[CallScheduleEntry("2030-06-15", 100.0)]), mend_strike,
     "SteppedCouponBond call_schedule[0] refused (identifier 'C'): Bond call strike of 100 is far from the "
     "bond's units of 1"),
    ("a seed past 64 bits", xva_figures, {**CONFIG, "seed": 2 ** 64 - 1}, dict(seed=2 ** 64), mend_seed,
     "invalid xva config: OverflowError: int too big to convert"),
    # The configuration keeps the frequency; the run that builds the engine refuses it.
    ("a grid frequency without a step", xva_figures, CONFIG, dict(frequency="Once"), mend_frequency,
     "Invalid value error: XvaConfig frequency Once has no step"),
]


@pytest.mark.parametrize("made, meant, slip, mend, first", [case[1:] for case in MADE_SLIPS],
                         ids=[case[0] for case in MADE_SLIPS])
def test_each_slip_refused_where_read_leads_to_the_object_meant(made, meant, slip, mend, first):
    arguments = {**meant, **slip}
    with pytest.raises((ValueError, CorvaneError)) as refused:
        made(arguments)
    message = str(refused.value)
    assert message.startswith(first), message
    assert made(mend(arguments, message)) == made(meant)


# ---- an XVA configuration whose entries the run refuses ------------------------------------

# (slip, the entries given twice)
REPEATS = [
    ("an FX entry given twice alike", lambda csa: {"fx_configs": [FX_NOK, {**FX_NOK}]}),
    ("an FX entry given twice otherwise", lambda csa: {"fx_configs": [FX_NOK, {**FX_NOK, "rho": 0.6}]}),
    ("a model entry given twice alike", lambda csa: {"model_configs": [*xva_models(csa), xva_models(csa)[1]]}),
]


@pytest.mark.parametrize("csa", CSAS)
@pytest.mark.parametrize("repeat", [case[1] for case in REPEATS], ids=[case[0] for case in REPEATS])
def test_an_entry_given_twice_leads_to_the_run_meant(csa, repeat):
    meant = xva_config(csa)
    state = market(csa)
    given = {**meant, **repeat(csa)}
    with pytest.raises(CorvaneError) as refused:
        xva_run(state, given)
    # The entry meant is the first; the message says which to remove, or to keep the one meant.
    assert xva_run(state, mend_entries(given, str(refused.value))) == xva_run(state, meant)
