// Period: a signed length of time in one unit ("5Y", "6M"), the tenor of quotes,
// instruments and schedule steps. Compound texts such as "1Y6M" are summed into
// one unit when parsed, so a Period never holds more than one unit.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "foundation/errors/result.hpp"

namespace corvane {

enum class TimeUnit : std::uint8_t { Days, Weeks, Months, Years };

// "Days", "Weeks", "Months", "Years".
std::string_view name(TimeUnit unit);

struct Period {
    std::int32_t length = 0;
    TimeUnit units = TimeUnit::Days;

    constexpr Period() = default;
    constexpr Period(std::int32_t length_, TimeUnit units_) : length(length_), units(units_) {}

    // Reads runs of digits each followed by one of "D", "W", "M", "Y" and sums them
    // with `add` ("1Y6M" is 18M). The empty text is 0D. Errors are PeriodOperation.
    static Result<Period> from_str(std::string_view text);
    // The same operation under the name the record readers use.
    static Result<Period> parse(std::string_view text) { return from_str(text); }

    // a + b: same units add; Weeks fold into Days, Years into Months; a zero-length
    // left operand yields b. Mixing day-based and month-based units fails.
    static Result<Period> add(Period a, Period b);

    // "6M", "10Y", "0D", "-3D".
    std::string to_string() const;
    // "Period { length: 1, units: Years }".
    std::string debug() const;

    friend constexpr bool operator==(const Period&, const Period&) = default;
};

std::ostream& operator<<(std::ostream& out, const Period& period);
std::ostream& operator<<(std::ostream& out, TimeUnit unit);

}  // namespace corvane
