// PaymentStructure: how a leg repays its principal.
//   Bullet            full notional outstanding, one redemption at the end
//   EqualPayments     annuity: the same interest plus principal every period (fixed legs)
//   EqualRedemptions  the notional repaid in equal parts, one per period
//   Zero              no coupons: disbursed at the start, redeemed at the end
//   Other             explicit dated disbursements and redemptions, no coupons
#pragma once

#include <cstdint>

namespace corvane {

enum class PaymentStructure : std::uint8_t {
    Bullet = 0,
    EqualPayments = 1,
    EqualRedemptions = 2,
    Zero = 3,
    Other = 4,
};

}  // namespace corvane
