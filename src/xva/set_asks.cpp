/*
 * Turns a netting set and its exposure grid into one ordered stream of market requests. walk_asks
 * produces the stream and pushes it into a visitor: the claims' own requests, then the end
 * discounts of the overnight rolls, then the collateral discounts. set_asks is the same walk with
 * a visitor that stores what passes. The order carries meaning, since the stored list marks its
 * sections by position alone. A stop skips whatever would have followed it.
 */
#include "xva/set_asks.hpp"

#include <algorithm>

#include "indices/rate_index.hpp"
#include "xva/visitors/claim_preprocessors.hpp"

namespace corvane {

std::optional<std::pair<MarketIndex, bool>> forecast_index(const CashflowClaim& claim) {
    const MarketRequest request = claim.market_requests();
    if (!request.forward) return std::nullopt;
    const Result<const RateIndex*> rate_index = request.forward->market_index.to_rate_index();
    // A forward on an index that does not resolve to a rate index counts as no forecast, not as an
    // error.
    if (!rate_index.ok()) return std::nullopt;
    return std::make_pair(request.forward->market_index, (*rate_index)->is_overnight());
}

// Needs ascending dates. On a grid of days 0, 30 and 60 with `date` 30 and payment 90, the first
// later date is 60 at position 2, so the answer is 1. With payment 60 there is none, as 60 is not
// before 60.
std::optional<std::size_t> last_date_before(const std::vector<Date>& dates, Date date, Date payment) {
    const auto after = std::upper_bound(dates.begin(), dates.end(), date);
    if (after == dates.begin() || after == dates.end() || !(*after < payment)) return std::nullopt;
    return static_cast<std::size_t>(after - dates.begin()) - 1;
}

std::optional<OvernightRoll> overnight_roll(const CashflowClaim& claim, const std::vector<Date>& dates) {
    const std::optional<std::pair<MarketIndex, bool>> forecast = forecast_index(claim);
    if (!forecast || !forecast->second) return std::nullopt;
    // The start falls back to the fixing date, then to the payment date. In the last case no roll
    // results, because no grid date lies both after and before the payment.
    const Date start = claim.accrual_start.value_or(claim.fixing_date.value_or(claim.payment_date));
    const Date end = claim.accrual_end.value_or(claim.payment_date);
    const std::optional<std::size_t> base = last_date_before(dates, start, claim.payment_date);
    if (!base) return std::nullopt;
    MarketRequest request;
    request.discount = DiscountRequest{forecast->first, end};
    // This position exists: last_date_before answers only when a grid date follows the base.
    request.first_date = dates[*base + 1];
    request.cutoff_date = end;
    return OvernightRoll{forecast->first, *base, start, std::move(request)};
}

std::vector<MarketRequest> collateral_requests(const CsaTerms& terms, const std::vector<Date>& dates) {
    std::vector<MarketRequest> requests;
    // A grid of four dates gives two requests, to dates 1 and 2. Writing the bound as j + 1 keeps
    // an empty grid from wrapping the unsigned size.
    for (std::size_t j = 1; j + 1 < dates.size(); ++j) {
        MarketRequest request;
        request.discount = DiscountRequest{terms.collateral_index, dates[j]};
        request.first_date = dates[j - 1];
        request.cutoff_date = dates[j];
        requests.push_back(std::move(request));
    }
    return requests;
}

void walk_asks(const NettingSet& set, const std::vector<Date>& dates, const std::function<bool()>& stop_asked,
               AskVisitor& visitor) {
    // Set inside the callback below and read after it, so that a stop among the listed requests
    // also skips the rolls and the collateral.
    bool stopped = false;
    visit_listed_requests(
        set,
        [&](const CashflowClaim& claim, MarketRequest&& request, Date date) {
            request.cutoff_date = date;
            visitor.asked(std::move(request), &claim);
        },
        [&](const CashflowClaim& claim, std::size_t slot) {
            if ((stopped = stop_asked())) return false;
            // The place comes from pointer distance, so the claim handed in must be the element of
            // set.claims itself, not a copy.
            visitor.placed(static_cast<std::size_t>(&claim - set.claims.data()), slot);
            return true;
        });
    for (std::size_t k = 0; k < set.claims.size() && !stopped; ++k) {
        if ((stopped = stop_asked())) break;
        std::optional<OvernightRoll> roll = overnight_roll(set.claims[k], dates);
        if (!roll) continue;
        // The discount is moved out before the roll is handed over, so a visitor must take it from
        // this call and not from the roll.
        visitor.asked(std::move(roll->end_discount), &set.claims[k]);
        visitor.rolled(k, std::move(*roll));
    }
    if (stopped || !set.csa_terms || !set.csa_terms->variation_margin) return;
    for (MarketRequest& request : collateral_requests(*set.csa_terms, dates)) {
        visitor.asked(std::move(request), nullptr);
    }
}

namespace {

// Keeps the list of what a set asks as it is walked.
class ListedAsks final : public AskVisitor {
public:
    // Sized up front, so that a claim the walk never reaches keeps an empty slot.
    explicit ListedAsks(std::size_t claims) { asks_.slots.resize(claims); }
    void asked(MarketRequest&& request, const CashflowClaim* asker) override {
        asks_.requests.push_back(std::move(request));
        // Moves forward with each request that has a claim behind it, so it ends at the first
        // collateral request, or at the list's end if there is none.
        if (asker != nullptr) asks_.first_collateral = asks_.requests.size();
    }
    void placed(std::size_t claim, std::size_t slot) override { asks_.slots[claim] = slot; }
    void rolled(std::size_t claim, OvernightRoll&& roll) override {
        asks_.rolls.push_back({static_cast<std::uint32_t>(claim), std::move(roll)});
    }
    // The list: the rolls' end discounts come last before the collateral's requests.
    SetAsks take() && {
        // Each roll asked one discount, after the claims' own requests. With 5 of those and 2
        // rolls, first_collateral is 7 and first_roll is 5.
        asks_.first_roll = asks_.first_collateral - asks_.rolls.size();
        return std::move(asks_);
    }

private:
    SetAsks asks_;
};

}  // namespace

SetAsks set_asks(const NettingSet& set, const std::vector<Date>& dates, const std::function<bool()>& stop_asked) {
    ListedAsks listed(set.claims.size());
    walk_asks(set, dates, stop_asked, listed);
    return std::move(listed).take();
}

}  // namespace corvane
