#include "xva/visitors/claim_preprocessors.hpp"

#include <cmath>
#include <functional>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "instruments/cashflows/floating_rate_coupon.hpp"
#include "time/daycounters/day_counter.hpp"

namespace corvane {

namespace {

// The accrual day counter of a rate claim; none for any other claim.
std::optional<DayCounter> rate_day_counter(const CashflowClaim& claim) {
    if (const auto* floating = std::get_if<FloatingRate>(&claim.evaluation_strategy)) return floating->day_counter;
    if (const auto* embedded = std::get_if<EmbeddedOptionRate>(&claim.evaluation_strategy)) return embedded->day_counter;
    return std::nullopt;
}

CoreError missing_fixing(const MarketIndex& index, Date date) {
    return CoreError::not_found("Fixings of index " + index.to_string() + " for date " + date.to_string() +
                                " not found in fixings data.");
}

}  // namespace

Result<void> FixingPreprocessor::visit(CashflowClaim& claim) const {
    // A claim paid by the reference date is settled: no exposure date reads it, and
    // its fixings are not asked for, as a valuation does not ask for them.
    if (!(reference_date_ < claim.payment_date)) return {};
    const std::optional<DayCounter> day_counter = rate_day_counter(claim);
    if (!day_counter || !claim.fixing_date || !claim.fixing_index) return {};
    const MarketIndex& index = *claim.fixing_index;
    const Date start = claim.accrual_start.value_or(*claim.fixing_date);
    const Date end = claim.accrual_end.value_or(claim.payment_date);

    // The claim's coupon, as pricing reads its fixings: an overnight index compounds
    // its days, any other index fixes once.
    FloatingRateCoupon<double> coupon(1.0, 0.0, index, start, end, claim.payment_date);
    if (!coupon.with_overnight_conventions(OvernightConventions{}).ok()) {
        if (!(*claim.fixing_date < reference_date_)) return {};
        const std::optional<double> fixing = fixings_.find(index, *claim.fixing_date);
        if (!fixing) return missing_fixing(index, *claim.fixing_date);
        claim.known_rate = *fixing;
        return {};
    }
    if (coupon.needs_no_past_fixing(reference_date_)) return {};
    for (const Date date : CORVANE_TRY(coupon.overnight_fixing_dates(reference_date_))) {
        if (date < reference_date_ && !fixings_.find(index, date)) return missing_fixing(index, date);
    }
    const OvernightFixedDays fixed = CORVANE_TRY(coupon.overnight_fixed_days(reference_date_, &fixings_, index));
    if (fixed.rates.empty()) return {};
    const double growth = fixed.growth();
    const Date until = fixed.fixed_until(end);
    if (!(until < end)) {
        const double tau = year_fraction(coupon.day_counter(), start, end);
        if (std::fabs(tau) > 1e-14) claim.known_rate = (growth - 1.0) / tau;
        return {};
    }
    claim.accrued_factor = growth;
    claim.accrued_start = start;
    claim.accrual_start = until;
    return {};
}

void compress_known_claims(std::vector<CashflowClaim>& claims) {
    std::vector<CashflowClaim> others;
    std::map<std::tuple<Date, Currency>, std::vector<CashflowClaim>> groups;
    for (CashflowClaim& claim : claims) {
        if (std::holds_alternative<KnownAmount>(claim.evaluation_strategy)) {
            groups[{claim.payment_date, claim.currency}].push_back(std::move(claim));
        } else {
            others.push_back(std::move(claim));
        }
    }
    std::vector<CashflowClaim> result;
    result.reserve(groups.size() + others.size());
    for (auto& [key, group] : groups) {
        if (group.size() == 1) {
            result.push_back(std::move(group.front()));
            continue;
        }
        double amount = 0.0;
        for (const CashflowClaim& claim : group) {
            const double sign = claim.side == Side::LongReceive ? 1.0 : -1.0;
            amount += sign * claim.notional * std::get<KnownAmount>(claim.evaluation_strategy).amount;
        }
        CashflowClaim merged;
        merged.trade_id = "compressed";
        merged.leg_id = 0;
        merged.payment_date = std::get<0>(key);
        merged.currency = std::get<1>(key);
        merged.notional = 1.0;
        merged.side = Side::LongReceive;
        merged.evaluation_strategy = KnownAmount{amount};
        result.push_back(std::move(merged));
    }
    for (CashflowClaim& claim : others) result.push_back(std::move(claim));
    claims = std::move(result);
}

namespace {

// The single requests already in the list, by content and request date.
class KnownRequests {
public:
    std::optional<std::size_t> find(const MarketRequest& request, Date date) const {
        const auto [first, last] = slots_.equal_range(key(request, date));
        for (auto it = first; it != last; ++it) {
            if (it->second.request == request && it->second.date == date) return it->second.slot;
        }
        return std::nullopt;
    }
    void add(const MarketRequest& request, Date date, std::size_t slot) {
        slots_.emplace(key(request, date), Entry{request, date, slot});
    }

private:
    struct Entry {
        MarketRequest request;
        Date date;
        std::size_t slot;
    };
    static std::size_t key(const MarketRequest& request, Date date) {
        std::size_t seed = std::hash<std::int32_t>{}(date.serial());
        const auto mix = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
        if (request.fx_currency) mix(static_cast<std::size_t>(*request.fx_currency));
        if (request.discount) {
            mix(std::hash<MarketIndex>{}(request.discount->market_index));
            mix(std::hash<std::int32_t>{}(request.discount->maturity.serial()));
        }
        if (request.forward) {
            mix(std::hash<MarketIndex>{}(request.forward->market_index));
            mix(std::hash<std::int32_t>{}(request.forward->start.serial()));
            mix(std::hash<std::int32_t>{}(request.forward->end.serial()));
        }
        return seed;
    }
    std::unordered_multimap<std::size_t, Entry> slots_;
};

}  // namespace

Result<void> PreprocessorExecutor::run(std::map<std::string, NettingSet>& netting_sets) {
    requests_.clear();
    request_dates_.clear();
    KnownRequests known;
    for (auto& [name, set] : netting_sets) {
        for (CashflowClaim& claim : set.claims) {
            for (const std::unique_ptr<Preprocessor>& preprocessor : preprocessors_) {
                Result<void> visited = preprocessor->visit(claim);
                if (!visited.ok()) {
                    return CoreError::with_context(std::move(visited).error(),
                                                   "Netting set '" + name + "', trade '" + claim.trade_id + "'");
                }
            }
        }
        if (compress_) compress_known_claims(set.claims);
        for (CashflowClaim& claim : set.claims) {
            std::vector<MarketRequest> claim_requests{claim.market_requests()};
            if (const auto* scripted = std::get_if<ScriptedClaim>(&claim.evaluation_strategy)) {
                if (scripted->product) {
                    for (const MarketRequest& event : scripted->product->event_requests()) {
                        claim_requests.push_back(event);
                    }
                }
            }
            if (set.discount_policy) {
                Result<MarketIndex> index = set.discount_policy->discount_index(CashflowClaimDescriptor(claim));
                if (index.ok()) claim_requests.front().discount = DiscountRequest{std::move(index).take(),
                                                                                  claim.payment_date};
            }
            // A claim that asks what an earlier claim of the same payment date asked
            // reads that claim's answers: each request is answered once per date.
            if (claim_requests.size() == 1 && !std::holds_alternative<ScriptedClaim>(claim.evaluation_strategy)) {
                if (const std::optional<std::size_t> slot = known.find(claim_requests.front(), claim.payment_date)) {
                    claim.request_slot = *slot;
                    continue;
                }
                known.add(claim_requests.front(), claim.payment_date, requests_.size());
            }
            claim.request_slot = requests_.size();
            for (MarketRequest& request : claim_requests) {
                requests_.push_back(std::move(request));
                request_dates_.push_back(claim.payment_date);
            }
        }
    }
    return {};
}

}  // namespace corvane
