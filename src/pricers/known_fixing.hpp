// How the pricers of whole instruments (caps, futures, non-deliverable forwards)
// tell a fixed rate from one still to forecast. A rate fixing before the evaluation
// date is history: the fixings must hold it, and the request asks for it so that a
// missing one is named when the request is resolved. A rate fixing on the evaluation
// date is used when the day's fixing is known and forecast otherwise. A later one is
// forecast. The floating coupons of legs keep a rule of their own for the
// evaluation date (`FloatingRateCoupon::needs_no_past_fixing`): a term coupon fixing
// on that date is forecast even when the day's fixing is stored. The coupon helpers
// below follow the coupons' rule.
#pragma once

#include <optional>
#include <vector>

#include "ad/forward.hpp"
#include "core/fixings/fixing_store.hpp"
#include "instruments/cashflows/floating_rate_coupon.hpp"
#include "instruments/cashflows/overnight_rate.hpp"

#include "core/environment/market_data_request.hpp"
#include "core/errors/result.hpp"
#include "indices/market_index.hpp"
#include "pricers/valuation_state.hpp"
#include "time/date.hpp"

namespace corvane {

// The fixing a valuation on `evaluation_date` needs of a rate fixing on
// `fixing_date`: none for a later date, and the day's own may be missing.
std::optional<FixingRequirement> fixing_requirement(const MarketIndex& index, Date fixing_date,
                                                    Date evaluation_date);

// The stored fixing of a rate that has fixed by state.evaluation_date, none when
// it is still to forecast; the response's NotFound error for a missing fixing
// before the evaluation date.
Result<std::optional<double>> known_fixing(const ValuationState& state, const MarketIndex& index,
                                           Date fixing_date);

// Appends the past fixings a floating coupon needs on `evaluation_date` under
// `index`: an overnight coupon's daily fixings so far (the day's own may be
// missing), a running term coupon's fixing on its fixing date (each daily fixing
// so far when its index is overnight). A `paid` coupon's fixings may all be
// missing: only a cashflow table reads them.
// Inline: a request asks this of every coupon, and most need nothing.
inline Result<void> append_coupon_fixings(std::vector<FixingRequirement>& fixings,
                                          const FloatingRateCoupon<DualFwd>& coupon, const MarketIndex& index,
                                          Date evaluation_date, bool paid) {
    const auto require_daily = [&](const FloatingRateCoupon<DualFwd>& daily) -> Result<void> {
        for (const Date date : CORVANE_TRY(daily.overnight_fixing_dates(evaluation_date))) {
            fixings.push_back({index, date, paid || date == evaluation_date});
        }
        return {};
    };
    // An overnight index reads its days by the overnight rule, also in a period
    // fixing on the evaluation date, whose first day's fixing may be stored.
    if (coupon.needs_no_past_fixing(evaluation_date) && !(coupon.fixing_date() == evaluation_date)) return {};
    if (coupon.is_overnight()) return require_daily(coupon);
    if (const auto daily = coupon.standard_overnight_copy()) return require_daily(*daily);
    if (coupon.needs_no_past_fixing(evaluation_date)) return {};
    fixings.push_back({index, coupon.fixing_date(), paid});
    return {};
}

// The rate of a floating coupon on `evaluation_date`, by the rule of
// `append_coupon_fixings`: an overnight coupon compounds `store`'s daily fixings
// up to the evaluation date (the day's own when stored, in a period starting that
// day too) and the discount factors `discount_at(date)` after it;
// a running term coupon takes `stored(fixing date)` (compounded as an overnight
// coupon when its index is overnight); a later one is `forward()`. A settled
// coupon reads stored fixings only.
template <class DiscountAt, class Stored, class Forward>
Result<DualFwd> coupon_rate_on(const FloatingRateCoupon<DualFwd>& coupon, const MarketIndex& index,
                                   const FixingStore& store, Date evaluation_date, const DiscountAt& discount_at,
                                   const Stored& stored, const Forward& forward) {
    if (coupon.is_overnight()) return coupon.overnight_rate_with<DualFwd>(evaluation_date, discount_at, &store, index);
    if (coupon.needs_no_past_fixing(evaluation_date) && !(coupon.fixing_date() == evaluation_date)) return forward();
    if (const auto daily = coupon.standard_overnight_copy()) {
        return daily->overnight_rate_with<DualFwd>(evaluation_date, discount_at, &store, index);
    }
    if (coupon.needs_no_past_fixing(evaluation_date)) return forward();
    // A stored fixing is no market input: a plain constant.
    const double fixing = CORVANE_TRY(stored(coupon.fixing_date()));
    return DualFwd(fixing);
}

}  // namespace corvane
