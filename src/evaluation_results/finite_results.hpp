// The guard every built-in valuation passes its results through: from finite
// inputs a non-finite number can only come from an overflow (or an invalid
// operation) somewhere on the way, and is reported instead of returned.
#pragma once

#include "evaluation_results/evaluation_results.hpp"
#include "foundation/errors/result.hpp"

namespace corvane {

// An InvalidValue error naming the first non-finite measure ("price", "fair rate",
// "sensitivity to <label>", "cashflow amount", ...); success when every number is finite.
Result<void> require_finite_results(const EvaluationResults& results);

}  // namespace corvane
