// BootstrapContext: what the environment build hands to the curve bootstrap: the
// builders of calibration instruments, the curve configurations, the discount
// policies, the FX spots and the optional historical fixings and the cache of
// calibration entries (both borrowed).
#pragma once

#include <vector>

#include "fixings/fixing_store.hpp"
#include "quotes/fx_store.hpp"
#include "rates/bootstrapping/curve_configuration.hpp"
#include "rates/bootstrapping/discount_policies.hpp"

namespace corvane {

struct BootstrapContext {
    CalibrationInstrumentMaker instruments;
    std::vector<CurveConfiguration> curve_configurations;
    BootstrapDiscountPolicies discount_policies;
    FxStore fx_store;
    const FixingStore* fixing_store = nullptr;  // optional
    CalibrationEntryCache* entry_cache = nullptr;  // optional; kept by the caller across builds
};

}  // namespace corvane
