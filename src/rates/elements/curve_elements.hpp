// The curve elements of the market environment besides the discount-curve
// CurveElement: dividend curves and credit (survival-probability) curves, each a
// market index and a shared handle on an active curve. Copying an element shares
// the curve; every holder (environment, responses, pricers) sees the same object,
// so tape links set through one are seen through all. Borrowed like CurveElement.
// Bound to one thread, as CurveElement.
#pragma once

#include <unordered_map>

#include "indices/market_index.hpp"
#include "rates/elements/curve_element.hpp"
#include "rates/yieldtermstructure/yield_term_structure.hpp"
#include "time/daycounters/day_counter.hpp"
#include "time/frequency.hpp"

namespace corvane {

struct DividendCurveElement {
    MarketIndex market_index;
    CurveHandle curve;

    CurveReadGuard borrow() const { return curve.borrow(); }
    CurveWriteGuard borrow_mut() const { return curve.borrow_mut(); }
};

struct CreditCurveElement {
    MarketIndex market_index;
    // Survival probabilities in place of discount factors.
    CurveHandle curve;
    // The terms of the CDS the curve was stripped from: a CDS that does not give
    // its own recovery, premium frequency or accrual day counter takes these.
    double recovery = 0.0;
    Frequency premium_frequency = Frequency::Quarterly;
    DayCounter day_counter = DayCounter::Actual360;

    CurveReadGuard borrow() const { return curve.borrow(); }
    CurveWriteGuard borrow_mut() const { return curve.borrow_mut(); }
};

// The curve maps of an environment or a market-data response, keyed by index.
using DiscountCurveMap = std::unordered_map<MarketIndex, CurveElement>;
using DividendCurveMap = std::unordered_map<MarketIndex, DividendCurveElement>;
using CreditCurveMap = std::unordered_map<MarketIndex, CreditCurveElement>;

}  // namespace corvane
