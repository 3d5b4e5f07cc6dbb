"""corvane demo, Python side: conventions, indices and currencies as the module offers them."""
import datetime

import corvane as cv

print("corvane classes:", ", ".join(name for name in cv.__all__))

start, end = datetime.date(2025, 1, 6), datetime.date(2030, 1, 6)
print(f"\nDay counts from {start} to {end}:")
for counter in (cv.DayCounter.Actual360, cv.DayCounter.Actual365, cv.DayCounter.Thirty360,
                cv.DayCounter.ActualActual, cv.DayCounter.Business252):
    print(f"  {str(counter):<13} {counter.day_count(start, end):>5} days  "
          f"year fraction {counter.year_fraction(start, end):.6f}")

print("\nMarket indices:")
indices = [cv.MarketIndex.parse(text) for text in ("SOFR", "TermSOFR3m", "ESTR")]
indices += [cv.MarketIndex.fx_pair(cv.Currency.USD, cv.Currency.EUR),
            cv.MarketIndex.collateral(cv.Currency.USD, cv.Currency.EUR)]
for index in indices:
    print(f"  {str(index):<14} {index!r}")

print("\nCurrencies:")
for code in ("USD", "EUR", "JPY", "BRL"):
    currency = cv.Currency.parse(code)
    print(f"  {currency}  {currency.name:<22} symbol {currency.symbol:<4} minor digits {currency.precision}")

try:
    cv.Frequency.parse("Fortnightly-ish")
except cv.CorvaneError as error:
    print("\nA bad name is refused:", error)
