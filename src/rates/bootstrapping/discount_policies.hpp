// The two discount policies of a pricing context as the bootstrap reads them:
// the collateral (CSA) policy chooses the discount curve of rate and FX legs and
// of FX forwards, the fixed-income policy that of fixed-income legs.
#pragma once

#include "discount_policies/discount_policy.hpp"

namespace corvane {

struct BootstrapDiscountPolicies {
    SingleCurveCSADiscountPolicy collateral;
    FixedIncomeDiscountPolicy fixed_income;
};

}  // namespace corvane
