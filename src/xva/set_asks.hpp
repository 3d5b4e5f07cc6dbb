// What a netting set asks of the simulation over its exposure grid, in the order
// its plan lists it: each request its claims list, the discount to the end of each
// overnight coupon it rolls (on the index whose short rate its paths integrate),
// and its collateral's remuneration discounts. The run's checks, the count of its
// work and its plan (its requests, the FX factors it simulates, its claims' places)
// all read this one value, so that what is checked and counted is what is simulated.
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
    static constexpr std::uint32_t no_claim = 0xFFFFFFFFu;
    std::vector<MarketRequest> requests;
    // Per request, the place among the set's claims of the claim that asks it
    // (no_claim for a collateral request).
    std::vector<std::uint32_t> askers;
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

// The list of what `set` asks over `dates`. `stop_asked` is polled claim by claim;
// once it answers true the walk ends at once, the list left short.
SetAsks set_asks(const NettingSet& set, const std::vector<Date>& dates, const std::function<bool()>& stop_asked);

}  // namespace corvane
