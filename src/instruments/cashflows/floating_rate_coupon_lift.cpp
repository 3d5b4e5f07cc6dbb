#include "instruments/cashflows/floating_rate_coupon_lift.hpp"

#include <optional>

#include "foundation/errors/internal_fault.hpp"

namespace corvane {

FloatingRateCoupon<DualFwd> to_active(FloatingRateCoupon<double> coupon) {
    const std::optional<double> fixing = coupon.fixing();
    const DualFwd spread(coupon.spread());
    FloatingRateCoupon<DualFwd> active(coupon.notional(), spread, coupon.market_index(), coupon.accrual_start(),
                                       coupon.accrual_end(), coupon.payment_date());
    if (coupon.overnight()) {
        // The source was accepted with these conventions on the same index, so the
        // active coupon cannot refuse them.
        const Result<void> copied = active.with_overnight_conventions(*coupon.overnight());
        CORVANE_ASSERT(copied.ok(), "overnight conventions of a coupon refused on its own index");
    }
    if (fixing) active.set_fixing(DualFwd(*fixing));
    return active;
}

}  // namespace corvane
