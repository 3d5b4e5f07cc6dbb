// CurveElement: how the market environment holds a discount curve: its
// MarketIndex and a shared handle on an active curve that offers both
// YieldTermStructure and ExposedPillars. Readers go through a read borrow; the
// response takes the exclusive borrow while it makes the nodes tape variables.
// Bound to the thread that made it, as every handle (see SharedHandle).
#pragma once

#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "rates/elements/shared_handle.hpp"
#include "rates/yieldtermstructure/discount_term_structure.hpp"
#include "rates/yieldtermstructure/yield_term_structure.hpp"

namespace corvane {

using CurveHandle = SharedHandle<ExposedYieldTermStructure>;
using CurveReadGuard = ReadGuard<ExposedYieldTermStructure>;
using CurveWriteGuard = WriteGuard<ExposedYieldTermStructure>;

struct CurveElement {
    MarketIndex market_index;
    CurveHandle curve;

    CurveReadGuard borrow() const { return curve.borrow(); }
    CurveWriteGuard borrow_mut() const { return curve.borrow_mut(); }

    // A plain-number curve over the element curve's pillars (dates and value parts)
    // with the given day counter, log-linear interpolation and extrapolation on.
    // InvalidValue "Curve has no nodes" when it has no pillars.
    Result<DiscountTermStructure<double>> to_discount_term_structure(DayCounter day_counter) const;
};

}  // namespace corvane
