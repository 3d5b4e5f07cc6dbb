/*
 * Fixes the text layouts for floating point numbers and the building blocks of debug output. One
 * table runs each number through five formatters, with rows placed around the magnitudes where a
 * layout switches to an exponent. A second table rounds to a number of significant digits first,
 * and the last test puts debug pieces together from parts that are already text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "foundation/text/debug_text.hpp"
#include "foundation/text/float_text.hpp"

namespace corvane {
namespace {

TEST(TextForms, Floats) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One number and its text in each of the five layouts. The plain text is a std::string because
    // the rows of extreme magnitude build their long runs of zeros by repetition.
    struct Case {
        double value;
        std::string plain;
        const char* message;
        const char* decimal;
        const char* debug;
        const char* json;
    };
    // message and debug write 0.0001 and 1e15 in full but 1e-5 and 1e16 with an exponent; debug
    // also adds ".0" to whole numbers. json matches debug except that 1e-5 stays in full and NaN
    // and the infinities become null, as JSON has no literal for them. The digits are the shortest
    // that read back to the same double, so 2^63 shows as 9223372036854776000.
    const Case cases[] = {
        {1000000.0, "1000000", "1000000", "1000000", "1000000.0", "1000000.0"},
        {0.035, "0.035", "0.035", "0.035", "0.035", "0.035"},
        {1.0, "1", "1", "1", "1.0", "1.0"},
        {10.0, "10", "10", "10", "10.0", "10.0"},
        {-0.01, "-0.01", "-0.01", "-0.01", "-0.01", "-0.01"},
        {0.0, "0", "0", "0", "0.0", "0.0"},
        {-0.0, "-0", "-0", "-0", "-0.0", "-0.0"},
        {1e-10, "0.0000000001", "1e-10", "0.0000000001", "1e-10", "1e-10"},
        {1e-5, "0.00001", "1e-5", "0.00001", "1e-5", "0.00001"},
        {1e-7, "0.0000001", "1e-7", "0.0000001", "1e-7", "1e-7"},
        {0.0001, "0.0001", "0.0001", "0.0001", "0.0001", "0.0001"},
        {2.5e20, "250000000000000000000", "2.5e20", "2.5e20", "2.5e20", "2.5e20"},
        {1e16, "10000000000000000", "1e16", "10000000000000000", "1e16", "1e16"},
        {1e15, "1000000000000000", "1000000000000000", "1000000000000000", "1000000000000000.0", "1000000000000000.0"},
        {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004", "0.30000000000000004", "0.30000000000000004", "0.30000000000000004"},
        {-1.5e-7, "-0.00000015", "-1.5e-7", "-0.00000015", "-1.5e-7", "-1.5e-7"},
        {nan, "NaN", "NaN", "NaN", "NaN", "null"},
        {inf, "inf", "inf", "inf", "inf", "null"},
        {-inf, "-inf", "-inf", "-inf", "-inf", "null"},
        // Plain decimals up to 20 characters, the exponent past them.
        {1e-18, "0.000000000000000001", "1e-18", "0.000000000000000001", "1e-18", "1e-18"},
        {1e-19, "0.0000000000000000001", "1e-19", "1e-19", "1e-19", "1e-19"},
        {1.2345678901234568e-5, "0.000012345678901234568", "1.2345678901234568e-5", "1.2345678901234568e-5",
         "1.2345678901234568e-5", "0.000012345678901234568"},
        // The magnitudes no message may spell out in full.
        {1e300, std::string(1, '1') + std::string(300, '0'), "1e300", "1e300", "1e300", "1e300"},
        {-1e-300, "-0." + std::string(299, '0') + "1", "-1e-300", "-1e-300", "-1e-300", "-1e-300"},
        {0x1p63, "9223372036854776000", "9.223372036854776e18", "9223372036854776000", "9.223372036854776e18", "9.223372036854776e18"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plain_float(c.value), c.plain);
        EXPECT_EQ(message_float(c.value), c.message);
        EXPECT_EQ(decimal_float(c.value), c.decimal);
        EXPECT_EQ(debug_float(c.value), c.debug);
        EXPECT_EQ(json_number(c.value), c.json);
    }
}

// Rounded message figures keep the layout of the shortest ones.
TEST(TextForms, RoundedMessageFloats) {
    struct Case {
        double value;
        int significant;
        const char* text;
    };
    // Rounding comes before the layout is chosen, and trailing zeros are dropped: 9.996 to three
    // digits is 10.0, shown as "10". Fewer digits than asked for are not padded, so -2.0 gives
    // "-2".
    const Case cases[] = {
        {47.8123, 3, "47.8"},     {-2.0, 3, "-2"},         {0.012345678, 3, "0.0123"},
        {1.91e300, 3, "1.91e300"}, {9.996, 3, "10"},        {1.2345e-5, 3, "1.23e-5"},
        {123.456, 5, "123.46"},   {0.0, 3, "0"},           {std::nan(""), 3, "NaN"},
    };
    for (const Case& c : cases) EXPECT_EQ(message_float(c.value, c.significant), c.text) << c.value;
}

TEST(TextForms, DebugPieces) {
    EXPECT_EQ(DebugStruct("Period").field("length", "1").field("units", "Years").finish(),
              "Period { length: 1, units: Years }");
    // Without fields the name stands alone, with no empty braces.
    EXPECT_EQ(DebugStruct("Atm").finish(), "Atm");
    EXPECT_EQ(debug_tuple("Absolute", {debug_float(1.0)}), "Absolute(1.0)");
    EXPECT_EQ(debug_optional(std::nullopt), "None");
    EXPECT_EQ(debug_optional(debug_float(0.25)), "Some(0.25)");
    // Items are joined as they are given, without quotes; text that needs them has to go through
    // debug_string first.
    EXPECT_EQ(debug_list({"1Y", "2Y"}), "[1Y, 2Y]");
    EXPECT_EQ(debug_list({}), "[]");
    // Quotes, backslashes and the newline get short escapes, while another control character is
    // written by its hexadecimal code in braces.
    EXPECT_EQ(debug_string("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u{1}\"");
}

}  // namespace
}  // namespace corvane
