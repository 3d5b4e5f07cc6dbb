import datetime
import threading

import pytest

from corvane import CorvaneError, Date, Period, TimeUnit

PARSE_ERROR = "Date parsing error: "


def errors_of(call, error):
    with pytest.raises(error) as info:
        call()
    return info.value


@pytest.mark.parametrize("args, message", [
    ((2023, 2, 29), "invalid date: 2023-2-29"),
    ((2025, 13, 1), "invalid date: 2025-13-1"),
    ((2025, 2, 30), "invalid date: 2025-2-30"),
    ((2025, 0, 10), "invalid date: 2025-0-10"),
    ((10000, 1, 1), "invalid date: 10000-1-1"),
    ((-262143, 1, 1), "invalid date: -262143-1-1"),  # the reserved no-date value is never a Date
])
def test_construction_refuses_dates_that_do_not_exist(args, message):
    with pytest.raises(CorvaneError) as info:
        Date(*args)
    assert str(info.value) == message


@pytest.mark.parametrize("args, kwargs, parameter, error", [
    ((2025, -1, 1), {}, "month", OverflowError),
    ((2025, 1, 2**32), {}, "day", OverflowError),
    ((2**31, 1, 1), {}, "year", OverflowError),
    (("2025", 1, 1), {}, "year", TypeError),
    ((2025, 1.0, 1), {}, "month", TypeError),
    ((2025, 1), {"day": None}, "day", TypeError),
])
def test_construction_arguments_carry_the_parameter_note(args, kwargs, parameter, error):
    exc = errors_of(lambda: Date(*args, **kwargs), error)
    assert type(exc) is error
    assert exc.__notes__ == [f"while processing '{parameter}'"]


def test_construction_binds_like_python():
    assert Date(year=2024, month=2, day=29) == Date(2024, 2, 29)
    assert str(Date(-44, 3, 15)) == "-0044-03-15"
    assert str(Date(5, 1, 1)) == "0005-01-01"
    with pytest.raises(TypeError, match=r"missing 1 required positional argument: 'day'"):
        Date(2025, 1)


def test_parts_and_text_forms():
    d = Date(2025, 11, 11)
    assert (d.year, d.month, d.day) == (2025, 11, 11)
    assert str(d) == "2025-11-11"
    assert repr(d) == "Date('2025-11-11')"
    assert d.weekday() == "Tuesday"
    assert d.to_str("%d.%m.%Y") == "11.11.2025"
    assert d.to_str() == "2025-11-11"
    assert d.to_datetime() == datetime.date(2025, 11, 11)
    assert type(d.to_datetime()) is datetime.date
    with pytest.raises(AttributeError):
        d.year = 2000


@pytest.mark.parametrize("date, weekday, day_of_year, days_in_month, leap", [
    (Date(2024, 12, 31), "Tuesday", 366, 31, True),
    (Date(2025, 1, 1), "Wednesday", 1, 31, False),
    (Date(1900, 2, 1), "Thursday", 32, 28, False),
    (Date(2000, 2, 1), "Tuesday", 32, 29, True),
    (Date(2024, 2, 10), "Saturday", 41, 29, True),
    (Date(2025, 6, 15), "Sunday", 166, 30, False),
    (Date(0, 3, 1), "Wednesday", 61, 31, True),
])
def test_calendar_facts(date, weekday, day_of_year, days_in_month, leap):
    assert date.weekday() == weekday
    assert date.day_of_year() == day_of_year
    assert date.days_in_month() == days_in_month
    assert date.is_leap_year() is leap
    assert date.end_of_month() == Date(date.year, date.month, days_in_month)


@pytest.mark.parametrize("start, call, expected", [
    (Date(2025, 1, 31), lambda d: d.add_period("1M"), Date(2025, 2, 28)),
    (Date(2024, 1, 31), lambda d: d.advance(1, "Months"), Date(2024, 2, 29)),
    (Date(2024, 2, 29), lambda d: d.advance(-1, TimeUnit.Years), Date(2023, 2, 28)),
    (Date(2025, 1, 1), lambda d: d.advance(2, "weeks"), Date(2025, 1, 15)),
    (Date(2025, 1, 1), lambda d: d.advance(-3, "DAYS"), Date(2024, 12, 29)),
    (Date(2025, 1, 1), lambda d: d.add_period(Period(18, "Months")), Date(2026, 7, 1)),
    (Date(2025, 3, 1), lambda d: d - 1, Date(2025, 2, 28)),
    (Date(2025, 3, 1), lambda d: d - "1M", Date(2025, 2, 1)),
    (Date(2025, 3, 31), lambda d: d - Period(1, "Months"), Date(2025, 2, 28)),
    (Date(2025, 1, 1), lambda d: d + True, Date(2025, 1, 2)),
    (Date(2025, 1, 1), lambda d: d + 365, Date(2026, 1, 1)),
    (Date(2025, 1, 1), lambda d: d + "1Y6M", Date(2026, 7, 1)),
    (Date(2025, 1, 1), lambda d: d + Period(-1, "Weeks"), Date(2024, 12, 25)),
])
def test_arithmetic(start, call, expected):
    result = call(start)
    assert type(result) is Date
    assert result == expected


def test_difference_of_dates_is_days():
    assert Date(2025, 3, 1) - Date(2025, 2, 1) == 28
    assert Date(2025, 2, 1) - Date(2025, 3, 1) == -28


@pytest.mark.parametrize("call, message", [
    (lambda: Date(2025, 1, 1) + 1.5, "invalid period: expected a Period or string like '5Y', got float"),
    (lambda: Date(2025, 1, 1) - None, "invalid period: expected a Period or string like '5Y', got NoneType"),
    (lambda: Date(2025, 1, 1).add_period("6m"),
     "invalid period '6m': Period operation error: Invalid time unit (m); the units are D, W, M and Y, in capitals (10Y, 6M)"),
    (lambda: Date(2025, 1, 1).advance(1, "Fortnights"),
     "invalid TimeUnit 'Fortnights' (expected one of: Days, Weeks, Months, Years)"),
    (lambda: Date(2025, 1, 1).advance(1, 2), "invalid time unit: expected a time unit enum or string, got int"),
])
def test_arithmetic_refusals(call, message):
    exc = errors_of(call, CorvaneError)
    assert type(exc) is CorvaneError
    assert str(exc) == message
    assert not getattr(exc, "__notes__", None)


def test_arithmetic_with_the_date_on_the_right_is_refused():
    with pytest.raises(TypeError):
        1 + Date(2025, 1, 1)
    with pytest.raises(TypeError):
        "1M" - Date(2025, 1, 1)


OUTSIDE = " falls outside the dates a Date holds, -262143-01-02 to +262142-12-31: give a shorter move"


@pytest.mark.parametrize("call, shown", [
    (lambda: Date(2025, 1, 1).advance(2**31 - 1, "Years"), "2025-01-01 + 2147483647Y" + OUTSIDE + " (argument `n`)"),
    (lambda: Date(2025, 1, 2).add_period(Period.parse("2147483647D")),
     "2025-01-02 + 2147483647D" + OUTSIDE + " (argument `period`)"),
    (lambda: Date(2025, 1, 2).add_period("260118Y"), "2025-01-02 + 260118Y" + OUTSIDE + " (argument `period`)"),
    (lambda: Date(2025, 1, 2) - "2147483647M", "2025-01-02 - 2147483647M" + OUTSIDE),
    (lambda: Date(2025, 1, 1) + 10**12, "2025-01-01 + 1000000000000 days" + OUTSIDE),
    (lambda: Date(2025, 1, 1) - 2**70, "2025-01-01 - a day count beyond 64 bits" + OUTSIDE),
    (lambda: Date(2025, 1, 1) + (-2**63), "2025-01-01 + -9223372036854775808 days" + OUTSIDE),
    (lambda: Date(2025, 1, 1) - (-2**63), "2025-01-01 - -9223372036854775808 days" + OUTSIDE),
    (lambda: Date(-262143, 1, 2) - 1, "-262143-01-02 - 1 days" + OUTSIDE),  # the reserved no-date value
])
def test_a_move_past_the_range_is_refused_naming_the_date_and_the_move(call, shown):
    with pytest.raises(CorvaneError) as info:
        call()
    assert str(info.value) == "Date " + shown


@pytest.mark.parametrize("call, end", [
    (lambda: Date(2025, 1, 2).add_period("260117Y"), Date.parse("+262142-01-02")),
    (lambda: Date.parse("+262142-12-01") + "30D", Date.parse("+262142-12-31")),
    (lambda: Date(-262143, 1, 3) - 1, Date(-262143, 1, 2)),
])
def test_a_move_to_the_ends_of_the_range_is_taken(call, end):
    assert call() == end


def test_order_equality_and_hash():
    a, b = Date(2025, 11, 11), Date(2025, 11, 12)
    assert a < b <= b and b > a >= a and a != b
    assert a == Date(2025, 11, 11) and hash(a) == hash(Date(2025, 11, 11))
    assert len({a, Date(2025, 11, 11), b}) == 2
    assert {a: 1}[Date.parse("2025-11-11")] == 1
    assert a != datetime.date(2025, 11, 11)
    assert (a == "2025-11-11") is False
    with pytest.raises(TypeError):
        a < "2025-11-12"


@pytest.mark.parametrize("text, fmt, expected", [
    ("11/11/2025", "%m/%d/%Y", Date(2025, 11, 11)),
    ("2025-11-11", "%Y-%m-%d", Date(2025, 11, 11)),
    ("07 Mar 2024", "%d %b %Y", Date(2024, 3, 7)),
])
def test_parse(text, fmt, expected):
    assert Date.parse(text, fmt) == expected
    assert Date.parse(s=text, fmt=fmt) == expected


@pytest.mark.parametrize("text, fmt, reason", [
    ("2025-11", "%Y-%m", "input is not enough for unique date and time"),
    ("2025-02-30", "%Y-%m-%d", "input is out of range"),
    ("11/11/2025", "%Y-%m-%d", "input contains invalid characters"),
    ("2025-11-11x", "%Y-%m-%d", "trailing input"),
    ("2025-11-", "%Y-%m-%d", "premature end of input"),
    ("2025-11-11", "%Q", "bad or unsupported format string"),
    ("-262143-01-01", "%Y-%m-%d", "input is out of range"),
    # A plus sign leads only a year past 9999, as such a year is written.
    ("+2025-01-02", "%Y-%m-%d", "input contains invalid characters"),
    ("+9999-12-31", "%Y-%m-%d", "input contains invalid characters"),
])
def test_parse_failures(text, fmt, reason):
    with pytest.raises(CorvaneError) as info:
        Date.parse(text, fmt)
    assert str(info.value) == PARSE_ERROR + reason


@pytest.mark.parametrize("args, parameter", [(("2025-11-11", None), "fmt"), ((20251111,), "s")])
def test_parse_arguments_carry_the_parameter_note(args, parameter):
    exc = errors_of(lambda: Date.parse(*args), TypeError)
    assert type(exc) is TypeError
    assert exc.__notes__ == [f"while processing '{parameter}'"]


DATE_SPECIFIERS = "aAbBCdDeFgGhjmntuUVwWxyY%"
EDGE_DATES = [datetime.date(*ymd) for ymd in [
    (2025, 11, 11), (2021, 1, 1), (2025, 12, 29), (2024, 12, 31), (2023, 1, 1), (2020, 2, 29), (1900, 3, 1),
    (1000, 1, 1), (9999, 12, 31), (2026, 1, 4), (2027, 1, 3)]]


@pytest.mark.parametrize("specifier", DATE_SPECIFIERS)
def test_every_date_specifier_renders_as_strftime_does(specifier):
    for day in EDGE_DATES:
        fmt = f"<%{specifier}>"
        assert Date(day.year, day.month, day.day).to_str(fmt) == day.strftime(fmt), day


@pytest.mark.parametrize("fmt", [
    "%a %d %B %Y", "%A %j %Y", "%Y %U %w", "%Y %W %u", "%G-W%V-%u", "%x", "%D", "%C%y-%m-%d", "%F%n%A",
    "%e %h %Y", "%Ey %Om %Od",
])
def test_texts_of_date_specifiers_parse_back(fmt):
    for day in EDGE_DATES:
        date = Date(day.year, day.month, day.day)
        text = date.to_str(fmt)
        if "%y" in fmt.replace("%C%y", "") or "%Ey" in fmt or fmt in ("%x", "%D"):
            if not 1969 <= day.year <= 2068:  # two-digit years name 1969 to 2068
                continue
        assert Date.parse(text, fmt) == date, (text, fmt)


@pytest.mark.parametrize("fmt", ["%H", "%Y-%m-%d %M", "%c", "%X", "%p", "%z", "%Z", "%s", "%q", "%Ed", "%", "%Y%"])
def test_specifiers_that_are_no_date_field_are_refused(fmt):
    with pytest.raises(CorvaneError, match="not a date field"):
        Date(2025, 1, 1).to_str(fmt)
    with pytest.raises(CorvaneError) as info:
        Date.parse("2025", fmt)
    assert str(info.value) == PARSE_ERROR + "bad or unsupported format string"


@pytest.mark.parametrize("text, fmt, reason", [
    ("Wed 2025-11-11", "%a %F", "no possible date and time matching input"),
    ("2023 366", "%Y %j", "input is out of range"),
    ("2025 0 0", "%Y %U %w", "no possible date and time matching input"),
    ("2025-W46", "%G-W%V", "input is not enough for unique date and time"),
    ("2025 26 11 11", "%Y %y %m %d", "no possible date and time matching input"),
])
def test_date_fields_that_disagree_or_fall_short_are_refused(text, fmt, reason):
    with pytest.raises(CorvaneError) as info:
        Date.parse(text, fmt)
    assert str(info.value) == PARSE_ERROR + reason


# The ends of the supported range and of the four-digit years.
@pytest.mark.parametrize("make, text, iso_week", [
    (lambda: Date(-262143, 1, 2), "-262143-01-02", "-262143-W01-5"),
    # The last day lies in the first ISO week of a year beyond the range: it formats but does not parse.
    (lambda: Date.parse("+262142-12-31"), "+262142-12-31", "+262143-W01-1"),
    (lambda: Date(9999, 12, 31) + 1, "+10000-01-01", "9999-W52-6"),
    (lambda: Date(1, 1, 1) - 1, "0000-12-31", "0000-W52-7"),
    (lambda: Date(1, 1, 1), "0001-01-01", "0001-W01-1"),
    (lambda: Date(1900, 2, 28) + 1, "1900-03-01", "1900-W09-4"),
    (lambda: Date(2000, 2, 28) + 1, "2000-02-29", "2000-W09-2"),
])
def test_date_boundaries(make, text, iso_week):
    date = make()
    assert str(date) == text and date.to_str("%G-W%V-%u") == iso_week
    assert Date.parse(text) == date
    if iso_week.startswith("+262143"):
        with pytest.raises(CorvaneError, match="input is out of range"):
            Date.parse(iso_week, "%G-W%V-%u")
    else:
        assert Date.parse(iso_week, "%G-W%V-%u") == date


def test_to_datetime_outside_the_python_range():
    with pytest.raises(ValueError):
        Date(0, 1, 1).to_datetime()


def test_dates_are_usable_from_other_threads():
    d = Date(2025, 11, 11)
    results = []
    thread = threading.Thread(target=lambda: results.append((d + 1, d.weekday())))
    thread.start()
    thread.join()
    assert results == [(Date(2025, 11, 12), "Tuesday")]
