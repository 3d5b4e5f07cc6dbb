"""Value objects a user sends to another process pickle through their dict forms and
come back equal; trades and netting sets read back their own dict forms and JSON."""
import copy
import json
import pickle

import pytest

import corvane
from corvane import (BondPricingAnchor, CorvaneError, CsaTerms, CurveConfiguration, FixedIncomeDiscountPolicy,
                     FixingStore, FxStore, Instrument, MarketIndex, NettingSet, PricerConfiguration, Scenario, Swap,
                     Trade, XvaConfig, ZeroRateTermStructure)
import market_data
from test_trade_fields import INSTRUMENTS
from xva_data import CONFIG, CSA, xva_context  # noqa: F401 (fixture)

FUNDED_CSA = CsaTerms({"Collateral": ["EUR", "USD"]}, "EUR", 0.01, 0.4, -2e-3, {"Credit": "ACME"},
                      ZeroRateTermStructure("2025-01-02", ["2026-01-02", "2027-01-02"], [0.01, 0.02]), "ESTR",
                      variation_margin=True, counterparty_threshold=1e6, minimum_transfer_amount=5e4)


def fixings():
    store = FixingStore()
    store.add("SOFR", "2025-01-02", 0.0431)
    store.add("SOFR", "2024-12-31", 0.0433)
    store.add("ESTR", "2025-01-02", 0.0291)
    return store


def fx_rates():
    store = FxStore()
    store.add("EUR", "USD", 1.0389)
    store.add("GBP", "USD", 1.2531)
    return store


def trade(name="Swap", **fields):
    return Trade(INSTRUMENTS[name][1](), "2025-01-02", "PayShort", **{**INSTRUMENTS[name][2], **fields})


def book():
    return NettingSet("ACME", [trade("Swap", notional=2e6), trade("FixedRateDeposit"), trade("CrossCurrencySwap")], FUNDED_CSA)


VALUES = {
    **{name: make for name, (_, make, _) in INSTRUMENTS.items()},
    "Trade": lambda: trade("FixedRateBond", notional=1e6, settlement_date="2025-01-06",
                           spread_day_counter="Actual360"),
    "NettingSet": book,
    "CsaTerms": lambda: FUNDED_CSA,
    "XvaConfig": lambda: XvaConfig.from_dict({**CONFIG, "frequency": "Monthly"}),
    "CurveConfiguration": lambda: CurveConfiguration.from_dict(
        {"market_index": "SOFR", "day_counter": "Actual365", "interpolator": "LogLinear"}),
    "PricerConfiguration": lambda: PricerConfiguration.from_dict(
        {"instrument_type": "Swap", "pricer": "DiscountedCashflow"}),
    "BondPricingAnchor": lambda: BondPricingAnchor.from_dict({"CleanPrice": 99.5}),
    "ZeroRateTermStructure": lambda: FUNDED_CSA.funding_spread_curve,
    "SingleCurveCSADiscountPolicy": lambda: corvane.SingleCurveCSADiscountPolicy("EUR", "ESTR"),
    "FixedIncomeDiscountPolicy": lambda: FixedIncomeDiscountPolicy({"EUR": "ESTR", "USD": MarketIndex.other("SOFR")},
                                                                   False),
    "Scenario": lambda: Scenario("Swaption_USD", 0.1, "Relative"),
    "Coupon": lambda: corvane.Coupon.floating("SOFR", 0.001, floor=0.0, cap=0.05),
    "CallScheduleEntry": lambda: corvane.CallScheduleEntry(start_date="2028-01-06", end_date="2029-01-06",
                                                           strike=101.0),
    "ScriptedProduct": lambda: corvane.ScriptedProduct.from_dict(
        {"name": "p1", "currency": "EUR", "result_variable": "y",
         "events": [{"date": "2026-06-30", "code": "x = 1;"}, {"date": "2026-01-30", "code": "y = x;"}],
         "models": [{"market_index": "SOFR", "model": {"HullWhite": {
             "alpha": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}}}]}),
    "QuoteStore": market_data.quote_store,
    "FixingStore": fixings,
    "FxStore": fx_rates,
}


def form(value):
    """What equality means for classes without `==`: the type, the text form and the
    dict form (nested objects by theirs)."""
    to_dict = getattr(value, "to_dict", None)
    text = repr(value) if type(value).__repr__ is not object.__repr__ else None
    return type(value), text, to_dict() if to_dict else pickle.dumps(value)


@pytest.mark.parametrize("name", VALUES)
@pytest.mark.parametrize("round_trip", [lambda v: pickle.loads(pickle.dumps(v)), copy.deepcopy, copy.copy],
                         ids=["pickle", "deepcopy", "copy"])
def test_value_objects_round_trip(name, round_trip):
    original = VALUES[name]()
    assert type(original).__name__ == name
    back = round_trip(original)
    assert back is not original
    assert form(back) == form(original)


@pytest.mark.parametrize("make, read", [
    (market_data.quote_store, lambda s: [(i, s.levels(i)) for i in s.identifiers()] + [s.reference_date]),
    (fixings, lambda s: [s.fixing(*key) for key in [("SOFR", "2025-01-02"), ("SOFR", "2024-12-31"),
                                                    ("ESTR", "2025-01-02")]]),
    (fx_rates, lambda s: [s.rate("EUR", "USD"), s.rate("GBP", "USD"), s.rate("EUR", "GBP")]),
], ids=["QuoteStore", "FixingStore", "FxStore"])
def test_stores_keep_every_value(make, read):
    original = make()
    assert read(pickle.loads(pickle.dumps(original))) == read(original)


# Indices of every kind, among them Other indices named like a built-in index, like
# another kind's text, like an Other key, and with no name at all.
INDICES = [corvane.MarketIndex.SOFR, corvane.MarketIndex.equity("X"), corvane.MarketIndex.credit("ACME"),
           corvane.MarketIndex.fx_pair("EUR", "USD"), corvane.MarketIndex.collateral("EUR", "USD"),
           corvane.MarketIndex.other("ACME"), corvane.MarketIndex.other("SOFR"), corvane.MarketIndex.other("EQ:X"),
           corvane.MarketIndex.other("OTHER:Y"), corvane.MarketIndex.other("")]


@pytest.mark.parametrize("round_trip", [
    lambda s: pickle.loads(pickle.dumps(s)),
    lambda s: FixingStore.from_dict(s.to_dict()),
    lambda s: FixingStore.from_dict(json.loads(json.dumps(s.to_dict()))),
], ids=["pickle", "dict", "json"])
def test_a_fixing_store_keeps_every_index_kind(round_trip):
    store = FixingStore()
    for k, index in enumerate(INDICES):
        store.add(index, "2025-01-02", 0.01 * (k + 1))
    back = round_trip(store)
    assert [back.fixing(index, "2025-01-02") for index in INDICES] == [0.01 * (k + 1) for k in range(len(INDICES))]
    assert back.to_dict() == store.to_dict()


def test_fixing_keys_of_existing_files_read_as_before():
    keys = {"SOFR": 0.01, "EQ:X": 0.02, "CREDIT:ACME": 0.03, "FX:EURUSD": 0.04, "COLL:EUR/USD": 0.05,
            "OTHER:ACME": 0.06}
    store = FixingStore.from_dict({"values": {key: {"2025-01-02": value} for key, value in keys.items()}})
    assert [store.fixing(index, "2025-01-02") for index in INDICES[:6]] == list(keys.values())
    assert list(store.to_dict()["values"]) == sorted(keys)


@pytest.mark.parametrize("make", [lambda: trade("SteppedCouponBond"), lambda: trade("EquityForward"), book],
                         ids=["Trade", "Trade of equity", "NettingSet"])
def test_trades_and_netting_sets_read_back_their_json(make):
    original = make()
    text = json.dumps(original.to_dict())
    back = type(original).from_dict(json.loads(text))
    assert json.dumps(back.to_dict()) == text
    assert repr(back) == repr(original)


def test_a_python_subclass_comes_back_as_itself_with_its_attributes():
    class Book(Swap):
        pass

    globals()["Book"] = Book  # pickle finds classes by name
    Book.__qualname__ = "Book"
    swap = Book("S", "2025-01-06", "2030-01-06", 1e6, 0.03, "USD", "SOFR")
    swap.desk = "rates"
    back = pickle.loads(pickle.dumps(Trade(swap, "2025-01-02")))
    assert type(back.instrument) is Book and back.instrument.desk == "rates"
    assert back.instrument.to_dict() == swap.to_dict()


# Classes a user makes as the docs show: a position with a state of its own, a product of
# its own. Module-level, as pickle finds classes by name.
class FeeTrade(Trade):
    fee = 0.0


class ZeroCouponNote(Instrument):
    def __init__(self, identifier, maturity, notional):
        super().__init__(identifier)
        self.maturity = maturity
        self.notional = notional


def fee_trade():
    with_fee = FeeTrade(trade("Swap").instrument, "2025-01-02", "PayShort", notional=2e6)
    with_fee.fee = -25_000.0
    return with_fee


def booked_trade():
    booked = trade("FixedRateDeposit")
    booked.book = {"desk": "rates", "limits": [1.0, 2.0]}
    return booked


NATIVE_STATE = [
    (Trade, lambda v: (repr(v), v.notional, v.side)),
    (Instrument, lambda v: v.identifier),
    (FixedIncomeDiscountPolicy, lambda v: v.__reduce__()[1]),
    (Scenario, lambda v: (v.target, v.shock, v.scenario_type)),
]


def state(value):
    """What must survive the trip: the class, the attributes and the native state."""
    native = next(read for cls, read in NATIVE_STATE if isinstance(value, cls))
    return type(value), dict(getattr(value, "__dict__", {})), native(value)


TRAVELLERS = {
    "Trade subclass with a fee": fee_trade,
    "Trade with an attribute": booked_trade,
    "Instrument subclass": lambda: ZeroCouponNote("ZCN-2030", "2030-01-02", 1e6),
    "FixedIncomeDiscountPolicy": VALUES["FixedIncomeDiscountPolicy"],
    "Scenario": VALUES["Scenario"],
}
WAYS = {
    "pickle": lambda v: pickle.loads(pickle.dumps(v)),
    "deepcopy": copy.deepcopy,
    "dict": lambda v: type(v).from_dict(v.to_dict()),
    "json": lambda v: type(v).from_dict(json.loads(json.dumps(v.to_dict()))),
}


@pytest.mark.parametrize("name, way", [(name, way) for name, make in TRAVELLERS.items() for way in WAYS
                                       if way in ("pickle", "deepcopy") or hasattr(make(), "to_dict")])
def test_objects_travel_with_their_state(name, way):
    original = TRAVELLERS[name]()
    back = WAYS[way](original)
    assert back is not original
    assert state(back) == state(original)


def test_dict_forms_refuse_what_they_cannot_hold():
    class Custom(Instrument):
        pass

    with pytest.raises(CorvaneError, match="^cannot write Trade: its instrument of type 'Custom' has no dict form$"):
        Trade(Custom("C"), "2025-01-02").to_dict()
    bad = {**trade().to_dict(), "instrument": {"Swp": {}}}
    with pytest.raises(CorvaneError, match=r"^invalid instrument: .* got class 'Swp'$"):
        Trade.from_dict(bad)
    with pytest.raises(TypeError, match="unexpected keyword argument 'side_'"):
        Trade.from_dict({**trade().to_dict(), "side_": "PayShort"})
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'csa'"):
        NettingSet.from_dict({"name": "x", "trades": []})
    # Read as another class, a position would lose its own valuation without a word.
    refused = (f"cannot read corvane.Trade from the dict form of a {__name__}.FeeTrade: "
               f"read it with {__name__}.FeeTrade.from_dict$")
    with pytest.raises(CorvaneError, match="^" + refused):
        Trade.from_dict(fee_trade().to_dict())
    with pytest.raises(CorvaneError, match=f"^cannot read {__name__}.FeeTrade: its attributes must be a dict, "
                                           "got list$"):
        FeeTrade.from_dict({**fee_trade().to_dict(), "attributes": [1]})


def test_an_unpickled_netting_set_gives_the_same_figures(xva_context):  # noqa: F811
    sets = [NettingSet("a", [trade(notional=3e6)], CsaTerms(**CSA))]
    config = XvaConfig.from_dict(CONFIG)
    expected = xva_context.run_xva(config, sets).xva_values
    back = pickle.loads(pickle.dumps((config, sets)))
    assert xva_context.run_xva(*back).xva_values.equals(expected)
