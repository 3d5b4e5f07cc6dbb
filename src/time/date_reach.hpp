// Whether a move can land on a supported date at all: a period read from outside
// (a horizon, a quote's tenor) that takes even the first date (the last, going
// back) past the years a Date holds takes every date there, and is refused where
// it is read rather than when a date is moved by it.
#pragma once

#include <cstdint>

#include "time/date.hpp"

namespace corvane {

bool moves_some_date(std::int64_t n, TimeUnit unit);

}  // namespace corvane
