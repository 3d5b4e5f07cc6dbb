// MarketModel: the interface through which a scripted-product valuation drives a
// simulated market. It hands the model the simulation dates and the market-data
// requests of the scripted events, simulates paths one by one, and reads back per
// simulation date one response per active request; it also offers direct look-ups
// of a discount bond, a forward rate, an FX state and a spot at a date.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "time/date.hpp"

namespace corvane {

// A request this model never answers (path-dependent observations).
struct PathDependentRequest {
    std::vector<Date> dates;
    MarketIndex market_index;
    friend bool operator==(const PathDependentRequest&, const PathDependentRequest&) = default;
};

// The discount bond of the index's curve maturing at `maturity`.
struct DiscountRequest {
    MarketIndex market_index;
    Date maturity;
    friend bool operator==(const DiscountRequest&, const DiscountRequest&) = default;
};

// The forward rate of the index's curve over [start, end]; a null start or end
// stands for the fixing date.
struct ForwardRequest {
    MarketIndex market_index;
    Date fixing_date;
    Date start;
    Date end;
    friend bool operator==(const ForwardRequest&, const ForwardRequest&) = default;
};

// The FX or equity level of the index.
struct SpotRequest {
    MarketIndex market_index;
    Date date;
    friend bool operator==(const SpotRequest&, const SpotRequest&) = default;
};

struct MarketModelRequest {
    std::optional<PathDependentRequest> path_dependent;
    // An FX rate: the price of one `fx_currency` in `fx_quote_currency` (absent: the
    // model's currency), observed on `fx_date` (null: the observation date).
    std::optional<Currency> fx_currency;
    std::optional<Currency> fx_quote_currency;
    Date fx_date;
    std::optional<DiscountRequest> discount;
    std::optional<ForwardRequest> forward;
    std::optional<SpotRequest> spot;
    // Null: none; otherwise the request is answered only on dates before it.
    Date cutoff_date;
    // Null: none; otherwise the request is answered only on dates on or after it.
    Date first_date;
    friend bool operator==(const MarketModelRequest&, const MarketModelRequest&) = default;
};

struct MarketModelResponse {
    std::optional<DualFwd> discount;
    std::optional<DualFwd> forward;
    std::optional<DualFwd> fx_state;
    std::optional<DualFwd> spot;
    std::optional<DualFwd> path_dependent;
    std::optional<DualFwd> numeraire;
};

// Per simulation date, the responses to that date's active requests in order.
using PathResponses = std::vector<std::vector<MarketModelResponse>>;

// A curve whose short rate a path integrates from the reference date: the integral
// at every simulation date and at `points` (ascending dates between them), from
// which the growth its overnight index realises on the path follows.
struct IntegratedRate {
    MarketIndex index;
    std::vector<Date> points;
};
// One path's integrals: per integrated rate, at each simulation date and at each point.
struct RateIntegrals {
    std::vector<std::vector<DualFwd>> at_dates;
    std::vector<std::vector<DualFwd>> at_points;
    // Per integrated rate, the last date it is moved to (no entry: every date): the
    // model stops a state past the last date that reads it.
    std::vector<std::size_t> last_date;
    bool covers(std::size_t rate, std::size_t date) const {
        return rate < at_dates.size() && date < at_dates[rate].size() &&
               (rate >= last_date.size() || date <= last_date[rate]);
    }
};

// Per simulation date, the positions in `requests` of the requests answered on it,
// in request order: a request with a date of its own (when `dated`) only on that
// date, and every request only on or after its `first_date` and before its
// `cutoff_date`. A request keeps a place only on the dates it is answered on, so the
// lists hold as many entries as there are answers. Time and memory are linear in
// requests plus answers when the dates rise.
std::vector<std::vector<std::uint32_t>> answered_requests(std::span<const MarketModelRequest> requests,
                                                          const std::vector<Date>& request_dates, bool dated,
                                                          const std::vector<Date>& simulation_dates);
// The place of request `request` in one date's list of answered requests, or the
// list's length when it is not answered on that date.
std::size_t answer_place(const std::vector<std::uint32_t>& answered, std::size_t request);

class MarketModel {
public:
    virtual ~MarketModel() = default;

    virtual std::uint64_t n_paths() const = 0;
    // Path index p: bit 0 the antithetic sign, bits 1-16 the low and bits 17-63 the
    // high part of the quasi-random point.
    virtual Result<PathResponses> simulate_path(std::uint64_t path_index) const = 0;
    virtual void set_simulation_dates(std::vector<Date> dates) = 0;
    // Resets the request dates to null and the prepared flag.
    virtual void set_requests(std::vector<MarketModelRequest> requests) = 0;
    // Ignored unless there is one date per request; then sets the prepared flag.
    virtual void set_request_dates(std::vector<Date> dates) = 0;
    virtual bool is_prepared() const = 0;
    // The date arguments below are observation dates.
    virtual Result<MarketModelResponse> respond(Date date, const MarketModelRequest& request) const = 0;
    virtual Result<DualFwd> discount(Date date, const DiscountRequest& request) const = 0;
    virtual Result<DualFwd> forward(Date date, const ForwardRequest& request) const = 0;
    virtual Result<DualFwd> fx_state(Date date, Currency currency) const = 0;
    virtual Result<DualFwd> spot(Date date, const SpotRequest& request) const = 0;
    virtual Result<DualFwd> path_dependent(const PathDependentRequest& request) const = 0;
    // Time-zero expectations, under the model's own numeraire measure, of what a
    // path answers at the observation `date` divided by that date's numeraire: the
    // discount bond of the request, and the forward rate of `forward` times the
    // discount bond `payment`. They are what a deflated answer averages to over
    // the paths, whichever curve the request reads.
    virtual Result<DualFwd> expected_deflated_discount(Date date, const DiscountRequest& request) const = 0;
    virtual Result<DualFwd> expected_deflated_forward(Date date, const ForwardRequest& forward,
                                                      const DiscountRequest& payment) const = 0;
};

}  // namespace corvane
