/*
 * Checks range membership at the boundaries, where open and closed ends, signed zeros, infinities
 * and NaN decide the answer.
 */
#include "math/number_range.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane {
namespace {

TEST(NumberRange, ContainsHoldsEachEndAsWrittenAndRefusesNaN) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr NumberRange half_open{0.0, 1.0, true, false, "in [0, 1)"};
    struct Case {
        // A reference is enough, as the ranges outlive the table.
        const NumberRange& range;
        double x;
        bool inside;
    };
    // Negative zero counts as zero, while -1e-300 is already below it. The largest finite double
    // is still positive, but infinity is outside both shared ranges.
    const Case cases[] = {
        {half_open, 0.0, true},          {half_open, -0.0, true},         {half_open, 0.999, true},
        {half_open, 1.0, false},         {half_open, -1e-300, false},     {half_open, std::nan(""), false},
        {positive_range, 0.0, false},    {positive_range, 1e-300, true},  {positive_range, largest_double, true},
        {positive_range, inf, false},    {positive_range, std::nan(""), false},
        {non_negative_range, 0.0, true}, {non_negative_range, -0.0, true}, {non_negative_range, -1.0, false},
        {non_negative_range, inf, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.range.contains(c.x), c.inside) << c.range.text << " " << c.x;
}

}  // namespace
}  // namespace corvane
