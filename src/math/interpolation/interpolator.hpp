// The interpolation schemes of the one-dimensional curve kernels and the
// extrapolation rule of the multilinear look-ups, with their text names.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane {

enum class Interpolator : std::uint8_t {
    Linear = 0,
    LogLinear = 1,
    CubicSpline = 2,
};

enum class ExtrapolationPolicy : std::uint8_t {
    Reject = 0,  // a query outside the data gives no result
    Flat = 1,    // a query outside the data is clamped to the nearest edge
};

std::string_view to_string(Interpolator interpolator);
std::string_view to_string(ExtrapolationPolicy policy);
// Exact, case-sensitive names ("Linear", "LogLinear", "CubicSpline").
std::optional<Interpolator> interpolator_from_name(std::string_view name);
// Exact, case-sensitive names ("Reject", "Flat").
std::optional<ExtrapolationPolicy> extrapolation_policy_from_name(std::string_view name);

}  // namespace corvane
