// United States calendars. Every market but Sofr follows the same federal rule;
// the Sofr market (the SIFMA-style funding calendar) adds its own holidays.
#pragma once

#include <cstdint>

#include "time/date.hpp"

namespace corvane {

enum class UnitedStatesMarket : std::uint8_t {
    Settlement = 0,
    LiborImpact = 1,
    Nyse = 2,
    GovernmentBond = 3,
    Nerc = 4,
    FederalReserve = 5,
    Sofr = 6,
};

bool united_states_is_business_day(UnitedStatesMarket market, Date date);

}  // namespace corvane
