/*
 * Checks one step of a collateral account: the old balance is carried by the growth factor, a
 * target follows from the value and the thresholds, and the balance moves to it if the change is
 * large enough. The step updates the state in place and returns the value less the new balance.
 * One test pins the numbers, the other the derivatives and the number of tape nodes recorded.
 */
#include <gtest/gtest.h>

#include "xva/collateral_balance.hpp"

namespace corvane {
namespace {

struct StepCase {
    const char* name;
    double balance, counterparty_threshold, own_threshold, minimum_transfer_amount;
    double value, growth;
    double expected_balance, expected_net;
};

TEST(CollateralBalanceStep, TargetsThresholdsAndMinimumTransfer) {
    // A value of 25 over the counterparty threshold 10 targets 15, -30 under the own threshold 10
    // targets -20, and a value between the thresholds targets 0. In the third case 5 grows to 5.5;
    // moving to 0 is a change below the transfer amount 10, so 5.5 stays. A change equal to the
    // transfer amount is carried out.
    const StepCase cases[] = {
        {"no terms: balance follows value", 3.0, 0.0, 0.0, 0.0, 7.0, 1.02, 7.0, 0.0},
        {"no terms, negative value", 3.0, 0.0, 0.0, 0.0, -4.0, 1.0, -4.0, 0.0},
        {"inside the band, change below transfer", 5.0, 20.0, 20.0, 10.0, 3.0, 1.1, 5.5, 3.0 - 5.5},
        {"inside the band, change carried out", 5.0, 20.0, 20.0, 1.0, 3.0, 1.0, 0.0, 3.0},
        {"value at the counterparty threshold targets zero", 0.0, 10.0, 0.0, 0.0, 10.0, 1.0, 0.0, 10.0},
        {"above the counterparty threshold", 0.0, 10.0, 0.0, 0.0, 25.0, 1.0, 15.0, 10.0},
        {"below the own threshold", 0.0, 0.0, 10.0, 0.0, -30.0, 1.0, -20.0, -10.0},
        {"change of exactly the transfer amount", 0.0, 0.0, 0.0, 10.0, 10.0, 1.0, 10.0, 0.0},
        {"change just below the transfer amount", 0.5, 0.0, 0.0, 10.0, 10.0, 1.0, 0.5, 9.5},
    };
    for (const StepCase& c : cases) {
        CollateralBalanceState state{DualFwd(c.balance), c.counterparty_threshold, c.own_threshold,
                                     c.minimum_transfer_amount};
        const DualFwd net = collateral_balance_step(state, DualFwd(c.value), DualFwd(c.growth));
        EXPECT_DOUBLE_EQ(state.balance.v(), c.expected_balance) << c.name;
        EXPECT_DOUBLE_EQ(net.v(), c.expected_net) << c.name;
    }
}

TEST(CollateralBalanceStep, DerivativesFlowThroughCollateral) {
    struct Case {
        const char* name;
        double value;
        double d_value, d_growth;
        std::size_t nodes;  // recorded by the step: the thresholds are constants
    };
    // Balance 5, growth 1, thresholds 10, no minimum transfer except in the band case.
    const Case cases[] = {
        // Collateralised above the threshold: net = threshold, independent of value and carry.
        {"above threshold", 30.0, 0.0, 0.0, 3},
        // In the band the target 0 is 5 away and the transfer amount 100 keeps the carried balance.
        {"inside band", 2.0, 1.0, -5.0, 2},
    };
    for (const Case& c : cases) {
        start_recording();
        const DualFwd value = DualFwd::variable(c.value);
        const DualFwd growth = DualFwd::variable(1.0);
        // A value of 30 gets transfer amount 0, so the balance moves to 20 and the net is a
        // constant 10. A value of 2 gets 100, so the net is 2 - 5 * growth.
        CollateralBalanceState state{DualFwd(5.0), 10.0, 10.0, c.value > 10.0 ? 0.0 : 100.0};
        // Counted after the two variables exist, so the difference covers the step alone.
        const std::size_t before = tape_node_count();
        const DualFwd net = collateral_balance_step(state, value, growth);
        const std::size_t nodes = tape_node_count() - before;
        stop_recording();
        EXPECT_EQ(nodes, c.nodes) << c.name;
        ASSERT_TRUE(net.backward().ok()) << c.name;
        EXPECT_DOUBLE_EQ(value.adjoint().value(), c.d_value) << c.name;
        EXPECT_DOUBLE_EQ(growth.adjoint().value(), c.d_growth) << c.name;
    }
    clear_tape();
}

}  // namespace
}  // namespace corvane
