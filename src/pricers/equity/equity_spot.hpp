// The spot of an equity as the equity pricers read it: the equity's fixing on the
// evaluation date in the response. A spot that is not positive is no price of a
// share and is refused where it is read, so that the failure names the fixing
// rather than a forward or a value computed from it.
#pragma once

#include "environment/market_data_response.hpp"
#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "time/date.hpp"

namespace corvane {

// The response's fixing error when the fixing is missing; InvalidValue "Spot fixing
// of index <index> on <YYYY-MM-DD> must be positive, got <value>" when it is not
// above 0 (NaN included).
Result<double> equity_spot(const MarketDataResponse::Slot& response, const MarketIndex& index, Date date);

}  // namespace corvane
