#include "pricers/known_fixing.hpp"

namespace corvane {

std::optional<FixingRequirement> fixing_requirement(const MarketIndex& index, Date fixing_date,
                                                    Date evaluation_date) {
    if (evaluation_date < fixing_date) return std::nullopt;
    return FixingRequirement{index, fixing_date, fixing_date == evaluation_date};
}

Result<std::optional<double>> known_fixing(const ValuationState& state, const MarketIndex& index,
                                           Date fixing_date) {
    if (state.evaluation_date < fixing_date) return std::optional<double>();
    Result<double> fixing = MarketDataResponse::fixing(state.response, index, fixing_date);
    if (fixing.ok()) return std::optional<double>(*fixing);
    if (fixing_date == state.evaluation_date) return std::optional<double>();
    return std::move(fixing).error();
}

Result<void> append_coupon_fixings(std::vector<FixingRequirement>& fixings, const FloatingRateCoupon<DualFwd>& coupon,
                                   const MarketIndex& index, Date evaluation_date, bool paid) {
    const auto require_daily = [&](const FloatingRateCoupon<DualFwd>& daily) -> Result<void> {
        for (const Date date : CORVANE_TRY(daily.overnight_fixing_dates(evaluation_date))) {
            fixings.push_back({index, date, paid || date == evaluation_date});
        }
        return {};
    };
    if (coupon.is_overnight()) return require_daily(coupon);
    const Date date = coupon.fixing_date();
    if (!(date < evaluation_date)) return {};
    if (const auto daily = coupon.standard_overnight_copy()) return require_daily(*daily);
    fixings.push_back({index, date, paid});
    return {};
}

}  // namespace corvane
