// How the pricers of whole instruments (caps, futures, non-deliverable forwards)
// tell a fixed rate from one still to forecast. A rate fixing before the evaluation
// date is history: the fixings must hold it, and the request asks for it so that a
// missing one is named when the request is resolved. A rate fixing on the evaluation
// date is used when the day's fixing is known and forecast otherwise. A later one is
// forecast. The floating coupons of legs keep a rule of their own for the
// evaluation date (`FloatingRateCoupon::rate_source`): a term coupon fixing on that
// date is forecast even when the day's fixing is stored.
#pragma once

#include <optional>

#include "environment/market_data_request.hpp"
#include "foundation/errors/result.hpp"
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

}  // namespace corvane
