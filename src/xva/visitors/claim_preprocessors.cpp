/*
 * Readies a netting set's claims for simulation: what stored fixings already settle is written
 * into the claims, known amounts can be merged, and market requests are listed with the slot where
 * a claim finds its answers. PreprocessorExecutor::run keeps a fixed order of checks, visits,
 * merge and listing, so a check refuses before a claim has changed and the slots fit the final
 * list. FixingPreprocessor collects unusable fixings through add_unusable in both check and visit,
 * so the two refuse alike. run and visit_listed_requests share one walk, list_requests, and so
 * agree on positions.
 */
#include "xva/visitors/claim_preprocessors.hpp"

#include <cmath>
#include <functional>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "instruments/cashflows/floating_rate_coupon.hpp"
#include "time/daycounters/day_counter.hpp"

namespace corvane {

Result<void> FixingPreprocessor::add_unusable(const CashflowClaim& claim, MissingFixings& missing,
                                              OffScaleFixings& off_scale) const {
    // Mirrors the two early exits of visit. The tests have to stay alike, or a claim would be
    // refused for a fixing that visit does not read.
    if (!(reference_date_ < claim.payment_date) || !claim.rate_coupon || !claim.fixing_index) return {};
    const MarketIndex& index = *claim.fixing_index;
    // The stored fixings the coupon's rate reads, as pricing asks them.
    return claim.rate_coupon->stored_fixings_needed(
        reference_date_, false, [&](Date date, bool may_be_missing) -> Result<void> {
            const std::optional<double> stored = CORVANE_TRY(fixings_.find_for_valuation(index, date));
            // A fixing that may be missing is not reported when absent, though its scale is still
            // looked at. The walk goes on after an unusable one, so a refusal can list several.
            if (!may_be_missing && !stored) add_missing_fixing(missing, index, date);
            note_fixing_scale(fixings_, index, date, off_scale);
            return {};
        });
}

Result<void> FixingPreprocessor::check(const std::vector<CashflowClaim>& claims, std::string& trade_id) const {
    // The first trade that reads an unusable fixing, and every one it reads.
    MissingFixings missing;
    OffScaleFixings off_scale;
    for (const CashflowClaim& claim : claims) {
        const bool found = !missing.empty() || !off_scale.empty();
        // Claims of one trade need not be adjacent. With trades A, B, C, B where only B lacks
        // fixings, the first B sets trade_id, C is skipped, and the second B is still read into
        // the same refusal.
        if (found && claim.trade_id != trade_id) continue;
        CORVANE_TRY(add_unusable(claim, missing, off_scale));
        if (!missing.empty() || !off_scale.empty()) trade_id = claim.trade_id;
    }
    return refused(std::move(missing), std::move(off_scale));
}

Result<void> FixingPreprocessor::refused(MissingFixings missing, OffScaleFixings off_scale) const {
    if (!missing.empty()) return missing_fixings(fixings_, std::move(missing));
    if (!off_scale.empty()) return off_scale_fixings(fixings_, std::move(off_scale));
    return {};
}

Result<void> FixingPreprocessor::visit(CashflowClaim& claim) const {
    // A claim paid by the reference date is settled: no exposure date reads it, and
    // its fixings are not asked for, as a valuation does not ask for them.
    if (!(reference_date_ < claim.payment_date)) return {};
    if (!claim.rate_coupon || !claim.fixing_index) return {};
    const FloatingRateCoupon<double>& coupon = *claim.rate_coupon;
    const MarketIndex& index = *claim.fixing_index;
    // What `check` refused already, for a claim visited on its own.
    MissingFixings missing;
    OffScaleFixings off_scale;
    CORVANE_TRY(add_unusable(claim, missing, off_scale));
    // Has to come before the switch, where the stored fixing is dereferenced without a test for
    // its absence.
    CORVANE_TRY(refused(std::move(missing), std::move(off_scale)));
    switch (coupon.rate_source(reference_date_, false)) {
        case CouponRateSource::Forecast:
            return {};
        case CouponRateSource::StoredFixing:
            claim.known_rate = *fixings_.find(index, coupon.fixing_date());
            return {};
        case CouponRateSource::DailyFixings:
            break;
    }
    // The days fixed by the reference date: the whole period makes a known rate,
    // a running one a factor accrued so far, the claim forecasting from where they end.
    const FloatingRateCoupon<double> daily = coupon.is_overnight() ? coupon : *coupon.standard_overnight_copy();
    // A coupon that is not overnight itself is read through its standard overnight copy; the dates
    // and day counter below still come from the original.
    if (daily.needs_no_past_fixing(reference_date_)) return {};
    const OvernightFixedDays fixed = CORVANE_TRY(daily.overnight_fixed_days(reference_date_, &fixings_, index));
    if (fixed.rates.empty()) return {};
    const Date start = coupon.accrual_start();
    const Date end = coupon.accrual_end();
    const double growth = fixed.growth();
    const Date until = fixed.fixed_until(end);
    // With no day left to forecast, growth is turned into the simple rate that pays the same:
    // 1.0125 over a year fraction of 0.25 gives 0.0125 / 0.25 = 0.05. For a year fraction of 1e-14
    // or less in size the division is skipped and known_rate keeps its value.
    if (!(until < end)) {
        const double tau = year_fraction(coupon.day_counter(), start, end);
        if (std::fabs(tau) > 1e-14) claim.known_rate = (growth - 1.0) / tau;
        return {};
    }
    // For a period from day 0 to day 90 fixed up to day 30, accrued_start becomes day 0 and
    // accrual_start day 30. The start is taken from the coupon, not from the claim's accrual_start
    // overwritten here, so a second visit writes the same values.
    claim.accrued_factor = growth;
    claim.accrued_start = start;
    claim.accrual_start = until;
    return {};
}

// Claims are moved out and the list rebuilt, so references and positions into the old list do not
// survive. Only the strategy is looked at: a rate claim whose known_rate a visit filled in is not
// merged.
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
    // The map yields its groups in key order, date first, whatever the order of the input. A group
    // of one keeps its claim whole, trade identifier included.
    for (auto& [key, group] : groups) {
        if (group.size() == 1) {
            result.push_back(std::move(group.front()));
            continue;
        }
        // Notional and side are folded into the amount: a LongReceive claim of 100 x 2 and one of
        // 50 x 1 on the other side give 200 - 50 = 150. Terms are added in list order, which can
        // reach the last bits of the sum.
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
    // Equal requests on equal dates must give equal keys, or find would overlook them. Different
    // ones may collide, for instance because an absent part is not mixed in; find then settles it
    // by comparing request and date in full.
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

std::vector<MarketRequest> requests_of(const CashflowClaim& claim, const DiscountPolicy* policy) {
    std::vector<MarketRequest> requests{claim.market_requests()};
    if (const auto* scripted = std::get_if<ScriptedClaim>(&claim.evaluation_strategy)) {
        if (scripted->product) {
            for (const MarketRequest& event : scripted->product->event_requests()) requests.push_back(event);
        }
    }
    if (policy != nullptr) {
        Result<MarketIndex> index = policy->discount_index(CashflowClaimDescriptor(claim));
        // The claim's own request is found by position, so it must stay at the front. A scripted
        // product's event requests are not given this discount.
        if (index.ok()) requests.front().discount = DiscountRequest{std::move(index).take(), claim.payment_date};
    }
    return requests;
}

namespace {

// Lists the requests of a set's claims in claim order, a claim that asks what an
// earlier claim of the same payment date asked reading that claim's answers (each
// request is answered once per date): `slot(claim, position)` gets each claim's
// place in the list (and says whether to go on), `listed(claim, request, date)`
// each request listed, with the claim that asks it and its date.
template <class Claims, class Slot, class Listed>
void list_requests(Claims& claims, const DiscountPolicy* policy, const Slot& slot, const Listed& listed) {
    KnownRequests known;
    std::size_t count = 0;
    for (auto& claim : claims) {
        std::vector<MarketRequest> claim_requests = requests_of(claim, policy);
        // Only an unscripted claim with a single request can share a slot. Say A asks R and gets
        // slot 0, and a scripted claim with three requests gets slot 1 and fills 1 to 3. B, asking
        // R on A's date, gets slot 0 and adds nothing; C, asking R on another date, gets slot 4.
        if (claim_requests.size() == 1 && !std::holds_alternative<ScriptedClaim>(claim.evaluation_strategy)) {
            if (const std::optional<std::size_t> found = known.find(claim_requests.front(), claim.payment_date)) {
                if (!slot(claim, *found)) return;
                continue;
            }
            // Has to run before the loop below moves the request out. `count` is not raised yet,
            // so it is the place this request is about to take.
            known.add(claim_requests.front(), claim.payment_date, count);
        }
        if (!slot(claim, count)) return;
        for (MarketRequest& request : claim_requests) {
            listed(claim, std::move(request), claim.payment_date);
            ++count;
        }
    }
}

}  // namespace

void visit_listed_requests(const NettingSet& set,
                           const std::function<void(const CashflowClaim&, MarketRequest&&, Date)>& visit,
                           const std::function<bool(const CashflowClaim&, std::size_t)>& slot) {
    list_requests(
        set.claims, set.discount_policy.get(),
        [&slot](const CashflowClaim& claim, std::size_t position) { return !slot || slot(claim, position); }, visit);
}

Result<void> PreprocessorExecutor::run(const std::string& name, NettingSet& set) {
    return run(name, set.claims, set.discount_policy.get());
}

Result<void> PreprocessorExecutor::run(const std::string& name, std::vector<CashflowClaim>& claims,
                                       const DiscountPolicy* policy) {
    requests_.clear();
    request_dates_.clear();
    for (const std::unique_ptr<Preprocessor>& preprocessor : preprocessors_) {
        std::string trade_id;
        Result<void> checked = preprocessor->check(claims, trade_id);
        if (!checked.ok()) return CoreError::with_context(std::move(checked).error(), set_and_trade(name, trade_id));
    }
    for (CashflowClaim& claim : claims) {
        // A stop returns success, with the earlier claims already completed, nothing merged and
        // both request lists empty.
        if (stop_asked_ && stop_asked_()) return {};
        for (const std::unique_ptr<Preprocessor>& preprocessor : preprocessors_) {
            Result<void> visited = preprocessor->visit(claim);
            if (!visited.ok()) {
                return CoreError::with_context(std::move(visited).error(),
                                               set_and_trade(name, claim.trade_id));
            }
        }
    }
    // Has to follow the visits, whose errors name the trade, and precede the listing, since slots
    // given earlier would count requests of claims that merging removes.
    if (compress_) compress_known_claims(claims);
    list_requests(
        claims, policy,
        [this](CashflowClaim& claim, std::size_t position) {
            // Indexes requests_ and request_dates_ alike, as the two grow together below. For a
            // claim with several requests it is the place of the first.
            claim.request_slot = position;
            return !(stop_asked_ && stop_asked_());
        },
        [this](const CashflowClaim&, MarketRequest request, Date date) {
            requests_.push_back(std::move(request));
            request_dates_.push_back(date);
        });
    return {};
}

}  // namespace corvane
