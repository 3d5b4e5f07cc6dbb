"""Trade: defaults, accepted forms, the order of its checks, with_pricing_anchor and the
thread binding."""

import math
import threading

import pytest

import corvane
from corvane import BondPricingAnchor, CorvaneError, DayCounter, Side, Trade
from market_data import swap


def test_defaults_and_representation():
    instrument = swap()
    trade = Trade(instrument, "2025-11-11")
    assert trade.instrument is instrument and str(trade.trade_date) == "2025-11-11"
    assert trade.side is Side.LongReceive and trade.num_contracts == 1.0
    for name in ("notional", "domestic_notional", "foreign_notional", "pricing_anchor", "settlement_date",
                 "spread_day_counter"):
        assert getattr(trade, name) is None
    assert repr(trade) == f"Trade(instrument={instrument!r}, trade_date='2025-11-11', side=LongReceive)"


@pytest.mark.parametrize("side, expected", [
    ("PayShort", Side.PayShort), ("pay", Side.PayShort), ("SHORT", Side.PayShort), (Side.PayShort, Side.PayShort),
    ("LongReceive", Side.LongReceive), ("long", Side.LongReceive), ("Receive", Side.LongReceive),
    (None, Side.LongReceive),
])
def test_side_forms(side, expected):
    assert Trade(None, "2025-11-11", side).side is expected


def test_optional_settings_are_stored():
    trade = Trade(None, "2025-11-11", notional=0.0, domestic_notional=-0.0, foreign_notional=3, num_contracts=0.0,
                  pricing_anchor=BondPricingAnchor.clean_price(99.5), settlement_date="2025-11-13",
                  spread_day_counter="Actual365")
    assert (trade.notional, trade.domestic_notional, trade.foreign_notional, trade.num_contracts) == (0, 0, 3.0, 0)
    assert trade.pricing_anchor.to_dict() == {"CleanPrice": 99.5}
    assert str(trade.settlement_date) == "2025-11-13" and trade.spread_day_counter is DayCounter.Actual365


AMOUNT = "position amounts must be finite and non-negative; use side for direction"


@pytest.mark.parametrize("args, kwargs, error, message, note", [
    (("2025-11-11", 1), {}, CorvaneError, "Trade, argument 'side': invalid side: expected a side enum or string, "
     "got int", "side"),
    (("2025-11-11", "sideways"), {}, CorvaneError,
     "Trade, argument 'side': invalid Side 'sideways' (expected 'LongReceive' or 'PayShort')", "side"),
    (("2025-11-11",), {"notional": -1.0}, ValueError, AMOUNT, None),
    (("2025-11-11",), {"foreign_notional": math.inf}, ValueError, AMOUNT, None),
    (("2025-11-11",), {"num_contracts": math.nan}, ValueError, AMOUNT, None),
    (("2025-11-11",), {"num_contracts": None}, TypeError, "Trade, argument 'num_contracts': ", "num_contracts"),
    ((5,), {"notional": "x"}, TypeError, "Trade, argument 'notional': ", "notional"),
    ((5,), {"notional": -1.0}, ValueError, AMOUNT, None),
    ((5,), {}, CorvaneError, "Trade, argument 'trade_date': invalid date: expected a Date, 'YYYY-MM-DD' string or "
     "datetime.date, got int", "trade_date"),
    (("2025-11-11",), {"pricing_anchor": {"CleanPrice": 0.0}}, ValueError,
     "Trade, argument 'pricing_anchor': Clean and dirty bond prices must be positive (a price per the bond's "
     "units), got CleanPrice 0", "pricing_anchor"),
    (("2025-11-11",), {"pricing_anchor": "CleanPrice"}, CorvaneError,
     "Trade, argument 'pricing_anchor': invalid bond pricing anchor: ", "pricing_anchor"),
    (("2025-11-11",), {"spread_day_counter": 1}, CorvaneError,
     "Trade, argument 'spread_day_counter': invalid day counter: expected a day counter enum or string, got int",
     "spread_day_counter"),
])
def test_refusals_in_check_order(args, kwargs, error, message, note):
    with pytest.raises(error) as raised:
        Trade(None, *args, **kwargs)
    assert str(raised.value).startswith(message)
    assert getattr(raised.value, "__notes__", None) == (None if note is None else [f"while processing '{note}'"])


def test_with_pricing_anchor_returns_a_plain_trade():
    class Position(Trade):
        pass

    instrument = swap()
    original = Position(instrument, "2025-11-11", "pay", notional=5.0, pricing_anchor={"ZSpread": 0.01})
    original.note = "kept here"
    copy = original.with_pricing_anchor({"OAS": -0.001})
    assert type(copy) is Trade and copy.instrument is instrument and not hasattr(copy, "note")
    assert (copy.side, copy.notional, copy.pricing_anchor.to_dict()) == (Side.PayShort, 5.0, {"OAS": -0.001})
    with pytest.raises(CorvaneError):
        original.with_pricing_anchor(None)
    assert original.pricing_anchor.to_dict() == {"ZSpread": 0.01}


def test_use_from_another_thread_is_refused():
    trade = Trade(None, "2025-11-11")
    failures = []

    def read():
        try:
            trade.side
        except corvane.CorvaneError as error:
            failures.append(str(error))

    worker = threading.Thread(target=read)
    worker.start()
    worker.join()
    assert len(failures) == 1
    assert failures[0].startswith("corvane.Trade is unsendable, but sent to another thread")


@pytest.mark.parametrize("make, message", [
    (lambda: BondPricingAnchor.from_dict({"CleanPrice": math.nan}), "Bond pricing anchor must be finite, got "
                                                                     "CleanPrice NaN"),
    (lambda: BondPricingAnchor.from_dict({"DirtyPrice": -1.0}),
     "Clean and dirty bond prices must be positive (a price per the bond's units), got DirtyPrice -1"),
    (lambda: BondPricingAnchor.from_dict({"cleanprice": 1.0}), "invalid bond pricing anchor: unknown variant `cleanprice`"),
    (lambda: BondPricingAnchor.from_dict({"CleanPrice": 1.0, "OAS": 0.0}), "invalid bond pricing anchor: "),
    # The factories keep their number; reading the anchor, as a Trade does, refuses it.
    (lambda: BondPricingAnchor.from_dict(BondPricingAnchor.clean_price(-5.0)),
     "Clean and dirty bond prices must be positive (a price per the bond's units), got CleanPrice -5"),
    (lambda: BondPricingAnchor.from_dict(BondPricingAnchor.z_spread(math.nan)),
     "Bond pricing anchor must be finite, got ZSpread NaN"),
    (lambda: BondPricingAnchor.from_dict(BondPricingAnchor.OAS(-math.inf)),
     "Bond pricing anchor must be finite, got OAS -inf"),
])
def test_bond_pricing_anchor_checks(make, message):
    # A value outside the anchor's range is a ValueError, as every amount's is; a
    # form that is no anchor is the reader's CorvaneError.
    out_of_range = message.startswith(("Bond", "Clean"))
    with pytest.raises(ValueError if out_of_range else CorvaneError) as raised:
        make()
    assert str(raised.value).startswith(message)


def test_bond_pricing_anchor_forms():
    assert BondPricingAnchor.clean_price(99).to_dict() == {"CleanPrice": 99.0}
    assert BondPricingAnchor.from_dict({"OAS": -0.001}).to_dict() == {"OAS": -0.001}
    with pytest.raises(TypeError):
        BondPricingAnchor()
