// CurveElement: how the market environment holds a curve: its MarketIndex and a
// shared handle to an active curve that offers both YieldTermStructure and
// ExposedPillars. The handle is meant for one thread (its numbers live on that
// thread's tape).
#pragma once

#include <memory>

#include "core/errors/result.hpp"
#include "indices/market_index.hpp"
#include "rates/yieldtermstructure/discount_term_structure.hpp"
#include "rates/yieldtermstructure/yield_term_structure.hpp"

namespace corvane {

struct CurveElement {
    MarketIndex market_index;
    std::shared_ptr<ExposedYieldTermStructure> curve;

    // A plain-number curve over the element curve's pillars (dates and value parts)
    // with the given day counter, log-linear interpolation and extrapolation on.
    // InvalidValue "Curve has no nodes" when it has no pillars.
    Result<DiscountTermStructure<double>> to_discount_term_structure(DayCounter day_counter) const;
};

}  // namespace corvane
