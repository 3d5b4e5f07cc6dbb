import datetime
import re
import threading

import pytest

from corvane import BusinessDayConvention, Calendar, CorvaneError, Date, Period

TARGET_2025_WEEKDAY_HOLIDAYS = [Date(2025, 1, 1), Date(2025, 4, 18), Date(2025, 4, 21), Date(2025, 5, 1),
                                Date(2025, 12, 25), Date(2025, 12, 26)]

NAMES = ["NullCalendar", "WeekendsOnly", "TARGET", "Japan", "UnitedKingdom(Settlement)",
         "UnitedStates(Settlement)", "UnitedStates(LiborImpact)", "UnitedStates(Nyse)",
         "UnitedStates(GovernmentBond)", "UnitedStates(Nerc)", "UnitedStates(FederalReserve)", "UnitedStates(Sofr)",
         "Brazil(Settlement)", "Brazil(Exchange)", "Chile(SSE)",
         "JointCalendar(JoinHolidays,TARGET,UnitedKingdom(Settlement))",
         "JointCalendar(JoinBusinessDays,TARGET,Japan,UnitedStates(Sofr))"]


@pytest.mark.parametrize("name", NAMES)
def test_names_round_trip(name):
    calendar = Calendar(name)
    assert calendar.name() == name
    assert repr(calendar) == str(calendar) == f"Calendar('{name}')"
    assert Calendar(calendar.name()).name() == name


def test_help_lists_every_calendar_name_it_accepts():
    listed = re.findall(r"`([^`]+)`", Calendar.__doc__)
    single = [name for name in NAMES if not name.startswith("JointCalendar(")]
    assert single == [name for name in listed if not name.startswith("JointCalendar(")]
    for name in listed:
        if not name.endswith("...)"):
            assert Calendar(name).name() == name


# An unknown name is answered with every name there is, each accepted as written.
LISTED = ("; the calendars are " + ", ".join(n for n in NAMES if not n.startswith("JointCalendar(")) +
          ", or a JointCalendar(JoinHolidays,<calendar>,<calendar>,...) of them")


@pytest.mark.parametrize("name, message", [
    ("target", "Invalid calendar: 'target'" + LISTED),
    ("UnitedStates", "Invalid calendar: 'UnitedStates'" + LISTED),
    ("Chile", "Invalid calendar: 'Chile'" + LISTED),
    ("Norway", "Invalid calendar: 'Norway'" + LISTED),
    ("", "Invalid calendar: ''" + LISTED),
    ("JointCalendar(JoinHolidays, TARGET, Japan)", "Invalid calendar: ' TARGET'" + LISTED),
    ("JointCalendar(JoinAll,TARGET,Japan)", "Invalid joint calendar: 'JointCalendar(JoinAll,TARGET,Japan)'"),
    ("JointCalendar(JoinHolidays,TARGET,Japan", "Invalid joint calendar: 'JointCalendar(JoinHolidays,TARGET,Japan'"),
])
def test_unknown_names(name, message):
    with pytest.raises(CorvaneError) as info:
        Calendar(name)
    assert str(info.value) == "Invalid value error: " + message


def test_name_must_be_text():
    with pytest.raises(TypeError) as info:
        Calendar(None)
    assert info.value.__notes__ == ["while processing 'name'"]


def test_christmas_on_target():
    target = Calendar("TARGET")
    christmas = Date(2025, 12, 25)
    assert target.is_business_day(christmas) is False
    assert target.is_holiday("2025-12-25") is True
    assert target.is_business_day(datetime.date(2025, 12, 24)) is True
    assert target.adjust(christmas) == Date(2025, 12, 29)
    assert target.adjust(christmas, "Preceding") == Date(2025, 12, 24)
    assert target.adjust(christmas, None) == Date(2025, 12, 29)
    assert target.adjust(christmas, convention=BusinessDayConvention.ModifiedFollowing) == Date(2025, 12, 29)


@pytest.mark.parametrize("date, period, kwargs, expected", [
    (Date(2025, 12, 25), "0D", {}, Date(2025, 12, 25)),
    (Date(2025, 12, 25), "1D", {}, Date(2025, 12, 29)),
    (Date(2025, 12, 29), Period(-1, "Days"), {}, Date(2025, 12, 24)),
    (Date(2025, 12, 24), Period(4, "Days"), {}, Date(2026, 1, 2)),
    (Date(2025, 12, 18), "1W", {}, Date(2025, 12, 29)),
    (Date(2025, 12, 18), "1W", {"convention": "Preceding"}, Date(2025, 12, 24)),
    (Date(2025, 10, 31), "1M", {}, Date(2025, 12, 1)),
    (Date(2025, 10, 31), "1M", {"convention": "ModifiedFollowing"}, Date(2025, 11, 28)),
    (Date(2025, 2, 28), "1M", {"end_of_month": True}, Date(2025, 3, 31)),
    (Date(2025, 2, 28), "1M", {"end_of_month": False}, Date(2025, 3, 28)),
    (Date(2025, 1, 15), "1Y", {"end_of_month": True}, Date(2026, 1, 15)),
])
def test_advance(date, period, kwargs, expected):
    assert Calendar("TARGET").advance(date, period, **kwargs) == expected


@pytest.mark.parametrize("start, end, kwargs, expected", [
    (Date(2025, 12, 22), Date(2025, 12, 22), {}, 0),
    (Date(2025, 12, 22), Date(2025, 12, 22), {"include_last": True}, 1),
    (Date(2025, 12, 25), Date(2025, 12, 25), {"include_last": True}, 0),
    (Date(2025, 12, 22), Date(2025, 12, 31), {}, 5),
    (Date(2025, 12, 22), Date(2025, 12, 31), {"include_first": False, "include_last": True}, 5),
    (Date(2025, 12, 31), Date(2025, 12, 22), {"include_first": True, "include_last": False}, -5),
    (Date(2025, 12, 22), Date(2025, 12, 31), {"include_last": True}, 6),
])
def test_business_days_between(start, end, kwargs, expected):
    assert Calendar("TARGET").business_days_between(start, end, **kwargs) == expected


def test_counts_are_antisymmetric_with_swapped_flags():
    target = Calendar("TARGET")
    a, b = Date(2025, 3, 3), Date(2025, 6, 30)
    for first, last in [(True, False), (False, True), (True, True), (False, False)]:
        forward = target.business_days_between(a, b, include_first=first, include_last=last)
        backward = target.business_days_between(b, a, include_first=last, include_last=first)
        assert backward == -forward


def test_holiday_and_business_day_lists():
    target = Calendar("TARGET")
    holidays = target.holiday_list("2025-01-01", "2025-12-31")
    assert holidays == TARGET_2025_WEEKDAY_HOLIDAYS
    assert all(type(d) is Date for d in holidays)
    with_weekends = target.holiday_list("2025-01-01", "2025-12-31", include_weekends=True)
    assert len(with_weekends) == len(holidays) + 104
    assert with_weekends == sorted(with_weekends)
    business = target.business_day_list(Date(2025, 12, 22), Date(2025, 12, 31))
    assert business == [Date(2025, 12, d) for d in (22, 23, 24, 29, 30, 31)]
    assert target.holiday_list("2025-12-31", "2025-01-01") == []
    assert target.business_day_list("2025-12-31", "2025-01-01") == []


@pytest.mark.parametrize("name", ["NullCalendar", "WeekendsOnly", "TARGET", "Brazil(Exchange)"])
def test_lists_agree_with_the_day_by_day_answers(name):
    calendar = Calendar(name)
    days = [Date(2025, 1, 1) + n for n in range(365)]
    assert calendar.business_day_list("2025-01-01", "2025-12-31") == [d for d in days if calendar.is_business_day(d)]
    assert calendar.holiday_list("2025-01-01", "2025-12-31", include_weekends=True) == [
        d for d in days if calendar.is_holiday(d)]


def test_weekend_rules():
    saturday = Date(2025, 11, 15)
    assert Calendar("NullCalendar").is_business_day(saturday) is True
    assert Calendar("WeekendsOnly").is_holiday(saturday) is True
    assert Calendar("WeekendsOnly").is_business_day(Date(2025, 12, 25)) is True


@pytest.mark.parametrize("call, error, message, note", [
    (lambda c: c.is_holiday(5), CorvaneError,
     "invalid date: expected a Date, 'YYYY-MM-DD' string or datetime.date, got int", None),
    (lambda c: c.adjust("2025-12-25", "Sideways"), CorvaneError, None, None),
    (lambda c: c.adjust("2025-12-25", 1), CorvaneError,
     "invalid business day convention: expected a business day convention enum or string, got int", None),
    (lambda c: c.advance("2025-12-25", 3), CorvaneError,
     "invalid period: expected a Period or string like '5Y', got int", None),
    (lambda c: c.advance("2025-12-25", "1M", end_of_month=1), TypeError, None, "end_of_month"),
    (lambda c: c.business_days_between("2025-01-01", "2025-02-01", include_first=None), TypeError, None,
     "include_first"),
    (lambda c: c.holiday_list("2025-01-01", "2025-02-01", "yes"), TypeError, None, "include_weekends"),
])
def test_argument_refusals(call, error, message, note):
    with pytest.raises(error) as info:
        call(Calendar("TARGET"))
    assert type(info.value) is error
    if message is not None:
        assert str(info.value) == message
    assert getattr(info.value, "__notes__", None) == ([f"while processing '{note}'"] if note else None)


@pytest.mark.parametrize("call, first_failure", [
    (lambda c: c.adjust(None, None), "invalid date"),
    (lambda c: c.adjust(None, 1), "invalid business day convention"),
    (lambda c: c.advance(None, None, 1), "invalid business day convention"),
    (lambda c: c.advance(None, None), "invalid date"),
    (lambda c: c.business_day_list("x", None), "Date parsing error"),
])
def test_arguments_are_converted_in_a_fixed_order(call, first_failure):
    with pytest.raises(CorvaneError, match=f"^{first_failure}"):
        call(Calendar("TARGET"))


def test_identity_equality_and_threads():
    a, b = Calendar("TARGET"), Calendar("TARGET")
    assert a != b and a == a
    assert len({a, b}) == 2
    results = []
    thread = threading.Thread(target=lambda: results.append(a.adjust("2025-12-25")))
    thread.start()
    thread.join()
    assert results == [Date(2025, 12, 29)]
