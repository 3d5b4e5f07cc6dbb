// Brazil calendars: national settlement holidays, and the exchange calendar that
// adds the São Paulo and market-specific closings.
#pragma once

#include <cstdint>

#include "time/date.hpp"

namespace corvane {

enum class BrazilMarket : std::uint8_t {
    Settlement = 0,
    Exchange = 1,
};

bool brazil_is_business_day(BrazilMarket market, Date date);

}  // namespace corvane
