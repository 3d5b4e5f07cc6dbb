#include "time/daycounters/business252.hpp"

#include "core/errors/internal_fault.hpp"

namespace corvane {

std::int64_t business252_day_count(Date, Date) { raise_internal_fault("Business252 is not available yet"); }

}  // namespace corvane
