// Claim preprocessors: before any path is simulated, every claim of a netting set
// is shown to the registered preprocessors (the fixing preprocessor fills in
// rates already known from stored fixings), known amounts may be merged, and the
// engine's list of market requests is built with each claim's slot in it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixings/fixing_store.hpp"
#include "fixings/missing_fixings.hpp"
#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "quotes/fixing_scale.hpp"
#include "time/date.hpp"
#include "xva/cashflow_claim.hpp"
#include "xva/netting_set.hpp"

namespace corvane {

class Preprocessor {
public:
    virtual ~Preprocessor() = default;
    virtual Result<void> visit(CashflowClaim& claim) const = 0;
    // A refusal of a whole list of claims before any is visited, naming in
    // `trade_id` the trade it is about; none by default.
    virtual Result<void> check(const std::vector<CashflowClaim>& claims, std::string& trade_id) const {
        (void)claims, (void)trade_id;
        return {};
    }
};

// Completes rate claims that fixed before the reference date, reading the stored
// fixings by the coupon's own rule (the one pricing and cashflow tables read them
// by): a term index takes its fixing on the fixing date; an overnight index
// compounds the fixings of the days of the period fixed by the reference date (a
// day without its fixing refused, a fixing of the reference date itself counted
// over its first day) and the claim forecasts the rest from where those days end.
// Missing fixings, then rate fixings on the wrong scale, are refused before any
// claim is completed, every one of the first trade that reads some at once, as a
// valuation lists them (missing_fixings, off_scale_fixings).
class FixingPreprocessor final : public Preprocessor {
public:
    FixingPreprocessor(FixingStore fixings, Date reference_date)
        : fixings_(std::move(fixings)), reference_date_(reference_date) {}

    Result<void> visit(CashflowClaim& claim) const override;
    Result<void> check(const std::vector<CashflowClaim>& claims, std::string& trade_id) const override;

private:
    // The stored fixings `claim` reads and the store lacks, added to `missing`, and
    // those it holds off a rate's scale, added to `off_scale`.
    Result<void> add_unusable(const CashflowClaim& claim, MissingFixings& missing, OffScaleFixings& off_scale) const;
    // The refusal of `missing`, else of `off_scale`; none when both are empty.
    Result<void> refused(MissingFixings missing, OffScaleFixings off_scale) const;

    FixingStore fixings_;
    Date reference_date_;
};

// Merges the KnownAmount claims of equal (payment date, currency) into one claim
// "compressed" of notional 1 whose amount is the signed sum; groups first, then the
// other claims in list order.
void compress_known_claims(std::vector<CashflowClaim>& claims);

// What a claim asks the model: its own request, discounted on the index `policy`
// (its netting set's) names (left undiscounted without a policy or when the policy
// fails), then a scripted product's event requests.
std::vector<MarketRequest> requests_of(const CashflowClaim& claim, const DiscountPolicy* policy);

// Each request PreprocessorExecutor::run lists for the netting set `set` alone, with
// the claim that asks it and the date it is asked for, in list order (the request is
// the visitor's to keep); no claim is changed. With `slot`, each claim's place in the
// list as the walk reaches it (a claim that asks what an earlier one of its payment
// date asked: that one's); the walk ends once it answers false.
void visit_listed_requests(const NettingSet& set,
                           const std::function<void(const CashflowClaim&, MarketRequest&&, Date)>& visit,
                           const std::function<bool(const CashflowClaim&, std::size_t)>& slot = {});

class PreprocessorExecutor {
public:
    explicit PreprocessorExecutor(bool compress = false) : compress_(compress) {}

    void add(std::unique_ptr<Preprocessor> preprocessor) { preprocessors_.push_back(std::move(preprocessor)); }
    // Asked before each claim: once it says stop, `run` returns at once, leaving the
    // rest of the claims as they are (the caller that polls it learns of the stop).
    void poll_with(std::function<bool()> stop_asked) { stop_asked_ = std::move(stop_asked); }

    // Preprocesses every claim of the netting set `name` and rebuilds the request
    // list: each claim's requests (requests_of), dated at the claim's payment date. A
    // preprocessor's error is returned in the context "Netting set '<name>', trade
    // '<id>'".
    Result<void> run(const std::string& name, NettingSet& set);
    // The same over `claims` of that set (its own or a copy), discounted as `policy` says.
    Result<void> run(const std::string& name, std::vector<CashflowClaim>& claims, const DiscountPolicy* policy);

    const std::vector<MarketRequest>& requests() const { return requests_; }
    // One per request: the date it is asked for.
    const std::vector<Date>& request_dates() const { return request_dates_; }

private:
    std::vector<MarketRequest> requests_;
    std::vector<Date> request_dates_;
    std::vector<std::unique_ptr<Preprocessor>> preprocessors_;
    std::function<bool()> stop_asked_;
    bool compress_;
};

}  // namespace corvane
