// What a netting set asks of the simulation over its exposure grid, in the order
// its plan lists it: each request its claims list, the discount to the end of each
// overnight coupon it rolls (on the index whose short rate its paths integrate),
// and its collateral's remuneration discounts. One walk gives it, in one order: the
// run's checks and the count of a set's work read it as it passes, and its plan
// keeps it (its requests, its claims' places), so that what is checked and counted
// is what is simulated.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The list of what a set asks. Each request is answered from its first date on,
// before its cutoff date: a claim's own before its payment date.
struct SetAsks {
    std::vector<MarketRequest> requests;
    // Per claim, its place in the list (a claim that asks what an earlier claim of
    // its payment date asked reads that claim's); none past a stop.
    std::vector<std::optional<std::size_t>> slots;
    // The overnight coupons that roll, in claim order, each with its claim's place:
    // roll k's end discount is request first_roll + k.
    struct Roll {
        std::uint32_t claim = 0;
        OvernightRoll roll;
    };
    std::vector<Roll> rolls;
    std::size_t first_roll = 0;
    // The collateral requests run from here to the end of the list.
    std::size_t first_collateral = 0;
};

// Receives what a set asks, in the order of its list (walk_asks): set_asks keeps
// the list, and a set's preparation reads each request as it passes, keeping none.
class AskVisitor {
public:
    virtual ~AskVisitor() = default;
    // A request with its cutoff, and the claim that asks it (none: the collateral).
    virtual void asked(MarketRequest&& request, const CashflowClaim* asker) = 0;
    // The place in the list of the claim at `claim` among the set's.
    virtual void placed(std::size_t /*claim*/, std::size_t /*slot*/) {}
    // An overnight roll of the claim at `claim`, whose end discount was just asked.
    virtual void rolled(std::size_t /*claim*/, OvernightRoll&& /*roll*/) {}
};

// Walks what `set` asks over `dates`, in list order: its claims' requests, the end
// discounts of its overnight rolls, its collateral's requests. `stop_asked` is
// polled claim by claim; once it answers true the walk ends at once, short.
void walk_asks(const NettingSet& set, const std::vector<Date>& dates, const std::function<bool()>& stop_asked,
               AskVisitor& visitor);

// The list of what `set` asks over `dates` (walk_asks), short past a stop.
SetAsks set_asks(const NettingSet& set, const std::vector<Date>& dates, const std::function<bool()>& stop_asked);

}  // namespace corvane
