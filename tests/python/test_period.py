import pytest

from corvane import CorvaneError, Frequency, Period, TimeUnit


@pytest.mark.parametrize("period, text, length, units", [
    (Period(6, "months"), "6M", 6, TimeUnit.Months),
    (Period(6, TimeUnit.Months), "6M", 6, TimeUnit.Months),
    (Period.parse("6M"), "6M", 6, TimeUnit.Months),
    (Period(0, "Days"), "0D", 0, TimeUnit.Days),
    (Period(-3, "Months"), "-3M", -3, TimeUnit.Months),
    (Period.parse("-3M"), "-3M", -3, TimeUnit.Months),
    (Period(12, "Months"), "12M", 12, TimeUnit.Months),
    (Period(7, "DAYS"), "7D", 7, TimeUnit.Days),
    (Period.parse("1Y6M"), "18M", 18, TimeUnit.Months),
    (Period.parse("1W3D"), "10D", 10, TimeUnit.Days),
    (Period.parse("5Y"), "5Y", 5, TimeUnit.Years),
    (Period(length=2, units="Weeks"), "2W", 2, TimeUnit.Weeks),
])
def test_construction_and_text(period, text, length, units):
    assert str(period) == text
    assert repr(period) == f"Period('{text}')"
    assert period.length == length
    assert period.units is units


def test_equality_only_and_unhashable():
    assert Period(6, "months") == Period.parse("6M")
    assert Period(12, "Months") != Period(1, "Years")
    assert (Period(1, "Years") == "1Y") is False
    with pytest.raises(TypeError):
        Period(1, "Years") < Period(2, "Years")
    with pytest.raises(TypeError):
        {Period(1, "Years")}
    with pytest.raises(TypeError):
        hash(Period(1, "Years"))


@pytest.mark.parametrize("text, error", [
    ("6m", "Invalid time unit (m); the units are D, W, M and Y, in capitals (10Y, 6M)"),
    # A blank text is no zero period.
    ("", "Missing period length and time unit (empty text)"),
    ("5 Y", "Invalid time unit ( ); the units are D, W, M and Y, in capitals (10Y, 6M)"),
    ("-1Y6M", "Invalid period length ()"),
    ("99999999999Y", "Invalid period length (99999999999)"),
    ("1Y2D", "impossible addition between Period { length: 1, units: Years } and "
             "Period { length: 2, units: Days }"),
    # Sums beyond 32 bits, each part of which reads: refused, never wrapped.
    ("1Y2147483647M", "Invalid period length (2147483659)"),
    ("1Y2147483636M", "Invalid period length (2147483648)"),
    ("2147483647Y1Y", "Invalid period length (2147483648)"),
    ("306783379W1D", "Invalid period length (2147483654)"),
    ("2147483647D1D", "Invalid period length (2147483648)"),
])
def test_parse_failures(text, error):
    with pytest.raises(CorvaneError) as info:
        Period.parse(text)
    assert str(info.value) == f"invalid period '{text}': Period operation error: {error}"


@pytest.mark.parametrize("text, length, units", [
    ("1Y2147483635M", 2 ** 31 - 1, TimeUnit.Months),
    ("306783378W1D", 2 ** 31 - 1, TimeUnit.Days),
    ("2147483646Y1Y", 2 ** 31 - 1, TimeUnit.Years),
    ("-2147483648M", -2 ** 31, TimeUnit.Months),
])
def test_sums_at_the_32_bit_edges_are_kept(text, length, units):
    period = Period.parse(text)
    assert (period.length, period.units) == (length, units)
    assert Period.parse(str(period)) == period


@pytest.mark.parametrize("call, parameter, error", [
    (lambda: Period(2**31, "Days"), "length", OverflowError),
    (lambda: Period("5", "Days"), "length", TypeError),
    (lambda: Period.parse(5), "s", TypeError),
    (lambda: Period.from_frequency("Annual"), "freq", TypeError),
])
def test_typed_arguments_carry_the_parameter_note(call, parameter, error):
    with pytest.raises(error) as info:
        call()
    assert info.value.__notes__ == [f"while processing '{parameter}'"]


def test_units_go_through_the_time_unit_converter():
    with pytest.raises(CorvaneError, match=r"^invalid time unit: expected a time unit enum or string, got int$"):
        Period(1, 3)
    with pytest.raises(CorvaneError, match=r"^invalid TimeUnit 'M' "):
        Period(1, "M")


@pytest.mark.parametrize("frequency, text", [
    (Frequency.NoFrequency, "0D"), (Frequency.Once, "0Y"), (Frequency.Annual, "1Y"),
    (Frequency.Semiannual, "6M"), (Frequency.EveryFourthMonth, "4M"), (Frequency.Quarterly, "3M"),
    (Frequency.Bimonthly, "2M"), (Frequency.Monthly, "1M"), (Frequency.EveryFourthWeek, "4W"),
    (Frequency.Biweekly, "2W"), (Frequency.Weekly, "1W"), (Frequency.Daily, "1D"),
])
def test_from_frequency_round_trips(frequency, text):
    period = Period.from_frequency(frequency)
    assert str(period) == text
    assert period.frequency() is frequency


def test_other_frequency_has_no_period():
    with pytest.raises(CorvaneError, match=r"^frequency has no period equivalent$"):
        Period.from_frequency(Frequency.OtherFrequency)


@pytest.mark.parametrize("period, frequency", [
    (Period(3, "Months"), Frequency.Quarterly),
    (Period(4, "Months"), Frequency.EveryFourthMonth),
    (Period(5, "Months"), Frequency.OtherFrequency),
    (Period(24, "Months"), Frequency.OtherFrequency),
    (Period(12, "Months"), Frequency.Annual),
    (Period(0, "Years"), Frequency.Once),
    (Period(0, "Months"), Frequency.NoFrequency),
    (Period(-1, "Weeks"), Frequency.Weekly),
    (Period(3, "Weeks"), Frequency.OtherFrequency),
    (Period(2, "Days"), Frequency.OtherFrequency),
    (Period(2, "Years"), Frequency.OtherFrequency),
    (Period(-2**31, "Days"), Frequency.OtherFrequency),
])
def test_frequency(period, frequency):
    assert period.frequency() is frequency
