// The partials tape: gradients swept back to the inputs, and stale numbers (recorded
// before a reset or on another tape) treated as constants and refused by the sweep.
#include <gtest/gtest.h>

#include <vector>

#include "ad/partials_tape.hpp"

namespace corvane {
namespace {

TEST(PartialsTape, GradientOfAProduct) {
    PartialsTape tape;
    const PartialsRecording recording(tape);
    tape.reset(2);
    const Traced x = tape.traced(3.0, 0);
    const Traced y = tape.traced(5.0, 1);
    const Traced f = x * y + exp(x) / 2.0 - 1.0;
    std::vector<double> gradient(2, 0.0);
    ASSERT_TRUE(tape.add_gradient(f, 2, 1.0, gradient).ok());
    EXPECT_DOUBLE_EQ(gradient[0], 5.0 + std::exp(3.0) / 2.0);
    EXPECT_DOUBLE_EQ(gradient[1], 3.0);
    // A constant adds nothing.
    ASSERT_TRUE(tape.add_gradient(Traced(4.0), 2, 1.0, gradient).ok());
    EXPECT_DOUBLE_EQ(gradient[1], 3.0);
}

TEST(PartialsTape, StaleNumbersAreRefusedAndActAsConstants) {
    PartialsTape tape;
    PartialsTape other;
    other.reset(2);
    const Traced foreign = other.traced(2.0, 1);
    const PartialsRecording recording(tape);
    tape.reset(2);
    const Traced x = tape.traced(3.0, 0);
    const Traced before = x * x + 1.0;  // slot 2
    tape.reset(2);
    const Traced fresh = tape.traced(7.0, 1);
    const Traced refill = fresh * 2.0;  // slot 2 again, another number
    ASSERT_EQ(refill.node, before.node);

    std::vector<double> gradient(2, 0.0);
    for (const Traced& stale : {before, x, foreign}) {
        const Result<void> swept = tape.add_gradient(stale, 2, 1.0, gradient);
        ASSERT_FALSE(swept.ok());
        EXPECT_EQ(swept.error().kind(), CoreError::Kind::NodeNotIndexedInTape);
        // In a new record it is a constant: only the live operand has a partial.
        const Traced mixed = stale * fresh;
        ASSERT_TRUE(tape.add_gradient(mixed, 2, 1.0, gradient).ok());
        EXPECT_DOUBLE_EQ(gradient[1], stale.v);
        EXPECT_DOUBLE_EQ(gradient[0], 0.0);
        gradient.assign(2, 0.0);
    }
}

}  // namespace
}  // namespace corvane
