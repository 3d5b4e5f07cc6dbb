// Claim preprocessors: before any path is simulated, every claim of every netting
// set is shown to the registered preprocessors (the fixing preprocessor fills in
// rates already known from stored fixings), known amounts may be merged, and the
// engine's list of market requests is built with each claim's slot in it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/fixings/fixing_store.hpp"
#include "indices/market_index.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"
#include "xva/cashflow_claim.hpp"
#include "xva/netting_set.hpp"

namespace corvane {

class Preprocessor {
public:
    virtual ~Preprocessor() = default;
    virtual void visit(CashflowClaim& claim) const = 0;
};

// Completes rate claims that fixed before the reference date: a term index takes
// its stored fixing on the fixing date; an overnight index (or one that is no rate
// index) compounds its stored fixings over the past part of the period. Fixings
// accrue under the claim's own day counter, as the coupon compounds them, so that
// the known part of a claim is the coupon's.
class FixingPreprocessor final : public Preprocessor {
public:
    FixingPreprocessor(FixingStore fixings, Date reference_date)
        : fixings_(std::move(fixings)), reference_date_(reference_date) {}

    void visit(CashflowClaim& claim) const override;

    // Product of (1 + f(t_j) tau(t_j, t_{j+1})) over the fixings in [start, end),
    // the last one accruing to `end`, tau under `day_counter`; a start without a
    // fixing takes the one before it up to the first fixing in range. 1 without
    // fixings in range; absent when the index has no fixings at all.
    std::optional<double> past_fixing(const MarketIndex& index, Date start, Date end, DayCounter day_counter) const;

private:
    FixingStore fixings_;
    Date reference_date_;
};

// Merges the KnownAmount claims of equal (payment date, currency) into one claim
// "compressed" of notional 1 whose amount is the signed sum; groups first, then the
// other claims in list order.
void compress_known_claims(std::vector<CashflowClaim>& claims);

class PreprocessorExecutor {
public:
    explicit PreprocessorExecutor(bool compress = false) : compress_(compress) {}

    void add(std::unique_ptr<Preprocessor> preprocessor) { preprocessors_.push_back(std::move(preprocessor)); }

    // Preprocesses every claim in map order and rebuilds the request list: each
    // claim's own request (then a scripted product's event requests), dated at the
    // claim's payment date, discounted on the index its netting set's policy names
    // (left undiscounted when the policy fails). Never fails.
    void run(std::map<std::string, NettingSet>& netting_sets);

    const std::vector<MarketRequest>& requests() const { return requests_; }
    // One per request: the date it is asked for.
    const std::vector<Date>& request_dates() const { return request_dates_; }

private:
    std::vector<MarketRequest> requests_;
    std::vector<Date> request_dates_;
    std::vector<std::unique_ptr<Preprocessor>> preprocessors_;
    bool compress_;
};

}  // namespace corvane
