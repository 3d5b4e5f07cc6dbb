#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "payoffs/payoff_expression.hpp"

namespace corvane {
namespace {

using P = PayoffExpression;

struct Evaluation {
    double value, slope;
    std::size_t nodes;  // recorded by the evaluation, the underlying's leaf aside
};

// Value and d(payoff)/d(underlying) at x, through a reverse sweep.
Evaluation evaluate_at(const P& tree, double x) {
    start_recording();
    const DualFwd u = DualFwd::variable(x);
    const std::size_t before = tape_node_count();
    const DualFwd y = *tree.evaluate(u);
    const std::size_t nodes = tape_node_count() - before;
    double slope = 0.0;
    if (y.has_node() && y.backward().ok()) slope = u.adjoint().value();
    stop_recording();
    clear_tape();
    return {y.v(), slope, nodes};
}

// Constants stay off the tape: each operation records its one node and nothing else.
TEST(PayoffExpression, EvaluatesWithTiesGivingZeroSlope) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        P tree;
        double x, value, slope;
        std::size_t nodes;
    };
    const Case cases[] = {
        {P::max(P::underlying(), P::constant(0.01)), 0.005, 0.01, 0.0, 1},
        {P::max(P::underlying(), P::constant(0.01)), 0.02, 0.02, 1.0, 1},
        {P::max(P::underlying(), P::constant(0.01)), 0.01, 0.01, 0.0, 1},  // tie keeps left, slope 0
        {P::min(P::max(P::underlying(), P::constant(0.0)), P::constant(0.05)), 0.07, 0.05, 0.0, 2},
        {P::min(P::max(P::underlying(), P::constant(0.0)), P::constant(0.05)), -0.01, 0.0, 0.0, 2},
        {P::min(P::max(P::underlying(), P::constant(0.0)), P::constant(0.05)), 0.03, 0.03, 1.0, 2},
        {P::sub(P::constant(1.0), P::underlying()), 0.3, 0.7, -1.0, 1},
        {P::add(P::mul(P::underlying(), P::constant(2.0)), P::constant(0.5)), 0.25, 1.0, 2.0, 2},
        {P::underlying(), 0.42, 0.42, 1.0, 0},
        {P::max(P::underlying(), P::constant(0.01)), nan, 0.01, 0.0, 1},  // NaN takes the right operand
        // A payoff of constants alone: the constant itself, no node, slope 0.
        {P::constant(0.03), 0.02, 0.03, 0.0, 0},
    };
    for (const auto& c : cases) {
        const Evaluation e = evaluate_at(c.tree, c.x);
        EXPECT_NEAR(e.value, c.value, 1e-15);
        EXPECT_EQ(e.slope, c.slope);
        EXPECT_EQ(e.nodes, c.nodes);
    }
}

TEST(PayoffExpression, CopiesAreDeep) {
    P original = P::max(P::min(P::underlying(), P::constant(0.05)), P::constant(0.01));
    P copy = original.clone();
    EXPECT_EQ(copy, original);
    original = P::constant(3.0);
    ASSERT_EQ(copy.kind(), P::Kind::Max);
    EXPECT_EQ(copy.left()->kind(), P::Kind::Min);
    EXPECT_EQ(copy.left()->right()->constant_value(), 0.05);
    EXPECT_EQ(copy.right()->constant_value(), 0.01);
}

}  // namespace
}  // namespace corvane
