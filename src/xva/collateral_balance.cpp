/*
 * Advances one path's margin balance in place, so a path's dates must be stepped in order on the
 * same state.
 */
#include "xva/collateral_balance.hpp"

#include <cmath>

namespace corvane {

DualFwd collateral_balance_step(CollateralBalanceState& state, const DualFwd& value, const DualFwd& growth) {
    state.balance = state.balance * growth;

    DualFwd target;  // zero, no tape link
    if (value.v() > state.counterparty_threshold) {
        target = value - state.counterparty_threshold;
    } else if (value.v() < -state.own_threshold) {
        target = value + state.own_threshold;
    }

    // Compares plain values, so the test itself carries no sensitivity. With threshold 10, minimum
    // 1 and grown balance 4, value 15 gives target 5: the balance moves and 10 is returned.
    if (std::abs(target.v() - state.balance.v()) >= state.minimum_transfer_amount) state.balance = target;
    return value - state.balance;
}

}  // namespace corvane
