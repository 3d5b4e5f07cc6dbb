// BusinessDayConvention: how a date that is not a business day is moved onto one
// (the adjustment itself is the calendar's).
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

#include "foundation/errors/result.hpp"

namespace corvane {

enum class BusinessDayConvention : std::uint8_t {
    Following,
    ModifiedFollowing,
    Preceding,
    ModifiedPreceding,
    Unadjusted,
    HalfMonthModifiedFollowing,
    Nearest,
};

std::string_view name(BusinessDayConvention convention);
// Exact variant name; else InvalidValue "Invalid business day convention: {}".
Result<BusinessDayConvention> business_day_convention_from_str(std::string_view text);

std::ostream& operator<<(std::ostream& out, BusinessDayConvention convention);

}  // namespace corvane
