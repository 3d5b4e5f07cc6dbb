// The most pillars a curve may have, and the curves built together in all. A
// curve's solve holds matrices of its pillars by its pillars, and its quote
// Jacobian rows over every pillar of the curves built before it, so memory grows
// with the square of these counts (about 0.3 GB at the bounds): more is refused,
// naming the curve, before any quote is read.
#pragma once

#include <cstddef>
#include <span>

#include "foundation/errors/result.hpp"

namespace corvane {

struct CurveConfiguration;

inline constexpr std::size_t max_curve_pillars = 2000;
inline constexpr std::size_t max_curve_set_pillars = 4000;

// InvalidValue naming the curve when it lists more quotes than `max_curve_pillars`.
Result<void> check_pillar_count(const CurveConfiguration& configuration);
// The same for each curve, then for the curves in all against `max_curve_set_pillars`.
Result<void> check_pillar_counts(std::span<const CurveConfiguration> configurations);

}  // namespace corvane
