// The cashflow table of an instrument's legs (the answer to a Cashflows request).
#pragma once

#include <optional>
#include <span>

#include "ad/forward.hpp"
#include "evaluation_results/cashflow_table.hpp"
#include "foundation/errors/result.hpp"
#include "instruments/cashflows/cashflow.hpp"
#include "instruments/cashflows/leg.hpp"
#include "time/date.hpp"

namespace corvane {

// One row per cashflow, legs in order (leg_index counts legs from 0, also legs
// without cashflows), cashflows in leg order. `floating_fixings` holds the rate of
// every floating coupon of the legs in the same order (empty where it is not
// known). Amounts are computed first: a floating coupon paid by the evaluation date
// without a fixing has an empty amount and fixing; one still to be paid fails with
// the "Fixing not set" error, an option-embedded coupon without a fixing with its
// own; no table is returned then. The payoff coupon kind has no row: an internal
// fault.
Result<CashflowTable> build_cashflow_table(std::span<const Leg<DualFwd>> legs, Date evaluation_date,
                                           std::span<const std::optional<double>> floating_fixings);
// The same with the fixings the floating coupons hold.
Result<CashflowTable> build_cashflow_table(std::span<const Leg<DualFwd>> legs, Date evaluation_date);

}  // namespace corvane
