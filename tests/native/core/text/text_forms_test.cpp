/*
 * Pins how doubles and debug values are written as text. One table runs the same doubles through
 * the plain, debug and JSON writers, so a change to one format shows up beside the other two. The
 * second test covers the builders that assemble structs, tuples, optionals, lists and quoted
 * strings from pieces.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/text/debug_text.hpp"
#include "core/text/float_text.hpp"

namespace corvane {
namespace {

TEST(TextForms, Floats) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        const char* plain;
        const char* debug;
        const char* json;
    };
    // The rows straddle the switch to exponents: debug keeps 0.0001 and 1e15 in full but writes
    // 1e-5 and 1e16, while JSON still spells out 0.00001. Plain has no exponent even at 2.5e20.
    // NaN and infinities become null in JSON, which has no literal for them.
    const Case cases[] = {
        {1000000.0, "1000000", "1000000.0", "1000000.0"},
        {0.035, "0.035", "0.035", "0.035"},
        {1.0, "1", "1.0", "1.0"},
        {10.0, "10", "10.0", "10.0"},
        {-0.01, "-0.01", "-0.01", "-0.01"},
        {0.0, "0", "0.0", "0.0"},
        {-0.0, "-0", "-0.0", "-0.0"},
        {1e-10, "0.0000000001", "1e-10", "1e-10"},
        {1e-5, "0.00001", "1e-5", "0.00001"},
        {1e-7, "0.0000001", "1e-7", "1e-7"},
        {0.0001, "0.0001", "0.0001", "0.0001"},
        {2.5e20, "250000000000000000000", "2.5e20", "2.5e20"},
        {1e16, "10000000000000000", "1e16", "1e16"},
        {1e15, "1000000000000000", "1000000000000000.0", "1000000000000000.0"},
        {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004", "0.30000000000000004"},
        {-1.5e-7, "-0.00000015", "-1.5e-7", "-1.5e-7"},
        {nan, "NaN", "NaN", "null"},
        {inf, "inf", "inf", "null"},
        {-inf, "-inf", "-inf", "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plain_float(c.value), c.plain);
        EXPECT_EQ(debug_float(c.value), c.debug);
        EXPECT_EQ(json_number(c.value), c.json);
    }
}

TEST(TextForms, DebugPieces) {
    EXPECT_EQ(DebugStruct("Period").field("length", "1").field("units", "Years").finish(),
              "Period { length: 1, units: Years }");
    // Without fields the braces are dropped too.
    EXPECT_EQ(DebugStruct("Atm").finish(), "Atm");
    EXPECT_EQ(debug_tuple("Absolute", {debug_float(1.0)}), "Absolute(1.0)");
    EXPECT_EQ(debug_optional(std::nullopt), "None");
    EXPECT_EQ(debug_optional(debug_float(0.25)), "Some(0.25)");
    EXPECT_EQ(debug_list({"1Y", "2Y"}), "[1Y, 2Y]");
    EXPECT_EQ(debug_list({}), "[]");
    EXPECT_EQ(debug_string("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u{1}\"");
}

}  // namespace
}  // namespace corvane
