"""What every trade class shares: construction from dicts and JSON files, argument
errors, subclassing and thread binding."""

import inspect
import json
import pickle
import threading

import pytest

import corvane
from corvane import CorvaneError
from market_data import valuation_refusal
from test_sensitivity_harness import CASES, MARKETS

START, END = "2025-01-15", "2030-01-15"

# One valid keyword set per class.
KEYWORDS = {
    "Swap": dict(identifier="IRS-1", start_date=START, maturity_date=END, notional=1000000, fixed_rate=0.035,
                 currency="USD", market_index="SOFR"),
    "BasisSwap": dict(identifier="B", start_date=START, maturity_date=END, notional=1e6, currency="USD",
                      pay_market_index="SOFR", receive_market_index="TermSOFR3m"),
    "FixFloatCrossCurrencySwap": dict(identifier="X", start_date=START, maturity_date=END, domestic_notional=1e6,
                                      foreign_notional=9e5, fixed_rate=0.03, domestic_currency="USD",
                                      foreign_currency="EUR", floating_index="ESTR"),
    "CrossCurrencySwap": dict(identifier="X", start_date=START, maturity_date=END, domestic_notional=1e6,
                              foreign_notional=9e5, domestic_currency="USD", foreign_currency="EUR",
                              domestic_market_index="SOFR", foreign_market_index="ESTR"),
    "FixedRateBond": dict(identifier="B1", start_date=START, maturity_date=END, notional=100.0, rate=0.05,
                          currency="USD"),
    "SteppedCouponBond": dict(identifier="S", start_date=START, maturity_date=END, notional=100.0, currency="USD",
                              coupons=[{"Fixed": {"rate": 0.04}}], notional_percentages=[1.0]),
    "FloatingRateNote": dict(identifier="N1", start_date=START, maturity_date=END, notional=100.0, spread=0.001,
                             currency="USD", forward_index="SOFR"),
    "FixedRateDeposit": dict(identifier="D1", start_date=START, maturity_date="2025-07-15", notional=1000000,
                             rate=0.05, currency="USD"),
    "FxForward": dict(identifier="F", delivery_date="2025-07-15", base_currency="USD", quote_currency="CLP",
                      forward_price=950.0),
    "FxOption": dict(identifier="O1", expiry_date="2026-01-15", strike=950.0, option_type="Call",
                     base_currency="USD", quote_currency="CLP"),
    "EquityForward": dict(identifier="EF", market_index={"Equity": "ABC"}, delivery_date="2026-01-15", strike=10.0,
                          currency="USD"),
    "EuropeanSwaption": dict(identifier="W", expiry_date="2026-01-15", maturity_date="2031-01-15", strike=0.03,
                             notional=1e7, currency="USD", market_index="SOFR"),
    "EquityOption": dict(identifier="E1", market_index={"Equity": "ABC"}, expiry_date="2026-01-15", strike="ATM",
                         option_type="Put"),
    "CreditDefaultSwap": dict(identifier="C", start_date=START, maturity_date=END, spread=0.01, currency="USD",
                              credit_index={"Credit": "ACME"}, discount_index="SOFR"),
    "CapFloor": dict(identifier="CF", start_date=START, maturity_date=END, strike=0.03, notional=1000000,
                     currency="USD", market_index="TermSOFR3m", cap_floor_type="Cap"),
    "CapletFloorlet": dict(identifier="CL", fixing_date=START, start_accrual_date=START,
                           end_accrual_date="2025-04-15", payment_date="2025-04-15", strike=0.03, currency="USD",
                           market_index="TermSOFR3m", payoff_type="Caplet"),
    "RateFutures": dict(identifier="FUT", start_date="2025-03-19", end_date="2025-06-18", futures_price=98.5,
                        market_index="TermSOFR3m"),
}
CLASSES = sorted(KEYWORDS)


# Every optional keyword of each class, each away from its default.
OPTIONAL_KEYWORDS = {
    "Swap": dict(spread=0.001, day_counter="Actual365", compounding="Compounded", rate_frequency="Annual",
                 fixed_leg_frequency="Annual", floating_leg_frequency="Quarterly"),
    "BasisSwap": dict(pay_spread=0.001, receive_spread=0.002, pay_leg_frequency="Monthly",
                      receive_leg_frequency="Annual"),
    "FixFloatCrossCurrencySwap": dict(spread=0.003, day_counter="Actual365", compounding="Compounded",
                                      rate_frequency="Annual", domestic_leg_frequency="Quarterly",
                                      foreign_leg_frequency="Annual"),
    "CrossCurrencySwap": dict(domestic_spread=0.001, foreign_spread=-0.002, domestic_leg_frequency="Quarterly",
                              foreign_leg_frequency="Annual"),
    "FixedRateBond": dict(discount_index="SOFR", day_counter="Actual365", compounding="Compounded",
                          rate_frequency="Annual", payment_frequency="Annual", payment_structure="EqualPayments",
                          calendar="TARGET", business_day_convention="ModifiedFollowing",
                          date_generation_rule="Forward", end_of_month=True, first_coupon_date="2025-07-15"),
    "SteppedCouponBond": dict(call_schedule=[{"start_date": "2028-01-15", "end_date": "2028-02-15", "strike": 101.0}],
                              units=1000.0, payment_frequency="Annual", coupon_day_counter="Actual360",
                              calendar="TARGET", business_day_convention="Following", date_generation_rule="Forward",
                              end_of_month=False, first_coupon_date="2025-07-15",
                              next_to_last_coupon_date="2029-07-15", termination_date_convention="Unadjusted"),
    "FloatingRateNote": dict(payment_frequency="Semiannual", payment_structure="EqualRedemptions"),
    "FixedRateDeposit": dict(discount_index="SOFR", day_counter="Actual365", compounding="Compounded",
                             rate_frequency="Quarterly"),
    "FxForward": dict(forward_points=1.5, day_counter="Actual365", fixing_date="2025-07-13",
                      settlement_currency="USD"),
    "FxOption": {},
    "EquityForward": dict(day_counter="Actual365"),
    "EuropeanSwaption": dict(swaption_type="Receiver", day_counter="Actual365", compounding="Compounded",
                             rate_frequency="Semiannual", fixed_leg_frequency="Semiannual",
                             floating_leg_frequency="Semiannual", calendar="TARGET"),
    "EquityOption": {},
    "CreditDefaultSwap": dict(recovery=0.35, premium_frequency="Quarterly", day_counter="Actual365"),
    "CapFloor": dict(frequency="Semiannual"),
    "CapletFloorlet": {},
    "RateFutures": dict(contract_size=1e6),
}


@pytest.mark.parametrize("name", CLASSES)
def test_the_dict_form_keeps_every_keyword_through_json_and_pickle(name):
    cls = getattr(corvane, name)
    full = cls(**KEYWORDS[name], **OPTIONAL_KEYWORDS[name])
    form = full.to_dict()
    assert list(form) == sorted(inspect.signature(cls).parameters)
    # Each optional keyword given is kept: none of them comes back as its default.
    bare = cls(**KEYWORDS[name]).to_dict()
    assert [key for key in OPTIONAL_KEYWORDS[name] if form[key] == bare[key]] == []
    for back in (cls.from_dict(json.loads(json.dumps(form))), pickle.loads(pickle.dumps(full))):
        assert type(back) is cls
        assert back.to_dict() == form
        assert repr(back) == repr(full)


# The first failure when several arguments are wrong follows each class's reading
# order: typed parameters, list emptiness, then its conversions and check in order.
@pytest.mark.parametrize("name, wrong, error, message", [
    ("CapletFloorlet", dict(currency="XXX", market_index="NOPE", strike=float("nan")), CorvaneError,
     "market index"),
    ("CapletFloorlet", dict(payoff_type="Both", strike=float("nan")), CorvaneError, "CapletFloorletType"),
    ("CreditDefaultSwap", dict(currency="XXX", credit_index=5), CorvaneError, "market index"),
    ("RateFutures", dict(start_date="x", market_index=5), CorvaneError, "market index"),
    # A strike is kept as given: refused where the cap is valued.
    ("CapFloor", dict(currency="XXX", market_index=5, strike=float("inf")), CorvaneError,
     "^CapFloor 'CF', argument 'market_index': invalid market index"),
    ("EuropeanSwaption", dict(expiry_date="2031-01-15", currency="XXX"), ValueError, "maturity after expiry"),
    ("EuropeanSwaption", dict(maturity_date=5, notional=-1.0), CorvaneError, "invalid date"),
    ("EquityForward", dict(strike=float("inf"), currency="XXX"), ValueError,
     "^strike must be finite: EquityForward 'EF' has strike inf; "),
    ("SteppedCouponBond", dict(coupons=[], notional_percentages="1"), TypeError, "to `Vec`"),
    ("SteppedCouponBond", dict(coupons=[5], notional_percentages=[]), ValueError,
     "^notional_percentages cannot be empty$"),
    ("SteppedCouponBond", dict(coupons=[5], start_date="x"), TypeError, "not an instance of 'dict'"),
])
def test_the_first_wrong_argument_in_reading_order_is_reported(name, wrong, error, message):
    with pytest.raises(error, match=message):
        getattr(corvane, name)(**{**KEYWORDS[name], **wrong})


# Every number a class takes, as (class, keyword); the swaption and the equity
# forward refuse theirs with their own checks' messages (test_trades_products.py).
OWN_FINITENESS_CHECK = {"EuropeanSwaption", "EquityForward"}
NUMBER_FIELDS = [(name, key) for name in CLASSES if name not in OWN_FINITENESS_CHECK
                 for key, value in {**KEYWORDS[name], **OPTIONAL_KEYWORDS[name]}.items()
                 if isinstance(value, (int, float)) and not isinstance(value, bool)
                 or isinstance(value, list) and value and isinstance(value[0], float)]


def test_the_number_table_holds_every_number_the_issue_names():
    for row in [("Swap", "notional"), ("Swap", "fixed_rate"), ("Swap", "spread"), ("BasisSwap", "pay_spread"),
                ("FixedRateBond", "rate"), ("SteppedCouponBond", "units"), ("SteppedCouponBond", "notional_percentages"),
                ("FixFloatCrossCurrencySwap", "foreign_notional"), ("CrossCurrencySwap", "foreign_spread"),
                ("RateFutures", "futures_price"), ("RateFutures", "contract_size"), ("FloatingRateNote", "spread"),
                ("FixedRateDeposit", "notional"), ("CreditDefaultSwap", "recovery")]:
        assert row in NUMBER_FIELDS


# The amounts, refused in the words Trade uses for its own.
AMOUNTS = {"notional", "domestic_notional", "foreign_notional"}


@pytest.mark.parametrize("value, text", [(float("nan"), "NaN"), (float("inf"), "inf"), (float("-inf"), "-inf")])
@pytest.mark.parametrize("name, key", NUMBER_FIELDS)
def test_a_non_finite_number_is_kept_and_refused_where_valued(name, key, value, text):
    cls = getattr(corvane, name)
    given = {**KEYWORDS[name], **OPTIONAL_KEYWORDS[name]}
    listed = isinstance(given[key], list)
    wrong = {key: [1.0, value] if listed else value}
    identifier = f"(identifier '{given['identifier']}')"
    message = (f"{name} {key} must be finite, got {text}{' at position 1' if listed else ''} {identifier}")
    if key in AMOUNTS:
        message = (f"position amounts must be finite and non-negative; use side for direction: {name} {key} is "
                   f"{text} {identifier}; give it as a finite number >= 0 and the Trade's side=\"PayShort\" for a "
                   f"short position")
    for made in (cls(**{**given, **wrong}), cls.from_dict({**given, **wrong}),
                 corvane.Trade.from_dict({"instrument": {name: {**given, **wrong}},
                                          "trade_date": "2025-01-02"}).instrument):
        kept = made.to_dict()[key]
        assert repr(kept["Absolute"] if isinstance(kept, dict) else kept) == repr(wrong[key])
        error = valuation_refusal(made)
        assert isinstance(error, ValueError) and str(error) == message


@pytest.mark.parametrize("name", CLASSES)
def test_from_dict_and_from_json_build_what_the_constructor_builds(name, tmp_path):
    cls = getattr(corvane, name)
    direct = cls(**KEYWORDS[name])
    from_dict = cls.from_dict(KEYWORDS[name])
    path = tmp_path / "product.json"
    path.write_text(json.dumps(KEYWORDS[name]))
    from_json = cls.from_json(str(path))
    assert isinstance(direct, corvane.Instrument)
    assert repr(from_dict) == repr(direct) == repr(from_json) == str(direct)
    assert from_dict.identifier == direct.identifier == KEYWORDS[name]["identifier"]
    assert from_dict is not direct and from_dict != direct


@pytest.mark.parametrize("name", CLASSES)
def test_from_dict_refuses_unknown_keys_and_non_dicts(name):
    cls = getattr(corvane, name)
    with pytest.raises(TypeError, match="unexpected keyword argument 'Identifier'"):
        cls.from_dict({**KEYWORDS[name], "Identifier": "x"})
    with pytest.raises(TypeError) as refused:
        cls.from_dict([KEYWORDS[name]])
    assert refused.value.__notes__ == ["while processing 'obj'"]


@pytest.mark.parametrize("name", CLASSES)
def test_from_dict_refuses_a_trades_wrapped_instrument_form(name):
    cls = getattr(corvane, name)
    wrapped = corvane.Trade(cls(**KEYWORDS[name]), "2025-01-02").to_dict()["instrument"]
    # Given to its own class or to another, the advice names the class the form holds.
    for reader in sorted({name, CLASSES[0] if name != CLASSES[0] else CLASSES[1]}):
        with pytest.raises(TypeError) as refused:
            getattr(corvane, reader).from_dict(wrapped)
        assert str(refused.value) == (
            f'{reader}.from_dict() got the wrapped instrument form {{"{name}": {{...}}}} that a Trade\'s dict form '
            f'holds: read a trade\'s form with Trade.from_dict, or pass the inner dict (obj["{name}"]) to '
            f'{name}.from_dict')
    assert repr(cls.from_dict(wrapped[name])) == repr(cls(**KEYWORDS[name]))


def test_from_json_reports_file_and_document_errors(tmp_path):
    missing = tmp_path / "missing.json"
    with pytest.raises(CorvaneError, match=f"^cannot read product file '{missing}': "):
        corvane.Swap.from_json(str(missing))
    cut = tmp_path / "cut.json"
    cut.write_text('{"identifier": "IRS-1", ')
    with pytest.raises(CorvaneError, match=f"^invalid product in '{cut}': "):
        corvane.Swap.from_json(str(cut))
    listed = tmp_path / "list.json"
    listed.write_text(json.dumps([KEYWORDS["Swap"]]))
    with pytest.raises(TypeError) as refused:
        corvane.Swap.from_json(str(listed))
    assert not getattr(refused.value, "__notes__", None)
    listed.write_text(json.dumps(KEYWORDS["Swap"]))
    assert repr(corvane.Swap.from_json(listed)) == repr(corvane.Swap(**KEYWORDS["Swap"]))


def test_subclasses_are_built_by_from_dict_and_keep_attributes():
    class MySwap(corvane.Swap):
        pass

    swap = MySwap.from_dict(KEYWORDS["Swap"])
    assert type(swap) is MySwap
    swap.book = "rates"
    assert swap.book == "rates" and swap.identifier == "IRS-1"


class Reviewed(corvane.Swap):
    def __init__(self, *args, review_month=1, **kwargs):
        self.review = corvane.Date(2026, review_month, 1)


class DeskChecked(corvane.Swap):
    def __init__(self, *args, **kwargs):
        refused = ValueError("desk code missing")
        refused.add_note("while processing 'notional'")
        raise refused


# from_dict leads a refusal with the field only where the class's constructor
# refused that argument; a subclass initialiser's own refusal (of a call it makes,
# or with a note it wrote) is no field of the form and stays as it was raised.
@pytest.mark.parametrize("cls, extra, error, message, note", [
    (Reviewed, {"maturity_date": "2030-02-30"}, CorvaneError,
     "Reviewed 'IRS-1', field 'maturity_date': Date parsing error: input is out of range in '2030-02-30'",
     "maturity_date"),
    (Reviewed, {"review_month": -1}, OverflowError, "Date month must be from 0 to 4294967295, got -1", "month"),
    (DeskChecked, {}, ValueError, "desk code missing", "notional"),
])
def test_from_dict_leads_only_the_constructors_own_refusal_with_its_field(cls, extra, error, message, note):
    with pytest.raises(error) as refused:
        cls.from_dict({**KEYWORDS["Swap"], **extra})
    assert str(refused.value) == message
    assert refused.value.__notes__ == [f"while processing '{note}'"]
    assert str(pickle.loads(pickle.dumps(refused.value))) == message


@pytest.mark.parametrize("name", CLASSES)
def test_a_renamed_object_has_one_identifier(name):
    # Instrument.__init__ renames the object; every reader then sees the new name.
    cls = getattr(corvane, name)

    class Renamed(cls):
        def __init__(self, *args, **kwargs):
            super().__init__("renamed")

    for obj, expected in [(cls(**KEYWORDS[name]), "OTHER"), (Renamed(**KEYWORDS[name]), "renamed")]:
        if expected == "OTHER":
            obj.__init__("OTHER")
        assert obj.identifier == corvane.Instrument.identifier.__get__(obj) == expected
        assert obj.to_dict()["identifier"] == expected
        if type(obj) is cls:
            assert pickle.loads(pickle.dumps(obj)).identifier == expected
        assert f"'{expected}'" in repr(obj)
        shown = "Instrument" if type(obj) is cls else "Renamed"
        assert corvane.Instrument.__repr__(obj) == f"{shown}(identifier='{expected}')"


@pytest.mark.parametrize("name, parameter, value", [
    ("Swap", "notional", "1000000"),
    ("Swap", "identifier", 7),
    ("FixedRateDeposit", "rate", None),
    ("CreditDefaultSwap", "recovery", "0.4"),
    ("CrossCurrencySwap", "domestic_spread", None),
    ("FxOption", "strike", "ATM"),
])
def test_typed_parameters_keep_the_type_error_with_a_note(name, parameter, value):
    with pytest.raises(TypeError) as refused:
        getattr(corvane, name)(**{**KEYWORDS[name], parameter: value})
    assert refused.value.__notes__ == [f"while processing '{parameter}'"]


# Every converter's refusal is led by the trade and the argument and names its
# parameter in a note, as a number's does.
@pytest.mark.parametrize("name, parameter, value, message", [
    ("Swap", "start_date", 5, "invalid date: expected a Date, 'YYYY-MM-DD' string or datetime.date, got int"),
    ("Swap", "maturity_date", "2030-02-30", "Date parsing error: input is out of range in '2030-02-30'"),
    ("Swap", "currency", 1.5, "invalid currency: expected a currency enum or string, got float"),
    ("Swap", "fixed_leg_frequency", 3, "invalid frequency: expected a frequency enum or string, got int"),
    ("FloatingRateNote", "forward_index", "NOPE", "invalid market index 'NOPE'"),
])
def test_flexible_parameters_raise_the_converter_error(name, parameter, value, message):
    arguments = {**KEYWORDS[name], parameter: value}
    with pytest.raises(CorvaneError) as refused:
        getattr(corvane, name)(**arguments)
    lead = f"{name} '{arguments['identifier']}', argument '{parameter}': "
    assert str(refused.value).startswith(lead + message)
    assert refused.value.__notes__ == [f"while processing '{parameter}'"]


def test_binding_errors_name_the_class():
    with pytest.raises(TypeError, match=r"missing 1 required positional argument: 'market_index'"):
        corvane.Swap("IRS-1", START, END, 1e6, 0.03, "USD")
    with pytest.raises(TypeError, match="from_dict"):
        corvane.FxForward.from_dict()


def test_an_unreadable_index_fails_before_the_currency():
    with pytest.raises(CorvaneError, match="market index"):
        corvane.FloatingRateNote("N", START, END, 1.0, 0.0, "XXX", "NOPE")


@pytest.mark.parametrize("name, native", [
    ("Swap", "corvane.Swap"),
    ("FxOption", "corvane.FxOption"),
    ("EquityForward", "corvane.EquityForward"),
    ("CapletFloorlet", "corvane.CapletFloorlet"),
])
def test_objects_refuse_use_from_another_thread(name, native):
    product = getattr(corvane, name)(**KEYWORDS[name])
    errors = []

    def use():
        try:
            product.identifier
        except corvane.CorvaneError as error:
            errors.append(error)

    worker = threading.Thread(target=use)
    worker.start()
    worker.join()
    assert len(errors) == 1
    message = str(errors[0])
    # The error's traceback holds the worker's frame and so the product: drop it here,
    # on the product's own thread, not in a later collection on another one.
    errors.clear()
    assert f"{native} is unsendable, but sent to another thread" in message


# help() of a trade class gives each parameter with its presence or default and a
# text, what the side means and the Trade fields it reads.
DEFAULTS_SHOWN = {
    "Swap": ["day_counter (default Actual360)", "fixed_leg_frequency (default Semiannual)", "spread (optional)"],
    "SteppedCouponBond": ["call_schedule (default empty)", "units (default 100.0)"],
    "CrossCurrencySwap": ["domestic_spread (default 0.0)"],
    "EquityOption": ["currency (default USD)"],
    "RateFutures": ["contract_size (optional)"],
}


@pytest.mark.parametrize("name", CLASSES)
def test_help_of_every_trade_class_gives_each_parameter(name):
    cls = getattr(corvane, name)
    doc = cls.__doc__
    assert "Side: LongReceive" in doc and "Trade fields read: side" in doc
    lines = doc.split("\n")
    for parameter in inspect.signature(cls).parameters:
        entry = [line for line in lines if line.startswith(f"    {parameter} (")]
        assert len(entry) == 1, parameter
        presence, text = entry[0].split("): ", 1)
        assert presence.split(" (", 1)[1].split(" ")[0] in ("required", "optional", "default") and len(text) > 10
    for shown in DEFAULTS_SHOWN.get(name, []):
        assert f"    {shown}: " in doc
    if name in ("Swap", "FixedRateBond", "FxOption"):
        units = {"Swap": "a decimal rate (0.03 for 3 %)", "FixedRateBond": "in units of `currency`",
                 "FxOption": "in units of quote_currency per unit of base_currency"}[name]
        assert units in doc


def test_help_of_trade_gives_each_parameter():
    doc = corvane.Trade.__doc__
    for parameter in inspect.signature(corvane.Trade).parameters:
        assert f"    {parameter} (" in doc or f" {parameter}, " in doc or f"{parameter} (optional)" in doc, parameter
    assert '"Pay", "Short"' in doc


# Each keyword a class keeps, changed alone, moves the trade's value: it reaches the
# native instrument the class is valued as, whether kept in the class's native
# builder or converted into it (the rate definition, the stepped bond's coupons, the
# FX option's strike, the forward's settlement). Rows: a case of the sensitivity
# harness, keywords given to both sides (a rate's frequency counts only when
# compounded), and the keywords changed one at a time.
KEPT_KEYWORDS = [
    ("swap on SOFR", dict(compounding="Compounded"),
     dict(notional=2e6, fixed_rate=0.04, spread=0.001, day_counter="Actual365", rate_frequency="Annual",
          fixed_leg_frequency="Annual", start_date="2025-02-06", maturity_date="2034-01-06",
          market_index="TermSOFR3m")),
    ("swap on SOFR", {}, dict(compounding="Compounded")),
    ("basis swap", {}, dict(notional=2e6, pay_spread=0.002, receive_spread=0.002, pay_leg_frequency="Monthly",
                            receive_leg_frequency="Annual", pay_market_index="TermSOFR3m",
                            receive_market_index="SOFR")),
    ("floating-rate note", {}, dict(notional=2e6, spread=0.003, payment_frequency="Semiannual",
                                    payment_structure="EqualRedemptions", forward_index="SOFR")),
    ("deposit", dict(compounding="Compounded"), dict(notional=2e6, rate=0.05, day_counter="Actual365",
                                                     rate_frequency="Monthly", maturity_date="2025-10-07")),
    ("fixed-rate bond", {}, dict(notional=200.0, rate=0.05, payment_frequency="Annual",
                                 payment_structure="EqualPayments", day_counter="Actual365",
                                 first_coupon_date="2025-04-06", discount_index="TermSOFR3m")),
    ("callable bond, tree", {}, dict(notional=200.0, coupons=[{"Fixed": {"rate": 0.05}}],
                                     notional_percentages=[1.0, 0.5], units=1000.0, coupon_day_counter="Actual360",
                                     payment_frequency="Annual",
                                     call_schedule=[{"start_date": "2028-01-06", "strike": 101.0}])),
    ("futures", {}, dict(futures_price=96.5, contract_size=1e6, end_date="2025-07-18")),
    ("cap", {}, dict(notional=2e6, strike=0.03, frequency="Semiannual", cap_floor_type="Floor")),
    ("swaption, fixed sigma", {}, dict(notional=2e6, strike=0.03, swaption_type="Receiver",
                                       fixed_leg_frequency="Semiannual", day_counter="Actual365",
                                       compounding="Compounded")),
    ("FX forward, outright", {}, dict(forward_price=1.2, delivery_date="2026-03-06")),
    ("FX forward, points", {}, dict(forward_points=0.05)),
    ("fixed non-deliverable forward", {}, dict(settlement_currency="USD", fixing_date="2025-01-30")),
    ("cross-currency swap", {}, dict(foreign_notional=2e6, domestic_spread=0.001, foreign_spread=0.002,
                                     foreign_leg_frequency="Annual")),
    ("fix-float cross-currency swap", {}, dict(domestic_notional=2e6, foreign_notional=2e6, fixed_rate=0.05,
                                               spread=0.002, day_counter="Actual365", compounding="Compounded",
                                               domestic_leg_frequency="Quarterly", foreign_leg_frequency="Annual")),
    ("FX option", {}, dict(strike=1.1, option_type="Put", expiry_date="2026-03-06")),
    ("equity forward", {}, dict(strike=99.0, delivery_date="2026-10-06")),
]


@pytest.mark.parametrize("case, common, changes", KEPT_KEYWORDS)
def test_every_keyword_kept_reaches_the_valued_instrument(case, common, changes):
    market_name, make_trade = CASES[case]
    form = make_trade().to_dict()
    (name, terms), = form["instrument"].items()

    def value(ctx, **keywords):
        trade = corvane.Trade.from_dict({**form, "instrument": {name: {**terms, **common, **keywords}}})
        return ctx.evaluate(trade, ["Value"]).price

    with MARKETS[market_name].context() as ctx:
        base = value(ctx)
        unmoved = [key for key, changed in changes.items() if value(ctx, **{key: changed}) == pytest.approx(base)]
    assert unmoved == []
