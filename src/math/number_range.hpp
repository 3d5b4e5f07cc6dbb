// A range of numbers, open or closed at either end, with the text that refusals and
// help() show ("in [0, 1)", "> 0"). A value's range is stated once, as a constant
// beside what it bounds, and asked by the native builder and by the binding that
// refuses the value where the object is made.
#pragma once

#include <string_view>

namespace corvane {

struct NumberRange {
    double low;
    double high;
    bool low_included;
    bool high_included;
    std::string_view text;

    // False for NaN, and for an infinity past a bound.
    constexpr bool contains(double x) const {
        const bool above = low_included ? x >= low : x > low;
        const bool below = high_included ? x <= high : x < high;
        return above && below;
    }
};

inline constexpr double largest_double = 1.7976931348623157e308;
inline constexpr NumberRange positive_range{0.0, largest_double, false, true, "> 0"};
inline constexpr NumberRange non_negative_range{0.0, largest_double, true, true, ">= 0"};

}  // namespace corvane
