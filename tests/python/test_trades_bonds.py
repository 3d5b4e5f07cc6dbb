"""Coupon, CallScheduleEntry and the bond classes."""

import math
import re
import sys

import pytest

import corvane
from corvane import CallScheduleEntry, Coupon, CorvaneError, Date
from market_data import valuation_refusal

START, END = "2025-01-15", "2030-01-15"


# ---- Coupon ----

@pytest.mark.parametrize("coupon, text, form", [
    (Coupon.fixed(0.0), "Coupon.fixed(rate=0)", {"Fixed": {"rate": 0.0}}),
    (Coupon.fixed(1), "Coupon.fixed(rate=1)", {"Fixed": {"rate": 1.0}}),
    (Coupon.floating("SOFR"), 'Coupon({"Floating":{"cap":null,"floor":null,"index":"SOFR","spread":0.0}})',
     {"Floating": {"cap": None, "floor": None, "index": "SOFR", "spread": 0.0}}),
    (Coupon.floating("SOFR", 0.5, floor=0.5, cap=1.5),
     'Coupon({"Floating":{"cap":1.5,"floor":0.5,"index":"SOFR","spread":0.5}})',
     {"Floating": {"cap": 1.5, "floor": 0.5, "index": "SOFR", "spread": 0.5}}),
    (Coupon.floating({"Equity": "ABC"}, cap=0.25),
     'Coupon({"Floating":{"cap":0.25,"floor":null,"index":{"Equity":"ABC"},"spread":0.0}})',
     {"Floating": {"cap": 0.25, "floor": None, "index": {"Equity": "ABC"}, "spread": 0.0}}),
])
def test_coupon_forms(coupon, text, form):
    assert repr(coupon) == text
    assert coupon.to_dict() == form
    assert Coupon.from_dict(form).to_dict() == form


@pytest.mark.parametrize("form", [
    {"FixedRateCoupon": {"rate": 0.02}},
    {"FloatingRateCoupon": {"index": "SOFR", "spread": 0.001}},
    {"OptionEmbeddedCoupon": {"index": "SOFR", "spread": 0.5, "floor": 0.0}},
])
def test_coupon_kind_aliases_are_written_back_as_fixed_or_floating(form):
    ((kind, fields),) = form.items()
    written = Coupon.from_dict(form).to_dict()
    assert list(written) == ["Fixed" if kind.startswith("Fixed") else "Floating"]


@pytest.mark.parametrize("make, error, message", [
    (lambda: Coupon.floating("SOFR", 0.001, floor=0.02, cap=0.01), CorvaneError,
     "^Invalid value error: Coupon floor cannot exceed cap$"),
    (lambda: Coupon.floating("SOFR", floor=0.02, cap=math.inf), CorvaneError, "Coupon payoff bounds must be finite"),
    (lambda: Coupon.floating("SOFR", math.nan), CorvaneError, "Coupon payoff bounds|rates and spreads"),
    (lambda: Coupon.fixed(math.inf), CorvaneError, "^Invalid value error: Coupon rates and spreads must be finite$"),
    (lambda: Coupon.from_dict({}), ValueError, "^A coupon dict requires exactly one coupon kind$"),
    (lambda: Coupon.from_dict({"Fixed": {"rate": 0.01}, "Floating": {"index": "SOFR"}}), ValueError,
     "exactly one coupon kind"),
    (lambda: Coupon.from_dict({"fixed": {"rate": 0.01}}), ValueError, "^Unsupported coupon cashflow kind 'fixed'$"),
    (lambda: Coupon.from_dict({"Other": 1}), TypeError, "not an instance of 'dict'"),
    (lambda: Coupon.from_dict({1: {"rate": 0.01}}), TypeError, "str"),
    (lambda: Coupon.from_dict([("Fixed", {"rate": 0.01})]), TypeError, "not an instance of 'dict'"),
    (lambda: Coupon.from_dict({"Fixed": {"rate": 0.01, "spread": 0.0}}), TypeError,
     "unexpected keyword argument 'spread'"),
    (lambda: Coupon.from_dict({"Floating": {"spread": 0.0}}), TypeError, "'index'"),
    (lambda: Coupon(), TypeError, "cannot create"),
])
def test_coupon_refusals(make, error, message):
    with pytest.raises(error, match=message):
        make()


def test_coupon_floor_equal_to_cap_and_spread_none():
    assert Coupon.floating("SOFR", 0.001, floor=0.02, cap=0.02).to_dict()["Floating"]["cap"] == pytest.approx(0.02)
    assert Coupon.floating("SOFR", floor=None, cap=None).to_dict() == Coupon.floating("SOFR").to_dict()
    with pytest.raises(TypeError) as refused:
        Coupon.floating("SOFR", spread=None)
    assert refused.value.__notes__ == ["while processing 'spread'"]


# ---- CallScheduleEntry ----

def test_call_entry_with_a_date_only():
    entry = CallScheduleEntry("2030-06-15")
    assert entry.to_dict() == {"start_date": "2030-06-15", "end_date": None, "strike": 100.0}
    assert entry.start_date == entry.date == entry.end_date == Date(2030, 6, 15)
    assert repr(entry) == "CallScheduleEntry(start_date='2030-06-15', end_date='2030-06-15', strike=100)"
    assert repr(CallScheduleEntry.from_dict(entry.to_dict())) == repr(entry)


@pytest.mark.parametrize("make, error, message", [
    (lambda: CallScheduleEntry(date="2030-06-15", start_date="2030-06-15"), ValueError,
     "^specify date or start_date, not both$"),
    (lambda: CallScheduleEntry(), ValueError, "^date or start_date is required$"),
    (lambda: CallScheduleEntry(strike=101.0), ValueError, "^date or start_date is required$"),
    (lambda: CallScheduleEntry(start_date="2030-06-15", end_date="2030-06-14", strike=-1), CorvaneError,
     "^Invalid value error: Bond call window end date must not precede its start date$"),
    (lambda: CallScheduleEntry("2030-06-15", 0.0), CorvaneError,
     "^Invalid value error: Bond call strike must be finite and positive, got 0$"),
    (lambda: CallScheduleEntry("2030-06-15", -5), CorvaneError, "got -5$"),
    (lambda: CallScheduleEntry("2030-06-15", math.inf), CorvaneError, "got inf$"),
    (lambda: CallScheduleEntry("2030-06-15", math.nan), CorvaneError, "got NaN$"),
    (lambda: CallScheduleEntry.from_dict({"start_date": "2030-06-15"}), CorvaneError,
     "^invalid call schedule entry: missing field `strike`$"),
    (lambda: CallScheduleEntry.from_dict({"date": "2030-06-15", "strike": 1.0, "x": 1}), CorvaneError,
     "^invalid call schedule entry: unknown field `x`"),
    (lambda: CallScheduleEntry.window("2030-06-15", None, 100.0), CorvaneError, "^invalid date"),
    (lambda: CallScheduleEntry("2030-06-15", None), TypeError, "NoneType"),
])
def test_call_entry_refusals(make, error, message):
    with pytest.raises(error, match=message):
        make()


def test_call_window_bounds_and_accepted_forms():
    window = CallScheduleEntry.window("2030-06-15", "2030-06-20", 101.5)
    assert [window.contains(d) for d in ("2030-06-14", "2030-06-15", "2030-06-20", "2030-06-21")] == [
        False, True, True, False]
    assert window.end_date == Date(2030, 6, 20) and window.strike == 101.5
    assert CallScheduleEntry(start_date=Date(2030, 6, 15), end_date="2030-06-15", strike=sys.float_info.min * 1e-10)
    assert repr(CallScheduleEntry.from_dict({"date": Date(2030, 6, 15), "strike": 99})).endswith("strike=99)")
    assert CallScheduleEntry(date=None, start_date="2030-06-15").start_date == Date(2030, 6, 15)


# ---- FixedRateBond ----

def test_fixed_rate_bond_defaults_and_dict_form():
    bond = corvane.FixedRateBond("B1", START, END, 100.0, 0.05, "USD")
    assert repr(bond) == ("FixedRateBond(identifier='B1', start_date='2025-01-15', maturity_date='2030-01-15', "
                          "notional=100, rate=0.05)")
    form = bond.to_dict()
    assert list(form) == sorted(form)
    assert form == {
        "business_day_convention": None, "calendar": None, "compounding": "Simple", "currency": "USD",
        "date_generation_rule": None, "day_counter": "Actual360", "discount_index": None, "end_of_month": None,
        "first_coupon_date": None, "identifier": "B1", "maturity_date": "2030-01-15", "notional": 100.0,
        "payment_frequency": "Semiannual", "payment_structure": "Bullet", "rate": 0.05,
        "rate_frequency": "Semiannual", "start_date": "2025-01-15"}


def test_fixed_rate_bond_round_trips_its_optional_terms():
    bond = corvane.FixedRateBond("B2", START, END, 100.0, 0.05, "EUR", {"Credit": "ACME"}, "Thirty360",
                                 "Compounded", "Annual", "Quarterly", "EqualRedemptions", "TARGET",
                                 "ModifiedFollowing", "Forward", False, "2025-07-15")
    form = bond.to_dict()
    assert form["discount_index"] == {"Credit": "ACME"}
    assert (form["calendar"], form["end_of_month"], form["first_coupon_date"]) == ("TARGET", False, "2025-07-15")
    assert (form["business_day_convention"], form["date_generation_rule"]) == ("ModifiedFollowing", "Forward")
    assert corvane.FixedRateBond.from_dict(form).to_dict() == form


def test_bond_trade_without_pricing_anchor_is_refused_by_the_netting_set():
    trade = corvane.Trade(corvane.FixedRateBond("B1", START, END, 100.0, 0.05, "USD"), "2025-01-02")
    csa = corvane.CsaTerms("SOFR", "USD", 0.01, 0.4)
    with pytest.raises(ValueError, match="^Netting set 'clientA', trade 'B1': bond Trade requires pricing_anchor$"):
        corvane.NettingSet("clientA", [trade], csa)
    anchored = trade.with_pricing_anchor(corvane.BondPricingAnchor.z_spread(0.0))
    assert len(corvane.NettingSet("clientA", [anchored], csa)) == 1


def test_fixed_rate_bond_keeps_reversed_dates_and_a_rate_in_percent_refused_where_valued_and_checks_types():
    reversed_dates = corvane.FixedRateBond("B", END, START, 1.0, 0.01, "USD")
    assert reversed_dates.to_dict()["maturity_date"] == START
    error = valuation_refusal(reversed_dates)
    assert isinstance(error, ValueError) and re.match(
        r"^FixedRateBond maturity_date must be after start_date 2030-01-15, got 2025-01-15 \(identifier 'B'\)$",
        str(error)), error
    in_percent = corvane.FixedRateBond("B", START, END, 1.0, -0.5, "USD")
    assert in_percent.to_dict()["rate"] == -0.5
    error = valuation_refusal(in_percent)
    assert isinstance(error, ValueError) and re.match(
        r"^FixedRateBond rate refused \(identifier 'B'\): coupon rate of -0.5 looks off by a power of ten",
        str(error)), error
    assert corvane.FixedRateBond("B", START, END, 1.0, -0.49, "USD")
    with pytest.raises(TypeError) as refused:
        corvane.FixedRateBond("B", START, END, 1.0, 0.01, "USD", end_of_month=1)
    assert refused.value.__notes__ == ["while processing 'end_of_month'"]


# ---- SteppedCouponBond ----

def stepped(**changes):
    arguments = dict(identifier="S", start_date=START, maturity_date=END, notional=100.0, currency="USD",
                     coupons=[Coupon.fixed(0.04), {"Fixed": {"rate": 0.05}}, Coupon.floating("SOFR", cap=0.06)],
                     notional_percentages=[1.0, 0.5],
                     call_schedule=[CallScheduleEntry("2027-01-15"),
                                    {"start_date": "2028-01-15", "end_date": "2028-02-15", "strike": 101}])
    arguments.update(changes)
    return corvane.SteppedCouponBond(**arguments)


def test_stepped_coupon_bond_representation_and_dict_form():
    bond = stepped(calendar="TARGET")
    assert repr(bond).endswith("notional=100, coupons=3, notionals=2, calls=2)")
    form = bond.to_dict()
    assert list(form) == sorted(form) and len(form) == 18
    assert form["coupons"] == [{"Fixed": {"rate": 0.04}}, {"Fixed": {"rate": 0.05}},
                               {"Floating": {"cap": 0.06, "floor": None, "index": "SOFR", "spread": 0.0}}]
    assert form["call_schedule"] == [
        {"end_date": None, "start_date": "2027-01-15", "strike": 100.0},
        {"end_date": "2028-02-15", "start_date": "2028-01-15", "strike": 101.0}]
    assert all(list(call) == sorted(call) for call in form["call_schedule"])
    assert (form["units"], form["payment_frequency"], form["coupon_day_counter"]) == (
        100.0, "Semiannual", "Actual365")
    assert corvane.SteppedCouponBond.from_dict(form).to_dict() == form
    assert stepped(call_schedule=None).to_dict()["call_schedule"] == []


@pytest.mark.parametrize("changes, error, message", [
    (dict(coupons=[], notional_percentages=[]), ValueError, "^coupons cannot be empty$"),
    (dict(notional_percentages=[]), ValueError, "^notional_percentages cannot be empty$"),
    (dict(coupons=[Coupon.fixed(0.01), {"x": {}}]), ValueError, "Unsupported coupon cashflow kind 'x'"),
    (dict(coupons=[0.04]), TypeError, "not an instance of 'dict'"),
    (dict(call_schedule=[{"date": "2027-01-15"}]), CorvaneError, "invalid call schedule entry: missing field"),
    (dict(call_schedule=[{"date": "2027-01-15", "strike": 0}]), CorvaneError,
     "^SteppedCouponBond 'S', argument 'call_schedule': .* must be finite and positive, got 0\n"),
    (dict(call_schedule=[{"start_date": "2027-01-15", "end_date": "2027-01-14", "strike": 1}]), CorvaneError,
     "must not precede"),
])
def test_stepped_coupon_bond_refusals(changes, error, message):
    with pytest.raises(error, match=message):
        stepped(**changes)


# Kept by the bond, refused where it is valued.
@pytest.mark.parametrize("changes, message", [
    (dict(coupons=[Coupon.fixed(0.04), Coupon.fixed(4.5)]),
     r"^SteppedCouponBond coupons\[1\] refused \(identifier 'S'\): coupon rate of 4.5 looks off by a power of ten: "),
    (dict(call_schedule=[CallScheduleEntry("2027-01-15", 1.01)]),
     r"^SteppedCouponBond call_schedule\[0\] refused \(identifier 'S'\): Bond call strike of 1.01 is far from "),
])
def test_stepped_coupon_bond_scales_are_refused_where_valued(changes, message):
    error = valuation_refusal(stepped(**changes))
    assert isinstance(error, ValueError) and re.match(message, str(error)), error


@pytest.mark.parametrize("parameter, value", [("units", None), ("coupons", "abc"), ("notional_percentages", "1"),
                                              ("call_schedule", "x"), ("end_of_month", "yes")])
def test_stepped_coupon_bond_typed_parameters(parameter, value):
    with pytest.raises(TypeError) as refused:
        stepped(**{parameter: value})
    assert refused.value.__notes__ == [f"while processing '{parameter}'"]


def test_stepped_coupon_bond_help_gives_the_outstanding_notional_as_fractions():
    # The bond takes fractions from 1.0 down ([100.0] is refused when it is built).
    line = next(text for text in corvane.SteppedCouponBond.__doc__.splitlines() if "notional_percentages (" in text)
    assert "(1.0 for all of it, 0.25 for a quarter): the first must be 1.0" in line
    assert "in percent" not in line


def test_stepped_coupon_bond_copies_its_lists():
    coupons = [Coupon.fixed(0.04)]
    bond = stepped(coupons=coupons)
    coupons.append(Coupon.fixed(0.05))
    assert len(bond.to_dict()["coupons"]) == 1


# ---- FloatingRateNote ----

def test_floating_rate_note():
    note = corvane.FloatingRateNote("N1", START, END, 100.0, 0.001, "USD", "SOFR")
    assert repr(note) == "FloatingRateNote(identifier='N1', start_date='2025-01-15', maturity_date='2030-01-15', " \
                         "notional=100)"
    with pytest.raises(TypeError) as refused:
        corvane.FloatingRateNote("N1", START, END, 100.0, None, "USD", "SOFR")
    assert refused.value.__notes__ == ["while processing 'spread'"]
