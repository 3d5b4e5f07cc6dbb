// The plain numbers that enter active arithmetic as constants without sensitivity
// (year fractions, historical fixings, weights) become fresh tape leaves on DualFwd
// while the tape records, and stay plain on double.
#pragma once

#include "ad/forward.hpp"

namespace corvane {

template <class T>
T active_constant(double value);

template <>
inline double active_constant<double>(double value) {
    return value;
}

template <>
inline DualFwd active_constant<DualFwd>(double value) {
    return DualFwd::variable(value);
}

}  // namespace corvane
