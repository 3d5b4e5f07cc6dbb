// DateGenerationRule: how a schedule lays out its dates between the effective and
// termination dates (the generation itself is MakeSchedule's).
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

#include "foundation/errors/result.hpp"

namespace corvane {

enum class DateGenerationRule : std::uint8_t {
    Backward,
    Forward,
    Zero,
    ThirdWednesday,
    ThirdWednesdayInclusive,
    Twentieth,
    TwentiethIMM,
    OldCDS,
    CDS,
    CDS2015,
};

std::string_view name(DateGenerationRule rule);
// Exact variant name; else InvalidValue "Invalid date generation rule: {}".
Result<DateGenerationRule> date_generation_rule_from_str(std::string_view text);

std::ostream& operator<<(std::ostream& out, DateGenerationRule rule);

}  // namespace corvane
