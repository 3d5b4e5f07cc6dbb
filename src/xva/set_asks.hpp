// What a netting set asks of the simulation over its exposure grid, in the order
// its plan lists it: each request its claims list, the discount to the end of each
// overnight coupon it rolls (on the index whose short rate its paths integrate),
// and its collateral's remuneration discounts. The run's checks, the count of its
// work and the FX factors its plan simulates all read this one list, so that what
// is checked and counted is what is simulated.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "indices/market_index.hpp"
#include "time/date.hpp"
#include "xva/cashflow_claim.hpp"
#include "xva/netting_set.hpp"

namespace corvane {

// The rate index a claim still forecasts and whether it is overnight, when it
// forecasts one.
std::optional<std::pair<MarketIndex, bool>> forecast_index(const CashflowClaim& claim);

// The position of the last grid date on or before `date`, when a grid date after
// it lies before `payment`: the claim is then alive at dates after `date`.
std::optional<std::size_t> last_date_before(const std::vector<Date>& dates, Date date, Date payment);

// An overnight coupon alive at exposure dates after its period starts: its index,
// the last grid date on or before the start, the start and the discount to its end
// by which it rolls its realised growth, answered from the grid date after the base.
struct OvernightRoll {
    MarketIndex index;
    std::size_t base = 0;
    Date start;
    MarketRequest end_discount;
};

std::optional<OvernightRoll> overnight_roll(const CashflowClaim& claim, const std::vector<Date>& dates);

// A set's collateral requests: per grid date after the first the remuneration
// discount to it, read on the date before it. The balance is settled with the last
// payment: no remuneration reaches the end date.
std::vector<MarketRequest> collateral_requests(const CsaTerms& terms, const std::vector<Date>& dates);

// One request of the list: answered from its first date on, before `cutoff`, and
// asked by `claim` (none for a collateral request).
using SetAskVisit = std::function<void(const MarketRequest& request, Date cutoff, const CashflowClaim* claim)>;

// Visits the list of what `set` asks over `dates`. `stop_asked` is polled claim by
// claim; once it answers true the walk ends at once, the list left short.
void visit_set_asks(const NettingSet& set, const std::vector<Date>& dates, const SetAskVisit& visit,
                    const std::function<bool()>& stop_asked);

}  // namespace corvane
