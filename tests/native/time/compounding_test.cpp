/*
 * Checks that each compounding convention keeps its exact name and numeric code and that its name
 * parses back, while near misses are refused with the input quoted.
 */
#include <gtest/gtest.h>

#include "time/compounding.hpp"

namespace corvane {
namespace {

TEST(Compounding, NamesRoundTripAndCodes) {
    const struct {
        Compounding value;
        const char* name;
        int code;
    } rows[] = {{Compounding::Simple, "Simple", 0},
                {Compounding::Compounded, "Compounded", 1},
                {Compounding::Continuous, "Continuous", 2},
                {Compounding::SimpleThenCompounded, "SimpleThenCompounded", 3},
                {Compounding::CompoundedThenSimple, "CompoundedThenSimple", 4}};
    for (const auto& row : rows) {
        EXPECT_EQ(static_cast<int>(row.value), row.code);
        EXPECT_EQ(name(row.value), row.name);
        EXPECT_EQ(compounding_from_str(row.name).value(), row.value);
    }
    // Wrong case, a leading space, a shortened name and empty text all fail, so parsing neither
    // trims nor guesses.
    for (const char* text : {"simple", " Simple", "Compound", ""}) {
        EXPECT_EQ(compounding_from_str(text).error().to_string(),
                  std::string("Invalid value error: Invalid compounding: '") + text + "'");
    }
}

}  // namespace
}  // namespace corvane
