#include "xva/set_asks.hpp"

#include <algorithm>

#include "indices/rate_index.hpp"
#include "xva/visitors/claim_preprocessors.hpp"

namespace corvane {

std::optional<std::pair<MarketIndex, bool>> forecast_index(const CashflowClaim& claim) {
    const MarketRequest request = claim.market_requests();
    if (!request.forward) return std::nullopt;
    const Result<const RateIndex*> rate_index = request.forward->market_index.to_rate_index();
    if (!rate_index.ok()) return std::nullopt;
    return std::make_pair(request.forward->market_index, (*rate_index)->is_overnight());
}

std::optional<std::size_t> last_date_before(const std::vector<Date>& dates, Date date, Date payment) {
    const auto after = std::upper_bound(dates.begin(), dates.end(), date);
    if (after == dates.begin() || after == dates.end() || !(*after < payment)) return std::nullopt;
    return static_cast<std::size_t>(after - dates.begin()) - 1;
}

std::optional<OvernightRoll> overnight_roll(const CashflowClaim& claim, const std::vector<Date>& dates) {
    const std::optional<std::pair<MarketIndex, bool>> forecast = forecast_index(claim);
    if (!forecast || !forecast->second) return std::nullopt;
    const Date start = claim.accrual_start.value_or(claim.fixing_date.value_or(claim.payment_date));
    const Date end = claim.accrual_end.value_or(claim.payment_date);
    const std::optional<std::size_t> base = last_date_before(dates, start, claim.payment_date);
    if (!base) return std::nullopt;
    MarketRequest request;
    request.discount = DiscountRequest{forecast->first, end};
    request.first_date = dates[*base + 1];
    request.cutoff_date = end;
    return OvernightRoll{forecast->first, *base, start, std::move(request)};
}

std::vector<MarketRequest> collateral_requests(const CsaTerms& terms, const std::vector<Date>& dates) {
    std::vector<MarketRequest> requests;
    for (std::size_t j = 1; j + 1 < dates.size(); ++j) {
        MarketRequest request;
        request.discount = DiscountRequest{terms.collateral_index, dates[j]};
        request.first_date = dates[j - 1];
        request.cutoff_date = dates[j];
        requests.push_back(std::move(request));
    }
    return requests;
}

SetAsks set_asks(const NettingSet& set, const std::vector<Date>& dates, const std::function<bool()>& stop_asked) {
    SetAsks asks;
    const auto place_of = [&set](const CashflowClaim& claim) {
        return static_cast<std::uint32_t>(&claim - set.claims.data());
    };
    asks.slots.resize(set.claims.size());
    bool stopped = false;
    visit_listed_requests(
        set,
        [&](const CashflowClaim& claim, const MarketRequest& request, Date date) {
            asks.requests.push_back(request);
            asks.requests.back().cutoff_date = date;
            asks.askers.push_back(place_of(claim));
        },
        [&](const CashflowClaim& claim, std::size_t slot) {
            if ((stopped = stop_asked())) return false;
            asks.slots[place_of(claim)] = slot;
            return true;
        });
    asks.first_roll = asks.requests.size();
    for (std::size_t k = 0; k < set.claims.size() && !stopped; ++k) {
        if ((stopped = stop_asked())) break;
        std::optional<OvernightRoll> roll = overnight_roll(set.claims[k], dates);
        if (!roll) continue;
        asks.requests.push_back(std::move(roll->end_discount));
        asks.askers.push_back(static_cast<std::uint32_t>(k));
        asks.rolls.push_back({static_cast<std::uint32_t>(k), std::move(*roll)});
    }
    asks.first_collateral = asks.requests.size();
    if (!stopped && set.csa_terms && set.csa_terms->variation_margin) {
        for (MarketRequest& request : collateral_requests(*set.csa_terms, dates)) {
            asks.requests.push_back(std::move(request));
            asks.askers.push_back(SetAsks::no_claim);
        }
    }
    return asks;
}

}  // namespace corvane
