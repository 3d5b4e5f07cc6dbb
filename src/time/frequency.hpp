// Frequency: how many payment or compounding periods a year has. The value is the
// count itself (Quarterly = 4), read wherever a per-year number is needed.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

#include "foundation/errors/result.hpp"
#include "time/period.hpp"

namespace corvane {

enum class Frequency : std::int16_t {
    NoFrequency = -1,
    Once = 0,
    Annual = 1,
    Semiannual = 2,
    EveryFourthMonth = 3,
    Quarterly = 4,
    Bimonthly = 6,
    Monthly = 12,
    EveryFourthWeek = 13,
    Biweekly = 26,
    Weekly = 52,
    Daily = 365,
    OtherFrequency = 999,
};

// The variant name, e.g. "Quarterly"; also the record form.
std::string_view name(Frequency frequency);
// Exact, case-sensitive variant name; else InvalidValue "Invalid frequency: {}".
Result<Frequency> frequency_from_str(std::string_view text);
// The step a schedule takes for the frequency: Quarterly 3M, Once 0Y, NoFrequency
// 0D. OtherFrequency has none (internal fault "Invalid frequency").
Period to_period(Frequency frequency);

std::ostream& operator<<(std::ostream& out, Frequency frequency);

}  // namespace corvane
