/*
 * Checks what Sensitivities::build makes of the labels and values it was given: they are paired by
 * position, values of equal labels are added up, and labels keep the order in which they first
 * appear. It also checks when a shared label list is kept as it is, and that a setter called twice
 * keeps only its last argument.
 */
#include <gtest/gtest.h>

#include "environment/sensitivities/sensitivities.hpp"

#include <memory>
#include <string>
#include <vector>

namespace corvane {
namespace {

// One row of the merge table. Labels and values may differ in length on input; the expected lists
// are always equally long.
struct MergeCase {
    const char* name;
    std::vector<std::string> labels;
    std::vector<double> values;
    std::vector<std::string> expected_labels;
    std::vector<double> expected_values;
};

// For A, B, A with 1, 2, 3 the result is A = 1 + 3 = 4 and B = 2. Entries beyond the shorter list
// are dropped, and labels match only when identical, including case and trailing spaces.
TEST(Sensitivities, BuildMergesRepeatedLabelsInFirstSeenOrder) {
    const MergeCase cases[] = {
        {"repeated label summed", {"A", "B", "A"}, {1.0, 2.0, 3.0}, {"A", "B"}, {4.0, 2.0}},
        {"extra label dropped", {"A", "B", "C"}, {1.0, 2.0}, {"A", "B"}, {1.0, 2.0}},
        {"extra value dropped", {"A"}, {1.0, 2.0}, {"A"}, {1.0}},
        {"empty", {}, {}, {}, {}},
        {"case counts", {"A", "a", "A "}, {1.0, 2.0, 3.0}, {"A", "a", "A "}, {1.0, 2.0, 3.0}},
        // Labels too long to live inside the string, merged after earlier ones moved on.
        {"long labels repeated",
         {"OIS_USD_SOFR_10Y", "OIS_USD_SOFR_12Y", "B", "OIS_USD_SOFR_10Y", "B", "OIS_USD_SOFR_12Y"},
         {1.0, 2.0, 3.0, 4.0, 5.0, 6.0},
         {"OIS_USD_SOFR_10Y", "OIS_USD_SOFR_12Y", "B"},
         {5.0, 8.0, 8.0}},
    };
    for (const MergeCase& c : cases) {
        const Sensitivities built = Sensitivities().set_labels(c.labels).set_values(c.values).build();
        EXPECT_EQ(built.labels(), c.expected_labels) << c.name;
        EXPECT_EQ(built.values(), c.expected_values) << c.name;
    }
}

// A shared list of distinct labels stays the list it was given; one with a repeated
// label is merged into a list of the answer's own and left as it was.
TEST(Sensitivities, BuildKeepsASharedListOfDistinctLabels) {
    const auto distinct = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"A", "B"});
    const Sensitivities kept = Sensitivities().set_labels(distinct).set_values({1.0, 2.0}).build();
    // Comparing addresses proves that the very same list is held; a copy with equal labels would
    // fail.
    EXPECT_EQ(&kept.labels(), distinct.get());
    EXPECT_EQ(kept.values(), (std::vector<double>{1.0, 2.0}));

    const auto repeated = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"A", "B", "A"});
    const Sensitivities merged = Sensitivities().set_labels(repeated).set_values({1.0, 2.0, 3.0}).build();
    EXPECT_EQ(merged.labels(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(merged.values(), (std::vector<double>{4.0, 2.0}));
    EXPECT_EQ(*repeated, (std::vector<std::string>{"A", "B", "A"}));
}

// If the setters appended, the labels would be X, Y, A and the value 9.0 would go to X.
TEST(Sensitivities, SettersReplaceRatherThanAppend) {
    const Sensitivities built =
        Sensitivities().set_labels({"X", "Y"}).set_labels({"A"}).set_values({9.0}).set_values({1.5}).build();
    EXPECT_EQ(built.labels(), std::vector<std::string>{"A"});
    EXPECT_EQ(built.values(), std::vector<double>{1.5});
}

}  // namespace
}  // namespace corvane
