// DiscountedCashflowPricer: values instruments made of legs of linear cashflows
// (swaps, basis and cross-currency swaps, deposits, floating-rate notes) by
// discounting every cashflow on one curve per leg. Floating coupons are fixed
// first (a past fixing, a forward of the leg's index curve, or the compounded
// overnight rate) and keep the rate stored in them. Under a discount policy that
// answers a Collateral(currency, collateral currency) index, a leg's values are
// converted into the collateral currency at the response's spot FX rate.
//
// The whole valuation is recorded on the calling thread's tape; the state's price
// holds the total, from which the evaluator sweeps for sensitivities.
#pragma once

#include <memory>
#include <span>

#include "ad/forward.hpp"
#include "core/errors/result.hpp"
#include "core/policies/discount_policy.hpp"
#include "instruments/cashflows/leg.hpp"
#include "pricers/valuation_state.hpp"

namespace corvane {

class DiscountedCashflowPricer {
public:
    // Values the legs into `state.price` (the signed sum over legs of amount x
    // discount factor) and returns its value part. The tape is restarted and left
    // with recording off on success; on failure recording stays on and the price
    // stays empty.
    static Result<double> price_leg(const DiscountPolicy* discount_policy, std::span<const Leg<DualFwd>> legs,
                                    ValuationState& state);
    static Result<double> price_leg(const DiscountPolicy* discount_policy, const Leg<DualFwd>& leg,
                                    ValuationState& state) {
        return price_leg(discount_policy, std::span<const Leg<DualFwd>>(&leg, 1), state);
    }

    void set_discount_policy(std::unique_ptr<DiscountPolicy> policy) { discount_policy = std::move(policy); }

    std::unique_ptr<DiscountPolicy> discount_policy;
};

}  // namespace corvane
