/*
 * Turns a bond's leg into one market-data request and resolves it against the pricing environment.
 * The request is built at the environment's reference date and then resolved in one call, and an
 * error from either stage comes back with the trade identifier in front. The request is assembled
 * in local lists that are moved into it, so nothing is kept between calls.
 */
#include "pricers/fixedincome/bond_market_data.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "environment/missing_curve.hpp"
#include "foundation/errors/core_error.hpp"
#include "indices/rate_index.hpp"
#include "pricers/fixedincome/bond_support.hpp"

namespace corvane {

Result<MarketDataRequest> bond_market_data_request(const Leg<DualFwd>& leg, const MarketIndex& discount_index,
                                                   Date evaluation_date, std::span<const CurrencyPair> fx_pairs) {
    std::vector<MarketDataElement> elements{{MarketDataElementKind::DiscountCurve, discount_index}};
    // Mirrors the curve indices already in `elements`, seeded with the discount index so that a
    // coupon on that same index adds no second curve. With discount index A and coupons on A, B
    // and B, the elements are the curves of A and B.
    std::vector<MarketIndex> requested{discount_index};
    std::vector<FixingRequirement> fixings;
    const auto require_curve = [&](const MarketIndex& index) {
        if (std::find(requested.begin(), requested.end(), index) == requested.end()) {
            requested.push_back(index);
            elements.push_back({MarketDataElementKind::DiscountCurve, index});
        }
    };
    // A settled coupon is never valued: its fixings, asked for the cashflow table
    // only, may be missing.
    const auto require_fixings = [&](const FloatingRateCoupon<DualFwd>& coupon) {
        return coupon.stored_fixings_needed(evaluation_date, is_paid_by(coupon.payment_date(), evaluation_date),
                                            [&](Date date, bool may_be_missing) -> Result<void> {
                                                fixings.push_back({coupon.market_index(), date, may_be_missing});
                                                return {};
                                            });
    };
    // A cashflow that matches neither branch adds nothing to the request. An error from a coupon's
    // fixings ends the walk, so a partly filled request is never returned.
    for (const Cashflow<DualFwd>& cashflow : leg.cashflows) {
        if (const auto* floating = std::get_if<FloatingRateCoupon<DualFwd>>(&cashflow)) {
            require_curve(floating->market_index());
            CORVANE_TRY(require_fixings(*floating));
        } else if (const auto* embedded = std::get_if<OptionEmbeddedCoupon<DualFwd>>(&cashflow)) {
            require_curve(embedded->market_index);
            CORVANE_TRY(require_fixings(embedded_rate_coupon(*embedded)));
        }
    }
    MarketDataRequest request = MarketDataRequest{}.with_elements(std::move(elements)).with_fixings(std::move(fixings));
    // Set only when a pair is asked for; otherwise the field stays as the default request leaves
    // it.
    if (!fx_pairs.empty()) request.fx_pairs.emplace(fx_pairs.begin(), fx_pairs.end());
    return request;
}

Date bond_evaluation_date(const PricingEnvironment& environment) {
    return environment.quotes_in_use().reference_date();
}

Result<MarketDataResponse> resolve_bond_market_data(const Leg<DualFwd>& leg, const MarketIndex& discount_index,
                                                    const PricingEnvironment& environment,
                                                    const std::string& identifier,
                                                    std::span<const CurrencyPair> fx_pairs) {
    Result<MarketDataRequest> request =
        bond_market_data_request(leg, discount_index, bond_evaluation_date(environment), fx_pairs);
    if (!request.ok()) {
        return CoreError::led_by_trade(std::move(request).error(), identifier);
    }
    // Passed without a move, because the search for a missing curve below reads the request again.
    Result<MarketDataResponse> response = environment.resolve(*request);
    if (!response.ok()) {
        CoreError error = std::move(response).error();
        if (const MarketIndex* missing = first_missing_curve(*request, environment)) {
            // An index that both discounts and forecasts is reported under its discounting role.
            const std::string role = *missing == discount_index ? "to discount its flows" : "to forecast its coupons";
            error = explain_missing_curve(std::move(error), *missing, identifier, role);
        }
        return CoreError::led_by_trade(std::move(error), identifier);
    }
    return response;
}

}  // namespace corvane
