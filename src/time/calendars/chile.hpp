// Chile calendar of the Santiago Stock Exchange.
#pragma once

#include <cstdint>

#include "time/date.hpp"

namespace corvane {

enum class ChileMarket : std::uint8_t {
    SSE = 0,
};

bool chile_is_business_day(Date date);

}  // namespace corvane
