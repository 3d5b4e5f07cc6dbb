// Description of RateDefinition: day counter, compounding and frequency, all
// required; unknown keys skipped.
#pragma once

#include "records/codecs.hpp"
#include "records/descriptions/enum_names.hpp"
#include "time/rate_definition.hpp"

namespace corvane::records {

template <>
struct Described<RateDefinition> {
    static constexpr auto description = describe<RateDefinition>(
        "RateDefinition", UnknownKeys::Skip, required("day_counter", &RateDefinition::day_counter),
        required("compounding", &RateDefinition::compounding), required("frequency", &RateDefinition::frequency));
};

}  // namespace corvane::records
