// CalibrationCurveSet: the market one residual evaluation of the bootstrap sees.
// It borrows every curve solved so far plus the trial curve of the curve being
// solved (which takes the place of a solved curve with the same index), the
// discount policies, the FX store, the optional fixing store and the reference
// date of the curve being solved. Rebuilt for each evaluation; copies nothing.
#pragma once

#include "indices/market_index.hpp"
#include "rates/bootstrapping/bootstrapped_curve.hpp"
#include "rates/bootstrapping/index_map.hpp"
#include "time/date.hpp"

namespace corvane {

struct CalibrationCurveSet {
    IndexMap<const BootstrappedCurve*> curves;
    const BootstrapDiscountPolicies* discount_policies = nullptr;
    const FxStore* fx_store = nullptr;
    const FixingStore* fixing_store = nullptr;  // optional
    Date reference_date;

    // The curve of an index, or null when the set has none.
    const BootstrappedCurve* curve(const MarketIndex& index) const {
        const BootstrappedCurve* const* found = curves.find(index);
        return found ? *found : nullptr;
    }
};

}  // namespace corvane
