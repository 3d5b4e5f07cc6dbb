// The variation-margin collateral of a netting set along one simulated path: each
// date the held balance is carried forward, compared with the target implied by the
// thresholds, and moved to the target when the change reaches the minimum transfer
// amount. Runs on active numbers so that sensitivities flow through the collateral.
#pragma once

#include "ad/forward.hpp"

namespace corvane {

struct CollateralBalanceState {
    // Signed: positive when held from the counterparty, negative when posted.
    DualFwd balance;
    // Exposure up to which the counterparty posts nothing.
    double counterparty_threshold = 0.0;
    // Negative exposure, in absolute value, up to which nothing is posted.
    double own_threshold = 0.0;
    // Smallest balance change that is carried out.
    double minimum_transfer_amount = 0.0;
};

// Carries the balance by `growth`, moves it to the target collateral when the
// change is at least the minimum transfer amount, and returns `value` net of the
// balance. The target is value - counterparty_threshold above that threshold,
// value + own_threshold below -own_threshold (both strict), else 0; the thresholds
// are constants, recording no tape node of their own. Never fails.
DualFwd collateral_balance_step(CollateralBalanceState& state, const DualFwd& value, const DualFwd& growth);

}  // namespace corvane
