// RateDefinition: how a rate is quoted — its accrual day counter, compounding and
// compounding frequency. The rate convention of every rate index and the input of
// zero-rate curves and forward-rate reads.
#pragma once

#include "time/compounding.hpp"
#include "time/daycounters/day_counter.hpp"
#include "time/frequency.hpp"

namespace corvane {

struct RateDefinition {
    DayCounter day_counter;
    Compounding compounding;
    Frequency frequency;

    friend bool operator==(const RateDefinition&, const RateDefinition&) = default;
};

}  // namespace corvane
