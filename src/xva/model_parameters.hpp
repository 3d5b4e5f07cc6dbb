// The XVA model inputs of one simulation chunk, rebuilt on the chunk's own tape
// from the engine's plain snapshots: an active discount curve per configured curve
// (its pillar values the sensitivity inputs) and an LGM rate model per curve with
// an active sigma schedule and mean reversion. Derived curves share the very
// sigma variables of their driver; calibrated schedules tie each sigma to its
// instrument's quoted volatility.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "models/lgm/lgm_market_model.hpp"
#include "models/lgm/lgm_rate_model.hpp"
#include "rates/yieldtermstructure/discount_term_structure.hpp"
#include "xva/labelled_input.hpp"
#include "xva/xva_engine.hpp"

namespace corvane {

struct CurveState {
    MarketIndex market_index;
    std::shared_ptr<DiscountTermStructure<DualFwd>> curve;
};

// The snapshot's curve on fresh tape variables with its pillar values, labels and
// Jacobian attached and the nodes linked to the pillar values. InvalidValue "Pillar
// values cannot be empty" for a curve without pillar values; curve errors unchanged.
Result<std::shared_ptr<DiscountTermStructure<DualFwd>>> build_model_discount_state(const CurveSnapshot& snapshot);

// Adds one rate model per curve state (in the order given) to `model` and appends
// the calibration inputs to `inputs`.
Result<void> build_sigma_schedules(const XvaEngine& engine, const std::vector<CurveState>& curve_states,
                                   std::vector<LabelledInput>& inputs, LgmModelDescription& model);

}  // namespace corvane
