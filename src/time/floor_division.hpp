#pragma once
// Integer division and remainder rounded toward negative infinity, for the civil-date
// arithmetic on years and days that may lie before the epoch.

#include <cstdint>

namespace corvane {

constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}
constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

}  // namespace corvane
