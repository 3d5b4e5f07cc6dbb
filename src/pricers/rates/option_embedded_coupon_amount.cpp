/*
 * Prices one coupon from its stored fixing and returns the first failure it meets, checking
 * fixing, then index, then payoff.
 */
#include "pricers/rates/option_embedded_coupon_amount.hpp"

#include "indices/rate_index.hpp"

namespace corvane {

Result<DualFwd> option_embedded_coupon_amount(const OptionEmbeddedCoupon<DualFwd>& coupon, Date start, Date end) {
    if (!coupon.fixing) return CoreError::not_found("Fixing not set");
    const RateIndex* index = CORVANE_TRY(coupon.market_index.to_rate_index());
    const double year = year_fraction(index->rate_definition().day_counter, start, end);
    const DualFwd payoff = CORVANE_TRY(coupon.payoff.evaluate(*coupon.fixing));
    const DualFwd rate = payoff + coupon.spread;
    // Payoff 0.03 plus spread 0.01, over 0.5 years on a notional of 1,000, gives 0.04 x 500 = 20.
    const DualFwd factor = DualFwd(year * coupon.notional);
    return rate * factor;
}

}  // namespace corvane
