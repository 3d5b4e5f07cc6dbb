// The cashflow table of an instrument's legs (the answer to a Cashflows request).
#pragma once

#include <span>

#include "ad/forward.hpp"
#include "core/errors/result.hpp"
#include "core/evaluationresults/cashflow_table.hpp"
#include "instruments/cashflows/cashflow.hpp"
#include "instruments/cashflows/leg.hpp"
#include "time/date.hpp"

namespace corvane {

// One row per cashflow, legs in order (leg_index counts legs from 0, also legs
// without cashflows), cashflows in leg order. Amounts are computed first: a
// floating coupon paid by the evaluation date without a cached fixing has an empty
// amount and fixing; one still to be paid fails with its "Fixing not set" error, an
// option-embedded coupon without a fixing with its own; no table is returned then.
// The payoff coupon kind has no row: an internal fault.
Result<CashflowTable> build_cashflow_table(std::span<const Leg<DualFwd>> legs, Date evaluation_date);

}  // namespace corvane
