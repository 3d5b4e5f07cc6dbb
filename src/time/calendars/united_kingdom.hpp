// United Kingdom settlement calendar (England and Wales bank holidays).
#pragma once

#include <cstdint>

#include "time/date.hpp"

namespace corvane {

enum class UnitedKingdomMarket : std::uint8_t {
    Settlement = 0,
};

bool united_kingdom_is_business_day(Date date);

}  // namespace corvane
