#include "pricers/fixedincome/bond_market_data.hpp"

#include <algorithm>
#include <vector>

namespace corvane {

MarketDataRequest bond_market_data_request(const Leg<DualFwd>& leg, const MarketIndex& discount_index,
                                           Date evaluation_date) {
    std::vector<MarketDataElement> elements{{MarketDataElementKind::DiscountCurve, discount_index}};
    std::vector<MarketIndex> requested{discount_index};
    std::vector<FixingRequirement> fixings;
    const auto add_coupon = [&](const MarketIndex& index, Date accrual_start) {
        if (std::find(requested.begin(), requested.end(), index) == requested.end()) {
            requested.push_back(index);
            elements.push_back({MarketDataElementKind::DiscountCurve, index});
        }
        if (accrual_start < evaluation_date) fixings.push_back({index, accrual_start, false});
    };
    for (const Cashflow<DualFwd>& cashflow : leg.cashflows) {
        if (const auto* floating = std::get_if<FloatingRateCoupon<DualFwd>>(&cashflow)) {
            add_coupon(floating->market_index(), floating->accrual_start());
        } else if (const auto* embedded = std::get_if<OptionEmbeddedCoupon<DualFwd>>(&cashflow)) {
            add_coupon(embedded->market_index, embedded->accrual_start);
        }
    }
    return MarketDataRequest{}.with_elements(std::move(elements)).with_fixings(std::move(fixings));
}

Date bond_evaluation_date(const PricingEnvironment& environment) {
    return environment.quotes_in_use().reference_date();
}

Result<MarketDataResponse> resolve_bond_market_data(const Leg<DualFwd>& leg, const MarketIndex& discount_index,
                                                    const PricingEnvironment& environment) {
    return environment.resolve(bond_market_data_request(leg, discount_index, bond_evaluation_date(environment)));
}

}  // namespace corvane
