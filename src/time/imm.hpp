// IMM dates: third Wednesdays of a month, the start and end dates of interest-rate
// futures. The main cycle is March, June, September and December; a contract code
// is a month letter and the last digit of the year ("H5" is March 2025 in the 2020s).
#pragma once

#include <string_view>

#include "foundation/errors/result.hpp"
#include "time/date.hpp"

namespace corvane {

// A Wednesday whose day of month is 15 to 21 (any month).
bool is_imm_date(Date date);
// The first IMM date strictly after `reference`; main_cycle keeps only the
// quarterly months. A null reference is an internal fault.
Date next_imm_date(Date reference, bool main_cycle);
// The third Wednesday named by a contract code, in the reference date's decade and
// never before the reference. Unreadable codes fail with InvalidValue
// "Invalid IMM month letter" or "Invalid IMM year number: {}".
Result<Date> imm_date_from_code(std::string_view code, Date reference);

}  // namespace corvane
